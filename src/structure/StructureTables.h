// Every statement on the two tables of the structure update: the working table (_nebStrucUpdate),
// which "Check SQL" fills with the entries still to apply, and the update log (_nebStrucUpdateLog),
// one row per entry applied. The comparison, the apply runs and the review windows reach the tables
// only through here.
#pragma once

#include "db/DbConnection.h"
#include "model/UpdateTypes.h"
#include "structure/StructurePlan.h"
#include "util/Result.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <optional>

// The scripts of an entry: run before, the main script, run after.
struct EntryScripts
{
    QString before;
    QString main;
    QString after;
};

// A row of the working table as the apply runs and the review read it. The scripts, which can be
// most of the table, are read only for the rows that run or are shown.
struct WorkingRow
{
    qint64 id = 0;
    int isDone = 0; // 0 pending, 1 applied, 255 failed
    QDateTime released;
    QString hash;
    QString type;
    QString schema;
    QString description;
    std::optional<EntryScripts> scripts;
};

// Statements are grouped so that at most this many values are bound per statement (SQL Server takes
// 2100).
inline constexpr int kMaxStatementParameters = 2000;

// --- the comparison ---------------------------------------------------------------------------------

// Empties the working table (a failure is ignored, as the check goes on with what is there).
void EmptyWorkingTable(DbConnection &cn);
// Removes the log row of the umlaut test entry, so that it runs with every check (a failure is
// ignored).
void ForgetUmlautTestLog(DbConnection &cn);
// The log rows as the comparison needs them, by ID.
Result<QHash<qint64, LogEntry>> ReadLog(DbConnection &cn);
// The IDs the working table holds.
Result<QSet<qint64>> ReadWorkingIds(DbConnection &cn);

// What a comparison writes, in one unit of work: the log rows that take over an entry's texts and
// hash (sqlText, actBefore, actAfter, Description, Hash), the new working-table rows, then the rows
// that were there already and take over an entry's texts (IsDone, fldType, actBefore, actAfter,
// Description, sqlText). What went through before an error stays.
// A new row is its list entry's row as it stands (insertFields: the value of each of insertColumns in
// it), with the columns that take the same number in every new row.
struct ComparisonRows
{
    QList<QPair<qint64, QVariantList>> logRefreshes;
    QStringList insertColumns;
    QList<int> insertFields;
    QList<QPair<QString, int>> insertConstants;
    QList<QVariantList> inserts;
    QList<QPair<qint64, QVariantList>> repeats;
    bool isEmpty() const { return logRefreshes.isEmpty() && inserts.isEmpty() && repeats.isEmpty(); }
};
// The columns a repeated entry takes over, in the order of ComparisonRows::repeats' values.
QStringList RepeatColumns();
Status WriteComparison(DbConnection &cn, const ComparisonRows &rows);

// How many entries the working table holds still to apply or failed, without the one given (the
// umlaut test, which every check applies itself): what the latest check left open.
Result<qint64> CountOpenWorkingRows(DbConnection &cn, qint64 exceptId);
// How many entries of the working table failed in their latest run.
Result<qint64> CountFailedWorkingRows(DbConnection &cn);

// The working table's IDs in order, for the clean-up of entries the list no longer offers.
Result<QList<qint64>> ReadWorkingIdsInOrder(DbConnection &cn);
Status DeleteWorkingRows(DbConnection &cn, const QList<qint64> &ids);

// --- the apply runs ---------------------------------------------------------------------------------

// The pending rows (IsDone = 0), by type code and release, without their scripts.
Result<QList<WorkingRow>> ReadPendingRows(DbConnection &cn);
// The scripts of the working-table rows with these IDs.
Result<QHash<qint64, EntryScripts>> ReadScripts(DbConnection &cn, const QList<qint64> &ids);
// IsDone of a working-table row: 1 applied, 255 failed.
SqlOutcome MarkWorkingRow(DbConnection &cn, qint64 id, int isDone);
// Writes the entry's log row as an applied entry leaves it: now, its scripts, title and hash.
// The statements WriteLogRow and MarkWorkingRow(id, 1) run for an entry, as a plan shows them: the
// values written out, and the time of the run as the server's own clock ("getdate()").
QStringList LogRowStatements(DbConnection &cn, qint64 id, const QString &hash, const QString &description,
                             const EntryScripts &scripts);
SqlOutcome WriteLogRow(DbConnection &cn, qint64 id, const QString &hash, const QString &description,
                       const EntryScripts &scripts);
// The log row of one entry; none when there is none or it could not be read.
std::optional<LogEntry> ReadLogEntry(DbConnection &cn, qint64 id);

// The database's last update as a date key (the newest log date).
QString ReadLastUpdateKey(DbConnection &cn);

// --- the review -------------------------------------------------------------------------------------

// IsDoneOne of every log row by ID, in one query.
Result<QHash<qint64, QDateTime>> ReadLogDates(DbConnection &cn);

// The log rows whose hash contains SQLERROR, in the order the database gives them.
Result<QList<ErrorLogRow>> ReadErrorLog(DbConnection &cn);

// Sets the log row's hash, and with stampNow its date to now. A missing row is left missing (the
// outcome's rowsAffected is then 0).
SqlOutcome SetLogHash(DbConnection &cn, qint64 id, const QString &hash, bool stampNow);

// Removes the entry's log row (rowsAffected 0: there was none).
SqlOutcome DeleteLogRow(DbConnection &cn, qint64 id);
