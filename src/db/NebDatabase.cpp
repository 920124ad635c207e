/*
 * Connects to the NEB database and runs the checks, the start-up script and the backup on that
 * connection. The engine in the connection's profile chooses the statements, partly through its
 * dialect and partly by a branch here. Single values are read through the SQLGet routines, which
 * turn a failed query into a default, while the backup and the session list use execute() directly
 * so that the driver's error reaches the caller.
 */
#include "db/NebDatabase.h"

#include "db/DbConnection.h"
#include "db/SqlRoutines.h"
#include "util/EngineHost.h"

#include <QDir>
#include <QFileInfo>

bool ConnectFromIni(const QString &iniFile, const QString &programFolder, DbConnection &cn, EngineHost &host)
{
    // Tested before cn is touched: without the file an open connection stays open.
    if (!QFileInfo::exists(iniFile))
        return false;
    const ConnectionProfile profile = readConnectionProfile(iniFile, programFolder, &host, cn.profile());
    // A connection that fails keeps its cause (cn.lastError()) for the caller to pass on.
    cn.open(profile);
    return true;
}

QString ConnectionTitle(const ConnectionProfile &profile)
{
    // The embedded engine's database is a file: shown as the system writes paths.
    return QStringLiteral("NEB-Server: ") + profile.server + QStringLiteral(" -> ") +
           QDir::toNativeSeparators(profile.database);
}

qint64 CountM47Schemas(DbConnection &cn)
{
    return SQLGetInteger(cn, cn.dialect().m47SchemaCount);
}

QString StartupScriptFor(DbConnection &cn)
{
    return cn.dialect().startupScript([&cn](const QString &table, const QString &column) {
        const SqlOutcome present = cn.execute(
            QStringLiteral("select count(*) from pragma_table_info(?) where name = ? collate nocase"),
            {table, column});
        const SqlResultSet *rows = present.firstResult();
        return present.ok() && rows && !rows->rows.isEmpty() && rows->rows.first().value(0).toLongLong() > 0;
    });
}

ScriptRunResult RunStartupScript(DbConnection &cn,
                                 const std::function<ScriptErrorAction(const QString &)> &onError,
                                 const std::function<void(const QString &)> &onMessage)
{
    // The handlers must be set before run(), which calls them while the batches run.
    ScriptRunner qStartup(cn);
    qStartup.onError = onError;
    qStartup.onMessage = onMessage;
    // Without a connection the run fails on its own; there is no script to build then.
    return qStartup.run(cn.isConnected() ? StartupScriptFor(cn) : QString());
}

// A failed query reads as an empty string, which differs from the probe, so it counts as not
// passed. Trimming cannot hide a difference in the letters.
bool UmlautProbePasses(DbConnection &cn)
{
    // An ordinary quoted literal, so the text passes the database's own code page.
    return SQLGetString(cn, QStringLiteral("select '") + kUmlautProbe + QLatin1Char('\''), true) ==
           kUmlautProbe;
}

QString ReadDBVersion(DbConnection &cn)
{
    return SQLGetString(cn, cn.dialect().dbVersion, true);
}

namespace {

// A database name as part of a file name: letters, digits, "-" and "_".
QString FileNamePart(const QString &name)
{
    QString part;
    // "NEB Test.1" becomes "NEB_Test_1". Umlauts count as letters and stay.
    for (const QChar c : name)
        part += c.isLetterOrNumber() || c == u'-' || c == u'_' ? c : QChar(u'_');
    return part.isEmpty() ? QStringLiteral("neb") : part;
}

} // namespace

