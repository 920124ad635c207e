// The system's own statements, one table per engine. The SQL Server texts are the statements as the
// NEB database expects them; the SQLite texts give the same results on the embedded engine.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

enum class DbEngine;

// A column that the start-up script adds to an update table when it is missing.
struct StartupColumn
{
    const char *table;
    const char *column;
    const char *sqlServerType; // as the SQL Server script writes it
    const char *sqliteType;
};

// The six columns in the order of the start-up script.
extern const StartupColumn kStartupColumns[6];

struct SqlDialect
{
    DbEngine engine;
    // The database version: the greatest dbversion of SetGeneral.
    QString dbVersion;
    // Number of schemas named "m47".
    QString m47SchemaCount;
    // After a failed batch inside a transaction: opens the transaction again when the server has
    // ended it (SQL Server rolls back on some errors; the batches after it must not commit on their
    // own). Empty: the engine keeps the transaction open after an error (SQLite).
    QString reopenEndedTransaction;

    static const SqlDialect &forEngine(DbEngine engine);

    // Quotes a name (a column or table) for the SQL text.
    QString quoteName(const QString &name) const;

    // The start-up script: one batch per column, separated by lines "GO". On SQL Server each batch
    // tests for its column itself; SQLite cannot test inside a statement, so the script is built
    // for the database at hand and holds a batch only for each column that is missing.
    // hasColumn tells whether a table has a column (SQLite only).
    using ColumnCheck = std::function<bool(const QString &table, const QString &column)>;
    QString startupScript(const ColumnCheck &hasColumn) const;
};

// The probe that must come back from the database unchanged.
inline const QString kUmlautProbe = QStringLiteral("äüßöÜÄ");
