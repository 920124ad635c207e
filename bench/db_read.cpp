// Reads a working table of 10,000 structure entries (about 2 KB of SQL each) from a sample NEB
// database (SQLite through ODBC): the select of the pending rows, and one value at a time.
#include "db/DbConnection.h"
#include "db/SqlRoutines.h"
#include "sampledb/NebSampleDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

// One timer, restarted before each phase, measures the filling, the select of the whole table,
// 1000 lookups by ID and 1000 queries that touch no table.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Text that is not a number gives 0 from atoi and so one row.
    const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    QTemporaryDir dir;
    QString error;
    if (!NebSampleDatabase::create(dir.path(), NebDatabaseOptions(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // Declared after dir, so it is destroyed before the temporary folder is removed.
    DbConnection cn;
    if (!cn.open(NebSampleDatabase::profile(dir.path(), false))) {
        std::fprintf(stderr, "%s\n", qPrintable(cn.lastError()));
        return 1;
    }
    QString sql;
    // Ten lines of 61 characters and twenty of 62 give 1850 characters.
    for (int line = 0; line < 30; ++line)
        sql += QStringLiteral("  select k.Nr, k.Name, 'Größe' from Kunden k where k.Nr = %1\r\n").arg(line);
    QElapsedTimer timer;
    timer.start();
    // Without the surrounding transaction SQLite would commit each insert by itself, and the
    // commits would dominate the time.
    SQLExec(cn, QStringLiteral("BEGIN"));
    // IsDone is 0 in each row, so the select below matches them all; the type is the same
    // throughout, so the rising second in IsDoneOne decides the order.
    for (int id = 1; id <= rows; ++id)
        SQLExec(
            cn,
            QStringLiteral(
                "insert into _nebStrucUpdate (ID, IsDone, IsDoneOne, fldType, sqlSchema, Hash, "
                "Description, sqlText, actBefore, actAfter) values (?, 0, ?, 'T', 'dbo', ?, ?, ?, '', '')"),
            {id, QDateTime(QDate(2024, 1, 1), QTime(8, 0)).addSecs(id), QStringLiteral("H%1").arg(id),
             QStringLiteral("Änderung %1").arg(id), sql});
    SQLExec(cn, QStringLiteral("COMMIT"));
    std::printf("insert %d rows with bound values: %lld ms\n", rows, timer.elapsed());

    timer.restart();
    const SqlOutcome all = cn.execute(
        QStringLiteral("select * from _nebStrucUpdate where IsDone = 0 order by fldtype,isdoneone"));
    const qint64 selectMs = timer.elapsed();
    std::printf("select * of %lld rows (%lld columns): %lld ms\n",
                static_cast<long long>(all.firstResult() ? all.firstResult()->rows.size() : 0),
                static_cast<long long>(all.firstResult() ? all.firstResult()->columns.size() : 0), selectMs);

    timer.restart();
    // With fewer than 1000 rows the higher IDs match nothing, yet their queries still count.
    for (int id = 1; id <= 1000; ++id)
        SQLGetString(cn, QStringLiteral("select Hash from _nebStrucUpdate where ID = ?"), false, {id});
    std::printf("1000 single-value queries: %lld ms\n", timer.elapsed());

    timer.restart();
    for (int i = 0; i < 1000; ++i)
        SQLGetInteger(cn, QStringLiteral("select 1"));
    std::printf("1000 times \"select 1\": %lld ms\n", timer.elapsed());
    return 0;
}
