// The structure update end to end: a list served by nginx, a real NEB database, and the comparison,
// the umlaut test and the apply runs between them. The tests that talk to the database run once per
// engine (SQLite, and the T-SQL server of TsqlServerFixture when it is enabled).
#include "TestFiles.h"
#include "TsqlServerFixture.h"
#include "UpdateServiceFixture.h"
#include "sampledb/NebSampleDatabase.h"

#include "db/DbConnection.h"
#include "db/SqlRoutines.h"
#include "net/HttpTransport.h"
#include "net/UpdateLists.h"
#include "structure/StructureUpdater.h"
#include "table/AdoXml.h"
#include "util/DateKey.h"

#include "RecordingHost.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// One row of the published list. The defaults describe a plain dbo table entry, so a test sets
// just the fields its checks depend on.
struct Entry
{
    qint64 id = 0;
    QString type = QStringLiteral("T");
    QString schema = QStringLiteral("dbo");
    QString description;
    QString main;
    QDateTime released = QDateTime(QDate(2024, 3, 1), QTime(10, 0));
    QString hash; // "H<id>" when empty
    QString before;
    QString after;
};

// Gives a moment in May 2024. Tests order release and application by the day alone: at(1) lies
// before at(2), and two calls with the same day give the same moment.
QDateTime at(int day, int hour = 10)
{
    return QDateTime(QDate(2024, 5, day), QTime(hour, 0));
}

// Entry 1: the umlaut test writes the sample text into tmpPrint.
Entry umlautEntry()
{
    Entry e;
    e.id = 1;
    e.type = QStringLiteral("D");
    e.description = QStringLiteral("Umlaut-Test");
    // The row is deleted before it is inserted, so the script can run again on the same database
    // and still leave one row with cID '1' for the main script to update.
    e.before =
        QStringLiteral("delete from tmpPrint where cID = '1'\nGO\ninsert into tmpPrint (cID) values ('1')");
    e.main = QStringLiteral("update tmpPrint set field1 = 'äüßöÜÄ' where cID = '1'");
    e.released = QDateTime(QDate(2020, 1, 1), QTime(0, 0));
    return e;
}

// An entry whose main script records that it ran.
Entry recording(qint64 id, const QString &type = QStringLiteral("T"),
                const QString &schema = QStringLiteral("dbo"))
{
    // For id 60 the main script is "insert into applied (id) values (60)". The table has no unique
    // key, so an entry that ran twice would show up as two rows instead of failing.
    Entry e;
    e.id = id;
    e.type = type;
    e.schema = schema;
    e.description = QStringLiteral("Entry ") + QString::number(id);
    e.main = QStringLiteral("insert into applied (id) values (") + QString::number(id) + u')';
    return e;
}

} // namespace

// Qt Test calls initTestCase once, then init and cleanup around every test function and every data
// row of it. The update service and its site folder are therefore shared by the tests, while
// database, host and engine are new each time. A published list stays in the site folder until
// another one replaces it, so tests that read the list publish, spoil or remove it first.
class TstStructure : public QObject
{
    Q_OBJECT

    UpdateServiceFixture FService;
    // Takes the place of the system's temporary folder while the tests run. As a member it
    // outlives each single test, and the folder is removed with the test object.
    QTemporaryDir FTemp;
    // The value of TMPDIR from before the tests, put back at the end.
    QByteArray FOldTmp;

    // One database, transport, host and engine per test.
    std::unique_ptr<QTemporaryDir> FDir;
    // The engine is built from references to the connection, the transport and the host. It is
    // declared after them so that, even without cleanup(), it would be destroyed before them.
    std::unique_ptr<DbConnection> cn;
    std::unique_ptr<HttpTransport> http;
    std::unique_ptr<RecordingHost> host;
    // Kept as a member because some tests build a second updater for the same database and
    // service, and it has to be given the same settings.
    UpdateContext context;
    std::unique_ptr<StructureUpdater> engine;

    // Writes the entries as an ADO XML document and puts it in the place of the site's list.
    // IsDone 7 and Active 0 differ on purpose from the 0 and 1 a new working row must hold, so a
    // value copied from the list would be noticed. An engine that has already loaded its list
    // keeps it; a later list needs a new engine.
    void publish(const QList<Entry> &entries, QList<FieldDef> fields = structureListFields(),
                 const QVariantMap &extra = {})
    {
        MemTable t;
        t.setFields(fields);
        for (const Entry &e : entries) {
            // The row has one value per field and is filled by position, so its order is that of
            // the field list and not that of the map below.
            MemTable::Row row(fields.size());
            const QVariantMap values{
                {QStringLiteral("ID"), e.id},
                {QStringLiteral("IsDone"), 7},
                {QStringLiteral("IsDoneOne"), e.released},
                {QStringLiteral("Hash"),
                 e.hash.isEmpty() ? QStringLiteral("H") + QString::number(e.id) : e.hash},
                {QStringLiteral("fldType"), e.type},
                {QStringLiteral("sqlSchema"), e.schema},
                {QStringLiteral("Description"), e.description},
                {QStringLiteral("sqlText"), e.main},
                {QStringLiteral("actBefore"), e.before},
                {QStringLiteral("actAfter"), e.after},
                {QStringLiteral("Active"), 0}};
            // The fields decide what is written. A field taken out of the list is dropped although
            // the map has a value for it, and an added one gets its value from extra, or an
            // invalid QVariant when extra does not name it either.
            for (int f = 0; f < fields.size(); ++f)
                row[f] = values.contains(fields.at(f).name) ? values.value(fields.at(f).name)
                                                            : extra.value(fields.at(f).name);
            t.appendRow(row);
        }
        QByteArray document;
        // A failing check in a helper marks the test as failed but returns from the helper alone.
        // The caller goes on, here with the former list still in the site folder.
        QCOMPARE(AdoXml::write(t, &document).error(), QString());
        replaceSiteFile(QDir(FService.siteFolder()).filePath(QStringLiteral("dbupdatelist.xml")), document);
    }

    // Runs a statement that has to succeed. The message carries the statement and the database's
    // error, since the reported line is this one and not the caller's.
    void exec(const QString &sql, const QVariantList &params = {})
    {
        const SqlOutcome o = cn->execute(sql, params);
        QVERIFY2(o.ok(), qPrintable(sql + QStringLiteral(": ") + o.error()));
    }

