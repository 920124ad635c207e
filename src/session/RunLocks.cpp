#include "session/RunLocks.h"

#include "db/DbConnection.h"

#include <QDir>
#include <QLockFile>

const QString DatabaseLock::kResource = QStringLiteral("NEB Updater");
const QString FolderLock::kFileName = QStringLiteral(".nebupdate.lock");

namespace {

// Who holds a lock file, as the file says: "process 4711 (nebupdate) on host pc07"; empty when the
// file says nothing (yet).
QString LockFileHolder(const QLockFile &file)
{
    qint64 pid = 0;
    QString host;
    QString program;
    if (!file.getLockInfo(&pid, &host, &program))
        return QString();
    return QStringLiteral("process ") + QString::number(pid) +
           (program.isEmpty() ? QString() : QStringLiteral(" (") + program + u')') +
           (host.isEmpty() ? QString() : QStringLiteral(" on host ") + host);
}

// Takes a lock file; the failure names the holder.
Status TakeLockFile(std::unique_ptr<QLockFile> &file, const QString &path, int waitMs, const QString &what)
{
    file = std::make_unique<QLockFile>(path);
    // Only a holder that is gone makes a lock stale, however long a run takes.
    file->setStaleLockTime(0);
    if (file->tryLock(waitMs))
        return {};
    // A holder creates the file first and writes who it is next, and removes the file when it is
    // done: a file read at either moment names nobody. Look again for a moment, taking the lock
    // when it has become free.
    QString holder;
    for (int attempt = 0; attempt < 50 && file->error() == QLockFile::LockFailedError; ++attempt) {
        holder = LockFileHolder(*file);
        if (!holder.isEmpty())
            break;
        if (file->tryLock(10))
            return {};
    }
    QString error;
    switch (file->error()) {
    case QLockFile::LockFailedError:
        error = what + QStringLiteral(" is being updated by ") +
                (holder.isEmpty() ? QStringLiteral("another updater") : holder) +
                QStringLiteral("; try again when it has finished");
        break;
    case QLockFile::PermissionError:
        error = QStringLiteral("the lock file ") + QDir::toNativeSeparators(path) +
                QStringLiteral(" cannot be created (no permission)");
        break;
    default:
        error = QStringLiteral("the lock file ") + QDir::toNativeSeparators(path) +
                QStringLiteral(" cannot be created");
        break;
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
    const Status taken = cn.profile().engine == DbEngine::SQLite
                             ? TakeLockFile(FFile, cn.profile().database + QStringLiteral(".nebupdate-lock"),
                                            waitMs, QStringLiteral("the database"))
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
        cn.execute(QStringLiteral("exec sp_releaseapplock @Resource = ?, @LockOwner = 'Session'"),
                   {kResource});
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
    const Status taken =
        TakeLockFile(FFile, QDir(folder).filePath(kFileName), waitMs, QStringLiteral("the client folder"));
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
