// The run "Update SQL" would make now, written out for a database administrator to read and approve:
// every pending entry in apply order with its batches (before, main, after, split at "GO" as the apply
// splits them), the statements that write its log row, and whether it runs in one transaction or
// outside one (journaled). The plan's SHA-256 covers everything that runs; an approved plan is
// applied only while the database and the list still give exactly that plan.
#pragma once

#include "util/Result.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

struct PlannedEntry
{
    qint64 id = 0;
    QString hash; // the list's hash of the entry
    QString schema;
    QString type;
    QString description;
    bool inTransaction = true; // false: its scripts commit themselves, and it runs journaled
    QStringList batches;       // before, main and after, each split into its batches
    QStringList logStatements; // the log row and the working table's mark, with their values
};

struct ApplyPlan
{
    bool sqlServer = true; // the script for SQL Server's clients, else for the sqlite3 shell
    QString database;    // what the database is: engine, server and database, or the SQLite file
    qint64 listSerial = 0; // the signed list's serial; 0: unsigned
    QStringList options; // what shapes the run ("stop at the first failure", ...)
    // What a client must run first to see the database as the updater's connection does (SQLite: the
    // second schema's file attached as "m47"); not part of the SHA-256, which covers what changes.
    QStringList connectionSetup;
    QList<PlannedEntry> entries;

    // Over the database and every batch and statement that runs, in order.
    QString sha256() const;
    // The plan as a script the engine's command-line client runs as it stands (SQL Server: "GO"
    // between batches; SQLite: the sqlite3 shell), with a header of comments: the database, the
    // list, the options, when it was made, the SHA-256 and one line per entry.
    QString script(const QDateTime &made) const;
};

// A text as a literal of the engine's SQL: quoted, its quotes doubled (SQL Server: N'...').
QString SqlLiteral(bool sqlServer, const QString &text);

// What a plan file says of itself.
struct PlanFacts
{
    QString sha256;
    QString database;
    QList<QPair<qint64, QString>> entries; // ID and hash, in order
};
Result<PlanFacts> ReadPlanFacts(const QString &text);

// How the plan of now differs from an approved one: an entry added, removed or with another hash,
// another database, or (the same entries) other statements; empty when it is the same plan.
QStringList PlanChanges(const PlanFacts &approved, const ApplyPlan &now);
