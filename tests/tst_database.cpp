// The database layer against both engines through ODBC: real SQLite files through the SQLite ODBC
// driver, and the T-SQL server of TsqlServerFixture through FreeTDS when it is enabled; the SQL Server
// connection text, the script splitters and the small routines.
//
// Tests of the database run once per engine: their data rows start with the engine's name ("SQLite: ",
// "SQL Server: "), and init() opens a fresh NEB database on that engine.
#include "RecordingHost.h"
#include "TestFiles.h"
#include "TsqlServerFixture.h"
#include "sampledb/NebSampleDatabase.h"

#include "db/DbConnection.h"
#include "db/NebDatabase.h"
#include "db/ScriptRunner.h"
#include "db/SqlRoutines.h"
#include "structure/StructureTables.h"
#include "util/DateKey.h"
#include "util/Digest.h"
#include "util/TextUtils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

// The literals are decoded as UTF-8, so expected lists may hold umlauts whatever the system's code
// page is.
static QStringList strs(std::initializer_list<const char *> items)
{
    QStringList list;
    for (const char *item : items)
        list << QString::fromUtf8(item);
    return list;
}

using TsqlServerFixture::engines;
using TsqlServerFixture::kSqlServer;

// QTest calls init() before each data row of a test, so a test starts with cn open on a new
// database and may change or close it freely. The folder FDir, by contrast, lives for the whole
// run: files written by one test are still there for the next, so a test that needs a missing file
// must use a name that no other test writes. Tests of failing connects work on a DbConnection of
// their own and leave cn alone.
class TstDatabase : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    // Outlives the single test. Whatever a test hangs on it that refers to local variables has to
    // be taken off again before the test returns.
    DbConnection cn;

    // An absolute name comes back unchanged, a relative one lands in the temporary folder.
    QString path(const QString &name) const { return QDir(FDir.path()).absoluteFilePath(name); }

    // Static, so the answer does not come from cn and can be asked while that is closed.
    static bool onSqlServer() { return TsqlServerFixture::rowOnSqlServer(); }

    // The table's column names, in lower case (the T-SQL server's catalogue gives them so).
    QStringList columnsOf(const QString &table)
    {
        QStringList names;
        const SqlOutcome o =
            onSqlServer()
                ? cn.execute(QStringLiteral(
                                 "select column_name from information_schema.columns where table_name = ?"),
                             {table})
                : cn.execute(QStringLiteral("select name from pragma_table_info(?)"), {table});
        // Without a result set the pointer is null and the list stays empty.
        if (const SqlResultSet *set = o.firstResult())
            for (const QVariantList &row : set->rows)
                names << row.value(0).toString().toLower();
        return names;
    }

    // A failed QVERIFY2 returns from this function alone. When init() is the caller, QTest sees
    // the failure and leaves the test function out; a test that calls this itself goes on with its
    // next line.
    void openFixture(const NebDatabaseOptions &options)
    {
        QString error;
        QVERIFY2(TsqlServerFixture::openNebDatabase(cn, FDir.path(), options, &error), qPrintable(error));
    }