    // Reads the first result set. A failed statement gives a warning and an empty list, not a test
    // failure, so look for the warning when rows are unexpectedly missing.
    QList<QVariantList> rows(const QString &sql)
    {
        const SqlOutcome o = cn->execute(sql);
        if (!o.ok() || !o.firstResult())
            qWarning("%s: %s", qPrintable(sql), qPrintable(o.error()));
        return o.firstResult() ? o.firstResult()->rows : QList<QVariantList>{};
    }

    // Reads the first column as integers, whatever it is: IDs, IsDone values or a count(*).
    // Duplicates are kept and a null reads as 0. Without an "order by" in the statement the order
    // is the database's.
    QList<qint64> ids(const QString &sql)
    {
        QList<qint64> result;
        for (const QVariantList &row : rows(sql))
            result << row.value(0).toLongLong();
        return result;
    }

    // Writes the log row that an earlier run would have left. The script text 'old' matches no
    // entry, so a test can tell whether the comparison replaced it with the text of the list.
    void logApplied(qint64 id, const QString &hash, const QDateTime &when, const QString &description)
    {
        exec(QStringLiteral("insert into _nebStrucUpdateLog (ID, IsDoneOne, Hash, Description, sqlText) "
                            "values (?, ?, ?, ?, 'old')"),
             {id, when, hash, description});
    }

    // Counts the memo lines by their beginning, for lines whose rest is a database message that
    // differs between engines.
    int memoCount(const QString &start) const
    {
        int n = 0;
        for (const QString &line : std::as_const(host->memo))
            n += line.startsWith(start) ? 1 : 0;
        return n;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The old value has to be read before the next line overwrites it.
        FOldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", FTemp.path().toUtf8());
        QString error;
        QVERIFY2(FService.start(&error), qPrintable(error));
    }

    void cleanupTestCase() { qputenv("TMPDIR", FOldTmp); }

    // Builds everything a single test works with. requestsDoNotGrowWithTheList also calls it
    // directly, after cleanup(), to get an untouched database in the middle of a test.
    void init()
    {
        FDir = std::make_unique<QTemporaryDir>();
        NebDatabaseOptions options;
        // Asks for the m47 schema as well, which bothSchemasEachAppliedOnce needs.
        options.withM47 = true;
        QString error;
        cn = std::make_unique<DbConnection>();
        QVERIFY2(TsqlServerFixture::openNebDatabase(*cn, FDir->path(), options, &error), qPrintable(error));
        // The table that the scripts of recording() write to. Its content after a run shows which
        // scripts really ran and stayed.
        exec(QStringLiteral("create table applied (id integer)"));
        http = std::make_unique<HttpTransport>();
        // The transport has to know the fixture's certificate authority before the first request
        // to the base URL.
        QVERIFY2(http->setExtraCaFile(FService.caFile()).ok(), "the fixture's CA file is read");
        host = std::make_unique<RecordingHost>();
        context.baseUrl = FService.baseUrl();
        context.dbVersion = QStringLiteral("5.1");
        engine = std::make_unique<StructureUpdater>(*cn, *http, *host, context);
    }

    void cleanup()
    {
        // The engine goes first because it refers to the other three. The folder goes last, after
        // the connection is gone, so that no database file in it is still open when it is removed.
        engine.reset();
        host.reset();
        http.reset();
        cn.reset();
        FDir.reset();
    }

    // The decision table: which entries stay pending, and which log rows take over the list's texts.
    void comparison_data()
    {
        // The first four columns describe the log row found by the check, the last three the
        // expected result. With logged false no log row is written, and the hash, date and title
        // columns stay unused.
        QTest::addColumn<bool>("logged");
        QTest::addColumn<QString>("logHash");
        QTest::addColumn<QDateTime>("logDate");
        QTest::addColumn<QString>("logDescription");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<QString>("hashAfter");
        QTest::addColumn<QString>("descriptionAfter");

        // The list entry: hash "NEW", released 2024-05-02.
        for (const QString &engine : TsqlServerFixture::engines()) {
            // The data row is returned through std::ref because a lambda with a deduced return
            // type would otherwise try to copy it, and QTestData cannot be copied.
            const auto row = [&engine](const char *name) {
                return std::ref(TsqlServerFixture::newEngineRow(engine, name));
            };
            // Without a log row there is nothing to compare with, so the entry is pending.
            row("never applied") << false << QString() << QDateTime() << QString() << true << QString()
                                 << QString();
            // The hash alone settles this case: the entry was logged on day 1 and released on day
            // 2, yet it counts as applied. A title that is already there is kept.
            row("hash matches") << true << "NEW" << at(1) << "Old title" << false << "NEW"
                                << "Old title";
            row("hash matches, empty title refreshed") << true << "NEW" << at(1) << "" << false << "NEW"
                                                       << "The entry";
            // The hash differs and the logged date, day 1, lies before the release on day 2. The
            // database has an older version of the entry, so it is pending and its log row stays
            // untouched.
            row("new hash, released after it was applied")
                << true << "OLD" << at(1) << "Old title" << true << "OLD"
                << "Old title";
            // Equal dates count as not yet applied: a log date has to be later than the release to
            // outweigh a different hash.
            row("new hash, released the same moment")
                << true << "OLD" << at(2) << "Old title" << true << "OLD"
                << "Old title";
            // Applied on day 3, released on day 2: the entry is taken as applied in spite of its
            // hash. The log row takes over the hash, title and script of the list, so the next
            // check finds a matching hash.
            row("new hash, applied after its release")
                << true << "OLD" << at(3) << "Old title" << false << "NEW"
                << "The entry";
            // "new" and "NEW" are different hashes. With the log date before the release the entry
            // is then pending, which would not be so if the comparison ignored case.
            row("hash differs only in case") << true << "new" << at(1) << "t" << true << "new"
                                             << "t";
        }
    }

