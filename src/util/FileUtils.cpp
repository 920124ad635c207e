#include "FileUtils.h"

#include "AppPaths.h"
#include "Clock.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>

#include <atomic>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

QString fromNative(const std::string &text)
{
    return QString::fromStdString(text);
}

// The temporary folder, plus the given subfolder path (created) when there is one.
QString tempFolderWith(const QString &subfolderPath)
{
    // Only a subfolder is created; the temporary folder itself is returned as the platform names
    // it.
    const QString folder = fromNative(platform::tempFolder()) + subfolderPath;
    if (!subfolderPath.isEmpty())
        QDir().mkpath(folder);
    return folder;
}

// A POSIX locale tag ("de_DE") as a display name in its own language ("Deutsch (Deutschland)"), as
// Windows names a language in the language of its users; other texts pass unchanged.
QString languageDisplayName(const QString &name)
{
    static const QRegularExpression tag(QStringLiteral("^[a-z]{2,3}([_-][A-Z]{2})?$"));
    if (!tag.match(name).hasMatch())
        return name;
    const QLocale locale(name);
    QString display = locale.nativeLanguageName();
    if (display.isEmpty())
        display = QLocale::languageToString(locale.language());
    if (name.size() > 3) {
        QString territory = locale.nativeTerritoryName();
        if (territory.isEmpty())
            territory = QLocale::territoryToString(locale.territory());
        display += QStringLiteral(" (") + territory + u')';
    }
    return display;
}

} // namespace

QDateTime GetFileDate(const QString &path)
{
    const std::optional<std::int64_t> modified = platform::fileLastWriteTime(path.toStdString());
    return modified ? QDateTime::fromMSecsSinceEpoch(*modified) : Clock::now();
}

void SetFileDate(const QString &path, const QDateTime &value)
{
    if (!value.isValid())
        return;
    const QDateTime local = value.toLocalTime();
    const QTime t = local.time();
    // Odd seconds are rounded down and milliseconds dropped: 12:30:13.400 becomes 12:30:12.
    const QDateTime dosTime(local.date(), QTime(t.hour(), t.minute(), t.second() - t.second() % 2));
    platform::setFileLastWriteTime(path.toStdString(), dosTime.toMSecsSinceEpoch());
}

bool IsFileLocked(const QString &path)
{
    return platform::isFileLocked(path.toStdString());
}

bool IsFolderWritable(const QString &folder)
{
    QFile probe(AppPaths::withTrailingDelimiter(folder) + QStringLiteral("chk.tmp"));
    // NewOnly refuses a "chk.tmp" that is already there, so an existing file is neither emptied
    // nor removed; the answer is then false.
    if (!probe.open(QIODevice::ReadWrite | QIODevice::NewOnly))
        return false;
    probe.close();
    probe.remove();
    return true;
}

Status CreateFolder(const QString &path)
{
    if (path.trimmed().isEmpty())
        return Failure{QStringLiteral("Can not create directory: no path given")};
    QDir().mkpath(path);
    // The folder's existence decides, not mkpath()'s result, so a path that is already a folder
    // succeeds and one that names a file fails.
    if (!QFileInfo(path).isDir())
        return Failure{QStringLiteral("Can not create directory: \\n") + path};
    return {};
}

QString GetTempFolder(const QString &subfolder)
{
    return tempFolderWith(subfolder.isEmpty() ? QString() : subfolder + u'/');
}

QString GetTempSubFolder(const QString &subfolder)
{
    return tempFolderWith(subfolder.isEmpty() ? QString() : AppPaths::withTrailingDelimiter(subfolder));
}

QString GetUserProfileFolder(const QString &subfolder)
{
    QString folder = fromNative(platform::userProfileFolder());
    // Tested before the delimiter is added, which would turn an empty path into "/".
    if (folder.isEmpty())
        return {};
    folder = AppPaths::withTrailingDelimiter(folder);
    if (!subfolder.isEmpty())
        folder += AppPaths::withTrailingDelimiter(subfolder);
    return folder;
}

QString GetEnvVar(const QString &name)
{
    return fromNative(platform::envVar(name.toStdString()));
}

QString SystemLanguageName()
{
    return languageDisplayName(fromNative(platform::systemLanguageName()));
}

