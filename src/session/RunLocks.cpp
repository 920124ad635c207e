#include "session/RunLocks.h"

#include "db/DbConnection.h"
#include "util/FileUtils.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>

#include <algorithm>
#include <tuple>

const QString DatabaseLock::kResource = QStringLiteral("NEB Updater");
const QString FolderLock::kFileName = QStringLiteral(".nebupdate.lock");

namespace {

// A lock file that names nobody (empty or unreadable: what a holder killed between creating and
// writing it leaves) and is older than this is stale; a younger one may be a holder writing it.
constexpr qint64 kUnnamedLockGraceSecs = 10;

// Who holds a lock file, as the file says: "process 4711 (nebupdate) on host pc07"; empty when the
// file says nothing (yet). otherHost: the holder's host is not this one.
QString LockFileHolder(const QLockFile &file, bool *otherHost = nullptr)
{
    qint64 pid = 0;
    QString host;
    QString program;
    if (!file.getLockInfo(&pid, &host, &program))
        return QString();
    if (otherHost)
        *otherHost = !host.isEmpty() && host != QSysInfo::machineHostName();
    return QStringLiteral("process ") + QString::number(pid) +
           (program.isEmpty() ? QString() : QStringLiteral(" (") + program + u')') +
           (host.isEmpty() ? QString() : QStringLiteral(" on host ") + host);
}

// "40 s", "12 min", "3 h", "2 days"
QString AgeText(qint64 secs)
{
    if (secs < 120)
        return QString::number(std::max<qint64>(secs, 0)) + QStringLiteral(" s");
    if (secs < 2 * 3600)
        return QString::number(secs / 60) + QStringLiteral(" min");
    if (secs < 2 * 86400)
        return QString::number(secs / 3600) + QStringLiteral(" h");
    return QString::number(secs / 86400) + QStringLiteral(" days");
}

qint64 LockFileAgeSecs(const QString &path)
{
    const QDateTime written = QFileInfo(path).lastModified();
    return written.isValid() ? written.secsTo(QDateTime::currentDateTime()) : 0;
}

// Takes a lock file; the failure names the holder, and for a holder this machine cannot see (another
// host, or a file that names nobody) the file, its age and how to clear it. A file that has named
// nobody for longer than the grace period is taken over, said in *note.
Status TakeLockFile(std::unique_ptr<QLockFile> &file, const QString &path, int waitMs, const QString &what,
                    QString *note)
{
    file = std::make_unique<QLockFile>(path);
    // Only a holder that is gone makes a lock stale, however long a run takes.
    file->setStaleLockTime(0);
    const auto takeOverUnnamed = [&] {
        if (file->error() != QLockFile::LockFailedError || !LockFileHolder(*file).isEmpty() ||
            LockFileAgeSecs(path) < kUnnamedLockGraceSecs || !file->removeStaleLockFile() ||
            !file->tryLock(0))
            return false;
        *note = QStringLiteral("Took over the lock file ") + QDir::toNativeSeparators(path) +
                QStringLiteral(", which named no updater (one that ended while taking it)");
        return true;
    };
    if (file->tryLock(0) || takeOverUnnamed())
        return {};
    // While waiting, a file that names nobody is taken over as soon as it is old enough, not only
    // when the wait is over.
    QDeadlineTimer deadline(std::max(waitMs, 0));
    while (!deadline.hasExpired()) {
        if (file->tryLock(int(std::min<qint64>(deadline.remainingTime(), 500))) || takeOverUnnamed())
            return {};
    }
    // A holder creates the file first and writes who it is next, and removes the file when it is
    // done: a file read at either moment names nobody. Look again for a moment, taking the lock
    // when it has become free.
    QString holder;
    bool otherHost = false;
    for (int attempt = 0; attempt < 50 && file->error() == QLockFile::LockFailedError; ++attempt) {
        holder = LockFileHolder(*file, &otherHost);
        if (!holder.isEmpty())
            break;
        if (file->tryLock(10))
            return {};
    }
    const QString shownPath = QDir::toNativeSeparators(path);
    QString error;
    switch (file->error()) {
    case QLockFile::LockFailedError:
        error = what + QStringLiteral(" is being updated by ") +
                (holder.isEmpty() ? QStringLiteral("another updater") : holder) +
                QStringLiteral("; try again when it has finished");
        if (holder.isEmpty())
            error += QStringLiteral(" (the lock file ") + shownPath +
                     QStringLiteral(" names no updater yet; one that names nobody for ") +
                     QString::number(kUnnamedLockGraceSecs) + QStringLiteral(" s is taken over)");
        else if (otherHost)
            error += QStringLiteral(" (the lock file ") + shownPath + QStringLiteral(" was written ") +
                     AgeText(LockFileAgeSecs(path)) +
                     QStringLiteral(" ago; when no updater runs on that host any more, delete it)");
        break;
    case QLockFile::PermissionError:
        error = QStringLiteral("the lock file ") + shownPath +
                QStringLiteral(" cannot be created (no permission)");
        break;
    default: {
        // The lock says only that it failed; creating the file once more tells the system's reason
        // (a full disk, say). Never over an existing file, and only our own attempt is removed.
        QFile probe(path);
        QString reason;
        if (probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (probe.write("\n", 1) != 1 || !probe.flush())
                reason = QStringLiteral(": ") + probe.errorString();
            probe.close();
            probe.remove();
        } else {
            reason = QStringLiteral(": ") + probe.errorString();
        }
        error = QStringLiteral("the lock file ") + shownPath + QStringLiteral(" cannot be created") + reason;
        break;
    }
    }
    file.reset();
    return Failure{error};
}

} // namespace

