/*
 * Turns the steps of the structure update into SQL on a working table and a log table, and the
 * rows read back into values. WriteComparison stores a finished comparison through the grouped
 * helpers UpdateRowsById and InsertRows; the apply runs then read the pending rows, fetch their
 * scripts by ID, write a log row and mark the working row. Nothing is remembered between calls, so
 * the order is up to the caller: the log and the working IDs have to be read before
 * WriteComparison changes both tables. Failures go back as a Failure or SqlOutcome where the
 * signature has room for one.
 */
#include "structure/StructureTables.h"

#include "model/ApplyPlan.h"

#include "db/ConnectionProfile.h"
#include "db/DbConnection.h"
#include "db/QueryTable.h"
#include "db/SqlRoutines.h"
#include "table/MemTable.h"
#include "util/Clock.h"

namespace {

const QString kWorkingTable = QStringLiteral("_nebStrucUpdate");
const QString kLogTable = QStringLiteral("_nebStrucUpdateLog");

// Joins one "?" per value with commas, so 3 gives "?,?,?". A count of 0 gives an empty text, which
// would make "in ()"; the callers' loops do not run for an empty list.
QString placeholders(int count)
{
    QString text;
    text.reserve(count * 2);
    for (int i = 0; i < count; ++i)
        text += i ? QStringLiteral(",?") : QStringLiteral("?");
    return text;
}

// Sets columns of many rows, keyed by ID, with one statement per group of rows.
bool UpdateRowsById(DbConnection &cn, const QString &table, const QStringList &columns,
                    const QList<QPair<qint64, QVariantList>> &rows, QString *error)
{
    // Each row binds an ID and a value per column, plus its ID once more in the where clause. Five
    // columns make 11 values, so a statement takes 2000 / 11 = 181 rows and binds 1991 values.
    const int perRow = int(columns.size()) * 2 + 1;
    const int group = qMax(1, kMaxStatementParameters / perRow);
    for (int start = 0; start < rows.size(); start += group) {
        const int n = qMin(group, int(rows.size()) - start);
        QString sql = QStringLiteral("update ") + table + QStringLiteral(" set ");
        QVariantList params;
        // The values are bound in the order their marks stand in the text: column by column, with
        // all rows of the group inside each column, and the IDs of the where clause last. Changing
        // one of the loops means changing the text with it.
        for (int c = 0; c < columns.size(); ++c) {
            sql += (c ? QStringLiteral(", ") : QString()) + cn.quoteName(columns.at(c)) +
                   QStringLiteral(" = case ID");
            for (int r = start; r < start + n; ++r) {
                sql += QStringLiteral(" when ? then ?");
                params << rows.at(r).first << rows.at(r).second.value(c);
            }
            sql += QStringLiteral(" end");
        }
        // The case expressions have no else, so a row outside the group would get null in these
        // columns. The where clause keeps the statement to the rows that have a value.
        sql += QStringLiteral(" where ID in (") + placeholders(n) + u')';
        for (int r = start; r < start + n; ++r)
            params << rows.at(r).first;
        // The first failing group ends the update. The groups before it have run already, and
        // whether they stay is decided by the transaction of the caller.
        const SqlOutcome outcome = cn.execute(sql, params);
        if (!outcome.ok()) {
            *error = outcome.error();
            return false;
        }
    }
    return true;
}

// Inserts the rows: the value of each column given at its index of a row (fields); the constant
// columns take their number in every row, written into the statement.
bool InsertRows(DbConnection &cn, const QString &table, const QStringList &columns, const QList<int> &fields,
                const QList<QPair<QString, int>> &constants, const QList<QVariantList> &rows, QString *error)
{
    if (rows.isEmpty())
        return true;
    QStringList quoted;
    for (const QString &c : columns)
        quoted << cn.quoteName(c);
    // The marks of the bound columns come first and the constants are appended after them, in the
    // same order as the quoted names. The constants use up no parameters, which is why the group
    // size below counts the bound columns alone.
    QStringList values(columns.size(), QStringLiteral("?"));
    for (const auto &[name, value] : constants) {
        quoted << cn.quoteName(name);
        values << QString::number(value);
    }
    const QString head = QStringLiteral("insert into ") + table + QStringLiteral(" (") +
                         quoted.join(QStringLiteral(", ")) + QStringLiteral(") values ");
    const QString oneRow = u'(' + values.join(u',') + u')';
    // SQL Server takes at most 1000 rows in one values list.
    const int group = qBound(1, kMaxStatementParameters / qMax(1, int(columns.size())), 1000);
    // The whole groups share one statement; the rest has one of its own.
    const auto statement = [&](int n) {
        QString sql = head;
        for (int r = 0; r < n; ++r)
            sql += (r > 0 ? QStringLiteral(",") : QString()) + oneRow;
        return sql;
    };
    const std::span<const QVariantList> all(rows.constData(), size_t(rows.size()));
    // Integer division drops the remainder: 450 rows in groups of 200 give whole = 400 and rest =
    // 50. With fewer rows than one group, whole is 0 and the rows all go into the second
    // statement.
    const qsizetype whole = rows.size() / group * group;
    const qsizetype rest = rows.size() - whole;
    // The picked fields choose which values of a row are bound, so the rows can be passed as
    // complete list rows without being copied down to the inserted columns.
    const std::span<const int> picked(fields.constData(), size_t(fields.size()));
    Status written = cn.executeEach(statement(group), all.first(size_t(whole)), group, picked);
    if (written && rest > 0)
        written = cn.executeEach(statement(int(rest)), all.subspan(size_t(whole)), rest, picked);
    if (!written)
        *error = written.error();
    return written.ok();
}

// Deletes in groups of up to kMaxStatementParameters IDs, one bound value per ID. An empty list
// runs no statement and succeeds. No transaction is opened here, so groups deleted before a
// failure are not taken back by this function.
Status DeleteRowsById(DbConnection &cn, const QString &table, const QList<qint64> &ids)
{
    for (int start = 0; start < ids.size(); start += kMaxStatementParameters) {
        const int n = qMin(kMaxStatementParameters, int(ids.size()) - start);
        QVariantList params;
        for (int i = start; i < start + n; ++i)
            params << ids.at(i);
        const SqlOutcome outcome = cn.execute(QStringLiteral("delete from ") + table +
                                                  QStringLiteral(" where ID in (") + placeholders(n) + u')',
                                              params);
        if (!outcome.ok())
            return Failure{outcome.error()};
    }
    return {};
}

// The statements on the two tables that differ between the engines, one table per engine as the
// connection's dialect has them for the database's own statements.
struct EngineStatements
{
    QString emptyWorkingTable;
    // Date key (yyyymmddhhnnsszzz) of the latest IsDoneOne of the log table, as column LastUpdate.
    QString lastUpdateKey;
};

// SQLite gets statements of its own and any other engine gets those of SQL Server. The two sets
// are static, so the reference returned stays valid after the call.
const EngineStatements &statementsFor(const DbConnection &cn)
{
    static const EngineStatements sqlServer{
        QStringLiteral("truncate table _nebStrucUpdate"),
        QStringLiteral("select [dbo].DefTheKey(max(IsDoneOne)) as LastUpdate from _nebStrucUpdateLog"),
    };
    // SQLite has no truncate statement, and the date key is put together with strftime. A latest
    // date of 2024-03-05 14:07:09.250 gives "202403051407" and "09250", together
    // 20240305140709250.
    static const EngineStatements sqlite{
        QStringLiteral("delete from _nebStrucUpdate"),
        // minute precision from the first format, then seconds and milliseconds ("SS.SSS") without the dot
        QStringLiteral("select strftime('%Y%m%d%H%M', max(IsDoneOne)) || replace(strftime('%f', "
                       "max(IsDoneOne)), '.', '') as LastUpdate from _nebStrucUpdateLog"),
    };
    return cn.dialect().engine == DbEngine::SQLite ? sqlite : sqlServer;
}

} // namespace