    void comparison()
    {
        QFETCH(bool, logged);
        QFETCH(QString, logHash);
        QFETCH(QDateTime, logDate);
        QFETCH(QString, logDescription);
        QFETCH(bool, pending);
        QFETCH(QString, hashAfter);
        QFETCH(QString, descriptionAfter);

        Entry e = recording(20);
        e.hash = QStringLiteral("NEW");
        e.released = at(2);
        e.description = QStringLiteral("The entry");
        publish({umlautEntry(), e});
        if (logged)
            logApplied(20, logHash, logDate, logDescription);
        // The check asks one question, about the umlauts. The answer has to be queued before the
        // call because the host takes it from this list.
        host->answers << EngineHost::Answer::Ok;

        // The first argument asks for the dbo schema and the second for m47. Entry 20 belongs to
        // dbo, so the second can stay false.
        QCOMPARE(engine->CheckSql(true, false), StructureUpdater::RunEnd::Completed);
        QCOMPARE(ids(QStringLiteral("select ID from _nebStrucUpdate where ID = 20")).size(), pending ? 1 : 0);
        // The log line stands for an entry recognised as applied, so it has to be there exactly
        // when the entry is not pending.
        QCOMPARE(host->log.contains(QStringLiteral("OK: 20 -> Hash: NEW")), !pending);
        if (logged) {
            const QList<QVariantList> log = rows(QStringLiteral(
                "select Hash, Description, sqlText, IsDoneOne from _nebStrucUpdateLog where ID = 20"));
            QCOMPARE(log.size(), 1);
            QCOMPARE(log.at(0).value(0).toString(), hashAfter);
            QCOMPARE(log.at(0).value(1).toString(), descriptionAfter);
            QCOMPARE(log.at(0).value(3).toDateTime(), logDate); // the application date stays
            // The title "The entry" in the log comes from the list. In those cases the script text
            // must have been taken over too, in place of 'old'.
            if (descriptionAfter == QLatin1String("The entry"))
                QCOMPARE(log.at(0).value(2).toString(), e.main);
        }
        // The entry when pending; entry 1, which the check's umlaut test has applied, is not counted.
        QCOMPARE(engine->pendingCount(), pending ? 1 : 0);
    }

    // What a new working-table row is made of, and the rows the check leaves behind.
    void workingTableRows_data() { TsqlServerFixture::addEngineRows(); }
    void workingTableRows()
    {
        // Two entries share the ID 30. The second, which is further down the list and a day newer,
        // must replace the first, so that one working row remains with type "V" and the title
        // "Second".
        Entry a = recording(30);
        a.description = QStringLiteral("First");
        Entry again = recording(30, QStringLiteral("V"));
        again.description = QStringLiteral("Second");
        again.released = a.released.addDays(1);
        publish({umlautEntry(), a, again, recording(31, QStringLiteral("P"))});
        exec(QStringLiteral("insert into _nebStrucUpdate (ID, IsDone) values (99, 0)")); // an earlier run's
        host->answers << EngineHost::Answer::Ok;

        QCOMPARE(engine->CheckSql(true, false), StructureUpdater::RunEnd::Completed);
        QVERIFY(host->memo.contains(QStringLiteral("IsToUpdate: 30 -> Second")));
        const QList<QVariantList> r =
            rows(QStringLiteral("select ID, IsDone, Active, fldType, Description, sqlSchema, Hash from "
                                "_nebStrucUpdate order by ID"));
        QCOMPARE(r.size(), 3); // 1, 30, 31; the table was emptied first
        QCOMPARE(r.at(1).value(0).toLongLong(), 30);
        QCOMPARE(r.at(1).value(1).toLongLong(), 0); // the list says 7
        QCOMPARE(r.at(1).value(2).toLongLong(), 1); // the list says 0
        QCOMPARE(r.at(1).value(3).toString(), QStringLiteral("V"));
        QCOMPARE(r.at(1).value(4).toString(), QStringLiteral("Second"));
        QCOMPARE(r.at(1).value(5).toString(), QStringLiteral("dbo"));
        QCOMPARE(r.at(1).value(6).toString(), QStringLiteral("H30"));
        QVERIFY(host->log.contains(QStringLiteral("Starting: UpdateDBStrucBySchema")));
        QCOMPARE(host->log.last(), QStringLiteral("Done"));
        // The summary: six rows per schema in counting order, zero counts included.
        QCOMPARE(engine->summary().size(), 6);
        // The position in the summary stands for the type. Here 0 is functions, 2 tables, 3 type
        // "V", 4 type "P" and 5 type "D"; entry 31 is the one counted at 4.
        QCOMPARE(engine->summary().at(0).label, QStringLiteral("dbo Functions to update"));
        QCOMPARE(engine->summary().at(2).label, QStringLiteral("dbo Tables to update"));
        QCOMPARE(engine->summary().at(2).count, 0);
        QCOMPARE(engine->summary().at(3).count, 1); // "V": the repeated entry's type
        QCOMPARE(engine->summary().at(4).count, 1);
        QCOMPARE(engine->summary().at(5).count, 0); // entry 1: applied by the umlaut test, not counted
        QVERIFY(host->memo.contains(QStringLiteral("dbo Procedures to update: 1")));
        QVERIFY(engine->dbUpdate());
    }

    // A working row that emptying the table leaves (a database that refuses to delete it) and whose
    // entry the list does not have is found and cleaned by each comparison; the entries stay.
    void staleWorkingRowIsCleaned()
    {
        publish({umlautEntry(), recording(30), recording(31, QStringLiteral("P"))});
        exec(QStringLiteral("insert into _nebStrucUpdate (ID, IsDone) values (99, 0)"));
        // In a "before delete" trigger SQLite's raise(ignore) skips the row without an error. The
        // statement that empties the table therefore succeeds and row 99 is still there. The
        // trigger is SQLite syntax, so this test has no rows per engine.
        exec(QStringLiteral("create trigger keep99 before delete on _nebStrucUpdate when old.ID = 99 "
                            "begin select raise(ignore); end"));
        host->answers << EngineHost::Answer::Ok;

        QCOMPARE(engine->CheckSql(true, false), StructureUpdater::RunEnd::Completed);
        // The umlaut test's comparison and the schema's.
        QCOMPARE(host->memo.count(QStringLiteral("Cleaned - id: 99")), 2);
        const QList<QVariantList> r = rows(QStringLiteral("select ID from _nebStrucUpdate order by ID"));
        QCOMPARE(r, (QList<QVariantList>{{1}, {30}, {31}, {99}}));
    }

