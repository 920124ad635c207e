/*
 * Puts a window's texts into the language of a settings handler, then gives its controls their
 * look. SetFormLanguage and SetFrameLanguage meet in translateWidget, which sets font and title
 * and lets TranslateComponents go through the window's descendants: ControlKindOf sorts them by
 * class name, translateOne changes their texts. A control's current text is itself the lookup key,
 * so a second run looks up what the first one wrote. The look pass afterwards walks the widget
 * tree by itself and depends on the application's style, not on the language. Other functions here
 * load Qt's own translation and show the handler's messages in boxes and labels.
 */
#include "FormLanguage.h"

#include "settings/TregHandler.h"
#include "ui/Controls21.h"
#include "ui/MessageBoxes.h"
#include "ui/TMenuItem.h"
#include "ui/TztHeader21Top.h"
#include "ui/TztListView.h"
#include "ui/UiUtils.h"

#include <QRegularExpression>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>

#include <cstring>

#include <memory>

namespace {

// Which of our Qt classes plays which kind of control of the language files. Matched by the exact
// class name: a subclass under another name is a control of its own and is left alone.
struct ClassKind
{
    // Compared with QMetaObject::className(), which includes the namespace for a class that is in
    // one.
    const char *className;
    ControlKind kind;
};
// The match is exact and no name occurs twice, so the order of the rows has no effect. The kind of
// a row decides which cast translateOne makes: a class may only get a kind whose case casts to
// that class or to a base of it.
const ClassKind kControlKinds[] = {
    {"QAction", ControlKind::Action},            // actions
    {"TMenuItem", ControlKind::MenuItem},        // menu entries
    {"QPushButton", ControlKind::Button},        // buttons
    {"TColorButton", ControlKind::Button},       // owner-drawn colour buttons
    {"QToolButton", ControlKind::ToolButton},    // tool buttons
    {"ActionButton", ControlKind::ActionButton}, // colour buttons that show an action
    {"QLineEdit", ControlKind::Edit},            // edits
    {"TztSearchBox21", ControlKind::Edit},       // search boxes
    {"QLabel", ControlKind::Label},              // labels
    {"TztLabel", ControlKind::Label},            // labels that end in an ellipsis
    {"QCheckBox", ControlKind::Caption},         // check boxes
    {"TregCheckBox", ControlKind::Caption},      // settings-bound check boxes
    {"QRadioButton", ControlKind::Caption},      // radio buttons
    {"QGroupBox", ControlKind::Caption},         // group boxes and radio groups
    {"QTabWidget", ControlKind::TabPages},       // tab sheets
    {"TztListView", ControlKind::ListView},      // the list view
    {"QComboBox", ControlKind::ComboBox},        // combo boxes
    {"TztHeader21Top", ControlKind::Header},     // the header bar
    {"TztNavigator", ControlKind::Navigator},    // record navigators
};

// The Part's texts are looked up only from two characters on; shorter ones stay as they are.
bool translatable(const QString &text)
{
    // An ampersand counts as a character: "&A" has two and is looked up, " X " trims to one and is
    // not.
    return text.trimmed().size() >= 2;
}

QString withoutAmpersands(QString text)
{
    text.remove(u'&');
    return text;
}

// The text is passed as the key and again as the third argument, untrimmed. Variables are replaced
// in what comes back, and if nothing is left the control keeps its old text instead of going
// blank.
QString captionsText(const TregHandler &h, const QString &text)
{
    if (!translatable(text))
        return text;
    const QString result = h.ReplaceLngVars(h.LngReadEntry(QStringLiteral("Captions"), text, text));
    return result.isEmpty() ? text : result;
}

// Works like captionsText, with the section "Menu"; ampersands stay in, since they mark the access
// keys of a menu.
QString menuText(const TregHandler &h, const QString &text)
{
    if (!translatable(text))
        return text;
    const QString result = h.ReplaceLngVars(h.LngReadEntry(QStringLiteral("Menu"), text, text));
    return result.isEmpty() ? text : result;
}

// Tool tips show no access keys, so ampersands go, after the variables are replaced so that those
// from a variable's value go too. There is no fallback here: an empty result is returned as it is.
QString hintsText(const TregHandler &h, const QString &text)
{
    if (!translatable(text))
        return text;
    return withoutAmpersands(h.ReplaceLngVars(h.LngReadEntry(QStringLiteral("Hints"), text, text)));
}

// May return an empty text for a looked-up entry; translateOne checks for that before it changes
// the edit field of a combo box.
QString comboText(const TregHandler &h, const QString &text)
{
    if (!translatable(text))
        return text;
    return h.ReplaceLngVars(h.LngReadEntry(QStringLiteral("Combo"), text, text));
}

QString buttonText(const TregHandler &h, const QString &text)
{
    return translatable(text) ? h.LngButtonEntry(text) : text;
}

// A tool tip that only repeats the caption (Qt's default) counts as no hint.
QString ownHint(const QAction *action)
{
    // With the caption "&Save" Qt's default tip is "Save", which equals the caption without its
    // ampersand, so the result is empty.
    const QString tip = action->toolTip();
    return tip == withoutAmpersands(action->text()) ? QString() : tip;
}

// The casts are unchecked and rely on kind being the one ControlKindOf gave for this very object.
void translateOne(QObject *object, ControlKind kind, const TregHandler &h)
{
    // There is no default branch, so a compiler that warns about unhandled enumerators points here
    // when ControlKind grows.
    switch (kind) {
    case ControlKind::Action: {
        auto *action = static_cast<QAction *>(object);
        // Must be read before setText: afterwards the caption is the translated one, and a tip
        // that repeats the old caption would pass for a hint of its own.
        const QString hint = ownHint(action);
        action->setText(menuText(h, action->text()));
        // Without an own hint the tip is set to the new caption minus ampersands, so ownHint still
        // recognises it as a repetition on a later run.
        action->setToolTip(hint.isEmpty() ? withoutAmpersands(action->text()) : hintsText(h, hint));
        break;
    }
    case ControlKind::MenuItem: {
        auto *item = static_cast<TMenuItem *>(object);
        // A linked entry copies caption and tip from its action in TMenuItem::syncFromAction
        // whenever the action changes, which would overwrite a text set here. For an unlinked
        // entry, a caption of fewer than two characters ends the case before the hint as well,
        // unlike for Action.
        if (item->linkedAction() || !translatable(item->text()))
            break; // its action's texts are translated
        const QString hint = ownHint(item);
        item->setText(menuText(h, item->text()));
        if (!hint.isEmpty())
            item->setToolTip(hintsText(h, hint));
        break;
    }
    case ControlKind::Button:
    case ControlKind::ToolButton: {
        auto *button = static_cast<QAbstractButton *>(object);
        // A tool button with a default action shows that action's text and tip, and the action is
        // translated as an object of its own.
        if (kind == ControlKind::ToolButton && static_cast<QToolButton *>(object)->defaultAction())
            break;
        button->setText(buttonText(h, button->text()));
        if (!button->toolTip().isEmpty())
            button->setToolTip(hintsText(h, button->toolTip()));
        break;
    }
    case ControlKind::ActionButton:
        break; // it shows its action's caption
    case ControlKind::Edit: {
        auto *edit = static_cast<QLineEdit *>(object);
        if (!edit->toolTip().isEmpty())
            edit->setToolTip(hintsText(h, edit->toolTip()));
        break;
    }
    case ControlKind::Label: {
        auto *label = static_cast<QLabel *>(object);
        // Skips just the labels set explicitly to RichText; one left at Qt's AutoText is looked up
        // even if its text holds markup. The tip below is translated in both cases.
        if (label->textFormat() != Qt::RichText && !label->text().isEmpty())
            label->setText(captionsText(h, label->text()));
        if (!label->toolTip().isEmpty())
            label->setToolTip(hintsText(h, label->toolTip()));
        break;
    }
    case ControlKind::Caption:
        // A group box is no QAbstractButton and keeps its caption as a title, so it has to be
        // sorted out before the cast in the else branch.
        if (auto *group = qobject_cast<QGroupBox *>(object))
            group->setTitle(captionsText(h, group->title()));
        else
            static_cast<QAbstractButton *>(object)->setText(
                captionsText(h, static_cast<QAbstractButton *>(object)->text()));
        break;
    case ControlKind::TabPages: {
        auto *tabs = static_cast<QTabWidget *>(object);
        for (int i = 0; i < tabs->count(); ++i)
            tabs->setTabText(i, captionsText(h, tabs->tabText(i)));
        break;
    }
    case ControlKind::ListView: {
        auto *list = static_cast<TztListView *>(object);
        QTreeWidgetItem *head = list->headerItem();
        for (int c = 0; c < list->columnCount(); ++c) {
            const QString caption = head->text(c);
            if (caption.isEmpty())
                continue;
            // Column captions do not go through translatable, so a single character is looked up
            // too. An empty result leaves the column as it was.
            const QString translated = h.LngListEntry(caption);
            if (!translated.isEmpty())
                head->setText(c, translated);
        }
        list->setTranslated(true);
        break;
    }
    case ControlKind::ComboBox: {
        auto *combo = static_cast<QComboBox *>(object);
        // A "Tag" of -1 exempts the combo box. Without the property toInt gives 0, and the items
        // are translated.
        if (combo->property("Tag").toInt() == -1)
            break;
        for (int i = 0; i < combo->count(); ++i) {
            // The key loses its ampersands and colons, and so does the item: "&Name:" is looked up
            // as "Name", and a key too short for a lookup is written back in the stripped form.
            QString key = combo->itemText(i);
            key.remove(u'&');
            key.remove(u':');
            combo->setItemText(i, comboText(h, key));
        }
        // The edit field can hold a text that is not among the items, so it is looked up
        // separately.
        if (combo->isEditable() && !combo->currentText().isEmpty()) {
            const QString shown = comboText(h, combo->currentText());
            if (!shown.isEmpty())
                combo->setEditText(shown);
        }
        break;
    }
    case ControlKind::Header: {
        auto *header = static_cast<TztHeader21Top *>(object);
        header->setTitle(captionsText(h, header->title()));
        break;
    }
    case ControlKind::Navigator: {
        auto *navigator = static_cast<TztNavigator *>(object);
        navigator->setFlat(true);
        if (!navigator->hasImageList())
            navigator->setFixedWidth(ScaleToDpi(170));
        break;
    }
    }
}

} // namespace