// --- the comparison ---------------------------------------------------------------------------------

void EmptyWorkingTable(DbConnection &cn)
{
    SQLExec(cn, statementsFor(cn).emptyWorkingTable);
}

void ForgetUmlautTestLog(DbConnection &cn)
{
    SQLExec(cn, QStringLiteral("delete from _nebStrucUpdateLog where id=1"));
}

// A statement that ran but gave no result set is a failure too: an empty log handed back in its
// place would look like a database to which nothing was ever applied. The row indexes follow the
// order of the select list.
Result<QHash<qint64, LogEntry>> ReadLog(DbConnection &cn)
{
    const SqlOutcome outcome =
        cn.execute(QStringLiteral("select ID, Hash, IsDoneOne, Description from _nebStrucUpdateLog"));
    if (!outcome.ok() || !outcome.firstResult())
        return Failure{outcome.ok() ? QStringLiteral("The update log could not be read.") : outcome.error()};
    QHash<qint64, LogEntry> log;
    log.reserve(int(outcome.firstResult()->rows.size()));
    for (const QVariantList &row : outcome.firstResult()->rows) {
        LogEntry entry;
        entry.hash = row.value(1).toString();
        entry.appliedAt = row.value(2).toDateTime();
        entry.descriptionEmpty = row.value(3).toString().isEmpty();
        log.insert(row.value(0).toLongLong(), entry);
    }
    return log;
}