    // A comparison that cannot be written whole keeps its memo line and counts what went in, and the
    // run fails with the cause: a database whose updates could not all be listed is not up to date.
    void unwrittenComparisonFailsTheRun_data()
    {
        // The ID whose insertion the trigger refuses. It decides which of the two comparisons
        // fails: entry 1 belongs to the umlaut test, entry 31 to the schema run.
        QTest::addColumn<qint64>("refused");
        QTest::addColumn<int>("pending"); // dbo entries counted
        // Entry 30 is not refused itself, yet the expected count is 0. New rows go in as groups
        // and SQLite's raise(abort) undoes the whole statement, so 30 is lost together with 31.
        QTest::newRow("an update") << qint64(31) << 0;
        // The value -1 is a marker and not a count: the run ends before the schemas, so there is
        // no summary to count in.
        QTest::newRow("the umlaut test") << qint64(1) << -1; // no schema run
    }
    void unwrittenComparisonFailsTheRun()
    {
        QFETCH(qint64, refused);
        QFETCH(int, pending);
        publish({umlautEntry(), recording(30), recording(31, QStringLiteral("P"))});
        exec(QStringLiteral("create trigger refuse before insert on _nebStrucUpdate when new.ID = %1 "
                            "begin select raise(abort, 'refused here'); end")
                 .arg(refused));
        host->answers << EngineHost::Answer::Ok;

        QCOMPARE(engine->CheckSql(true, false), StructureUpdater::RunEnd::Failed);
        // Taking the failure also clears it, so it is kept in a variable for both the check and
        // its message.
        const QString failure = engine->takeFailure();
        QVERIFY2(failure.startsWith(QStringLiteral(
                     "the structure updates could not all be written to the working table: ")) &&
                     failure.contains(QStringLiteral("refused here")),
                 qPrintable(failure));
        // The cause has to reach the memo as well, because the failure text is read by the caller
        // and the memo by the user.
        QVERIFY(std::any_of(host->memo.cbegin(), host->memo.cend(), [](const QString &line) {
            return line.contains(QStringLiteral("refused here"));
        }));
        QCOMPARE(engine->summary().isEmpty(), pending < 0);
        if (pending >= 0)
            QCOMPARE(engine->pendingCount(), pending);
        // A failed comparison must not leave the flag set that a completed one sets, as in
        // workingTableRows.
        QVERIFY(!engine->dbUpdate());
    }

    // A list may come without the IsDone field. Its rows must still be found by "IsDone = 0",
    // since that is how pending entries are recognised.
    void listWithoutIsDoneField()
    {
        QList<FieldDef> fields = structureListFields();
        fields.removeIf([](const FieldDef &f) { return f.name == QLatin1String("IsDone"); });
        publish({umlautEntry(), recording(40)}, fields);
        host->answers << EngineHost::Answer::Ok;
        engine->CheckSql(true, false);
        // The table's default makes the row pending.
        QCOMPARE(ids(QStringLiteral("select ID from _nebStrucUpdate where IsDone = 0 order by ID")),
                 (QList<qint64>{1, 40}));
    }

    // The list has a field for which the working table has no column. The rows cannot be inserted,
    // the memo names the field, and nothing is left pending.
    void listFieldWithoutColumnEndsTheLoop()
    {
        QList<FieldDef> fields = structureListFields();
        fields << FieldDef{QStringLiteral("Reviewer"), FieldType::String, QStringLiteral("string"), 20};
        publish({umlautEntry(), recording(41)}, fields, {{QStringLiteral("Reviewer"), QStringLiteral("kf")}});
        engine->CheckSql(true, false);
        int errors = 0;
        for (const QString &line : std::as_const(host->memo))
            errors += line.contains(QLatin1String("Reviewer"), Qt::CaseInsensitive) ? 1 : 0;
        // The line that names the field may hold the database's own wording, so it is searched
        // without regard to case. On a failure the whole memo is shown.
        QVERIFY2(errors >= 1, qPrintable(host->memo.join(u'\n')));
        QCOMPARE(ids(QStringLiteral("select ID from _nebStrucUpdate")), QList<qint64>{});
        QCOMPARE(engine->pendingCount(), 0);
    }

    // Entry 1 is applied and asked about on every run, and is pending again after each.
    void umlautTestEveryRun_data() { TsqlServerFixture::addEngineRows(); }
    void umlautTestEveryRun()
    {
        publish({umlautEntry(), recording(50)});
        for (int run = 0; run < 2; ++run) {
            // Questions add up in the host over several runs. Clearing them makes the count below
            // that of this run alone.
            host->questions.clear();
            host->answers << EngineHost::Answer::Ok;
            QCOMPARE(engine->CheckSql(true, false), StructureUpdater::RunEnd::Completed);
            QCOMPARE(host->questions.size(), 1);
            QCOMPARE(host->questions.at(0).first, EngineHost::Question::UmlautUpdate);
            // The text must match to the letter. It ends with the sample that the main script of
            // entry 1 writes into tmpPrint, so the user can see whether the umlauts survived the
            // way through list and database.
            QCOMPARE(host->questions.at(0).second,
                     QStringLiteral(
                         "Wenn Sie keine Umlaute sondern Sonderzeichen sehen, brechen Sie bitte ab: äüßöÜÄ"));
            QCOMPARE(ids(QStringLiteral("select ID from _nebStrucUpdate where IsDone = 0 order by ID")),
                     (QList<qint64>{1, 50}));
            // The umlaut test leaves no log row for entry 1. That is what makes the entry pending
            // again in the next check.
            QCOMPARE(ids(QStringLiteral("select ID from _nebStrucUpdateLog where ID = 1")), QList<qint64>{});
        }
        // The server and the database: an SQLite file has no server (".").
        QVERIFY2(host->memo.first().startsWith(TsqlServerFixture::rowOnSqlServer()
                                                   ? QStringLiteral("Umlautcheck: 127.0.0.1")
                                                   : QStringLiteral("Umlautcheck: .")),
                 qPrintable(host->memo.first()));
    }

    void umlautCancelSkipsTheSchemas()
    {
        // Both schemas are requested, so an empty summary after the cancel shows that neither was
        // compared. The run itself still counts as Completed and not as Cancelled.
        publish({umlautEntry(), recording(51)});
        host->answers << EngineHost::Answer::Cancel;
        QCOMPARE(engine->CheckSql(true, true), StructureUpdater::RunEnd::Completed);
        QVERIFY(engine->summary().isEmpty());
        QVERIFY(!engine->umlautChecked());
        QCOMPARE(memoCount(QStringLiteral("Starting DBO check: ")), 0);

        // Confirmed once, a later cancel no longer stops the schema runs.
        host->answers << EngineHost::Answer::Ok << EngineHost::Answer::Cancel;
        engine->CheckSql(true, false);
        QVERIFY(engine->umlautChecked());
        engine->CheckSql(true, false);
        QCOMPARE(engine->summary().size(), 6);
    }