// Leaves *kind untouched when it returns false, so callers must test the result before reading it.
// TregComboBox, for example, derives from QComboBox but has no row and gives false. A subclass
// declared without Q_OBJECT reports its base's name and is matched as that base.
bool ControlKindOf(const QObject *object, ControlKind *kind)
{
    const char *name = object->metaObject()->className();
    for (const ClassKind &entry : kControlKinds)
        if (std::strcmp(entry.className, name) == 0) {
            *kind = entry.kind;
            return true;
        }
    return false;
}

// Reaches descendants at any depth but not the form itself, whose title translateWidget handles.
void TranslateComponents(QWidget *form, TregHandler &handler, const QFont *font)
{
    Q_UNUSED(font); // fonts follow the window's font in Qt; labels take no own font here
    // Opens the bracket that LngFilesDestroy closes after the loop; the lookups of translateOne
    // run between the two, so an early return in between would leave them unpaired.
    handler.LngFilesCreate();
    // Every component the window owns, in creation order, its actions included.
    for (QObject *object : form->findChildren<QObject *>()) {
        ControlKind kind;
        // The header bar's title label belongs to the header, which translates it.
        if (qobject_cast<TztHeader21Top *>(object->parent()))
            continue;
        if (ControlKindOf(object, &kind))
            translateOne(object, kind, handler);
    }
    handler.LngFilesDestroy();
}

