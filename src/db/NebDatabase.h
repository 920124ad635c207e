// The steps on the NEB database that start-up and every connect run: connecting from an INI file,
// the schema check, the start-up script, the umlaut probe and the database version.
#pragma once

#include "db/ScriptRunner.h"

#include "util/Result.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class DbConnection;
class EngineHost;
struct ConnectionProfile;

// Fills the connection from section "db64" of the file and connects. Returns false (and changes
// nothing) when the file does not exist, else true whether or not the connect worked; a failed
// connect leaves the driver's message in cn.lastError().
bool ConnectFromIni(const QString &iniFile, const QString &programFolder, DbConnection &cn, EngineHost &host);

// "NEB-Server: " + server + " -> " + database
QString ConnectionTitle(const ConnectionProfile &profile);

// Number of schemas named "m47"; -1 when the query failed.
qint64 CountM47Schemas(DbConnection &cn);

// The start-up script for the database at hand (see SqlDialect::startupScript).
QString StartupScriptFor(DbConnection &cn);

// Runs the start-up script that adds the missing columns of the two update tables. Batch errors go
// to onError; the result fails only when the script could not run at all.
ScriptRunResult RunStartupScript(DbConnection &cn,
                                 const std::function<ScriptErrorAction(const QString &)> &onError,
                                 const std::function<void(const QString &)> &onMessage);

// Whether "select 'äüßöÜÄ'" comes back unchanged.
bool UmlautProbePasses(DbConnection &cn);
inline const QString kUmlautWarning =
    QStringLiteral("Achtung Umlaute - Bitte checken Sie die Sprache des Betriebssystems: äüßöÜÄ");

// The database version (greatest dbversion of SetGeneral), trimmed; empty when it cannot be read.
QString ReadDBVersion(DbConnection &cn);

// A copy of the NEB database taken now, before a run changes it: SQL Server "BACKUP DATABASE ... WITH
// COPY_ONLY, CHECKSUM" into folder on the server (empty: the instance's default backup folder);
// SQLite "VACUUM INTO" a file beside the database file (or in folder), and the same for the attached
// schema m47's file. Each file's name carries the database and the time. The files as the server
// names them, or the server's reason.
Result<QStringList> BackupDatabase(DbConnection &cn, const QString &folder, const QDateTime &now);

// The other sessions on the NEB database, "host, program, login" each; a failure when the server
// cannot tell (SQLite never can: it has no sessions).
Result<QStringList> OtherSessions(DbConnection &cn);