    // Both schemas: one check collects both, and "Update SQL" applies every entry exactly once.
    void bothSchemasEachAppliedOnce_data() { TsqlServerFixture::addEngineRows(); }
    void bothSchemasEachAppliedOnce()
    {
        publish({umlautEntry(), recording(60, QStringLiteral("T"), QStringLiteral("dbo")),
                 recording(61, QStringLiteral("T"), QStringLiteral("m47")),
                 recording(62, QStringLiteral("V"), QStringLiteral("m47")),
                 recording(63, QStringLiteral("F"), QStringLiteral("dbo"))});
        host->answers << EngineHost::Answer::Ok;
        QCOMPARE(engine->CheckSql(true, true), StructureUpdater::RunEnd::Completed);
        // Two schemas with six rows each. The m47 rows follow the dbo rows, so the tables of m47
        // stand at 6 + 2 = 8.
        QCOMPARE(engine->summary().size(), 12);
        QCOMPARE(engine->pendingCount(), 4);
        QCOMPARE(engine->summary().at(8).label, QStringLiteral("m47 Tables to update"));
        QCOMPARE(engine->summary().at(8).count, 1);
        QCOMPARE(engine->summary().at(2).count, 1); // dbo tables: 60 only

        QCOMPARE(engine->ApplyAll(engine->summary()), StructureUpdater::RunEnd::Completed);
        // Each ID stands here once. An entry applied under both schemas would appear twice, as the
        // table accepts duplicates.
        QCOMPARE(ids(QStringLiteral("select id from applied order by id")), (QList<qint64>{60, 61, 62, 63}));
        // Applying writes a log row for entry 1 too, unlike the umlaut test of a check, although
        // the summary did not count it.
        QCOMPARE(ids(QStringLiteral("select ID from _nebStrucUpdateLog order by ID")),
                 (QList<qint64>{1, 60, 61, 62, 63}));
        // The report is looked up in the service's log file, where it may appear a little after
        // ApplyAll returns, so the check is repeated until it is found or the time runs out.
        QTRY_VERIFY(readFile(FService.actionsLog()).contains("action=StartSQLUpdate"));

        // The next check finds nothing (entry 1, applied by its umlaut test, is not counted).
        engine->CheckSql(true, true);
        QCOMPARE(engine->pendingCount(), 0);
    }

    // A list that cannot be taken (here: not a list at all) leaves the working table as the last check
    // filled it; nothing is compared against nothing.
    void refusedListLeavesTheWorkingTable_data() { TsqlServerFixture::addEngineRows(); }
    void refusedListLeavesTheWorkingTable()
    {
        // The first check fills the working table from a good list. Its content is then the
        // reference for the refused one.
        publish({recording(80), recording(81)});
        host->answers << EngineHost::Answer::Ok;
        QCOMPARE(engine->CheckSql(true, false), StructureUpdater::RunEnd::Completed);
        const QList<qint64> before = ids(QStringLiteral("select ID from _nebStrucUpdate order by ID"));
        QVERIFY(before.contains(80) && before.contains(81));

        replaceSiteFile(QDir(FService.siteFolder()).filePath(QStringLiteral("dbupdatelist.xml")),
                        "<not a list");
        StructureUpdater later(*cn, *http, *host, context); // the next run, which loads the list anew
        QCOMPARE(later.CheckSql(true, false), StructureUpdater::RunEnd::Failed);
        QCOMPARE(ids(QStringLiteral("select ID from _nebStrucUpdate order by ID")), before);
        QVERIFY(later.summary().isEmpty());
    }