QString UserLanguageName()
{
    return languageDisplayName(fromNative(platform::userLanguageName()));
}

int RegReadInteger(const QString &valueName, int def)
{
    const auto value = platform::registryReadDword("NEB", valueName.toStdString());
    // The cast keeps the 32 bits, so a stored 0xFFFFFFFF reads as -1.
    return value ? static_cast<int>(*value) : def;
}

QString PrivateTempFolderPath()
{
    return AppPaths::withTrailingDelimiter(fromNative(platform::tempFolder()) + QStringLiteral("neb"));
}

namespace {

// The folder (path with a trailing delimiter) made when missing and private to the user; what names
// it in a refusal ("temporary", "data").
Result<QString> privateFolder(const QString &folder, const QString &kind)
{
    // An empty text means that the folder is accepted; any other text is the reason for the
    // refusal.
    const std::string refused = platform::makePrivateFolder(folder.toStdString());
    if (!refused.empty())
        return Failure{QStringLiteral("The %1 folder %2 is not used: %3")
                           .arg(kind, QDir::toNativeSeparators(folder.chopped(1)), fromNative(refused))};
    return folder;
}

} // namespace

Result<QString> PrivateTempFolder()
{
    return privateFolder(PrivateTempFolderPath(), QStringLiteral("temporary"));
}

Result<QString> ListCopyFolder(QString *unavailable)
{
    // Cleared first, so after the call a text in it belongs to this call alone.
    unavailable->clear();
    Result<QString> folder = PrivateTempFolder();
    if (folder)
        return folder;
    // The trailing delimiter is cut off so that a link at the name is examined itself and not the
    // folder it leads to.
    const QFileInfo there(PrivateTempFolderPath().chopped(1));
    // exists() follows links and is false for one whose target is gone, so isSymLink() is needed
    // as well. Something at the name keeps the failure; nothing there gives an empty path with the
    // reason in *unavailable.
    if (there.exists() || there.isSymLink())
        return folder;
    *unavailable = folder.error();
    return QString();
}

Result<QString> PrivateDataFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return Failure{QStringLiteral("The user has no data folder")};
    // The base folder may be missing for a new user; it is made here, before privateFolder makes
    // the one inside it.
    QDir().mkpath(base);
    return privateFolder(AppPaths::withTrailingDelimiter(base + QStringLiteral("/neb-updater")),
                         QStringLiteral("data"));
}

QString ResolvedFilePath(const QString &path)
{
    // canonicalFilePath() is empty for a file that does not exist.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? path : resolved;
}

bool OpenOwnPlainFile(QFile &file, const QString &path, QIODevice::OpenMode mode)
{
    file.setFileName(path);
    const int fd = platform::openOwnPlainFile(path.toStdString(), mode.testFlag(QIODevice::WriteOnly));
    if (fd < 0)
        return false;
    // With AutoCloseHandle the QFile owns the descriptor once open() succeeds; after a failure it
    // is still owned here and has to be closed.
    if (file.open(fd, mode, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    return false;
}

Status WriteWholeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A name of this process's own that nobody else uses; a leftover of a killed run is replaced.
    static std::atomic<int> counter{0};
    // The process id separates running processes and the counter separates calls within one:
    // "list.txt" becomes "list.txt.new-4711-0", then "list.txt.new-4711-1". Being in the same
    // folder lets the file be renamed over the path.
    const QString temporary =
        path + QStringLiteral(".new-%1-%2").arg(QCoreApplication::applicationPid()).arg(counter.fetch_add(1));
    QFile::remove(temporary);
    QFile file(temporary);
    // NewOnly: made here, never opened through a link that is there.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return Failure{path + QStringLiteral(": ") + file.errorString()};
    // flush() hands buffered bytes to the system, so a full disk shows up before the old file is
    // replaced.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    // Read before close(), which resets the error text.
    const QString error = file.errorString();
    file.close();
    // The move runs only after a complete write and with the file closed. If either step fails,
    // the temporary file is removed and the one at the path has not been written to.
    if (!written || !platform::moveReplacing(temporary.toStdString(), path.toStdString())) {
        QFile::remove(temporary);
        return Failure{path + QStringLiteral(": ") +
                       (written ? QStringLiteral("it cannot be replaced") : error)};
    }
    return {};
}