// Unlike ReadLog, a missing result set counts as an empty working table here; a failed statement
// alone is an error.
Result<QSet<qint64>> ReadWorkingIds(DbConnection &cn)
{
    const SqlOutcome existing = cn.execute(QStringLiteral("select ID from _nebStrucUpdate"));
    if (!existing.ok())
        return Failure{existing.error()};
    QSet<qint64> ids;
    if (existing.firstResult())
        for (const QVariantList &row : existing.firstResult()->rows)
            ids.insert(row.value(0).toLongLong());
    return ids;
}

namespace {

// The condition goes into the statement text as it stands, so it has to be fixed text from this
// code; anything variable belongs in values, which are bound.
Result<qint64> CountWorkingRows(DbConnection &cn, const QString &condition, const QVariantList &values)
{
    const SqlOutcome counted =
        cn.execute(QStringLiteral("select count(*) from _nebStrucUpdate where ") + condition, values);
    if (!counted.ok())
        return Failure{counted.error()};
    if (!counted.firstResult() || counted.firstResult()->rows.isEmpty())
        return qint64(0);
    return counted.firstResult()->rows.first().value(0).toLongLong();
}

} // namespace

Result<qint64> CountOpenWorkingRows(DbConnection &cn, qint64 exceptId)
{
    // "IsDone <> 1" takes in pending rows (0) as well as failed ones (255). A row whose IsDone is
    // null is not counted, because a comparison with null is not true in SQL.
    return CountWorkingRows(cn, QStringLiteral("IsDone <> 1 and ID <> ?"), {exceptId});
}

Result<qint64> CountFailedWorkingRows(DbConnection &cn)
{
    return CountWorkingRows(cn, QStringLiteral("IsDone = 255"), {});
}

// The order is a contract with the values that are built for a repeated row, which are matched to
// these names by position. IsDone comes first so that a row marked as applied or failed can be set
// back to pending along with its new texts.
QStringList RepeatColumns()
{
    return {QStringLiteral("IsDone"),   QStringLiteral("fldType"),     QStringLiteral("actBefore"),
            QStringLiteral("actAfter"), QStringLiteral("Description"), QStringLiteral("sqlText")};
}