// --- the database ---------------------------------------------------------------------------------------

DatabaseLock::DatabaseLock(DbConnection &connection) : cn(connection) {}

DatabaseLock::~DatabaseLock() = default;

Status DatabaseLock::acquire(int waitMs)
{
    if (FDepth > 0) {
        ++FDepth;
        return {};
    }
    if (!cn.isConnected())
        return Failure{QStringLiteral("there is no database connection")};
    FNote.clear();
    // A SQLite database's lock goes beside the file itself, whatever link names it: every name of
    // one database shares one lock.
    const Status taken =
        cn.profile().engine == DbEngine::SQLite
            ? TakeLockFile(FFile, ResolvedFilePath(cn.profile().database) + QStringLiteral(".nebupdate-lock"),
                           waitMs, QStringLiteral("the database"), &FNote)
            : acquireServerLock(waitMs);
    if (taken)
        FDepth = 1;
    return taken;
}

void DatabaseLock::release()
{
    if (FDepth == 0 || --FDepth > 0)
        return;
    if (FFile)
        FFile.reset(); // unlocks
    else if (cn.isConnected())
        // Not given back here, the lock goes with the connection's session when it closes.
        std::ignore = cn.execute(
            QStringLiteral("exec sp_releaseapplock @Resource = ?, @LockOwner = 'Session'"), {kResource});
}

Status DatabaseLock::renewAfterConnect()
{
    if (FDepth == 0 || FFile)
        return {};
    return acquireServerLock(0);
}

Status DatabaseLock::acquireServerLock(int waitMs)
{
    const SqlOutcome outcome = cn.execute(
        QStringLiteral("declare @r int; exec @r = sp_getapplock @Resource = ?, @LockMode = 'Exclusive', "
                       "@LockOwner = 'Session', @LockTimeout = ?; select @r"),
        {kResource, waitMs});
    if (!outcome.ok())
        return Failure{QStringLiteral("the database lock could not be taken: ") + outcome.error()};
    const SqlResultSet *result = outcome.firstResult();
    const int code = result && !result->rows.isEmpty() ? result->rows.first().value(0).toInt() : -999;
    if (code >= 0)
        return {};
    return Failure{QStringLiteral("the database is being updated by ") + serverLockHolder() +
                   QStringLiteral("; try again when it has finished")};
}

QString DatabaseLock::serverLockHolder()
{
    const SqlOutcome outcome = cn.execute(
        QStringLiteral("select top 1 s.host_name, s.program_name, s.host_process_id from sys.dm_tran_locks l "
                       "join sys.dm_exec_sessions s on s.session_id = l.request_session_id "
                       "where l.resource_type = 'APPLICATION' and l.resource_database_id = db_id() "
                       "and l.request_session_id <> @@spid and l.resource_description like ?"),
        {QString(QStringLiteral("%:[") + kResource + QStringLiteral("]:%"))});
    const SqlResultSet *result = outcome.ok() ? outcome.firstResult() : nullptr;
    if (!result || result->rows.isEmpty())
        return QStringLiteral("another updater");
    const QVariantList &row = result->rows.first();
    return QStringLiteral("another updater (") +
           (row.value(2).isNull() ? QString() : QStringLiteral("process ") + row.value(2).toString() + u' ') +
           (row.value(1).toString().isEmpty() ? QString() : row.value(1).toString().trimmed() + u' ') +
           QStringLiteral("on host ") + row.value(0).toString().trimmed() + u')';
}

// --- the client folder ---------------------------------------------------------------------------------

FolderLock::FolderLock() = default;

FolderLock::~FolderLock() = default;

Status FolderLock::acquire(const QString &folder, int waitMs)
{
    if (FDepth > 0) {
        ++FDepth;
        return {};
    }
    FNote.clear();
    const Status taken = TakeLockFile(FFile, QDir(folder).filePath(kFileName), waitMs,
                                      QStringLiteral("the client folder"), &FNote);
    if (taken)
        FDepth = 1;
    return taken;
}

void FolderLock::release()
{
    if (FDepth == 0 || --FDepth > 0)
        return;
    FFile.reset();
}
