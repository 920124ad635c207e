// Reports to the update service which installations check for and apply structure updates. A report
// is fire-and-forget: its answer is not read, and a failure only leaves a line in the activity log.
#pragma once

#include <QString>

class DbConnection;
class EngineHost;
class HttpTransport;

// The action words the service knows.
inline const QString kActionCheckSqlUpdate = QStringLiteral("CheckSQLUpdate");
inline const QString kActionStartSqlUpdate = QStringLiteral("StartSQLUpdate");

// "InstanzName" of SetGeneral's row 1, trimmed, with every blank replaced by "-". "NoInstanzName"
// when the query fails; empty when there is no row or no value.
QString GetInstanceName(DbConnection &cn);

// Sends one report with the connection's configured server and database, the database version and
// the instance name. A failure adds "ERROR: LogOnServer: " + the URL to the activity log; nothing
// else happens. Returns whether the service took the report.
bool LogOnServer(HttpTransport &http, const QString &baseUrl, DbConnection &cn, const QString &dbVersion,
                 const QString &action, EngineHost &host);
