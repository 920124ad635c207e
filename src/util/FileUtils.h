// File and folder tests, the temporary and profile folders.
#pragma once

#include "util/Result.h"

#include <QDateTime>
#include <QFile>
#include <QString>

// Last-write time in local time; the current time when it cannot be read.
QDateTime GetFileDate(const QString &path);

// Sets the last-write time of an existing file, at the two-second resolution of DOS file dates.
// Every error is ignored.
void SetFileDate(const QString &path, const QDateTime &value);

// False for a missing file and for the extensions the lock test passes over
// (platform::kLockFreeExtensions); else whether the file cannot be opened
// exclusively for reading and writing.
bool IsFileLocked(const QString &path);

// Whether a new "chk.tmp" can be made in the folder; it is removed at once.
bool IsFolderWritable(const QString &folder);

// Creates the whole path. A failure ("Can not create directory: \n" + path) when the folder does not
// exist afterwards, and for a blank path.
Status CreateFolder(const QString &path);

// Writes the bytes as the file's whole new content: all of them or, on failure, the file as it was
// (the folder is made when missing). The bytes go to a new file beside the path, which is then
// renamed over it: whatever is at the path (a symbolic link too) is replaced, never written through.
// False with "<path>: <reason>" in error.
Status WriteWholeFile(const QString &path, const QByteArray &bytes);

// Opens an existing file for reading (and writing with QIODevice::ReadWrite) only when its name is
// a regular file of the user's with exactly one link (platform::openOwnPlainFile): a link planted at
// the name is never read or written through. False when it is anything else or cannot be opened.
bool OpenOwnPlainFile(QFile &file, const QString &path, QIODevice::OpenMode mode);

// The user's temporary folder with a trailing delimiter; with a name, that subfolder (created) and a
// trailing delimiter.
QString GetTempFolder(const QString &subfolder);

// As GetTempFolder, but a name that already ends in a delimiter gets none added.
QString GetTempSubFolder(const QString &subfolder);

// The updater's own folder "neb" in the user's temporary folder, with a trailing delimiter: made when
// missing and private to the user (platform::makePrivateFolder). The list copies live there. A
// failure names the folder and why it is refused.
Result<QString> PrivateTempFolder();
// That folder for the copies of the lists, which only spare a download: when nothing can be made at
// its name (the temporary folder is missing, full or read-only) the path is empty and *unavailable says
// why, and the lists are used without copies. Something at its name that is refused for safety (a
// link, another user's, open to others) is a failure, as with PrivateTempFolder.
Result<QString> ListCopyFolder(QString *unavailable);
// Where that folder is, with a trailing delimiter; nothing is made or checked.
QString PrivateTempFolderPath();
// The updater's own folder in the user's data folder ("neb-updater" in XDG_DATA_HOME or
// ~/.local/share; on Windows in %LOCALAPPDATA%), made and refused as the temporary one; with a
// trailing delimiter. What must outlive a reboot or another TMPDIR lives there (the journal of entries).
Result<QString> PrivateDataFolder();

// The file a path names, links resolved; the path as it is when the file does not exist.
QString ResolvedFilePath(const QString &path);

// The profile folder with a trailing delimiter, plus the name and a delimiter when given; nothing
// is created; empty when the system names no profile folder.
QString GetUserProfileFolder(const QString &subfolder);

QString GetEnvVar(const QString &name);

// Display names of the system's default language and of the user's interface language.
QString SystemLanguageName();
QString UserLanguageName();

// The whole number stored under HKEY_CURRENT_USER\NEB, or the default when there is none.
int RegReadInteger(const QString &valueName, int def);