// Call it outside a transaction: neither VACUUM nor BACKUP DATABASE runs inside one.
Result<QStringList> BackupDatabase(DbConnection &cn, const QString &folder, const QDateTime &now)
{
    const ConnectionProfile &profile = cn.profile();
    const QString stamp = now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QStringList files;
    if (profile.engine == DbEngine::SQLite) {
        // Copies one schema and adds the new file to the list only once the copy has succeeded.
        const auto copy = [&](const QString &schema, const QString &databaseFile) -> Status {
            const QFileInfo info(databaseFile);
            // Only the last suffix is dropped: neb.v2.db gives "neb.v2-", the stamp and ".db".
            const QString target =
                QDir(folder.isEmpty() ? info.absolutePath() : folder)
                    .filePath(info.completeBaseName() + u'-' + stamp + QStringLiteral(".db"));
            // The stamp counts whole seconds, so a second backup within the same second meets the
            // first one's file. So do two databases with the same base name when both go into one
            // folder.
            if (QFileInfo::exists(target))
                return Failure{QStringLiteral("the backup file exists already: ") +
                               QDir::toNativeSeparators(target)};
            // A schema name cannot be bound, so it is joined into the text; it comes only from the
            // two literals below. The target is an expression and is bound, so quotes in a path do
            // no harm.
            const SqlOutcome done =
                cn.execute(QStringLiteral("VACUUM ") + schema + QStringLiteral(" INTO ?"), {target});
            if (!done.ok())
                return Failure{QStringLiteral("the backup of ") + QDir::toNativeSeparators(databaseFile) +
                               QStringLiteral(" failed: ") + done.error()};
            files << QDir::toNativeSeparators(target);
            return {};
        };
        if (const Status main = copy(QStringLiteral("main"), profile.database); !main)
            return Failure{main.error()};
        // Runs after the main copy; if it fails, the caller gets only the error, and the main copy
        // stays on disk.
        if (!profile.m47Database.isEmpty())
            if (const Status m47 = copy(QStringLiteral("m47"), profile.m47Database); !m47)
                return Failure{m47.error()};
        return files;
    }
    // The folder is the server's: without one, the instance's default backup folder.
    QString serverFolder = folder;
    // A failed query or a null path leaves the folder empty. The bare file name is then sent, and
    // the server places it in its own default folder.
    if (serverFolder.isEmpty())
        serverFolder = SQLGetString(
            cn, QStringLiteral("select cast(serverproperty('InstanceDefaultBackupPath') as nvarchar(4000))"),
            true);
    const QString name = FileNamePart(profile.database) + u'-' + stamp + QStringLiteral(".bak");
    const QString target =
        serverFolder.isEmpty()
            ? name
            : serverFolder +
                  (serverFolder.endsWith(u'\\') || serverFolder.endsWith(u'/') ? QString()
                                                                               : QStringLiteral("\\")) +
                  name;
    // COPY_ONLY keeps this extra copy out of the regular backup sequence, so later differential
    // backups still build on the last ordinary full one.
    const SqlOutcome done = cn.execute(
        QStringLiteral("BACKUP DATABASE ? TO DISK = ? WITH COPY_ONLY, CHECKSUM"), {profile.database, target});
    if (!done.ok())
        return Failure{QStringLiteral("the server refused the backup of the database ") + profile.database +
                       QStringLiteral(": ") + done.error()};
    files << target;
    return files;
}

Result<QStringList> OtherSessions(DbConnection &cn)
{
    if (cn.profile().engine == DbEngine::SQLite)
        return Failure{QStringLiteral("SQLite cannot tell which programs have the database file open")};
    // Only this connection's own session is left out; a second connection of the same program to
    // this database is listed.
    const SqlOutcome sessions = cn.execute(
        QStringLiteral("select host_name, program_name, login_name from sys.dm_exec_sessions "
                       "where database_id = db_id() and session_id <> @@spid and is_user_process = 1"));
    if (!sessions.ok())
        return Failure{QStringLiteral("the server cannot tell who else is connected: ") + sessions.error()};
    QStringList others;
    // A null column becomes an empty part, as in ", program, login". The arg() with three values
    // fills the places in one pass, so a "%2" inside a host name is not replaced.
    if (sessions.firstResult())
        for (const QVariantList &row : sessions.firstResult()->rows)
            others << QStringLiteral("%1, %2, %3")
                          .arg(row.value(0).toString().trimmed(), row.value(1).toString().trimmed(),
                               row.value(2).toString().trimmed());
    return others;
}