    // Which scripts run inside the entry's transaction: not those that end or begin one themselves or
    // hold what a server refuses inside one.
    void scriptsInOneTransaction_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("inOne");
        QTest::newRow("tables and data")
            << QStringLiteral("create table t (a int)\nGO\ninsert into t values (1)") << true;
        // BEGIN and END around a block of statements open no transaction, so the word BEGIN alone
        // must not rule a script out.
        QTest::newRow("a block") << QStringLiteral("if 1 = 1\nBEGIN\n  print 'x'\nEND") << true;
        // CommitDate and BackupPath begin with the words searched for but are plain column names.
        // Matching has to go by whole words.
        QTest::newRow("a column named like a statement")
            << QStringLiteral("alter table t add CommitDate datetime, BackupPath varchar(10)") << true;
        // From here on each script holds one reason to stay outside. Upper and lower case are
        // mixed because SQL keywords may be written either way.
        QTest::newRow("own transaction") << QStringLiteral("BEGIN TRAN\nupdate t set a = 2\nCOMMIT") << false;
        QTest::newRow("rollback") << QStringLiteral("if @@error <> 0 rollback transaction") << false;
        QTest::newRow("a save point") << QStringLiteral("save transaction before_copy") << false;
        // SQL Server refuses ALTER DATABASE, BACKUP and full-text catalog statements inside a user
        // transaction, and SQLite refuses VACUUM there. Wrapped in the entry's transaction, such a
        // script could not succeed.
        QTest::newRow("database") << QStringLiteral("ALTER DATABASE neb SET RECOVERY SIMPLE") << false;
        QTest::newRow("backup") << QStringLiteral("backup log neb to disk = 'x'") << false;
        QTest::newRow("full-text") << QStringLiteral("create fulltext catalog neb_ft") << false;
        QTest::newRow("SQLite vacuum") << QStringLiteral("vacuum") << false;
    }
    void scriptsInOneTransaction()
    {
        QFETCH(QString, script);
        QFETCH(bool, inOne);
        // The script stands in the middle of three texts and the other two are empty, so it alone
        // decides the result.
        QCOMPARE(RunsInOneTransaction({QString(), script, QString()}), inOne);
    }

    // A failing batch: the batches after it still run (every error reaches the memo), then the entry
    // is rolled back, so nothing of it stays, and it is marked failed.
    void failingBatchMarksTheUpdateFailed_data() { TsqlServerFixture::addEngineRows(); }
    void failingBatchMarksTheUpdateFailed()
    {
        Entry e = recording(70);
        // Batches 1 and 3 succeed, 2 and 4 fail. Two SQLERROR lines prove that the run went on to
        // the last batch, and the empty table afterwards proves that the inserts of 1 and 3 were
        // rolled back.
        e.main = QStringLiteral(
            "insert into applied (id) values (1)\nGO\ninsert into missing_table (id) values (2)\n"
            "GO\ninsert into applied (id) values (3)\nGO\ninsert into missing_table (id) values (4)\n");
        publish({e});
        engine->CheckSql(true, false);
        // The run is Completed although its one entry failed: a statement error is a result of the
        // entry and does not end the run.
        QCOMPARE(engine->ApplyAll(engine->summary()), StructureUpdater::RunEnd::Completed);
        QCOMPARE(ids(QStringLiteral("select id from applied order by id")), QList<qint64>{});
        QCOMPARE(memoCount(QStringLiteral("SQLERROR: ")), 2);
        QVERIFY(host->memo.contains(QStringLiteral("70 -> rolled back: nothing of this update was applied")));
        // A failed entry is marked with 255, an applied one with 1, and a pending one has 0.
        // Without a log row it is pending again at the next check.
        QCOMPARE(ids(QStringLiteral("select IsDone from _nebStrucUpdate where ID = 70")), QList<qint64>{255});
        QCOMPARE(ids(QStringLiteral("select ID from _nebStrucUpdateLog")), QList<qint64>{});
        QVERIFY(host->questions.isEmpty()); // a statement error asks nothing
        // The position is needed because order matters here: the line of the main script must
        // directly follow that of the script before it, even when that script is empty.
        const int before = int(host->memo.indexOf(QStringLiteral("Executing before SQL 70")));
        QVERIFY(before >= 0);
        QCOMPARE(host->memo.at(before + 1), QStringLiteral("Executing sql 70: Entry 70"));
        QVERIFY(host->memo.contains(QStringLiteral("Executing post SQL  70")));
    }

    // A raised error (the link drops while the main script runs) asks "Cancel?"; each answer.
    void raisedErrorAnswers_data()
    {
        QTest::addColumn<EngineHost::Answer>("answer");
        QTest::addColumn<qint64>("isDone");
        QTest::addColumn<bool>("logged");
        QTest::addColumn<bool>("afterRan");
        for (const QString &engine : TsqlServerFixture::engines()) {
            const auto row = [&engine](const char *name) {
                return std::ref(TsqlServerFixture::newEngineRow(engine, name));
            };
            // With Ignore the entry is treated as applied: it is marked 1 and logged, and its
            // closing script runs.
            row("Ignore: applied") << EngineHost::Answer::Ignore << qint64(1) << true << true;
            // With No the entry is failed, but the run goes on: its closing script and the next
            // entry still run.
            row("No: failed") << EngineHost::Answer::No << qint64(255) << false << true;
            // With Yes the entry keeps IsDone 0 and gets no log row, so it remains pending for a
            // later run.
            row("Yes: run ends") << EngineHost::Answer::Yes << qint64(0) << false << false;
        }
    }

    void raisedErrorAnswers()
    {
        QFETCH(EngineHost::Answer, answer);
        QFETCH(qint64, isDone);
        QFETCH(bool, logged);
        QFETCH(bool, afterRan);

        // The closing script leaves 81 and the next entry 82. These two numbers show separately
        // how far the run got after the error.
        Entry e = recording(80);
        e.after = QStringLiteral("insert into applied (id) values (81)");
        publish({e, recording(82, QStringLiteral("V"))});
        engine->CheckSql(true, false);

        // Cuts the connection at a fixed point. The engine writes the memo line just before it
        // runs the main script of entry 80, so closing the link there makes that script meet a
        // dead connection.
        struct DroppingHost : RecordingHost
        {
            DbConnection *link = nullptr;
            void MemoAdd(const QString &text) override
            {
                RecordingHost::MemoAdd(text);
                if (text == QLatin1String("Executing sql 80: Entry 80"))
                    link->close();
            }
            // The link is back by the time the user answers.
            Answer ask(Question kind, const QString &text) override
            {
                // The connection is restored before the answer is given, because the engine goes
                // on to write its marks and to run the closing script as soon as it has the
                // answer.
                link->reconnect();
                return RecordingHost::ask(kind, text);
            }
        } dropping;
        dropping.link = cn.get();
        // An updater keeps the host it was built with, so the special host needs an updater of its
        // own. It is declared after the host and is therefore destroyed before it.
        StructureUpdater run(*cn, *http, dropping, context);
        QCOMPARE(run.CheckSql(true, false), StructureUpdater::RunEnd::Completed);
        // The check has written to this host as well. Clearing it leaves just what ApplyAll asks
        // and reports.
        dropping.questions.clear();
        dropping.memo.clear();
        dropping.answers << answer;
        QList<AppliedUpdate> heard;
        // The callback is told about an entry once it is finished. Returning true lets the run
        // continue with the next one.
        const auto end = run.ApplyAll(run.summary(), [&](const AppliedUpdate &done) {
            heard << done;
            return true;
        });
        // The checks below read the tables over this same connection, so it has to be open
        // whatever the run left behind.
        cn->reconnect();

        QCOMPARE(end, answer == EngineHost::Answer::Yes ? StructureUpdater::RunEnd::Cancelled
                                                        : StructureUpdater::RunEnd::Completed);
        QCOMPARE(dropping.questions.size(), 1);
        QCOMPARE(dropping.questions.at(0).second,
                 QStringLiteral("Error occured: Not connected to the database. Cancel?"));
        QVERIFY(dropping.memo.contains(QStringLiteral("80 -> Not connected to the database.")));
        QCOMPARE(ids(QStringLiteral("select IsDone from _nebStrucUpdate where ID = 80")),
                 QList<qint64>{isDone});
        QCOMPARE(ids(QStringLiteral("select ID from _nebStrucUpdateLog where ID = 80")).size(),
                 logged ? 1 : 0);
        QCOMPARE(ids(QStringLiteral("select id from applied where id = 81")).size(), afterRan ? 1 : 0);
        // "Yes" ends the run: the next entry does not run either.
        QCOMPARE(ids(QStringLiteral("select id from applied where id = 82")).size(), afterRan ? 1 : 0);
        // Whoever runs it hears of the entry, also when the run ended there.
        QCOMPARE(heard.size(), answer == EngineHost::Answer::Yes ? 1 : 2);
        QCOMPARE(heard.at(0).id, 80);
        QCOMPARE(heard.at(0).ok, logged);
        // The error stays in the report even when Ignore turned the entry into an applied one, so
        // ok and a filled error list can occur together.
        QCOMPARE(heard.at(0).errors, QStringList{QStringLiteral("Not connected to the database.")});
    }

    void stepByStep_data() { TsqlServerFixture::addEngineRows(); }
    void stepByStep()
    {
        publish({recording(90), recording(91), recording(92)});
        engine->CheckSql(true, false);
        // Position 2 holds the dbo tables, with all three entries. The row is a copy, so it can be
        // passed again for the second run.
        const SummaryRow tables = engine->summary().at(2);

        // Abort at the first question ends the run before anything is executed. No mark is set,
        // which lets the second run start again with entry 90.
        host->answers << EngineHost::Answer::Abort;
        QCOMPARE(engine->ApplySummaryRow(tables, true), StructureUpdater::RunEnd::Cancelled);
        QCOMPARE(ids(QStringLiteral("select id from applied")), QList<qint64>{});
        QCOMPARE(ids(QStringLiteral("select count(*) from _nebStrucUpdate where IsDone <> 0")),
                 QList<qint64>{0});
        QCOMPARE(host->questions.at(0).second, QStringLiteral("Start: Entry 90"));

        // Yes, No (skipped: stays pending and unlogged), Yes.
        host->answers << EngineHost::Answer::Yes << EngineHost::Answer::No << EngineHost::Answer::Yes;
        QCOMPARE(engine->ApplySummaryRow(tables, true), StructureUpdater::RunEnd::Completed);
        QCOMPARE(ids(QStringLiteral("select id from applied order by id")), (QList<qint64>{90, 92}));
        QCOMPARE(ids(QStringLiteral("select ID from _nebStrucUpdate where IsDone = 0")), QList<qint64>{91});
        QCOMPARE(ids(QStringLiteral("select ID from _nebStrucUpdateLog order by ID")),
                 (QList<qint64>{90, 92}));
        QVERIFY(host->memo.contains(QStringLiteral("Skipped 91: Entry 91")));
    }

    void toleratedEntryIsLogged_data() { TsqlServerFixture::addEngineRows(); }
    void toleratedEntryIsLogged()
    {
        // Two entries with the same failing script and neighbouring IDs. Their different outcome
        // shows that the error is tolerated for the ID 1037006 and not for its text alone.
        Entry tolerated = recording(1037006);
        if (TsqlServerFixture::rowOnSqlServer()) {
            // SQL Server's own text, raised as the server raises it.
            tolerated.main = QStringLiteral(
                "raiserror('There is already an object named ''Pruefmittel'' in the database.', 16, 1)");
        } else {
            // SQLite names the violated constraint in its message; the name carries SQL Server's text.
            exec(QStringLiteral("create table guard (x integer constraint \"There is already an object named "
                                "Pruefmittel\" check (x > 0))"));
            // The value 0 breaks the check x > 0, which makes SQLite put the constraint's name
            // into its error message.
            tolerated.main = QStringLiteral("insert into guard (x) values (0)");
        }
        Entry other = recording(1037007);
        other.main = tolerated.main;
        publish({tolerated, other});
        engine->CheckSql(true, false);
        engine->ApplyAll(engine->summary());
        QVERIFY(host->memo.contains(QStringLiteral("1037006 -> Ignoring error")));
        QCOMPARE(ids(QStringLiteral("select ID from _nebStrucUpdateLog")), QList<qint64>{1037006});
        // Both working rows are marked 255, the tolerated one too. The log row is what sets them
        // apart.
        QCOMPARE(ids(QStringLiteral("select IsDone from _nebStrucUpdate order by ID")),
                 (QList<qint64>{255, 255}));
        // The new check judges by the log and not by the earlier marks, so the tolerated entry is
        // no longer pending.
        engine->CheckSql(true, false);
        QCOMPARE(engine->pendingCount(), 1); // only the other one is pending again
    }

    // With neither schema requested and no summary rows there is nothing to execute. The start of
    // the update is reported to the service all the same.
    void applyWithEmptySummaryOnlyReports()
    {
        publish({});
        engine->CheckSql(false, false);
        // The number of requests is taken after the check, so that the difference below covers
        // ApplyAll alone.
        const qint64 requests = cn->requestCount();
        QCOMPARE(engine->ApplyAll({}), StructureUpdater::RunEnd::Completed);
        QTRY_VERIFY(readFile(FService.actionsLog()).contains("action=StartSQLUpdate"));
        QVERIFY(host->memo.filter(QStringLiteral("Executing")).isEmpty());
        QVERIFY(cn->requestCount() - requests <= 2); // the instance name of the report
    }

    // The freshness check against the log's last date.
    void freshness_data()
    {
        QTest::addColumn<QDateTime>("logged");
        QTest::addColumn<QDateTime>("listLatest");
        QTest::addColumn<bool>("behind");
        const QDateTime applied(QDate(2024, 3, 1), QTime(10, 0));
        // The columns are the log's last date, the newest release in the list, and whether the
        // database is behind. Equal dates mean up to date here, and an empty log means behind.
        QTest::newRow("list is newer") << applied << QDateTime(QDate(2024, 3, 2), QTime(8, 0)) << true;
        QTest::newRow("same moment") << applied << applied << false;
        QTest::newRow("log is newer") << applied << applied.addSecs(-60) << false;
        QTest::newRow("empty log") << QDateTime() << applied << true;
    }

    void freshness()
    {
        QFETCH(QDateTime, logged);
        QFETCH(QDateTime, listLatest);
        QFETCH(bool, behind);
        Entry older = recording(100);
        older.released = listLatest.addDays(-3);
        Entry latest = recording(101);
        latest.released = listLatest;
        // The newest entry comes first. A reader that simply took the last row would get a date
        // three days too old.
        publish({latest, older});
        // The access log is shared by all tests, so downloads are counted as a difference. The
        // blank at the end of the pattern marks the end of the requested address, so longer ones
        // are not counted.
        const qsizetype downloadsBefore =
            readFile(FService.accessLog()).count("GET /nebupdate/dbupdatelist?db=neb ");
        // The ID 5 is not in the list. The last date is taken from the log as it stands, whether
        // or not the list knows the entry.
        if (logged.isValid())
            logApplied(5, QStringLiteral("x"), logged, QStringLiteral("t"));
        QCOMPARE(engine->TargetLastUpdate(), logged.isValid() ? DateTimeToKey(logged) : QString());
        QCOMPARE(engine->SourceLastUpdate(), DateTimeToKey(listLatest));
        QCOMPARE(engine->SQLUpdate(), behind);
        // One more read, whose result is not needed. It would raise the download count if the list
        // were not kept in memory.
        engine->SourceLastUpdate();
        // One download for any number of reads, and its copy on disk.
        QTRY_COMPARE(readFile(FService.accessLog()).count("GET /nebupdate/dbupdatelist?db=neb "),
                     downloadsBefore + 1);
        // The copy, written as the list arrived, is the list; nothing else is left beside it.
        QCOMPARE(readFile(engine->XMLFile()),
                 readFile(QDir(FService.siteFolder()).filePath(QStringLiteral("dbupdatelist.xml"))));
        QVERIFY(engine->XMLFile().endsWith(QStringLiteral("/neb/dbupdatelist.xml")));
        // The name filter would also catch a half-written copy with another ending. The validators
        // file is the one companion that may remain.
        QCOMPARE(
            QDir(QFileInfo(engine->XMLFile()).path()).entryList({QStringLiteral("dbupdatelist.xml*")}),
            (QStringList{QStringLiteral("dbupdatelist.xml"), QStringLiteral("dbupdatelist.xml.validators")}));
    }

    void failedDownload()
    {
        // Without the file the service answers 404. The following tests are not affected, as
        // publish() writes the file anew.
        removeSiteFile(QDir(FService.siteFolder()).filePath(QStringLiteral("dbupdatelist.xml")));
        // Without a list the key reads as midnight of 1899-12-30, which is earlier than the
        // release dates used in these tests.
        QCOMPARE(engine->SourceLastUpdate(), QStringLiteral("18991230000000000"));
        // The engine shows nothing: the cause, with the address once, is its caller's to show.
        QCOMPARE(host->messages.size(), 0);
        const QString cause =
            QStringLiteral("the structure-update list could not be loaded: The update service "
                           "answered HTTP 404 Not Found: ") +
            FService.baseUrl() + QStringLiteral("dbupdatelist?db=neb");
        QCOMPARE(engine->listError(), cause);
        QCOMPARE(host->log.last(), QStringLiteral("ERROR: ") + cause);
        QVERIFY(!engine->listLoaded());
        // The check does not run without a list; its failure is the list's.
        QCOMPARE(engine->CheckSql(true, false), RunEnd::Failed);
        QCOMPARE(engine->takeFailure(), cause);
        QCOMPARE(engine->takeFailure(), QString()); // taken once
        QCOMPARE(engine->pendingCount(), 0);
    }

    // The check sends a fixed number of requests, whatever the number of entries (new rows go in
    // groups).
    void requestsDoNotGrowWithTheList_data() { TsqlServerFixture::addEngineRows(); }
    void requestsDoNotGrowWithTheList()
    {
        // Measures one check on a new database and returns the number of requests. When logged is
        // set, every recorded entry gets a log row with the hash that publish() gives it, for
        // example "H1000", so nothing but entry 1 is left to insert.
        auto requestsFor = [this](int entries, bool logged) {
            cleanup();
            init();
            QList<Entry> list{umlautEntry()};
            for (int i = 0; i < entries; ++i) {
                // The types go round through the six codes, so every type is represented in the
                // list.
                list << recording(1000 + i, QString::fromLatin1(kTypeLabels[i % 6].code));
                if (logged)
                    logApplied(1000 + i, QStringLiteral("H") + QString::number(1000 + i), at(1),
                               QStringLiteral("t"));
            }
            publish(list);
            host->answers << EngineHost::Answer::Ok;
            // Counted from here because creating the tables and writing the log rows has already
            // cost requests.
            const qint64 before = cn->requestCount();
            engine->CheckSql(true, false);
            return cn->requestCount() - before;
        };
        const qint64 applied1000 = requestsFor(1000, true);
        const qint64 applied2000 = requestsFor(2000, true);
        QCOMPARE(applied2000, applied1000);
        QCOMPARE(engine->pendingCount(), 0); // entry 1 is applied by the check's umlaut test
        const qint64 pending2000 = requestsFor(2000, false);
        // The engine is the one built by the latest call, so this count belongs to the run with
        // 2,000 entries and no log rows.
        QCOMPARE(engine->pendingCount(), 2000);
        // 2,000 new rows of 9 values (IsDone and Active stand in the statement), as many to a
        // statement as the parameter limit allows.
        const int perStatement = StructureUpdater::kMaxParameters / 9;
        // (Entry 1 is inserted in both runs.)
        QCOMPARE(pending2000 - applied2000, qint64((2001 + perStatement - 1) / perStatement - 1));
        // Equal counts alone would also hold for a large fixed number, so the total has an upper
        // bound as well.
        QVERIFY2(applied2000 < 30, qPrintable(QString::number(applied2000)));
    }

    void pendingDetails_data() { TsqlServerFixture::addEngineRows(); }
    void pendingDetails()
    {
        // Entry 110 has a script of two lines with Windows line ends, entry 111 one of a single
        // line. Entry 112 is a table and must not appear among the "P" entries.
        Entry a = recording(110, QStringLiteral("P"));
        a.main = QStringLiteral("line one\r\nline two");
        publish({a, recording(111, QStringLiteral("P")), recording(112, QStringLiteral("T"))});
        engine->CheckSql(true, false);
        const QStringList lines = engine->PendingDetails(QStringLiteral("P"));
        // An entry takes three lines plus one for each line of its script: 3 + 2 = 5 for entry 110
        // and 3 + 1 = 4 for entry 111.
        QCOMPARE(lines.size(), 5 + 4);
        QCOMPARE(lines.at(0), QString());
        QVERIFY(lines.at(1).startsWith(QStringLiteral("---------110 - Entry 110 - ")));
        QVERIFY(lines.at(1).endsWith(QStringLiteral(" ---------")));
        QCOMPARE(lines.at(3), QStringLiteral("line one"));
        // The comparison is exact, so a carriage return left over from splitting the script would
        // be noticed in the line before.
        QCOMPARE(lines.at(4), QStringLiteral("line two"));
        QVERIFY(engine->PendingDetails(QStringLiteral("D")).isEmpty());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstStructure)
#include "tst_structure.moc"
