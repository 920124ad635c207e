// A sample NEB database as a real SQLite file, made through the same ODBC layer the program uses: the
// tables and columns the updater relies on, optionally a second file attached as schema "m47".
#pragma once

#include "db/ConnectionProfile.h"

#include <QString>

class DbConnection;

struct NebDatabaseOptions
{
    bool withStartupColumns = true; // the columns the start-up script would add
    bool withWorkingTable = true;   // _nebStrucUpdate
    bool withLogTable = true;       // _nebStrucUpdateLog
    bool withM47 = false;           // "neb-m47.db" beside it, named in the INI file
    QString dbVersion = QStringLiteral("5.1");
    QString instanceName = QStringLiteral("NEB Test");
};

namespace NebSampleDatabase {

inline const QString kDatabaseFile = QStringLiteral("neb.db");
inline const QString kM47File = QStringLiteral("neb-m47.db");

// Makes the database file(s) in the folder; false with a message on failure.
bool create(const QString &folder, const NebDatabaseOptions &options, QString *error);

// Makes the NEB objects in the empty database the connection is on, SQLite or SQL Server (there with
// the function [dbo].DefTheKey and, with withM47, the schema m47).
bool createObjects(DbConnection &cn, const NebDatabaseOptions &options, QString *error);

// The profile that connects to the database in the folder.
ConnectionProfile profile(const QString &folder, bool withM47);

// Writes an INI file with section "db64" for the database in the INI file's folder (relative names).
void writeIni(const QString &iniFile, bool withM47);

} // namespace NebSampleDatabase
