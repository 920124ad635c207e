// The settings and language handler: per-user settings in a settings file of INI form, window
// positions in the per-user registry, values in three settings tables of a database, and the language
// files that translate the windows. This is the part without widgets; the windows' own parts (window
// positions, bound controls, translation of a window) are in the GUI library and use it.
#pragma once

#include "settings/MessageCatalog.h"
#include "util/IniFile.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class DbConnection;

// A window position as the registry keeps it: "maximized", or top, left, height and width.
struct WindowPlacement
{
    bool maximized = false;
    int top = 0;
    int left = 0;
    int height = 0;
    int width = 0;
};
// The stored text: "maximized" or "top:left:height:width".
QString WindowPlacementText(const WindowPlacement &placement);
// Reads a stored text; nothing for a text that is neither (not four whole numbers, or longer than
// the 22 characters a stored position has).
std::optional<WindowPlacement> ParseWindowPlacement(const QString &text);
// The key name of window positions: "Windows" on one monitor, "WindowsMultiMonitor" on more, with
// "<prefix>." in front when a prefix is set and "_scaled" behind when the screen is not at 96 dpi.
QString WindowPositionKeyName(int monitors, int dotsPerInch, const QString &appPrefix);

class TregHandler
{
public:
    TregHandler();
    ~TregHandler();
    TregHandler(const TregHandler &) = delete;
    TregHandler &operator=(const TregHandler &) = delete;

    // --- storage ---------------------------------------------------------------------------------
    QString GroupName;    // default section of bound controls; "Common" while empty
    QString FileName;     // the settings file as configured
    bool Auto = false;    // the settings file is named after the program file
    bool AppPath = false; // the settings file's name is taken from FileName, in the program folder
    QString RootPath;     // "user": a path control falls back to the program folder
    QString AppSubPath;   // sub-folder of the user profile that a path control falls back to
    QString SysmasterIni;
    QString UserID; // user key of the database-backed values; empty means "all"
    DbConnection *Conn = nullptr;
    bool Changed = false;
    QString AppPrefix; // prefix of the window-position key names
    bool ztLoaded = false;
    // The save button: bound controls enable it when edited; saving disables it (nothing: no button).
    std::function<void(bool enabled)> SaveButton;

    bool Debug() const { return FDebug; } // "debug.id" was in the program folder at creation
    const QString &PathApplication() const { return FPathApplication; }
    // The registry key below which window positions and list settings are kept:
    // "ZANTRO\APPS\<program file>\".
    const QString &RegistryBaseKey() const { return FRegistryBaseKey; }

    // The settings file in force (the file-name rule); a read-only file is copied once to the user's
    // profile folder and the copy is used.
    QString SettingsFile() const;
    // A program file name other than the running program's (tests).
    void setProgramFile(const QString &programFile);

    QString ReadEntry(const QString &group, const QString &section, const QString &def) const;
    void WriteEntry(const QString &group, const QString &section, const QString &entry);
    // A stored text that is not a whole number gives the default.
    int ReadIntEntry(const QString &group, const QString &section, int def) const;
    void WriteIntEntry(const QString &group, const QString &section, int entry);
    bool ReadBoolEntry(const QString &group, const QString &section, bool def) const;
    void WriteBoolEntry(const QString &group, const QString &section, bool entry);
    void EraseSection(const QString &section);
    void WindowsReset();
    // Deletes the sub-key key of "ZANTRO\APPS\<section or the program file>" in the registry.
    void RegReset(const QString &section, const QString &key);
    QString GetSubPath(const QString &subdir) const;
    bool usesSysmasterIni() const;

    // The font of the settings ("Common", "Font": "name" or "name,size"; else "FontSize", default 8),
    // read once.
    QString GetFontName() const;
    int GetFontSize() const;

