// The server that speaks the SQL Server protocol, for tests of the SQL Server path: started once per
// test program from the folder that NEB_TSQL_SERVER_DIR names (../shared/peers/tsql-server in the CI
// run), on a free loopback port with a throwaway data folder, and stopped when the program ends, also
// when it dies. Or an SQL Server of one's own, named by NEB_TEST_SQLSERVER as a connection text
// ("Server=host;Port=1433;UID=user;PWD=secret"; the login must be allowed to create databases): the
// tests make and drop the database kTestDatabase there. Without either, the SQL Server tests are
// skipped.
#pragma once

#include "db/ConnectionProfile.h"
#include "sampledb/NebSampleDatabase.h"

#include <QString>
#include <QStringList>

class DbConnection;
class QTestData;

namespace TsqlServerFixture {

// The database the tests make anew for each test.
inline const QString kTestDatabase = QStringLiteral("neb_updater_test");

// The line a skipped test says.
QString enableHint();

// Whether the SQL Server tests are enabled (the variable names a folder with the server's script).
bool enabled();

// Starts the server on first use; false with the reason when it cannot be started.
bool ensureStarted(QString *error);

// The profile that connects to the database on the running server.
ConnectionProfile profile(const QString &database);

// Makes the database anew (dropped first when it exists) with the NEB objects.
bool createNebDatabase(const QString &database, const NebDatabaseOptions &options, QString *error);

// --- tables of engines ---
// Tests that run once per engine name their data rows "<engine>: <name>".
inline const QString kSqlServer = QStringLiteral("SQL Server");
// "SQLite", and "SQL Server" when enabled (otherwise the hint is said once).
QStringList engines();
// A data table of one row per engine, for a test without a table of its own.
void addEngineRows();
// A row of a table crossed with the engines: "<engine>: <name>".
QTestData &newEngineRow(const QString &engine, const char *name);
// Whether the running data row is one of the SQL Server engine.
bool rowOnSqlServer();
// A fresh NEB database on the running row's engine (SQLite: in the folder), with cn connected to it.
bool openNebDatabase(DbConnection &cn, const QString &folder, const NebDatabaseOptions &options,
                     QString *error);

} // namespace TsqlServerFixture
