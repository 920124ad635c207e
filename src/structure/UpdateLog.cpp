/*
 * Runs plain SQL against the log table on the caller's connection and keeps nothing between calls.
 * The two readers turn a database error into a Failure, so an empty result means that no row
 * matched. The two writers hand back the raw SqlOutcome, and the caller has to look at it for
 * errors.
 */
#include "structure/UpdateLog.h"

#include "db/DbConnection.h"
#include "db/MemTable.h"
#include "db/QueryTable.h"
#include "util/Clock.h"

Result<QHash<qint64, QDateTime>> ReadLogDates(DbConnection &cn)
{
    const SqlOutcome outcome = cn.execute(QStringLiteral("select ID, IsDoneOne from _nebStrucUpdateLog"));
    if (!outcome.ok())
        return Failure{outcome.error()};
    // A success without a result set ends as an empty hash, not as a failure.
    QHash<qint64, QDateTime> dates;
    if (const SqlResultSet *result = outcome.firstResult()) {
        dates.reserve(int(result->rows.size()));
        // A null date becomes an invalid QDateTime, so the ID is still in the hash. If an ID came
        // twice, the later row would win.
        for (const QVariantList &row : result->rows)
            dates.insert(row.value(0).toLongLong(), row.value(1).toDateTime());
    }
    return dates;
}

Result<QList<ErrorLogRow>> ReadErrorLog(DbConnection &cn)
{
    MemTable table;
    if (const Status opened = OpenQuery(
            cn, QStringLiteral("select * from _nebStrucUpdateLog where Hash like '%SQLERROR%'"), {}, table);
        !opened)
        return Failure{opened.error()};
    // The query selects every column, so positions are looked up by name once. A missing field
    // fails the whole read, even when no row matched.
    const int idField = table.fieldIndex(QStringLiteral("ID"));
    const int dateField = table.fieldIndex(QStringLiteral("IsDoneOne"));
    const int hashField = table.fieldIndex(QStringLiteral("Hash"));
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
        // Holds every column in table order, the three named ones included.
        row.fieldTexts.reserve(values.size());
        for (const QVariant &value : values)
            row.fieldTexts << MemTable::displayText(value);
        rows << row;
    }
    return rows;
}

SqlOutcome SetLogHash(DbConnection &cn, qint64 id, const QString &hash, bool stampNow)
{
    // The date comes from the program's clock, not from the server. Without stampNow the old date
    // stays.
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
