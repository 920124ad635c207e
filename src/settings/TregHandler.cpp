/*
 * Resolves which settings file applies, reads and writes its entries, keeps per-user values in
 * database tables, and looks up translated texts in language files. Entry methods ask SettingsFile
 * for the path on each call, so a changed mode takes effect at once. The section-specific text
 * methods go through LngReadEntry, which searches the user, common and main files in turn, and
 * then LngCheckForVar, which fills in a variable. Parsed language files stay in optional slots:
 * LngFilesCreate fills them before a window is translated and LngFilesDestroy empties them
 * afterwards. LngText works apart from this, with a message catalog of its own.
 */
#include "settings/TregHandler.h"

#include "db/DbConnection.h"
#include "platform/Platform.h"
#include "util/AppPaths.h"
#include "util/FileUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kCommon = QStringLiteral("Common");
// A variable's text may hold further variables. The limit ends the replacement when one refers to
// itself or a "%:" is never closed.
constexpr int kMaxVariableRounds = 11;
// Three colons leave 19 characters for the four numbers.
constexpr int kMaxPlacementLength = 22;

// A group that is empty or only blanks means "Common"; any other name is passed on untrimmed.
QString groupOrCommon(const QString &group)
{
    return group.trimmed().isEmpty() ? kCommon : group;
}

// Replaces the first "%s" by the value.
QString fillFirst(QString text, const QString &value)
{
    const qsizetype at = text.indexOf(QLatin1String("%s"));
    // A text with no "%s" left comes back unchanged, so a surplus value is dropped. Chained calls
    // fill the parts from left to right.
    if (at >= 0)
        text.replace(at, 2, value);
    return text;
}

// One database-backed value: its table, key column and value column.
struct SettingsTable
{
    // The names here are joined into the SQL text itself, so they have to be constants; user, item
    // and settings are bound as parameters.
    const char *table;
    const char *keyColumn;
    const char *valueColumn;
    // The prefixes stand before the database's error text and tell the reader of the message which
    // operation failed.
    const char *savePrefix;
    const char *loadPrefix;
};

const SettingsTable kRegistryTable{"SetRegistry", "CompName", "CompVal",
                                   "ztRegEditSaveDB: ", "ztRegEditLoadDB: "};
const SettingsTable kGridTable{"SetGrids", "GridName", "GridValues",
                               "ztGrdSaveSettings: ", "ztGrdSaveSettings: "};
const SettingsTable kSortSearchTable{"SetSortSearch", "CompName", "CompVal",
                                     "ztSortSearchSaveSettings: ", "ztSortLoadSettings: "};

} // namespace

// --- window positions -------------------------------------------------------------------------------

QString WindowPlacementText(const WindowPlacement &p)
{
    // The coordinates are not stored for a maximized window, so parsing this text gives back the
    // defaults for them.
    if (p.maximized)
        return QStringLiteral("maximized");
    // The order is top, left, height, width, and ParseWindowPlacement relies on it:
    // "100:200:600:800" is a window 600 high and 800 wide at top 100, left 200.
    return QStringLiteral("%1:%2:%3:%4").arg(p.top).arg(p.left).arg(p.height).arg(p.width);
}

// Accepts just what WindowPlacementText writes, apart from blanks around a number. Anything else
// gives no placement, so the caller must have a position of its own to fall back on.
std::optional<WindowPlacement> ParseWindowPlacement(const QString &text)
{
    WindowPlacement p;
    if (text == QLatin1String("maximized")) {
        p.maximized = true;
        return p;
    }
    if (text.size() > kMaxPlacementLength)
        return std::nullopt;
    const QStringList parts = text.split(u':');
    // "100:200:600" has three parts and is refused as a whole; no partial placement is returned.
    if (parts.size() != 4)
        return std::nullopt;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        // Negative numbers pass, as a window on a monitor left of or above the main one has them.
        // Whether the position is still on a screen is not checked here.
        values[i] = parts.at(i).trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    p.top = values[0];
    p.left = values[1];
    p.height = values[2];
    p.width = values[3];
    return p;
}