private Q_SLOTS:
    // The previous row's database is still open on cn when this runs, hence the close() before the
    // new one is opened.
    void init()
    {
        cn.close();
        openFixture(NebDatabaseOptions());
    }

    // --- the one-shot routines and their failure values -------------------------------------------

    void routineResults_data()
    {
        // One statement per row is put through the string, integer and plain execute routines, so
        // the table shows side by side which outcomes a caller can tell apart. No row, null and a
        // missing result set all give an empty text and 0; a failing statement also gives an empty
        // text, but -1 and false.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("string");  // SQLGetString without trimming
        QTest::addColumn<QString>("trimmed"); // SQLGetString with trimming
        QTest::addColumn<qint64>("integer");
        QTest::addColumn<bool>("execOk");
        for (const QString &engine : engines()) {
            // A lambda with a deduced return type would try to return the row by value, and
            // QTestData cannot be copied. The reference wrapper carries it out and turns back into
            // a QTestData & at the first <<.
            const auto row = [&engine](const char *name) {
                return std::ref(TsqlServerFixture::newEngineRow(engine, name));
            };

            row("a value") << "select 42"
                           << "42"
                           << "42" << qint64(42) << true;
            row("no row") << "select dbversion from SetGeneral where id = 99"
                          << ""
                          << "" << qint64(0) << true;
            row("null") << "select null"
                        << ""
                        << "" << qint64(0) << true;
            // The integer 0 is a real count here, the same number that "no row" gives; the text
            // "0" against "" is what tells them apart.
            row("count over an empty table") << "select count(*) from _nebStrucUpdate"
                                             << "0"
                                             << "0" << qint64(0) << true;
            row("failing statement") << "select * from NoSuchTable"
                                     << ""
                                     << "" << qint64(-1) << false;
            // Setting the column to itself leaves the data as it was, so the statement can be run
            // again by the next routine.
            row("no result set") << "update SetGeneral set InstanzName = InstanzName"
                                 << ""
                                 << "" << qint64(0) << true;
            // The statement succeeds, yet the integer is -1: text that is no number counts as a
            // failure for SQLGetInteger, unlike null, which gives 0.
            row("blanks") << "select '   '"
                          << "   "
                          << "" << qint64(-1) << true;
            // Trimming takes the tab and the line feed as well as the blanks. What is left, 5.1,
            // is not a whole number, so the integer is -1 and not 5. The engines differ in how
            // they join strings, hence the two texts.
            row("blanks and control characters around")
                << (engine == kSqlServer ? "select char(9) + ' 5.1 ' + char(10)"
                                         : "select char(9) || ' 5.1 ' || char(10)")
                << "\t 5.1 \n"
                << "5.1" << qint64(-1) << true;
        }
    }
    void routineResults()
    {
        QFETCH(QString, sql);
        QFETCH(QString, string);
        // The same statement runs four times in this test, twice for the string and once each for
        // integer and execute, so a row's statement must give the same answer when repeated.
        QCOMPARE(SQLGetString(cn, sql, false), string);
        QFETCH(QString, trimmed);
        QCOMPARE(SQLGetString(cn, sql, true), trimmed);
        QFETCH(qint64, integer);
        QCOMPARE(SQLGetInteger(cn, sql), integer);
        QFETCH(bool, execOk);
        QCOMPARE(SQLExec(cn, sql), execOk);
    }

    // The test fetches no columns; its rows serve to run it once on each engine.
    void dateTimeResults_data() { TsqlServerFixture::addEngineRows(); }
    void dateTimeResults()
    {
        // SQL Server's datetime counts in steps that end in 0, 3 or 7 milliseconds. 123 is such a
        // step and comes back unchanged from a column of that type, whereas 124 would be read as
        // 123 and fail the comparison.
        const QDateTime when(QDate(2024, 3, 1), QTime(10, 0, 0, 123));
        QVERIFY(SQLExec(
            cn, QStringLiteral("insert into _nebStrucUpdateLog (ID, IsDoneOne, Hash) values (?, ?, ?)"),
            {7, when, QStringLiteral("h7")}));
        QCOMPARE(SQLGetDateTime(cn, QStringLiteral("select IsDoneOne from _nebStrucUpdateLog where ID = 7")),
                 when);
        // No row (ID 8 was not inserted) and a null both give SqlNoDateTime(). A statement that
        // fails and a text that is no date both give SqlErrorDateTime().
        QCOMPARE(SQLGetDateTime(cn, QStringLiteral("select IsDoneOne from _nebStrucUpdateLog where ID = 8")),
                 SqlNoDateTime());
        QCOMPARE(SQLGetDateTime(cn, QStringLiteral("select null")), SqlNoDateTime());
        QCOMPARE(SQLGetDateTime(cn, QStringLiteral("select * from NoSuchTable")), SqlErrorDateTime());
        QCOMPARE(SQLGetDateTime(cn, QStringLiteral("select 'not a date'")), SqlErrorDateTime());
        // The two special values lie a day apart, so a caller can tell "nothing there" from
        // "failed" by comparing; these lines keep the constants from drifting together.
        QCOMPARE(SqlNoDateTime(), ZeroDateTime());
        QCOMPARE(SqlErrorDateTime(), ZeroDateTime().addDays(-1));

        // The engine's date key of the latest entry is the key the program computes itself.
        QCOMPARE(ReadLastUpdateKey(cn), DateTimeToKey(when));
    }

    void lastUpdateKeyOfEmptyLogIsEmpty_data() { TsqlServerFixture::addEngineRows(); }
    // With no entry to take a date from, the answer is an empty text and not the key of the zero
    // date.
    void lastUpdateKeyOfEmptyLogIsEmpty() { QCOMPARE(ReadLastUpdateKey(cn), QString()); }

    void longTextReadWhole_data() { TsqlServerFixture::addEngineRows(); }
    void longTextReadWhole()
    {
        // The text grows to at least 100000 characters, so that left() below really yields the
        // full length of the longest case. The running number makes a lost or repeated part
        // visible, and the four letters of two UTF-8 bytes in a line shift the byte positions
        // against the character positions.
        QString lines;
        for (int i = 0; lines.size() < 100000; ++i)
            lines += QStringLiteral("Zeile %1 äöü ß '\"\n").arg(i);
        // A value is read in parts: lengths around where the first part ends (in UTF-8 and in UTF-16
        // bytes, an umlaut falling on the edge or not) and one of many parts.
        for (const int length : {100000, 340, 509, 510, 511, 512, 513, 1020, 1021, 1022, 1023, 1024, 1025}) {
            // The length counts UTF-16 units. The text has no surrogate pairs, so a cut at any
            // place leaves whole characters.
            const QString text = lines.left(length);
            // Each round inserts ID 1 again. In the first round there is nothing to delete, which
            // still counts as success.
            QVERIFY(SQLExec(cn, QStringLiteral("delete from _nebStrucUpdateLog where ID = 1")));
            QVERIFY(SQLExec(
                cn, QStringLiteral("insert into _nebStrucUpdateLog (ID, Hash, sqlText) values (1, 'h', ?)"),
                {text}));
            const QString back = SQLGetString(
                cn, QStringLiteral("select sqlText from _nebStrucUpdateLog where ID = 1"), false);
            // The sizes are compared first, so that a value cut short is reported as two numbers
            // and not as two very long texts.
            QCOMPARE(back.size(), length);
            QCOMPARE(back, text);
        }
    }

    void valuesAreBoundNotPasted_data() { TsqlServerFixture::addEngineRows(); }
    void valuesAreBoundNotPasted()
    {
        // Pasted into the statement, the quote would end the string and the rest would run as a
        // statement of its own. Bound, it is plain data: reading it back from SetGeneral shows
        // both that the text arrived unchanged and that the table still exists.
        const QString hostile = QStringLiteral("x'); drop table SetGeneral; --");
        QVERIFY(
            SQLExec(cn, QStringLiteral("update SetGeneral set InstanzName = ? where id = ?"), {hostile, 1}));
        QCOMPARE(SQLGetString(cn, QStringLiteral("select InstanzName from SetGeneral where id = 1"), false),
                 hostile);
        // Between brackets a double quote is an ordinary character; between double quotes it has
        // to be doubled. The name a"b therefore becomes [a"b] on SQL Server and "a""b" on SQLite.
        QCOMPARE(cn.quoteName(QStringLiteral("a\"b")),
                 onSqlServer() ? QStringLiteral("[a\"b]") : QStringLiteral("\"a\"\"b\""));
    }

    // An update or delete says how many rows it met, 0 included (the review says why a row stayed).
    void rowsAffectedCountsZero_data() { TsqlServerFixture::addEngineRows(); }
    void rowsAffectedCountsZero()
    {
        QCOMPARE(cn.execute(QStringLiteral("update SetGeneral set InstanzName = ? where id = ?"),
                            {QStringLiteral("a"), 1})
                     .rowsAffected,
                 qint64(1));
        // Nothing matches the id, and that is a success with a count of 0: ok() has to be asked to
        // tell it from a failure.
        const SqlOutcome none =
            cn.execute(QStringLiteral("update SetGeneral set InstanzName = ? where id = ?"),
                       {QStringLiteral("b"), 987654});
        QVERIFY(none.ok());
        QCOMPARE(none.rowsAffected, qint64(0));
        QCOMPARE(cn.execute(QStringLiteral("delete from SetGeneral where id = ?"), {987654}).rowsAffected,
                 qint64(0));
    }

    // One statement run for each set of values: every set goes in, in order, each as a request, until
    // one fails; that one's error is the answer and the sets before it stay.
    void statementForEachSetOfValues_data() { TsqlServerFixture::addEngineRows(); }
    void statementForEachSetOfValues()
    {
        // The statement takes four values and inserts two rows, so rows and requests are counted
        // differently below.
        const QString insert = QStringLiteral("insert into tmpPrint (cID, field1) values (?, ?), (?, ?)");
        // Opening the database and earlier work may already have sent requests, so the difference
        // is what is checked.
        const qint64 before = cn.requestCount();
        QVERIFY(cn.executeEach(
            insert, {{QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("2"), 7},
                     {QStringLiteral("3"), QString(), QStringLiteral("4"), QStringLiteral("d'")}}));
        // Two sets of values make two requests, although four rows go in.
        QCOMPARE(cn.requestCount(), before + 2);
        QCOMPARE(SQLGetInteger(cn, QStringLiteral("select count(*) from tmpPrint")), qint64(4));
        QCOMPARE(SQLGetString(cn, QStringLiteral("select field1 from tmpPrint where cID = '4'"), false),
                 QStringLiteral("d'"));
        // The value was bound as the number 7 into the field that holds 'a' in another row; it is
        // read back as the text 7.
        QCOMPARE(SQLGetString(cn, QStringLiteral("select field1 from tmpPrint where cID = '2'"), false),
                 QStringLiteral("7"));

        // The second set's third value is longer than its column takes (SQLite is told so by a
        // trigger): its statement fails, the set before it stays and the one after it does not run.
        if (!onSqlServer())
            QVERIFY(cn.execute(
                QStringLiteral("create trigger tenAtMost before insert on tmpPrint when "
                               "length(new.cID) > 10 begin select raise(abort, 'too long'); end")));
        // The 40 characters are the cID of the second row in the second set. That set's first row,
        // '7', is valid by itself but belongs to the same statement.
        const Status failed = cn.executeEach(
            insert, {{QStringLiteral("5"), QStringLiteral("e"), QStringLiteral("6"), QStringLiteral("f")},
                     {QStringLiteral("7"), QStringLiteral("g"), QString(40, u'x'), QStringLiteral("h")},
                     {QStringLiteral("9"), QStringLiteral("i"), QStringLiteral("10"), QStringLiteral("j")}});
        // A Status that carries an error converts to false.
        QVERIFY(!failed);
        QVERIFY2(!failed.error().isEmpty(), "the error says why");
        // Four rows were there and the first set added '5' and '6', which makes six. Row '7' is
        // undone along with its failed statement, and '9' and '10' were not sent.
        QCOMPARE(SQLGetInteger(cn, QStringLiteral("select count(*) from tmpPrint")), qint64(6));
        // A statement that is wrong in itself, here by an unknown column, fails in the same way
        // with the first set.
        QVERIFY(!cn.executeEach(QStringLiteral("insert into tmpPrint (nope) values (?)"), {{1}, {2}}));
    }

    // A query's rows read a block at a time (SQLite) are the rows read value by value: nulls, numbers,
    // dates, texts of several bytes a character, values that are not of their column's type (SQLite
    // keeps them), and a value longer than its declared size, which has the query read again.
    void queryRowsAreTheSameReadInBlocks_data()
    {
        // These rows carry no engine name: the table relies on SQLite keeping values that do not
        // match the declared type or length.
        QTest::addColumn<QString>("longText");
        // Both texts are longer than the VARCHAR(5) they go into, as SQLite does not enforce the
        // length. The second, with 200 characters, goes far beyond it.
        QTest::newRow("values that fit") << QStringLiteral("abcdefghij");
        QTest::newRow("a value past its column's room") << QString(200, u'x');
    }
    void queryRowsAreTheSameReadInBlocks()
    {
        QFETCH(QString, longText);
        QVERIFY(cn.execute(QStringLiteral("create table blocks (id INTEGER, n INTEGER, d DATETIME, "
                                          "s VARCHAR(5), u NVARCHAR(10))")));
        // Fifteen values, five to a row: the first row matches the column types, the second is
        // null except for an empty text in s, and the third puts texts into the number and date
        // columns.
        QVERIFY(cn.execute(QStringLiteral("insert into blocks values (?, ?, ?, ?, ?), (?, ?, ?, ?, ?), "
                                          "(?, ?, ?, ?, ?)"),
                           {1, 5, QStringLiteral("2024-03-01 10:00:00.250"), QStringLiteral("abc"),
                            QString::fromUtf8("\xc3\xa4\xc3\xb6\xc3\xbc \xe2\x82\xac"), 2, QVariant(),
                            QVariant(), QString(), QVariant(), 3, QStringLiteral("x7"),
                            QStringLiteral("not a date"), longText, QStringLiteral(" 12 ")}));
        // Past one block of rows.
        QVERIFY(cn.execute(QStringLiteral("insert into blocks (id, n) with recursive k(i) as (select 4 union "
                                          "all select i + 1 from k where i < 700) select i, i * 2 from k")));
        // The checks below go by position, so the order has to be fixed by id: the row at index
        // 699 is the one with id 700.
        const SqlOutcome read = cn.execute(QStringLiteral("select id, n, d, s, u from blocks order by id"));
        QVERIFY2(read.ok(), qPrintable(read.error()));
        // The reference points into read, which has to stay alive as long as rows is used.
        const QList<QVariantList> &rows = read.firstResult()->rows;
        // Three rows were inserted by hand; the recursion starts at 4 and adds its last row, 700,
        // from 699, which makes 697 more.
        QCOMPARE(rows.size(), 700);
        // A whole number is expected as qlonglong and the text in the DATETIME column as a
        // QDateTime that keeps its 250 milliseconds.
        QCOMPARE(rows.at(0),
                 (QVariantList{qlonglong(1), qlonglong(5), QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0, 250)),
                               QStringLiteral("abc"),
                               QString::fromUtf8("\xc3\xa4\xc3\xb6\xc3\xbc \xe2\x82\xac")}));
        // An empty text must stay a text: the QString() in the fourth place is a value, while the
        // QVariant() beside it are nulls.
        QCOMPARE(rows.at(1), (QVariantList{qlonglong(2), QVariant(), QVariant(), QString(), QVariant()}));
        // What cannot be read as the column's type comes back as the text that was stored, and the
        // blanks around 12 are not cut.
        QCOMPARE(rows.at(2), (QVariantList{qlonglong(3), QStringLiteral("x7"), QStringLiteral("not a date"),
                                           longText, QStringLiteral(" 12 ")}));
        // n is twice the id, 1400. The insert named just id and n, so the other three are null.
        QCOMPARE(rows.at(699),
                 (QVariantList{qlonglong(700), qlonglong(1400), QVariant(), QVariant(), QVariant()}));
        // The description of the columns has to be right as well, also in the case where the query
        // was read a second time.
        QCOMPARE(read.firstResult()->columns.size(), 5);
        QCOMPARE(read.firstResult()->columns.at(3).name, QStringLiteral("s"));
    }

    void batchRunsEveryStatement_data() { TsqlServerFixture::addEngineRows(); }
    void batchRunsEveryStatement()
    {
        // The second statement fails and the error is reported; on SQLite the third still runs.
        const SqlOutcome o =
            cn.execute(QStringLiteral("insert into tmpPrint (cID, field1) values ('1', 'a');\n"
                                      "insert into NoSuchTable values (1);\n"
                                      "insert into tmpPrint (cID, field1) values ('2', 'b; c')"));
        // One failing statement makes the outcome of the whole batch a failure, even though others
        // in it took effect.
        QVERIFY(!o.ok());
        QVERIFY2(o.error().contains(QLatin1String("NoSuchTable"), Qt::CaseInsensitive),
                 qPrintable(o.error()));
        // Whether a batch goes on after a missing object is the server's rule: SQL Server ends the batch
        // there (a name that cannot be resolved); the statements of an SQLite batch run one by one.
        if (onSqlServer()) {
            // The first insert ran before the error and is kept.
            QCOMPARE(SQLGetInteger(cn, QStringLiteral("select count(*) from tmpPrint")), qint64(1));
            return;
        }
        QCOMPARE(SQLGetInteger(cn, QStringLiteral("select count(*) from tmpPrint")), qint64(2));
        // This value has a semicolon inside its string; split there, the third statement would
        // have been broken in two and its row would be missing.
        QCOMPARE(SQLGetString(cn, QStringLiteral("select field1 from tmpPrint where cID = '2'"), false),
                 QStringLiteral("b; c"));
    }

    // What the server says besides results: PRINT texts come back as messages, a raised error as
    // the batch's error with its text.
    void printAndRaisedError_data() { TsqlServerFixture::addEngineRows(); }
    void printAndRaisedError()
    {
        // The skip ends this data row; the SQL Server row still runs.
        if (!onSqlServer())
            QSKIP("PRINT and RAISERROR are SQL Server's");
        // One batch yields a message and a result set, so reading the one must not lose the other.
        const SqlOutcome printed = cn.execute(QStringLiteral("print 'Spalte angelegt'\nselect 1"));
        QVERIFY2(printed.ok(), qPrintable(printed.error()));
        // An ODBC driver puts its own prefix before the server's text, hence the search within the
        // joined messages and no comparison for equality.
        QVERIFY2(printed.messages.join(u'|').contains(QLatin1String("Spalte angelegt")),
                 qPrintable(printed.messages.join(u'|')));
        QCOMPARE(printed.firstResult()->rows.value(0).value(0).toInt(), 1);

        ScriptRunner runner(cn);
        QStringList heard;
        QStringList errors;
        runner.onMessage = [&heard](const QString &m) { heard << m; };
        // Continue has the runner go on with the batch after the failed one; without it "drei"
        // would not be printed.
        runner.onError = [&errors](const QString &m) {
            errors << m;
            return ScriptErrorAction::Continue;
        };
        // Severity 16 makes RAISERROR an error; up to 10 it would arrive as a message like PRINT.
        // The run as a whole is still ok, because the handler received the error and chose to go
        // on.
        QVERIFY(
            runner
                .run(QStringLiteral("print 'eins'\nGO\nraiserror('Vorlage fehlt', 16, 1)\nGO\nprint 'drei'"))
                .ok());
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(QLatin1String("Vorlage fehlt")), qPrintable(errors.first()));
        QVERIFY2(heard.join(u'|').contains(QLatin1String("eins")) &&
                     heard.join(u'|').contains(QLatin1String("drei")),
                 qPrintable(heard.join(u'|')));
    }

    void umlautProbe_data() { TsqlServerFixture::addEngineRows(); }
    void umlautProbe()
    {
        QVERIFY(UmlautProbePasses(cn));
        // The letters stand in the statement's own text and are not bound, so they pass through
        // the character conversion in both directions: out with the statement and back with the
        // result.
        QCOMPARE(SQLGetString(cn, QStringLiteral("select 'äüßöÜÄ'"), true), kUmlautProbe);
    }

    void m47Schema_data() { TsqlServerFixture::addEngineRows(); }
    void m47Schema()
    {
        QCOMPARE(CountM47Schemas(cn), qint64(0));
        // The database that init() opened has no m47 schema; a second one is opened on the same
        // connection with the option set.
        cn.close();
        NebDatabaseOptions withM47;
        withM47.withM47 = true;
        openFixture(withM47);
        QCOMPARE(CountM47Schemas(cn), qint64(1));
        // SQLite accepts names in brackets too, and reads the part before the dot as the name of
        // an attached database, so one text serves both engines. The count of 0 shows that the
        // table exists and is empty; a missing table would give -1.
        QCOMPARE(SQLGetInteger(cn, QStringLiteral("select count(*) from [m47].[QmSettings]")), qint64(0));
        cn.close();
        QCOMPARE(CountM47Schemas(cn), qint64(-1)); // no connection: the query fails
    }

    void databaseVersion_data() { TsqlServerFixture::addEngineRows(); }
    void databaseVersion()
    {
        QCOMPARE(ReadDBVersion(cn), QStringLiteral("5.1"));
        // With two rows in the table the added one must be the version that is read, and the blank
        // stored after 5.2 must be cut off.
        QVERIFY(SQLExec(cn, QStringLiteral("insert into SetGeneral (id, dbversion) values (2, '5.2 ')")));
        QCOMPARE(ReadDBVersion(cn), QStringLiteral("5.2"));
    }

    // --- the start-up script -------------------------------------------------------------------

    void startupScriptAddsColumnsOnce_data() { TsqlServerFixture::addEngineRows(); }
    void startupScriptAddsColumnsOnce()
    {
        cn.close();
        NebDatabaseOptions bare;
        bare.withStartupColumns = false;
        openFixture(bare);
        // The starting point has to be proved first: if the column were there already, finding it
        // after the script would say nothing.
        QVERIFY(!columnsOf(QStringLiteral("_nebStrucUpdateLog")).contains(QLatin1String("sqltext")));

        // The handler goes on after an error, so the list shows each failing block and not just
        // the first.
        QStringList errors;
        auto onError = [&errors](const QString &m) {
            errors << m;
            return ScriptErrorAction::Continue;
        };
        // ok() says that the run got to its end, not that the blocks succeeded. Their errors go to
        // the handler, which is why the list is compared separately.
        QVERIFY(RunStartupScript(cn, onError, {}).ok());
        QCOMPARE(errors, QStringList());
        // Kept to compare with the columns after the second run, which must leave the table as it
        // is.
        const QStringList log = columnsOf(QStringLiteral("_nebStrucUpdateLog"));
        for (const char *c : {"sqltext", "actbefore", "actafter", "description"})
            QVERIFY2(log.contains(QLatin1String(c)), c);
        const QStringList work = columnsOf(QStringLiteral("_nebStrucUpdate"));
        QVERIFY(work.contains(QLatin1String("hash")));
        QVERIFY(work.contains(QLatin1String("sqlschema")));

        // The second time there is nothing to add and nothing fails (SQL Server's script asks the
        // catalogue itself, so its text stays whole).
        if (!onSqlServer())
            QCOMPARE(StartupScriptFor(cn), QString());
        QVERIFY(RunStartupScript(cn, onError, {}).ok());
        QCOMPARE(errors, QStringList());
        QCOMPARE(columnsOf(QStringLiteral("_nebStrucUpdateLog")), log);
    }

    void startupScriptGoesOnAfterAFailingBlock_data() { TsqlServerFixture::addEngineRows(); }
    void startupScriptGoesOnAfterAFailingBlock()
    {
        cn.close();
        // The work table exists without its added columns and the log table does not exist at all,
        // so the blocks for the two tables fare differently in one run.
        NebDatabaseOptions noLog;
        noLog.withStartupColumns = false;
        noLog.withLogTable = false;
        openFixture(noLog);
        QStringList errors;
        const ScriptRunResult run = RunStartupScript(cn,
                                                     [&errors](const QString &m) {
                                                         errors << m;
                                                         return ScriptErrorAction::Continue;
                                                     },
                                                     {});
        // Four blocks fail and the run is still ok, because the handler answers Continue.
        QVERIFY(run.ok());
        QCOMPARE(errors.size(), 4); // one per block on the missing log table
        QVERIFY(errors.first().contains(QLatin1String("_nebStrucUpdateLog"), Qt::CaseInsensitive));
        // The block for this column comes after the failing ones, so its success shows that they
        // did not end the run.
        QVERIFY(columnsOf(QStringLiteral("_nebStrucUpdate")).contains(QLatin1String("sqlschema")));
    }

    void sqlServerStartupScriptText()
    {
        // The text comes from the dialect alone, without a connection, so this is checked even
        // where no T-SQL server is enabled.
        const QString script = SqlDialect::forEngine(DbEngine::SqlServer).startupScript({});
        const QStringList batches = SplitScriptBatches(script);
        // Four blocks add columns to the log table and two to _nebStrucUpdate.
        QCOMPARE(batches.size(), 6);
        // The batch keeps the line break before GO, while the GO line itself is gone.
        QCOMPARE(batches.first(),
                 QStringLiteral("if not exists (select column_name from information_schema.columns where "
                                "table_name='_nebStrucUpdateLog' and column_name='sqlText')\n"
                                "begin\n"
                                "ALTER TABLE [dbo].[_nebStrucUpdateLog] ADD\n"
                                "       [sqlText] [nvarchar] (max) COLLATE Latin1_General_CI_AS NULL\n"
                                "end\n"));
        QVERIFY(batches.at(5).contains(QLatin1String("ALTER TABLE [dbo].[_nebStrucUpdate] ADD\n"
                                                     "       [sqlSchema] [varchar] (10) COLLATE")));
        // The script ends with a separator; the count of six above shows that no empty batch
        // follows from it.
        QVERIFY(script.endsWith(QLatin1String("end\nGO\n")));
    }

    // --- the script runner -----------------------------------------------------------------------

    void splitBatches_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("batches");

        // Windows line ends come out as a plain line feed, so "select 3\r\n" is expected as
        // "select 3\n". The last batch had no line end and gets none.
        QTest::newRow("GO lines in any case, with blanks")
            << "select 1\nGO\nselect 2\n  go  \nselect 3\r\nGo\r\nselect 4"
            << strs({"select 1\n", "select 2\n", "select 3\n", "select 4"});
        QTest::newRow("GO at the end without a newline") << "select 1\nGO" << strs({"select 1\n"});
        // Between the two separators there is just an empty line, and a batch without content is
        // left out.
        QTest::newRow("only GO lines") << "GO\n\ngo\n" << QStringList();
        QTest::newRow("GO inside a block comment")
            << "select 1\n/* a\nGO\n*/\nselect 2" << strs({"select 1\n/* a\nGO\n*/\nselect 2"});
        QTest::newRow("GO after a nested block comment")
            << "/* a /* b */\nGO\n*/ select 1\nGO\nselect 2"
            << strs({"/* a /* b */\nGO\n*/ select 1\n", "select 2"});
        QTest::newRow("GO inside a string")
            << "select 'a\nGO\nb'\nGO\nselect 2" << strs({"select 'a\nGO\nb'\n", "select 2"});
        // The pair of quotes in it''s leaves the string open, so the first GO is part of the text.
        // The single quote on the line after it ends the string, and the second GO separates.
        QTest::newRow("doubled quote does not end the string")
            << "select 'it''s\nGO\n'\nGO\nselect 2" << strs({"select 'it''s\nGO\n'\n", "select 2"});
        QTest::newRow("a line comment does not open a comment")
            << "select 1 -- /* 'x\nGO\nselect 2" << strs({"select 1 -- /* 'x\n", "select 2"});
        QTest::newRow("GOTO is no separator")
            << "GOTO label\nGO\nselect 2" << strs({"GOTO label\n", "select 2"});
        // A separator stands alone on its line, apart from blanks: neither GO1 nor GO; splits, and
        // the text up to the real GO stays one batch.
        QTest::newRow("GO as part of a name") << "select GO_count from t\nGO1\nGO;\nGO\nselect 2"
                                              << strs({"select GO_count from t\nGO1\nGO;\n", "select 2"});
    }
    void splitBatches()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, batches);
        QCOMPARE(SplitScriptBatches(script), batches);
    }

    void splitStatements_data()
    {
        QTest::addColumn<QString>("batch");
        QTest::addColumn<QStringList>("statements");
        QTest::newRow("one") << "select 1" << strs({"select 1"});
        // The pieces are trimmed and lose their semicolon; the empty one between the two
        // semicolons is dropped.
        QTest::newRow("two, empty ones left out") << "select 1;; select 2;\n"
                                                  << strs({"select 1", "select 2"});
        QTest::newRow("semicolons in strings, names and comments")
            << "select 'a;b', \"c;d\", [e;f] -- g;\n; /* h; */ select 2"
            << strs({"select 'a;b', \"c;d\", [e;f] -- g;", "/* h; */ select 2"});
        // The semicolons between begin and end belong to the trigger, which must reach the
        // database as one statement. The one after end separates again.
        QTest::newRow("trigger body")
            << "create trigger t after insert on a begin update b set x = 1; delete from c; end; select 1"
            << strs({"create trigger t after insert on a begin update b set x = 1; delete from c; end",
                     "select 1"});
        // A piece that holds nothing but a comment would be an empty statement, so none is
        // returned.
        QTest::newRow("comment only") << "-- nothing;\n" << QStringList();
    }
    void splitStatements()
    {
        QFETCH(QString, batch);
        QFETCH(QStringList, statements);
        QCOMPARE(SplitSqlStatements(batch), statements);
    }

    void runnerReportsEachFailingBatch_data() { TsqlServerFixture::addEngineRows(); }
    void runnerReportsEachFailingBatch()
    {
        ScriptRunner runner(cn);
        QStringList errors;
        runner.onError = [&errors](const QString &m) {
            errors << m;
            return ScriptErrorAction::Continue;
        };
        // The second and fourth of the five batches fail, so there is a valid batch after each
        // failure to show that the run went on.
        const ScriptRunResult r = runner.run(QStringLiteral("insert into tmpPrint (cID) values ('1')\nGO\n"
                                                            "insert into Missing1 values (1)\nGO\n"
                                                            "insert into tmpPrint (cID) values ('2')\nGO\n"
                                                            "select * from Missing2\ngo\n"
                                                            "insert into tmpPrint (cID) values ('3')"));
        // The errors were handled by Continue, so the run itself counts as ok.
        QVERIFY(r.ok());
        QCOMPARE(errors.size(), 2);
        QVERIFY(errors.at(0).contains(QLatin1String("Missing1"), Qt::CaseInsensitive));
        QVERIFY(errors.at(1).contains(QLatin1String("Missing2"), Qt::CaseInsensitive));
        // The rows come from the first, third and fifth batch.
        QCOMPARE(SQLGetInteger(cn, QStringLiteral("select count(*) from tmpPrint")), qint64(3));

        // A handler that stops ends the run with the batch's error; later batches do not run.
        runner.onError = [](const QString &) { return ScriptErrorAction::Stop; };
        const ScriptRunResult stopped = runner.run(QStringLiteral("select * from Missing3\nGO\n"
                                                                  "insert into tmpPrint (cID) values ('4')"));
        QVERIFY(!stopped.ok());
        QVERIFY(stopped.error().contains(QLatin1String("Missing3"), Qt::CaseInsensitive));
        // Still three: the insert of '4' stood after the batch that stopped the run.
        QCOMPARE(SQLGetInteger(cn, QStringLiteral("select count(*) from tmpPrint")), qint64(3));

        // Without a connection the run itself fails, no batch is reported.
        cn.close();
        // The list still holds the two errors of the first run; without clearing it the check at
        // the end would say nothing about this one.
        errors.clear();
        runner.onError = [&errors](const QString &m) {
            errors << m;
            return ScriptErrorAction::Continue;
        };
        const ScriptRunResult closed = runner.run(QStringLiteral("select 1"));
        QVERIFY(!closed.ok());
        QVERIFY(errors.isEmpty());
    }

    // --- connection profile and connection text -----------------------------------------------------

    void profileFromIni_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("nativeClient");

        // The file has a single backslash between server and instance, and it must be read as it
        // stands, although QSettings' own INI format would treat it as the start of an escape.
        QTest::newRow("all keys") << QByteArray(
                                         "[db64]\nserver=srv\\inst\nport=1433\ndatabase=NEB\nusername=sa\n"
                                         "UniProvider=prAuto\nUniNativeClient=nc2012\n")
                                  << "srv\\inst" << 1433 << "NEB"
                                  << "prAuto"
                                  << "nc2012";
        // This row gives the values used for missing keys: port 1733, prDirect and ncAuto, and an
        // empty database name.
        QTest::newRow("port missing") << QByteArray("[db64]\nserver=s\n") << "s" << 1733 << ""
                                      << "prDirect"
                                      << "ncAuto";
        // 14x3 is not cut to 14: a port that is not a number as a whole counts as missing.
        QTest::newRow("port not a number") << QByteArray("[db64]\nport=14x3\n") << "" << 1733 << ""
                                           << "prDirect"
                                           << "ncAuto";
        QTest::newRow("empty provider keys keep the defaults")
            << QByteArray("[db64]\nUniProvider=\nUniNativeClient=\n") << "" << 1733 << ""
            << "prDirect"
            << "ncAuto";
        // A file without the section is no failure; it yields a profile made of defaults.
        QTest::newRow("no db64 section") << QByteArray("[Updater]\ncbDBO=Yes\n") << "" << 1733 << ""
                                         << "prDirect"
                                         << "ncAuto";
    }
    void profileFromIni()
    {
        QFETCH(QByteArray, ini);
        // Each row writes over the same file, as the folder is kept between rows.
        writeFile(path(QStringLiteral("p.ini")), ini);
        const ConnectionProfile p =
            readConnectionProfile(path(QStringLiteral("p.ini")), FDir.path(), nullptr);
        // None of the files has an Engine key, so SQL Server is the engine when none is named.
        QCOMPARE(p.engine, DbEngine::SqlServer);
        QTEST(p.server, "server");
        QTEST(p.port, "port");
        QTEST(p.database, "database");
        QTEST(p.provider, "provider");
        QTEST(p.nativeClient, "nativeClient");
    }

    void emptyProviderKeysKeepTheConnectionsOptions()
    {
        // A first file sets both options, its connect fails; the second leaves them empty.
        writeFile(path(QStringLiteral("first.ini")),
                  "[db64]\nserver=127.0.0.1\nport=1\nUniProvider=prSQL\nUniNativeClient=nc2008\n");
        writeFile(path(QStringLiteral("second.ini")),
                  "[db64]\nserver=127.0.0.1\nport=1\nUniProvider=\nUniNativeClient=\n");
        RecordingHost host;
        DbConnection other;
        // The answer true means that the file was there and a connect was tried, not that it
        // worked; isConnected() tells that.
        QVERIFY(ConnectFromIni(path(QStringLiteral("first.ini")), FDir.path(), other, host));
        QVERIFY(ConnectFromIni(path(QStringLiteral("second.ini")), FDir.path(), other, host));
        // The profile of the failed attempt stays with the connection, and its values stand in for
        // the empty keys of the next file. Read by a connection of its own, second.ini would give
        // prDirect and ncAuto.
        QCOMPARE(other.profile().provider, QStringLiteral("prSQL"));
        QCOMPARE(other.profile().nativeClient, QStringLiteral("nc2008"));
        QVERIFY(!other.isConnected()); // both connects failed
        QVERIFY(!other.lastError().isEmpty());
        QCOMPARE(host.messages.size(), 0); // the caller shows the cause
    }

    void sqliteProfileNamesFilesFromProgramFolder()
    {
        writeFile(path(QStringLiteral("s.ini")),
                  "[db64]\nEngine=sqlite\ndatabase=data/neb.db\nm47database=/abs/m.db\n");
        const ConnectionProfile p =
            readConnectionProfile(path(QStringLiteral("s.ini")), FDir.path(), nullptr);
        QCOMPARE(p.engine, DbEngine::SQLite);
        // The relative name is resolved against the program folder passed in, not against the
        // process's working directory; the absolute one below is left alone.
        QCOMPARE(p.database, QDir(FDir.path()).absoluteFilePath(QStringLiteral("data/neb.db")));
        QCOMPARE(p.m47Database, QStringLiteral("/abs/m.db"));
    }

    void connectionString_data()
    {
        // The platform is an argument of the function and not taken from the build, so both forms
        // of the text are checked on any system.
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("nativeClient");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("text");

        QTest::newRow("FreeTDS")
            << "db.example"
            << "secret"
            << "ncAuto" << false
            << "Driver=FreeTDS;Server=db.example;Port=1733;TDS_Version=7.4;ClientCharset=UTF-8;"
               "Database=NEB;UID=sa;PWD=secret;";
        // In an ODBC connection text a semicolon would end the value, so it goes into braces and a
        // closing brace inside is doubled. From a;b}c{ comes an opening brace, a;b, two closing
        // braces, c{ and the final closing brace. The opening brace inside needs no doubling.
        QTest::newRow("FreeTDS, password with separators")
            << "db"
            << "a;b}c{"
            << "ncAuto" << false
            << "Driver=FreeTDS;Server=db;Port=1733;TDS_Version=7.4;ClientCharset=UTF-8;Database=NEB;UID=sa;"
               "PWD={a;b}}c{};";
        // Outside braces the blank could be lost, and the login would then use another password.
        QTest::newRow("FreeTDS, blank at the end of the password")
            << "db"
            << "pw "
            << "ncAuto" << false
            << "Driver=FreeTDS;Server=db;Port=1733;TDS_Version=7.4;ClientCharset=UTF-8;Database=NEB;UID=sa;"
               "PWD={pw };";
        // On Windows the port follows the server's name after a comma, and ncAuto picks ODBC
        // Driver 17.
        QTest::newRow("Windows, newest driver") << "db"
                                                << "pw"
                                                << "ncAuto" << true
                                                << "Driver=ODBC Driver 17 for SQL Server;Server=tcp:db,1733;"
                                                   "Database=NEB;UID=sa;PWD=pw;";
        // A named instance is addressed by its name alone, so neither the port nor the tcp: prefix
        // appears.
        QTest::newRow("Windows, named instance, 2008 client")
            << "db\\NEB"
            << "pw"
            << "nc2008" << true
            << "Driver=SQL Server Native Client 10.0;Server=db\\NEB;Database=NEB;UID=sa;PWD=pw;";
    }
    void connectionString()
    {
        QFETCH(QString, server);
        QFETCH(QString, password);
        QFETCH(QString, nativeClient);
        QFETCH(bool, windows);
        // The port is not set here, so the 1733 in the expected texts is the profile's own
        // default.
        ConnectionProfile p;
        p.server = server;
        p.database = QStringLiteral("NEB");
        p.username = QStringLiteral("sa");
        p.password = password;
        p.nativeClient = nativeClient;
        QTEST(buildConnectionString(p, windows ? OdbcPlatform::Windows : OdbcPlatform::Posix), "text");
    }

    void connectToClosedPortFailsWithMessage()
    {
        // Listening without a given port has the system choose a free one, so the test does not
        // depend on a fixed number being unused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        // To be read before close(): a server that is not listening reports port 0.
        const quint16 port = probe.serverPort();
        probe.close(); // nothing listens there now

        const QString ini = path(QStringLiteral("closed.ini"));
        writeFile(ini, QStringLiteral("[db64]\nserver=127.0.0.1\nport=%1\ndatabase=NEB\nusername=sa\n"
                                      "Password=Geheim99\n")
                           .arg(port)
                           .toUtf8());
        RecordingHost host;
        DbConnection sqlServer;
        bool afterConnectRan = false;
        sqlServer.setAfterConnect([&] { afterConnectRan = true; });
        // True again for an attempt that failed. The callback is meant for a connection that
        // stands, so it must not have run.
        QVERIFY(ConnectFromIni(ini, FDir.path(), sqlServer, host));
        QVERIFY(!sqlServer.isConnected());
        QVERIFY(!afterConnectRan);
        // The cause stays with the connection for the caller to show; it never holds the password.
        QCOMPARE(host.messages.size(), 0);
        QVERIFY(!sqlServer.lastError().isEmpty());
        QVERIFY(!sqlServer.lastError().contains(QLatin1String("Geheim99")));
        QVERIFY(!host.log.join(QLatin1Char('\n')).contains(QLatin1String("Geheim99")));

        // A missing file is no attempt at all.
        const QString before = sqlServer.lastError();
        // False sets the missing file apart from the failed connect above, and the error text of
        // that earlier attempt is left as it was.
        QVERIFY(!ConnectFromIni(path(QStringLiteral("missing.ini")), FDir.path(), sqlServer, host));
        QCOMPARE(sqlServer.lastError(), before);
    }

    void sqliteFileMustExist()
    {
        ConnectionProfile p = NebSampleDatabase::profile(FDir.path(), false);
        p.database = path(QStringLiteral("nothere.db"));
        DbConnection other;
        // SQLite by itself creates a missing database file when it opens one, so a mistyped name
        // would give an empty database in place of an error. The connection has to refuse instead.
        QVERIFY(!other.open(p));
        QVERIFY(other.lastError().contains(QLatin1String("nothere.db")));
        QVERIFY(!QFileInfo::exists(p.database)); // never made by connecting
    }

    void afterConnectRunsOnEveryConnect_data() { TsqlServerFixture::addEngineRows(); }
    void afterConnectRunsOnEveryConnect()
    {
        int runs = 0;
        cn.setAfterConnect([&runs] { ++runs; });
        // A copy, so that the argument of open() does not refer to the profile inside the
        // connection it is about to change.
        const ConnectionProfile p = cn.profile();
        QVERIFY(cn.open(p));
        QVERIFY(cn.reconnect()); // still open: nothing to do
        cn.close();
        QVERIFY(!cn.isConnected());
        QVERIFY(cn.reconnect());
        // open() on a connection that is already open counts, and so does the reconnect after
        // close(); the reconnect in between found it open and did not run the callback.
        QCOMPARE(runs, 2);
        // The callback refers to the local counter, while cn lives on and is opened again by the
        // next init(). Left in place, it would write to a variable that no longer exists.
        cn.setAfterConnect({});
    }

    // --- routines without a database ------------------------------------------------------------

    void recordContainsText_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("found");
        // The search text is trimmed and letter case is ignored: " Abc " finds the ABC in xxABCyy.
        QTest::newRow("mixed case with blanks around") << strs({"1", "xxABCyy"}) << " Abc " << true;
        // Ä does not find ä, so case is not ignored for umlauts as it is for a to z.
        QTest::newRow("capital umlaut does not fold") << strs({"größe ä"}) << "Ä" << false;
        QTest::newRow("small umlaut matches itself") << strs({"Ärger ä"}) << "ä" << true;
        QTest::newRow("empty search matches all") << strs({"x"}) << "   " << true;
        QTest::newRow("no field matches") << strs({"abc", "def"}) << "xyz" << false;
        // The empty field before it neither matches nor ends the search.
        QTest::newRow("last field matches") << strs({"abc", "", "SQLERROR: x"}) << "sqlerror" << true;
    }
    void recordContainsText()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, search);
        QTEST(RecordContainsText(fields, search), "found");
    }

    void fileMD5Hex()
    {
        // A missing file gives the fallback text exactly as passed in.
        QCOMPARE(FileMD5Hex(path(QStringLiteral("missing.bin")), QStringLiteral("none")),
                 QStringLiteral("none"));
        // A text whose MD5 value is widely known, so the result is checked against an outside
        // reference; the hex digits are expected in capitals.
        const QByteArray bytes("The quick brown fox jumps over the lazy dog");
        writeFile(path(QStringLiteral("fox.txt")), bytes);
        QCOMPARE(FileMD5Hex(path(QStringLiteral("fox.txt")), QString()),
                 QStringLiteral("9E107D9D372BB6826BD81D3542A419D6"));
        // An empty file is hashed like another one and is not treated as missing.
        writeFile(path(QStringLiteral("empty.bin")), QByteArray());
        QCOMPARE(FileMD5Hex(path(QStringLiteral("empty.bin")), QString()),
                 QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"));
        // Something that exists but cannot be read as a file.
        QDir(FDir.path()).mkdir(QStringLiteral("folder"));
        // Something that exists but cannot be read is told from a missing file by what follows the
        // fallback: "fb: " has four characters, so a size above 4 means that a reason is given.
        const QString result = FileMD5Hex(path(QStringLiteral("folder")), QStringLiteral("fb"));
        QVERIFY2(result.startsWith(QLatin1String("fb: ")) && result.size() > 4, qPrintable(result));
    }

    void decodeString()
    {
        RecordingHost host;
        // The note is written once and then held back, so that state is cleared first; otherwise
        // the count below would depend on what ran earlier in the process.
        ResetDecoderNoteForTesting();
        // A text of 1001 characters is refused with an empty answer and adds nothing to the log,
        // as the single entry counted below belongs to the calls that follow.
        QCOMPARE(DecodeString(QString(1001, QLatin1Char('x')), &host), QString());
        // No decoder on this platform: the stored value is used, and the log says so once.
        QCOMPARE(DecodeString(QStringLiteral("plain"), &host), QStringLiteral("plain"));
        QCOMPARE(DecodeString(QStringLiteral("again"), &host), QStringLiteral("again"));
        QCOMPARE(host.log.size(), 1);
        // The stored value may be a password, so the note must not repeat it.
        QVERIFY(!host.log.first().contains(QLatin1String("plain")));
    }

    void lastInstanceFromRegistry()
    {
        const QString reg = path(QStringLiteral("registry.ini"));
        // Has the lookup read this file, so the test can write the entries itself. It applies to
        // the whole process and is therefore taken back at the end.
        qputenv("NEB_REGISTRY_FILE", reg.toUtf8());
        QCOMPARE(GetLastInstance(), QString());
        QVERIFY(!QFileInfo::exists(reg)); // reading never creates the key

        // The value name is right but the section is another one: it must not be picked up, and
        // the file must be the same afterwards.
        writeFile(reg, "[ZANTRO\\APPS\\x]\nLetzteInstanz=wrong\n");
        QCOMPARE(GetLastInstance(), QString());
        QCOMPARE(readFile(reg), QByteArray("[ZANTRO\\APPS\\x]\nLetzteInstanz=wrong\n"));

        // The file is written in UTF-8, and the umlaut has to come back as one character.
        writeFile(reg, "[NEB]\nLetzteInstanz=Mandant Süd\n");
        QCOMPARE(GetLastInstance(), QStringLiteral("Mandant Süd"));
        qunsetenv("NEB_REGISTRY_FILE");
    }
};

// The main function made here sets up a QCoreApplication without a user interface, so the tests
// run on a machine without a display.
QTEST_GUILESS_MAIN(TstDatabase)
#include "tst_database.moc"
