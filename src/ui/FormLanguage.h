// Translation of windows through the language files of a settings handler, and the look pass that
// follows it. Controls are translated by kind; which of our Qt classes plays which kind is one table
// (kControlKinds in FormLanguage.cpp). A class that is not in the table is left alone, a subclass too.
#pragma once

#include <QFont>
#include <QString>

class QAction;
class QLabel;
class QObject;
class QWidget;
class TregHandler;

// The kinds of controls the translation knows.
enum class ControlKind
{
    Action,       // an action: Menu-text caption, Hints-text hint
    MenuItem,     // a menu entry without an action of its own
    Button,       // Button-text caption, Hints-text hint
    ActionButton, // a button that shows an action: left to the action
    Edit,         // Hints-text hint
    Label,        // Captions-text caption, Hints-text hint
    Caption,      // check boxes, radio buttons, group boxes: Captions-text
    TabPages,     // each tab's caption: Captions-text
    ListView,     // column captions: Lists
    ComboBox,     // items and shown text: Combo
    Header,       // the header bar's title: Captions-text
    ToolButton,   // Button-text caption, Hints-text hint
    Navigator,    // no text; flat, and 170 wide when it has no image list
};

// The kind of a control by its exact class name; nothing for a class the translation leaves alone.
bool ControlKindOf(const QObject *object, ControlKind *kind);

// Translates the window: its font (when given), its caption (section "Title"), every control it owns
// (TranslateComponents), then the look pass. Without a handler it says "regHandler not defined".
void SetFormLanguage(QWidget *form, TregHandler *handler, const QFont *font);
inline void SetFormLanguage(QWidget *form, TregHandler &handler, const QFont &font)
{
    SetFormLanguage(form, &handler, &font);
}
// The same for a part of a window: no caption; a font that cannot be set is said.
void SetFrameLanguage(QWidget *frame, TregHandler *handler, const QFont *font);
void TranslateComponents(QWidget *form, TregHandler &handler, const QFont *font);

// The look pass: the platform's own style, or the program's dark style.
bool IsWindowsStyle();
void SetDefaultPreferences(QObject *component);
void SetStylePreferences(QObject *component);

// The handler's messages as message boxes (a missing language file, database errors of settings).
void ShowHandlerMessages(TregHandler &handler, QWidget *parent);
// Qt's own texts (a text field's context menu, the standard buttons, its network errors) in the
// language the language file names for them (section "Main", key "QtLanguage": "de"), from Qt's
// translation beside the program ("translations/") or in Qt's own folder; false when the file names
// none or it cannot be loaded (Qt's texts then stay English).
bool LoadQtTranslation(const TregHandler &handler);

// Messages of the language files: a numbered message; a numbered question with Yes and No (true for
// Yes); a text on a status panel with the busy cursor (an empty text clears both); "Created on ...".
void ShowCodeMessage(const TregHandler &handler, int code, const QString &value);
bool MessageCodeDlg(const TregHandler &handler, int code, const QString &first, const QString &second);
void SayMsg(const TregHandler &handler, QLabel *panel, const QString &message, bool changeCursor,
            const QString &value);
void CreatedByOn(const TregHandler &handler, QLabel *label, const QString &contact, const QDateTime &when);

// The settings font (TregHandler::GetFontName and GetFontSize) as a font.
QFont GetFont(const TregHandler &handler);