// Gives each kind of screen setup its own name, so that a position saved on one does not disturb
// another. Two monitors at 120 dots per inch with the prefix "App" give
// "App.WindowsMultiMonitor_scaled"; one monitor at 96 without a prefix gives "Windows".
QString WindowPositionKeyName(int monitors, int dotsPerInch, const QString &appPrefix)
{
    QString name = monitors < 2 ? QStringLiteral("Windows") : QStringLiteral("WindowsMultiMonitor");
    if (!appPrefix.isEmpty())
        name = appPrefix + u'.' + name;
    if (dotsPerInch != 96)
        name += QStringLiteral("_scaled");
    return name;
}

// --- the handler --------------------------------------------------------------------------------------

TregHandler::TregHandler()
{
    // The folder comes first because the check for the marker file needs it. Its trailing
    // delimiter lets file names be appended directly throughout the class.
    FPathApplication = AppPaths::withTrailingDelimiter(AppPaths::programFolder());
    // The mere presence of the marker file switches this on; its content is not read.
    FDebug = QFileInfo::exists(FPathApplication + QStringLiteral("debug.id"));
    setProgramFile(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

TregHandler::~TregHandler() = default;

void TregHandler::setProgramFile(const QString &programFile)
{
    FProgramFile = programFile;
    // The base key contains the program file's name, so both are set together here and must not be
    // changed singly.
    FRegistryBaseKey = QStringLiteral("ZANTRO\\APPS\\") + FProgramFile + u'\\';
}

QString TregHandler::SettingsFile() const
{
    // With neither mode on, the given name is used as it stands, without the write check below. If
    // both modes are on, Auto wins.
    if (!Auto && !AppPath)
        return FileName;
    QString name;
    if (Auto) {
        // The program file with ".ini" for ".exe". The folder keeps its case (file systems may tell
        // cases apart); a program file without ".exe" gets ".ini" added instead of being overwritten.
        QString file = FProgramFile.toLower();
        const qsizetype exe = file.indexOf(QLatin1String(".exe"));
        if (exe >= 0)
            file.replace(exe, 4, QStringLiteral(".ini"));
        else
            file += QStringLiteral(".ini");
        name = FPathApplication + file;
    } else {
        // Only the file's name is kept: its own folder is replaced by the program folder.
        name = FPathApplication + QFileInfo(FileName).fileName();
    }
    // A file that does not exist yet is not probed, as opening it for writing would create it.
    if (QFileInfo::exists(name)) {
        QFile probe(name);
        if (!probe.open(QIODevice::ReadWrite)) {
            // A settings file we may not write: the user's own copy, made once, is used instead.
            const QString copy =
                AppPaths::withTrailingDelimiter(GetUserProfileFolder(QString())) + QFileInfo(name).fileName();
            // An existing copy is never overwritten, so the user's changes last, but later changes
            // to the original no longer reach that user. The copy takes over the original's
            // permissions, so the owner's write permission has to be added.
            if (!QFileInfo::exists(copy) && QFile::copy(name, copy))
                QFile::setPermissions(copy, QFile::permissions(copy) | QFile::WriteOwner);
            return copy;
        }
    }
    return name;
}

QString TregHandler::ReadEntry(const QString &group, const QString &section, const QString &def) const
{
    // The parameter names mislead: group is the bracketed section of the file and section is the
    // key within it. The same holds for the other entry methods.
    return IniReadString(SettingsFile(), groupOrCommon(group), section, def);
}

void TregHandler::WriteEntry(const QString &group, const QString &section, const QString &entry)
{
    IniWriteString(SettingsFile(), groupOrCommon(group), section, entry);
}

int TregHandler::ReadIntEntry(const QString &group, const QString &section, int def) const
{
    return IniReadInteger(SettingsFile(), groupOrCommon(group), section, def);
}

void TregHandler::WriteIntEntry(const QString &group, const QString &section, int entry)
{
    IniWriteInteger(SettingsFile(), groupOrCommon(group), section, entry);
}

bool TregHandler::ReadBoolEntry(const QString &group, const QString &section, bool def) const
{
    // Any number but 0 reads as true; WriteBoolEntry stores just "1" and "0".
    return ReadIntEntry(group, section, def ? 1 : 0) != 0;
}

void TregHandler::WriteBoolEntry(const QString &group, const QString &section, bool entry)
{
    WriteEntry(group, section, entry ? QStringLiteral("1") : QStringLiteral("0"));
}

void TregHandler::EraseSection(const QString &section)
{
    // Here section really is the bracketed section, and an empty name is not turned into "Common".
    IniEraseSection(SettingsFile(), section);
}

void TregHandler::WindowsReset()
{
    EraseSection(QStringLiteral("Windows"));
    EraseSection(QStringLiteral("WindowsMultiMonitor"));
}

void TregHandler::RegReset(const QString &section, const QString &key)
{
    // An empty section means this program's own branch. With "tool.exe" as program file and the
    // key "Grid" the path is ZANTRO\APPS\tool.exe\Grid.
    const QString base = QStringLiteral("ZANTRO\\APPS\\") + (section.isEmpty() ? FProgramFile : section);
    platform::registryDeleteKey(QString(base + u'\\' + key).toStdString());
}

QString TregHandler::GetSubPath(const QString &subdir) const
{
    return AppPaths::withTrailingDelimiter(FPathApplication + subdir);
}

bool TregHandler::usesSysmasterIni() const
{
    return !SysmasterIni.isEmpty() && QFileInfo::exists(SysmasterIni);
}

// Reads the font once, on first use. A filled FFontName marks it as read, so a font entry changed
// later is not noticed by this object.
void TregHandler::readFont() const
{
    if (FFontName)
        return;
    const QString value = ReadEntry(kCommon, QStringLiteral("Font"), QStringLiteral("Verdana"));
    // Two notations are understood. "Arial,10" holds name and size in one entry; "Arial" alone
    // takes the size from the entry "FontSize". A size that is no number, as in "Arial,x", becomes
    // 8.
    const qsizetype comma = value.indexOf(u',');
    if (comma >= 0) {
        FFontName = value.left(comma);
        bool ok = false;
        const int size = value.mid(comma + 1).trimmed().toInt(&ok);
        FFontSize = ok ? size : 8;
    } else {
        FFontName = value;
        FFontSize = ReadIntEntry(kCommon, QStringLiteral("FontSize"), 8);
    }
}

QString TregHandler::GetFontName() const
{
    readFont();
    return *FFontName;
}

int TregHandler::GetFontSize() const
{
    readFont();
    return FFontSize;
}

// --- database-backed values -----------------------------------------------------------------------

namespace {

// Updates the user's row if there is one and inserts it otherwise. Without a connection nothing is
// saved and nothing is said.
void saveValue(DbConnection *cn, const SettingsTable &t, QString &userId, const QString &item,
               const QString &settings, const std::function<void(const QString &)> &say)
{
    if (!cn)
        return;
    // userId refers to the handler's own member, so "all" stays in force for later loads and saves
    // too.
    if (userId.isEmpty())
        userId = QStringLiteral("all");
    // Items are stored in lower case, and loadValue folds them likewise; both must agree or saved
    // values are not found.
    const QString name = item.toLower();
    const QString where =
        QStringLiteral(" where UserID = ? and ") + QLatin1String(t.keyColumn) + QStringLiteral(" = ?");
    const SqlOutcome present =
        cn->execute(QStringLiteral("select count(*) from ") + QLatin1String(t.table) + where, {userId, name});
    // Starting from the count's outcome lets a failed count skip the write and still be reported
    // by the check at the end.
    SqlOutcome written = present;
    if (present.ok()) {
        const bool exists = present.firstResult() && !present.firstResult()->rows.isEmpty() &&
                            present.firstResult()->rows.first().value(0).toLongLong() > 0;
        // The values follow the order of the question marks: the update has the new settings first
        // and the row's keys after them, the insert has the settings last.
        written = exists ? cn->execute(QStringLiteral("update ") + QLatin1String(t.table) +
                                           QStringLiteral(" set ") + QLatin1String(t.valueColumn) +
                                           QStringLiteral(" = ?") + where,
                                       {settings, userId, name})
                         : cn->execute(QStringLiteral("insert into ") + QLatin1String(t.table) +
                                           QStringLiteral(" (UserID, ") + QLatin1String(t.keyColumn) +
                                           QStringLiteral(", ") + QLatin1String(t.valueColumn) +
                                           QStringLiteral(") values (?, ?, ?)"),
                                       {userId, name, settings});
    }
    // The callback may be unset, and calling an empty std::function would throw. A failure then
    // passes silently.
    if (!written.ok() && say)
        say(QLatin1String(t.savePrefix) + written.error());
}

// An empty result can mean no connection, a failed query, no row or an empty value. Of these only
// the failed query is reported.
QString loadValue(DbConnection *cn, const SettingsTable &t, const QString &userId, const QString &item,
                  const std::function<void(const QString &)> &say)
{
    if (!cn)
        return QString();
    const SqlOutcome read =
        cn->execute(QStringLiteral("select ") + QLatin1String(t.valueColumn) + QStringLiteral(" from ") +
                        QLatin1String(t.table) + QStringLiteral(" where UserID = ? and ") +
                        QLatin1String(t.keyColumn) + QStringLiteral(" = ?"),
                    {userId, item.toLower()});
    if (!read.ok()) {
        if (say)
            say(QLatin1String(t.loadPrefix) + read.error());
        return QString();
    }
    const SqlResultSet *rows = read.firstResult();
    return rows && !rows->rows.isEmpty() ? rows->rows.first().value(0).toString() : QString();
}

} // namespace

// This pair and the two below differ only in the table description they hand to saveValue and
// loadValue.
void TregHandler::ztRegEditSaveDB(const QString &item, const QString &settings)
{
    saveValue(Conn, kRegistryTable, UserID, item, settings, onMessage);
}

QString TregHandler::ztRegEditLoadDB(const QString &item)
{
    return loadValue(Conn, kRegistryTable, UserID, item, onMessage);
}

void TregHandler::ztGrdSaveSettings(const QString &item, const QString &settings)
{
    saveValue(Conn, kGridTable, UserID, item, settings, onMessage);
}

QString TregHandler::ztGrdLoadSettings(const QString &item)
{
    return loadValue(Conn, kGridTable, UserID, item, onMessage);
}

void TregHandler::ztSortSearchSaveSettings(const QString &item, const QString &settings)
{
    saveValue(Conn, kSortSearchTable, UserID, item, settings, onMessage);
}

QString TregHandler::ztSortSearchLoadSettings(const QString &item)
{
    return loadValue(Conn, kSortSearchTable, UserID, item, onMessage);
}

// --- language files -----------------------------------------------------------------------------------

void TregHandler::SetUserLanguageFile(const QString &file)
{
    FUserLanguageFile = file;
    if (!file.isEmpty() && QFileInfo(file).isFile())
        FUserFile = true;
    // fileOf does not compare names, so the old document must go for the new file to be read.
    FUser.reset();
}

QString TregHandler::GetLanguageFileFromIni()
{
    // Besides returning the name this sets LanguageFile, which the lookups use. Without an entry
    // it is the German file in the program folder.
    LanguageFile = ReadEntry(kCommon, QStringLiteral("LanguageFile"), QString());
    if (LanguageFile.isEmpty())
        LanguageFile = FPathApplication + QStringLiteral("ger.lng");
    return LanguageFile;
}

QString TregHandler::GetUserLanguageFileFromIni()
{
    // Goes through SetUserLanguageFile so that the parsed document and the FUserFile flag follow
    // the new name.
    SetUserLanguageFile(ReadEntry(kCommon, QStringLiteral("UserLanguageFile"), QString()));
    return FUserLanguageFile;
}

QString TregHandler::commonFileName() const
{
    if (!LanguageCommonFile.isEmpty())
        return LanguageCommonFile;
    // Only a short name of exactly three letters counts: "eng" gives "common.eng.lng", while "en"
    // gives "common.ger.lng".
    return FPathApplication + QStringLiteral("common.") +
           (LanguageShort.size() == 3 ? LanguageShort : QStringLiteral("ger")) + QStringLiteral(".lng");
}

// Loads a file into its slot on first use. The name matters only while the slot is empty, and a
// failed load is kept as well, so a missing file is not tried again until the slot is reset. The
// returned reference holds until then.
const IniDocument &TregHandler::fileOf(std::optional<IniDocument> &slot, const QString &name) const
{
    if (!slot)
        slot = IniDocument::load(name);
    return *slot;
}

QString TregHandler::LngReadEntry(const QString &group, const QString &key, const QString &def) const
{
    // A key of fewer than two characters gives an empty text, not the default.
    if (key.size() < 2)
        return QString();
    QString name = key;
    // Only the first "&" goes, so the caption "&File" finds the key "File".
    if (const qsizetype amp = name.indexOf(u'&'); amp >= 0)
        name.remove(amp, 1);
    // The main file: read once for a window translation, or for this one lookup outside one.
    std::optional<IniDocument> once;
    const IniDocument &main = FTranslating ? fileOf(FMain, LanguageFile) : fileOf(once, LanguageFile);
    // Without the main file neither the user file nor the common file is asked.
    if (!main.isLoaded())
        return def;

    QString result = def;
    if (FUserFile) {
        const IniDocument &user = fileOf(FUser, FUserLanguageFile);
        // In the user file "Common" comes before the group; in the main file below it is the other
        // way round.
        result = user.value(kCommon, name).value_or(QString()).trimmed();
        if (result.isEmpty())
            result = user.value(group, name).value_or(QString()).trimmed();
        // A user text equal to the default counts as no translation, and the search goes on in the
        // other files.
        if (!result.isEmpty() && result != def)
            return result;
    }
    const IniDocument &common = fileOf(FCommon, commonFileName());
    if (common.isLoaded()) {
        // Of the common file only the section "Common" is searched, and a hit there hides the main
        // file's group entry.
        result = common.value(kCommon, name).value_or(QString()).trimmed();
        if (!result.isEmpty())
            return result;
    }
    result = main.value(groupOrCommon(group), name).value_or(QString()).trimmed();
    if (result.isEmpty())
        result = main.value(kCommon, name).value_or(QString()).trimmed();
    // The last resort is the German file, unless the main file is already that one and has just
    // been searched.
    if (result.isEmpty() &&
        QFileInfo(LanguageFile).fileName().compare(QLatin1String("ger.lng"), Qt::CaseInsensitive) != 0) {
        // The German file beside the settings file (the program folder while none is named).
        const QString folder =
            FileName.isEmpty() ? FPathApplication
                               : AppPaths::withTrailingDelimiter(QFileInfo(SettingsFile()).absolutePath());
        result = IniReadString(folder + QStringLiteral("ger.lng"), group, name, QString()).trimmed();
    }
    // An entry with an empty value cannot blank out a text: it counts as missing and the default
    // is used.
    return result.isEmpty() ? def : result;
}

// Replaces the first variable, written "%:Name:", by the entry of that name in "Main". "About
// %:Product:" with Product=Editor becomes "About Editor". A name without an entry is replaced by
// nothing. Text brought in this way is not expanded further; ReplaceLngVars does that.
QString TregHandler::LngCheckForVar(const QString &text) const
{
    const qsizetype start = text.indexOf(QLatin1String("%:"));
    if (start < 0)
        return text;
    const qsizetype close = text.indexOf(u':', start + 2);
    // Without a closing colon the name is empty and the search is for "%::", which such a text
    // does not contain, so it stays unchanged.
    const QString name = close < 0 ? QString() : text.mid(start + 2, close - start - 2);
    const QString variable = QStringLiteral("%:") + name + u':';
    QString result = text;
    const qsizetype at = result.indexOf(variable);
    if (at >= 0)
        result.replace(at, variable.size(), LngReadEntry(QStringLiteral("Main"), name, QString()));
    return result;
}

QString TregHandler::ReplaceLngVars(const QString &text) const
{
    QString result = text;
    for (int round = 0; round < kMaxVariableRounds && result.contains(QLatin1String("%:")); ++round)
        result = LngCheckForVar(result);
    return result;
}

// Like the methods for the other sections below, passes the key as its own default, so an
// untranslated text shows as it was given. One variable at most is filled in.
QString TregHandler::LngHintEntry(const QString &key) const
{
    return LngCheckForVar(LngReadEntry(QStringLiteral("Hints"), key, key));
}

QString TregHandler::LngCommonEntry(const QString &key) const
{
    return LngCheckForVar(LngReadEntry(kCommon, key, key));
}

QString TregHandler::LngListEntry(const QString &key) const
{
    return LngCheckForVar(LngReadEntry(QStringLiteral("Lists"), key, key));
}

QString TregHandler::LngDynEntry(const QString &key) const
{
    return LngCheckForVar(LngReadEntry(QStringLiteral("Dyn"), key, key));
}

QString TregHandler::LngStatusEntry(const QString &key) const
{
    return LngCheckForVar(LngReadEntry(QStringLiteral("Documentstatus"), key, key));
}

QString TregHandler::LngButtonEntry(const QString &key) const
{
    return LngCheckForVar(LngReadEntry(QStringLiteral("Buttons"), key, key));
}

QString TregHandler::LngTitleEntry(const QString &key) const
{
    return LngCheckForVar(LngReadEntry(QStringLiteral("Title"), key, key));
}

QString TregHandler::LngMenuEntry(const QString &key) const
{
    QString plain = key;
    // All "&" go from key and default alike, so an untranslated menu text comes back without its
    // shortcut mark.
    plain.remove(u'&');
    return LngCheckForVar(LngReadEntry(QStringLiteral("Menu"), plain, plain));
}

QString TregHandler::LngFoldersEntry(const QString &caption, const QString &value) const
{
    Q_UNUSED(value);
    if (caption.trimmed().size() < 2)
        return QString();
    const QString result = LngCheckForVar(LngReadEntry(QStringLiteral("Folders"), caption, caption));
    // The text can still be empty here if it was only a variable without an entry; the caption is
    // then shown.
    return result.isEmpty() ? caption : result;
}

QString TregHandler::LngCaptionEntry(const QString &caption, const QString &value) const
{
    if (caption.trimmed().size() < 2)
        return QString();
    QString result = LngCheckForVar(LngReadEntry(QStringLiteral("Captions"), caption, caption));
    if (result.isEmpty())
        result = caption;
    // An empty value leaves "%s" in the text for the caller to fill, which CreatedByOnText relies
    // on. "Page %s" with the value "3" gives "Page 3".
    return value.isEmpty() ? result : fillFirst(result, value);
}

QString TregHandler::LngMainEntry(const QString &caption) const
{
    const QString result = LngCheckForVar(LngReadEntry(QStringLiteral("Main"), caption, caption));
    // A result equal to the caption is taken as not found, and the section "Captions" gets its
    // turn.
    return result == caption ? LngCaptionEntry(caption, QString()) : result;
}

QString TregHandler::LngMessageEntry(const QString &caption, const QString &value) const
{
    if (caption.trimmed().size() < 2)
        return QString();
    const QString result = LngCheckForVar(LngReadEntry(QStringLiteral("Messages"), caption, caption));
    return value.isEmpty() ? result : fillFirst(result, value);
}

QString TregHandler::LngText(const QString &text) const
{
    // The catalog is rebuilt only when one of the two names changes; a file edited under the same
    // name is not read again.
    const QString files = LanguageFile + u'|' + (FUserFile ? FUserLanguageFile : QString());
    if (!FCatalog || FCatalogFiles != files) {
        const IniDocument main = IniDocument::load(LanguageFile);
        const IniDocument user = FUserFile ? IniDocument::load(FUserLanguageFile) : IniDocument();
        // The user file stands last because later files take precedence in the catalog.
        FCatalog = MessageCatalog::fromFiles({&main, &user});
        FCatalogFiles = files;
    }
    return FCatalog->translate(text);
}

QString TregHandler::GetLngMsg(const QString &message, const QString &value) const
{
    return LngMessageEntry(message, value);
}

QString TregHandler::LngMsg(const QString &message, const QString &value) const
{
    // Unlike in LngMessageEntry, value is the default text here and does not fill a "%s". If it is
    // empty too, the message itself is returned.
    const QString result = LngCheckForVar(LngReadEntry(QStringLiteral("Messages"), message, value));
    return result.isEmpty() ? message : result;
}

QString TregHandler::LngDocumentstatusEntry(const QString &caption,
                                            const QList<QPair<QString, QString>> &list,
                                            const QString &value) const
{
    Q_UNUSED(value);
    if (caption.trimmed().size() < 2)
        return QString();
    // The caller's list comes before the language files. Keys must match in case, and an entry
    // with an empty text is passed over.
    for (const auto &[key, text] : list)
        if (key == caption && !text.isEmpty())
            return text;
    return LngCheckForVar(LngReadEntry(QStringLiteral("Documentstatus"), caption, caption));
}

bool TregHandler::LngFilesCreate()
{
    // Set before the check for the main file and left on when that fails, so LngFilesDestroy is
    // needed after either result. While it is on, LngReadEntry keeps the main file instead of
    // loading it for each lookup.
    FTranslating = true;
    fileOf(FCommon, commonFileName());
    if (!QFileInfo(LanguageFile).isFile()) {
        // Said once: every window translation after the first would only repeat it.
        if (!FMainMissingShown && onMessage)
            onMessage(QStringLiteral("Main language file file not found: ") + LanguageFile);
        FMainMissingShown = true;
        return false;
    }
    fileOf(FMain, LanguageFile);
    if (FUserFile)
        fileOf(FUser, FUserLanguageFile);
    return true;
}

void TregHandler::LngFilesDestroy()
{
    // The next lookup reads the files afresh, which is how a changed language or an edited file
    // comes into effect. The note that the missing main file was reported is kept.
    FTranslating = false;
    FMain.reset();
    FUser.reset();
    FCommon.reset();
}

QString TregHandler::CodeMessageText(int code, const QString &first, const QString &second) const
{
    // The code in digits is the key in "Messages". It needs at least two digits, as shorter keys
    // give an empty text.
    QString text = GetLngMsg(QString::number(code), QString());
    // The three characters "#13" stand for a line break in the file; only the first is replaced.
    if (const qsizetype at = text.indexOf(QLatin1String("#13")); at >= 0)
        text.replace(at, 3, QStringLiteral("\n"));
    // The second value counts only together with the first. "Copy %s to %s" with "a" and "b" gives
    // "Copy a to b"; an empty second value removes its "%s".
    if (!first.isEmpty())
        text = fillFirst(fillFirst(text, first), second);
    return text;
}

QString TregHandler::ShowCodeMessageText(int code, const QString &value) const
{
    // Filled even with an empty value, so the first "%s" does not show up in the message.
    return fillFirst(LngMessageEntry(QString::number(code), QString()), value);
}

QString TregHandler::CreatedByOnText(const QString &contact, const QDateTime &when) const
{
    // The parts are filled by position, so a translation must also name the date first and the
    // contact second.
    QString text = LngCaptionEntry(QStringLiteral("Created on %s by %s"), QString());
    text = fillFirst(text, when.toString(QStringLiteral("dd.MM.yyyy")));
    return fillFirst(text, contact);
}