namespace {

// A window (with its caption) or a part of one (whose font is guarded and whose parent's colour
// shows through): the texts, then the look pass, which runs also without a handler.
void translateWidget(QWidget *widget, TregHandler *handler, const QFont *font, bool frame)
{
    if (!handler) {
        MessageBoxes::show(widget, EngineHost::Message::Error, QStringLiteral("regHandler not defined"));
    } else {
        if (font)
            widget->setFont(*font);
        // A frame without a parent has no colour to let through and keeps its background setting.
        if (frame && widget->parentWidget())
            widget->setAutoFillBackground(false);
        // Looked up before TranslateComponents runs, thus outside its LngFilesCreate and
        // LngFilesDestroy pair.
        if (!frame)
            widget->setWindowTitle(handler->LngTitleEntry(widget->windowTitle()));
        TranslateComponents(widget, *handler, font);
    }
    if (IsWindowsStyle())
        SetDefaultPreferences(widget);
    else
        SetStylePreferences(widget);
}

} // namespace

void SetFormLanguage(QWidget *form, TregHandler *handler, const QFont *font)
{
    translateWidget(form, handler, font, false);
}

void SetFrameLanguage(QWidget *frame, TregHandler *handler, const QFont *font)
{
    translateWidget(frame, handler, font, true);
}

bool IsWindowsStyle()
{
    // The whole name is compared, ignoring case: "Windows" matches, "windowsvista" and "fusion" do
    // not. No style at all counts as the Windows one.
    const QStyle *style = QApplication::style();
    return !style || style->name().compare(QLatin1String("windows"), Qt::CaseInsensitive) == 0;
}

namespace {

// The look of one component; the children follow from the last to the first.
template <typename Apply> void lookPass(QObject *component, const char *passName, bool namedOnly, Apply apply)
{
    // Returns before the children are visited: with namedOnly, an unnamed component hides its
    // whole subtree, named widgets included.
    if (namedOnly && component->objectName().isEmpty())
        return;
    apply(component);
    // A copy of the list, so the iterators stay valid if apply changes the parent's children
    // during the recursion.
    const QObjectList children = component->children();
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        if (!qobject_cast<QWidget *>(*it))
            continue; // actions and layouts have no look
        lookPass(*it, passName, namedOnly, apply);
    }
}

} // namespace

