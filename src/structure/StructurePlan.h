// The comparison of "Check SQL" as a plan: from the entries of the structure-update list, the rows
// of the update log and the IDs the working table holds, which rows the working table gets, which it
// takes over again, which log rows take over an entry's texts, and what is still to apply. No
// database and no list table: the tables are written from the plan (StructureTables).
#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The log row of an entry as the comparison needs it.
struct LogEntry
{
    QString hash;
    QDateTime appliedAt; // IsDoneOne
    bool descriptionEmpty = true;
};

// What the comparison decides for one list entry (the decision table of "Check SQL").
struct UpdateDecision
{
    bool toUpdate = false;   // still to apply
    bool refreshLog = false; // the log row takes over the entry's texts and hash
};
UpdateDecision DecideToUpdate(const std::optional<LogEntry> &log, const QString &listHash,
                              const QDateTime &listDate);

// One entry of the list as the comparison reads it.
struct PlanEntry
{
    qint64 id = 0;
    QString hash;
    QDateTime released; // IsDoneOne
    bool descriptionEmpty = true;
};

struct StructurePlan
{
    enum class Verdict
    {
        New,      // a new working-table row
        Repeated, // the ID is in the working table already (or earlier in the list): it takes the texts
        UpToDate  // the log says it needs no run
    };
    // A new working-table row: the entry it is made of, and the entry whose texts it ends with (a later
    // entry of the same ID, or itself).
    struct Insert
    {
        int entry = 0;
        int textsFrom = 0;
    };
    // A row the working table holds already, and the entry whose texts it takes over.
    struct Repeat
    {
        qint64 id = 0;
        int entry = 0;
    };
    // A log row that takes over the texts and the hash of an entry.
    struct LogRefresh
    {
        qint64 id = 0;
        int entry = 0;
    };

    QList<Verdict> verdicts;        // one per entry, in the entries' order
    QList<Insert> inserts;          // in the entries' order
    QList<Repeat> repeats;          // in the entries' order; an ID may come more than once
    QList<LogRefresh> logRefreshes; // one per ID, in the order first met; a later entry of the ID wins
    QList<int> pending;             // the entries still to apply (new or repeated), in order
};

// The umlaut test entry: its log row goes before every comparison, so it never counts as applied.
inline constexpr qint64 kUmlautTestEntryId = 1;

// Compares the entries in the order given (the check sorts them by release) with the log and the IDs
// the working table holds. A refreshed log row counts for the later entries of its ID as it would once
// written.
StructurePlan PlanStructureUpdate(const QList<PlanEntry> &entries, QHash<qint64, LogEntry> log,
                                  const QSet<qint64> &workingRows);