    // --- database-backed values (SetRegistry, SetGrids, SetSortSearch) ----------------------------
    void ztRegEditSaveDB(const QString &item, const QString &settings);
    QString ztRegEditLoadDB(const QString &item);
    void ztGrdSaveSettings(const QString &item, const QString &settings);
    QString ztGrdLoadSettings(const QString &item);
    void ztSortSearchSaveSettings(const QString &item, const QString &settings);
    QString ztSortSearchLoadSettings(const QString &item);
    // Database errors are shown here ("ztRegEditSaveDB: " and the error); no connection: nothing.
    std::function<void(const QString &message)> onMessage;

    // --- language files ------------------------------------------------------------------------------
    QString LanguageShort;
    QString LanguageFile;
    QString LanguageCommonFile;
    const QString &UserLanguageFile() const { return FUserLanguageFile; }
    void SetUserLanguageFile(const QString &file); // an existing file switches the user file on
    void SetLanguageFile(const QString &file) { LanguageFile = file; }
    QString GetLanguageFileFromIni();
    QString GetUserLanguageFileFromIni();

    // The lookup every kind uses: key is the design text, group the section of the language file.
    QString LngReadEntry(const QString &group, const QString &key, const QString &def) const;
    // Replaces the first variable ("%:NAME:") by NAME's translation in section "Main".
    QString LngCheckForVar(const QString &text) const;
    // Replaces variables while there are any, at most 11 times (a variable that names itself ends).
    QString ReplaceLngVars(const QString &text) const;

    QString LngHintEntry(const QString &key) const;
    QString LngCommonEntry(const QString &key) const;
    QString LngListEntry(const QString &key) const;
    QString LngDynEntry(const QString &key) const;
    QString LngStatusEntry(const QString &key) const;
    QString LngButtonEntry(const QString &key) const;
    QString LngTitleEntry(const QString &key) const;
    QString LngMenuEntry(const QString &key) const;
    QString LngFoldersEntry(const QString &caption, const QString &value) const;
    QString LngCaptionEntry(const QString &caption, const QString &value) const;
    QString LngMainEntry(const QString &caption) const;
    QString LngMessageEntry(const QString &caption, const QString &value) const;
    // A text of the update core (a memo or status line, a failure, a question) translated through
    // section "Messages" (see MessageCatalog); the files are read on the first call and again when
    // another language file is named.
    QString LngText(const QString &text) const;
    QString GetLngMsg(const QString &message, const QString &value) const;
    QString LngMsg(const QString &message, const QString &value) const;
    QString LngDocumentstatusEntry(const QString &caption, const QList<QPair<QString, QString>> &list,
                                   const QString &value) const;

    // Opens the language files for one window translation: each is read once and kept until
    // LngFilesDestroy. False when the main file does not exist; that is said once (onMessage).
    bool LngFilesCreate();
    void LngFilesDestroy();

    // The text of a numbered message with "%s" filled and "#13" as a line break (MessageCodeDlg's
    // text), and the numbered message of ShowCodeMessage.
    QString CodeMessageText(int code, const QString &first, const QString &second) const;
    QString ShowCodeMessageText(int code, const QString &value) const;
    // "Created on <date> by <contact>".
    QString CreatedByOnText(const QString &contact, const QDateTime &when) const;

private:
    const IniDocument &fileOf(std::optional<IniDocument> &slot, const QString &name) const;
    QString commonFileName() const;
    void readFont() const;

    QString FPathApplication;
    QString FProgramFile; // file name of the program, with extension
    QString FRegistryBaseKey;
    bool FDebug = false;
    QString FUserLanguageFile;
    bool FUserFile = false; // the user language file exists and is searched
    bool FMainMissingShown = false;
    bool FTranslating = false; // inside LngFilesCreate .. LngFilesDestroy
    mutable std::optional<IniDocument> FMain;
    mutable std::optional<IniDocument> FUser;
    mutable std::optional<IniDocument> FCommon;
    mutable std::optional<QString> FFontName;
    mutable std::optional<MessageCatalog> FCatalog;
    mutable QString FCatalogFiles; // the files FCatalog was read from
    mutable int FFontSize = 8;
};