Status WriteComparison(DbConnection &cn, const ComparisonRows &rows)
{
    if (rows.isEmpty())
        return {};
    QString error;
    // When no transaction can be begun the writing goes on without one, and the commit below is
    // then left out.
    const bool transaction = cn.beginTransaction();
    // The three steps are chained, so a failure in the log rows skips the inserts and a failure in
    // the inserts skips the repeated rows. The columns named here must stay in the order in which
    // the values of logRefreshes are filled.
    if (UpdateRowsById(cn, kLogTable,
                       {QStringLiteral("sqlText"), QStringLiteral("actBefore"), QStringLiteral("actAfter"),
                        QStringLiteral("Description"), QStringLiteral("Hash")},
                       rows.logRefreshes, &error) &&
        InsertRows(cn, kWorkingTable, rows.insertColumns, rows.insertFields, rows.insertConstants,
                   rows.inserts, &error))
        UpdateRowsById(cn, kWorkingTable, RepeatColumns(), rows.repeats, &error);
    // What went through before an error stays, as it would row by row.
    if (transaction)
        cn.commit();
    // The error text is the sign of failure for all three steps; the result of the last one is not
    // looked at by itself.
    if (!error.isEmpty())
        return Failure{error};
    return {};
}

Result<QList<qint64>> ReadWorkingIdsInOrder(DbConnection &cn)
{
    // An answer without a result set is reported rather than taken for an empty table, so a
    // clean-up based on these IDs does not pass for done when nothing was read.
    const SqlOutcome rows = cn.execute(QStringLiteral("select ID from _nebStrucUpdate order by id"));
    if (!rows.ok() || !rows.firstResult())
        return Failure{rows.ok() ? QStringLiteral("the working table could not be read") : rows.error()};
    QList<qint64> ids;
    ids.reserve(rows.firstResult()->rows.size());
    for (const QVariantList &row : rows.firstResult()->rows)
        ids << row.value(0).toLongLong();
    return ids;
}

Status DeleteWorkingRows(DbConnection &cn, const QList<qint64> &ids)
{
    return DeleteRowsById(cn, kWorkingTable, ids);
}

// --- the apply runs ---------------------------------------------------------------------------------

Result<QList<WorkingRow>> ReadPendingRows(DbConnection &cn)
{
    // Everything but the scripts, which can be most of the list: they are read when an entry runs or
    // is shown (ReadScripts), so a check that finds thousands of new entries does not read them back.
    const SqlOutcome read =
        cn.execute(QStringLiteral("select ID, IsDone, IsDoneOne, Hash, fldType, sqlSchema, Description "
                                  "from _nebStrucUpdate where IsDone = 0 order by fldtype,isdoneone"));
    if (!read.ok())
        return Failure{read.error()};
    if (!read.firstResult())
        return Failure{QStringLiteral("the working table could not be read")};
    // The rows keep the order of the query, type code first and then release, and the apply runs
    // go through them in that order. Rows marked 255 are not read, so a failed entry comes back
    // only once its IsDone is 0 again.
    QList<WorkingRow> rows;
    rows.reserve(read.firstResult()->rows.size());
    for (const QVariantList &values : read.firstResult()->rows) {
        // The scripts member stays unset, which is how LoadScripts later recognises the rows whose
        // scripts still have to be read.
        WorkingRow row;
        row.id = values.value(0).toLongLong();
        row.isDone = values.value(1).toInt();
        row.released = values.value(2).toDateTime();
        row.hash = MemTable::displayText(values.value(3));
        row.type = MemTable::displayText(values.value(4));
        row.schema = MemTable::displayText(values.value(5));
        row.description = MemTable::displayText(values.value(6));
        rows << row;
    }
    return rows;
}

