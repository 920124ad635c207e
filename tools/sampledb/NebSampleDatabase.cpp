/*
 * Builds a small database with the tables the updater works on and fills in its one settings row.
 * For SQLite, create() makes the empty files, connects through the profile that profile()
 * composes, and hands the open connection to createObjects(). That step takes any connection to an
 * empty database, so a SQL Server caller can use it directly. There the script gains a function
 * and, on request, a schema. writeIni() stands apart and describes the same files to a program
 * that reads its connection from an INI file.
 */
#include "sampledb/NebSampleDatabase.h"

#include "db/DbConnection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace NebSampleDatabase {

namespace {

// Replaces whatever is at the path, so a database from an earlier run is lost. The file closes
// when the function returns, before a connection opens it.
bool makeEmptyFile(const QString &path, QString *error)
{
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true; // an empty file is an empty SQLite database
}

} // namespace

// The files must exist before the connection opens, and the m47 file is made only when asked for.
// After a failure the files made so far stay in the folder; the next call starts again from empty
// ones.
bool create(const QString &folder, const NebDatabaseOptions &options, QString *error)
{
    const QString db = QDir(folder).absoluteFilePath(kDatabaseFile);
    if (!makeEmptyFile(db, error))
        return false;
    if (options.withM47 && !makeEmptyFile(QDir(folder).absoluteFilePath(kM47File), error))
        return false;

    DbConnection cn;
    if (!cn.open(profile(folder, options.withM47))) {
        *error = cn.lastError();
        return false;
    }
    return createObjects(cn, options, error);
}

// The statements are plain CREATEs, so an object that already exists makes the call fail. It stops
// at the first error and opens no transaction of its own.
bool createObjects(DbConnection &cn, const NebDatabaseOptions &options, QString *error)
{
    const bool sqlServer = cn.profile().engine == DbEngine::SqlServer;
    QStringList script;
    // Style 121 gives 23 characters, and removing two hyphens, a space, two colons and the dot
    // leaves the 17 that varchar(17) holds: 2024-03-05 14:07:09.123 becomes 20240305140709123. SQL
    // Server wants CREATE FUNCTION and CREATE SCHEMA each alone in a batch, hence one list entry
    // for each.
    if (sqlServer) {
        // The date key of the log's latest date: yyyymmddhhnnsszzz.
        script << QStringLiteral("create function [dbo].DefTheKey(@d datetime) returns varchar(17) as begin "
                                 "return replace(replace(replace(replace(convert(varchar(23), @d, 121), '-', "
                                 "''), ' ', ''), ':', ''), "
                                 "'.', '') end");
        // Must come before the m47 table at the end of the script. In SQLite the attached second
        // file provides the schema, so nothing is created for it.
        if (options.withM47)
            script << QStringLiteral("create schema m47");
    }
    script << QStringLiteral("CREATE TABLE SetGeneral (id INTEGER PRIMARY KEY, dbversion VARCHAR(20), "
                             "InstanzName VARCHAR(100))")
           << QStringLiteral("CREATE TABLE tmpPrint (cID VARCHAR(10), field1 NVARCHAR(500))")
           // The settings tables of the settings handler: one text value per user and name.
           << QStringLiteral(
                  "CREATE TABLE SetRegistry (UserID VARCHAR(50), CompName VARCHAR(200), CompVal NTEXT)")
           << QStringLiteral(
                  "CREATE TABLE SetGrids (UserID VARCHAR(50), GridName VARCHAR(200), GridValues NTEXT)")
           << QStringLiteral(
                  "CREATE TABLE SetSortSearch (UserID VARCHAR(50), CompName VARCHAR(200), CompVal NTEXT)");
    // Without the start-up columns the list closes right after Active, giving the older table
    // shape that lacks Hash and sqlSchema. Each branch supplies the closing bracket.
    if (options.withWorkingTable)
        script
            << QStringLiteral(
                   "CREATE TABLE _nebStrucUpdate (ID INTEGER NOT NULL PRIMARY KEY, IsDone INTEGER DEFAULT 0, "
                   "IsDoneOne DATETIME, fldType VARCHAR(5), Description NVARCHAR(500), sqlText NTEXT, "
                   "actBefore NVARCHAR(1000), actAfter NVARCHAR(1000), Active INTEGER") +
                   (options.withStartupColumns ? QStringLiteral(", Hash VARCHAR(50), sqlSchema VARCHAR(10))")
                                               : QStringLiteral(")"));
    // Here Hash is present in both shapes; the option decides only about the script text, the two
    // action columns and the description.
    if (options.withLogTable)
        script << QStringLiteral(
                      "CREATE TABLE _nebStrucUpdateLog (ID INTEGER NOT NULL PRIMARY KEY, IsDoneOne DATETIME, "
                      "Hash VARCHAR(50)") +
                      (options.withStartupColumns
                           ? QStringLiteral(", sqlText NTEXT, actBefore NVARCHAR(1000), "
                                            "actAfter NVARCHAR(1000), Description NVARCHAR(500))")
                           : QStringLiteral(")"));
    if (options.withM47)
        script << QStringLiteral("CREATE TABLE m47.QmSettings (id INTEGER PRIMARY KEY, name VARCHAR(50))");
    // Runs in list order, one statement per call, and puts the failing statement before the
    // driver's message so the error shows which object was refused.
    for (const QString &statement : script) {
        const SqlOutcome outcome = cn.execute(statement);
        if (!outcome.ok()) {
            *error = statement + QStringLiteral(": ") + outcome.error();
            return false;
        }
    }
    // Version and instance name are bound as parameters, so quotes in them need no escaping. The
    // row can be added only once the loop has made SetGeneral.
    const SqlOutcome general =
        cn.execute(QStringLiteral("INSERT INTO SetGeneral (id, dbversion, InstanzName) VALUES (1, ?, ?)"),
                   {options.dbVersion, options.instanceName});
    if (!general.ok()) {
        *error = general.error();
        return false;
    }
    return true;
}

// Paths are absolute, so the connection does not depend on the current directory. Without withM47
// the m47Database field keeps its default.
ConnectionProfile profile(const QString &folder, bool withM47)
{
    ConnectionProfile p;
    p.engine = DbEngine::SQLite;
    p.database = QDir(folder).absoluteFilePath(kDatabaseFile);
    if (withM47)
        p.m47Database = QDir(folder).absoluteFilePath(kM47File);
    return p;
}

// Replaces the whole file, including other sections in it. It holds bare file names where
// profile() uses full paths.
void writeIni(const QString &iniFile, bool withM47)
{
    QFile file(iniFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    // The file is opened without text mode, so the line ends written here reach the disk unchanged
    // on every platform.
    QByteArray text = "[db64]\r\nEngine=SQLite\r\ndatabase=" + kDatabaseFile.toUtf8() + "\r\n";
    if (withM47)
        text += "m47database=" + kM47File.toUtf8() + "\r\n";
    file.write(text);
}

} // namespace NebSampleDatabase
