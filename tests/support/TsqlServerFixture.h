// The server that speaks the SQL Server protocol, for tests of the SQL Server path: started once per
// test program from the folder that NEB_TSQL_SERVER_DIR names (../shared/peers/tsql-server in the CI
// run), on a free loopback port with a throwaway data folder, and stopped when the program ends, also
// when it dies. Without the variable the SQL Server tests are skipped.
#pragma once

#include "db/ConnectionProfile.h"
#include "sampledb/NebSampleDatabase.h"

#include <QString>

namespace TsqlServerFixture {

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

} // namespace TsqlServerFixture