Result<QHash<qint64, EntryScripts>> ReadScripts(DbConnection &cn, const QList<qint64> &ids)
{
    QHash<qint64, EntryScripts> scripts;
    // In pieces, so that no statement carries more values than an engine takes.
    constexpr qsizetype kPerStatement = 500;
    // 1200 IDs go out as 500, 500 and 200. An ID without a row simply has no key in the result, so
    // the caller has to decide what a missing one means.
    for (qsizetype from = 0; from < ids.size(); from += kPerStatement) {
        const QList<qint64> piece = ids.mid(from, kPerStatement);
        QString marks;
        QVariantList values;
        for (qint64 id : piece) {
            marks += marks.isEmpty() ? QStringLiteral("?") : QStringLiteral(", ?");
            values << id;
        }
        const SqlOutcome read = cn.execute(
            QStringLiteral("select ID, actBefore, sqlText, actAfter from _nebStrucUpdate where ID in (") +
                marks + u')',
            values);
        if (!read.ok())
            return Failure{read.error()};
        if (!read.firstResult())
            continue;
        // The select list has the order actBefore, sqlText, actAfter because EntryScripts is
        // filled by position as before, main, after.
        for (const QVariantList &row : read.firstResult()->rows)
            scripts.insert(row.value(0).toLongLong(),
                           {MemTable::displayText(row.value(1)), MemTable::displayText(row.value(2)),
                            MemTable::displayText(row.value(3))});
    }
    return scripts;
}

SqlOutcome MarkWorkingRow(DbConnection &cn, qint64 id, int isDone)
{
    return cn.execute(QStringLiteral("update _nebStrucUpdate set IsDone = ? where ID = ?"), {isDone, id});
}

namespace {

// The statement that writes an entry's log row: an update of the row it has, else an insert. Each
// "%n" is a value's place, in the order IsDoneOne, actBefore, actAfter, sqlText, Description, Hash, ID.
QString LogRowSql(DbConnection &cn, qint64 id)
{
    // The form is chosen by the log as it is now, so the text is good for one use: once an insert
    // has run, the same entry needs the update form.
    const qint64 present =
        SQLGetInteger(cn, QStringLiteral("select count(*) from _nebStrucUpdateLog where id = ?"), {id});
    return present > 0
               ? QStringLiteral("update _nebStrucUpdateLog set IsDoneOne = %1, actBefore = %2, "
                                "actAfter = %3, sqlText = %4, Description = %5, Hash = %6 where ID = %7")
               : QStringLiteral("insert into _nebStrucUpdateLog (IsDoneOne, actBefore, actAfter, "
                                "sqlText, Description, Hash, ID) values (%1, %2, %3, %4, %5, %6, %7)");
}

} // namespace

SqlOutcome WriteLogRow(DbConnection &cn, qint64 id, const QString &hash, const QString &description,
                       const EntryScripts &scripts)
{
    // Both forms of the statement name their places in rising order from %1 to %7, so after each
    // place has become "?" the values bind in that same order. The scripts go in as before, after,
    // main, which differs from the member order of EntryScripts.
    const QString bound = QStringLiteral("?");
    return cn.execute(LogRowSql(cn, id).arg(bound, bound, bound, bound, bound, bound, bound),
                      {Clock::now(), scripts.before, scripts.after, scripts.main, description, hash, id});
}

QStringList LogRowStatements(DbConnection &cn, qint64 id, const QString &hash, const QString &description,
                             const EntryScripts &scripts)
{
    const bool sqlServer = cn.profile().engine == DbEngine::SqlServer;
    const QString now =
        sqlServer ? QStringLiteral("getdate()") : QStringLiteral("datetime('now', 'localtime')");
    const auto text = [sqlServer](const QString &value) { return SqlLiteral(sqlServer, value); };
    const QString number = QString::number(id);
    // All seven values go into one arg call, which replaces the places in a single pass. Chained
    // calls would also replace a "%5" that happens to stand inside a script text already filled
    // in.
    return {LogRowSql(cn, id).arg(now, text(scripts.before), text(scripts.after), text(scripts.main),
                                  text(description), text(hash), number),
            QStringLiteral("update _nebStrucUpdate set IsDone = 1 where ID = ") + number};
}

