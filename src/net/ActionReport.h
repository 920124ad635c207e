// Reports to the update service which installations check for and apply structure updates. A report
// is fire-and-forget: its answer is not read, and a failure only leaves a line in the activity log.
#pragma once

#include <QString>

class EngineHost;
class HttpTransport;

// The action words the service knows.
inline const QString kActionCheckSqlUpdate = QStringLiteral("CheckSQLUpdate");
inline const QString kActionStartSqlUpdate = QStringLiteral("StartSQLUpdate");

// Which installation a report names: the connection's configured server and database, the database
// version and the instance name ("InstanzName", see GetInstanceName).
struct ReportedInstallation
{
    QString server;
    QString database;
    QString dbVersion;
    QString instance;
};

// Sends one report for the installation. A failure adds "ERROR: LogOnServer: " + the URL to the
// activity log; nothing else happens. Returns whether the service took the report.
bool LogOnServer(HttpTransport &http, const QString &baseUrl, const ReportedInstallation &installation,
                 const QString &action, EngineHost &host);