void SetDefaultPreferences(QObject *component)
{
    // Visits unnamed components too, unlike SetStylePreferences.
    lookPass(component, "SetDefaultPreferences", false, [](QObject *c) {
        ControlKind kind;
        if (ControlKindOf(c, &kind) && kind == ControlKind::ListView)
            static_cast<QWidget *>(c)->setAutoFillBackground(false); // the parent's colour
    });
}

void SetStylePreferences(QObject *component)
{
    lookPass(component, "SetStylePreferences", true, [](QObject *c) {
        ControlKind kind;
        if (ControlKindOf(c, &kind) && kind == ControlKind::ListView)
            static_cast<TztListView *>(c)->setFrameShape(QFrame::NoFrame); // no bevel, no border
    });
}

bool LoadQtTranslation(const TregHandler &handler)
{
    const QString language =
        handler.LngReadEntry(QStringLiteral("Main"), QStringLiteral("QtLanguage"), QString()).trimmed();
    // The code becomes part of a file name, so it must have the form "de" or "pt_BR". Plain "en"
    // needs no file because Qt's source texts are English.
    static const QRegularExpression code(QStringLiteral("^[a-z]{2}(_[A-Z]{2})?$"));
    if (!code.match(language).hasMatch() || language == QLatin1String("en"))
        return false;
    // Holds the translator of the last successful call, since QCoreApplication does not take
    // ownership of it.
    static QTranslator *installed = nullptr;
    auto translator = std::make_unique<QTranslator>();
    // The program's own folder comes first, so a translation there wins over the one in Qt's
    // folder.
    const QStringList folders{QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString &folder : folders) {
        // QTranslator::load adds ".qm" and also tries shortened names, so "pt_BR" can end up with
        // the file for "pt".
        if (!translator->load(QStringLiteral("qtbase_") + language, folder))
            continue;
        // The old translator is given up only once the new one has loaded.
        if (installed) {
            QCoreApplication::removeTranslator(installed);
            delete installed;
        }
        installed = translator.release();
        QCoreApplication::installTranslator(installed);
        return true;
    }
    // Nothing was loaded: the unique_ptr frees the new translator, and one installed by an earlier
    // call stays.
    return false;
}

void ShowHandlerMessages(TregHandler &handler, QWidget *parent)
{
    // Replaces any earlier callback and keeps the bare pointer, so parent must live as long as the
    // handler can still send messages.
    handler.onMessage = [parent](const QString &message) {
        MessageBoxes::show(parent, EngineHost::Message::Error, message);
    };
}

void ShowCodeMessage(const TregHandler &handler, int code, const QString &value)
{
    MessageBoxes::show(nullptr, EngineHost::Message::Information, handler.ShowCodeMessageText(code, value));
}

bool MessageCodeDlg(const TregHandler &handler, int code, const QString &first, const QString &second)
{
    // Any answer other than Yes gives false, closing the box included.
    return MessageBoxes::ask(nullptr, EngineHost::Question::Other,
                             handler.CodeMessageText(code, first, second)) == EngineHost::Answer::Yes;
}

void SayMsg(const TregHandler &handler, QLabel *panel, const QString &message, bool changeCursor,
            const QString &value)
{
    if (!panel)
        return;
    // Override cursors form a stack. Emptying it first keeps repeated messages from piling up wait
    // cursors, but also drops those set elsewhere.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    if (message.isEmpty()) {
        panel->clear();
    } else {
        if (changeCursor)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        QString text = handler.LngMsg(message, message) + QStringLiteral("...");
        // Replaces the first "%s" only, after the dots are added: "Loading %s" with the value
        // "list" becomes "Loading list..." if the language file leaves the message unchanged.
        if (const qsizetype at = text.indexOf(QLatin1String("%s")); at >= 0)
            text.replace(at, 2, value);
        panel->setText(text);
    }
    // Lets the panel repaint while the caller is busy. Other pending events run as well, so slots
    // may be entered before SayMsg returns.
    QCoreApplication::processEvents();
}

void CreatedByOn(const TregHandler &handler, QLabel *label, const QString &contact, const QDateTime &when)
{
    // The label must not be null; unlike SayMsg, there is no check.
    label->setText(handler.CreatedByOnText(contact, when));
}

QFont GetFont(const TregHandler &handler)
{
    // QFont takes the size in points, not in pixels.
    return QFont(handler.GetFontName(), handler.GetFontSize());
}