std::optional<LogEntry> ReadLogEntry(DbConnection &cn, qint64 id)
{
    const SqlOutcome outcome = cn.execute(
        QStringLiteral("select Hash, IsDoneOne, Description from _nebStrucUpdateLog where ID = ?"), {id});
    // A failed read gives the same answer as a missing row. InterruptedEntries then takes the
    // entry as interrupted rather than finished.
    if (!outcome.ok() || !outcome.firstResult() || outcome.firstResult()->rows.isEmpty())
        return std::nullopt;
    const QVariantList &row = outcome.firstResult()->rows.first();
    return LogEntry{row.value(0).toString(), row.value(1).toDateTime(), row.value(2).toString().isEmpty()};
}

QString ReadLastUpdateKey(DbConnection &cn)
{
    return SQLGetString(cn, statementsFor(cn).lastUpdateKey, true);
}

// --- the review -------------------------------------------------------------------------------------

Result<QHash<qint64, QDateTime>> ReadLogDates(DbConnection &cn)
{
    const SqlOutcome outcome = cn.execute(QStringLiteral("select ID, IsDoneOne from _nebStrucUpdateLog"));
    if (!outcome.ok())
        return Failure{outcome.error()};
    QHash<qint64, QDateTime> dates;
    // A log without a result set gives an empty hash; a failed statement alone is an error.
    if (const SqlResultSet *result = outcome.firstResult()) {
        dates.reserve(int(result->rows.size()));
        for (const QVariantList &row : result->rows)
            dates.insert(row.value(0).toLongLong(), row.value(1).toDateTime());
    }
    return dates;
}

Result<QList<ErrorLogRow>> ReadErrorLog(DbConnection &cn)
{
    MemTable table;
    // The query takes all columns and the fields are then found by name, so a log table with more
    // or fewer columns can still be read as long as ID, IsDoneOne and Hash are there.
    if (const Status opened = OpenQuery(
            cn, QStringLiteral("select * from _nebStrucUpdateLog where Hash like '%SQLERROR%'"), {}, table);
        !opened)
        return Failure{opened.error()};
    const int idField = table.fieldIndex(QStringLiteral("ID"));
    const int dateField = table.fieldIndex(QStringLiteral("IsDoneOne"));
    const int hashField = table.fieldIndex(QStringLiteral("Hash"));
    const int descriptionField = table.fieldIndex(QStringLiteral("Description")); // -1: an older log
    if (idField < 0 || dateField < 0 || hashField < 0)
        return Failure{QStringLiteral("The update log lacks the fields ID, IsDoneOne and Hash.")};
    QList<ErrorLogRow> rows;
    rows.reserve(table.rowCount());
    for (int r = 0; r < table.rowCount(); ++r) {
        const MemTable::Row &values = table.row(r);
        ErrorLogRow row;
        row.id = values.value(idField).toLongLong();
        row.doneAt = values.value(dateField).toDateTime();
        row.hash = MemTable::displayText(values.value(hashField));
        if (descriptionField >= 0)
            row.description = MemTable::displayText(values.value(descriptionField));
        // fieldTexts holds the text of every field in the table's own field order, beside the few
        // fields that are picked out by name.
        row.fieldTexts.reserve(values.size());
        for (const QVariant &value : values)
            row.fieldTexts << MemTable::displayText(value);
        rows << row;
    }
    return rows;
}

// The date matters beyond this row: ReadLastUpdateKey takes the newest IsDoneOne of the log, so
// stamping a row with the present time can move the database's last update forward, while changing
// the hash alone leaves it where it was.
SqlOutcome SetLogHash(DbConnection &cn, qint64 id, const QString &hash, bool stampNow)
{
    const SqlOutcome outcome =
        stampNow
            ? cn.execute(QStringLiteral("update _nebStrucUpdateLog set IsDoneOne = ?, Hash = ? where ID = ?"),
                         {Clock::now(), hash, id})
            : cn.execute(QStringLiteral("update _nebStrucUpdateLog set Hash = ? where ID = ?"), {hash, id});
    return outcome;
}

SqlOutcome DeleteLogRow(DbConnection &cn, qint64 id)
{
    return cn.execute(QStringLiteral("delete from _nebStrucUpdateLog where ID = ?"), {id});
}
