// The decisions of both checks as tables, without a database, a list table or a service: which
// structure entries the working table gets and which log rows take over an entry's texts, and which
// client files are to be updated.
#include "client/ClientFileRule.h"
#include "structure/StructurePlan.h"

#include <QTest>

namespace {

// Fixed instead of the current time, so the rows that pass it to MissingClientFileDate give the
// same result whenever the test runs.
const QDateTime kNow(QDate(2024, 5, 10), QTime(12, 0));

QDateTime day(int d)
{
    return QDateTime(QDate(2024, 5, d), QTime(8, 0));
}

// "id hash day [-]": an entry or log row released or applied on that day of May 2024; "-": its
// description is empty.
PlanEntry entry(const QString &text)
{
    // The first three parts must be there, because at() needs a valid index. The mark is optional:
    // value(3) gives an empty string when it is left out, so the flag becomes false.
    const QStringList parts = text.split(u' ');
    return {parts.at(0).toLongLong(), parts.at(1), day(parts.at(2).toInt()), parts.value(3) == u'-'};
}

// Gives one letter per entry in list order: "NR" means the first is new and the second a repeat. U
// is the fallback, so a further verdict in the enum would also print as U until it gets its own
// letter.
QString verdicts(const StructurePlan &plan)
{
    QString text;
    for (const StructurePlan::Verdict v : plan.verdicts)
        text += v == StructurePlan::Verdict::New ? u'N' : v == StructurePlan::Verdict::Repeated ? u'R' : u'U';
    return text;
}

// "entry>textsFrom" per insert, "id@entry" per repeat and per log refresh, the pending entries.
QString describe(const StructurePlan &plan)
{
    // Collected in lists first, so that join() sets commas only between items. An empty kind
    // leaves just its label and blanks, and the comparison is literal, the trailing blank
    // included.
    QStringList inserts;
    QStringList repeats;
    QStringList refreshes;
    QStringList pending;
    for (const auto &i : plan.inserts)
        inserts << QString::number(i.entry) + u'>' + QString::number(i.textsFrom);
    for (const auto &r : plan.repeats)
        repeats << QString::number(r.id) + u'@' + QString::number(r.entry);
    for (const auto &r : plan.logRefreshes)
        refreshes << QString::number(r.id) + u'@' + QString::number(r.entry);
    for (const int p : plan.pending)
        pending << QString::number(p);
    return QStringLiteral("insert ") + inserts.join(u',') + QStringLiteral(" | repeat ") +
           repeats.join(u',') + QStringLiteral(" | log ") + refreshes.join(u',') +
           QStringLiteral(" | pending ") + pending.join(u',');
}

} // namespace

class TstRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void structurePlan_data()
    {
        // Entries and log rows, each "id hash day [-]", separated by ", ".
        QTest::addColumn<QString>("entries");
        QTest::addColumn<QString>("log");
        // The IDs the working table holds beforehand. In the plan texts the number before "@" is
        // an ID; the others are zero-based positions in the entry list.
        QTest::addColumn<QList<qint64>>("working");
        QTest::addColumn<QString>("verdicts");
        QTest::addColumn<QString>("plan");

        QTest::newRow("never applied") << "5 h1 2"
                                       << "" << QList<qint64>{} << "N"
                                       << "insert 0>0 | repeat  | log  | pending 0";
        QTest::newRow("hash in the log") << "5 h1 2"
                                         << "5 h1 1" << QList<qint64>{} << "U"
                                         << "insert  | repeat  | log  | pending ";
        QTest::newRow("hash in the log, its description empty") << "5 h1 2"
                                                                << "5 h1 1 -" << QList<qint64>{} << "U"
                                                                << "insert  | repeat  | log 5@0 | pending ";
        QTest::newRow("new hash released after the log date") << "5 h2 2"
                                                              << "5 h1 1" << QList<qint64>{} << "N"
                                                              << "insert 0>0 | repeat  | log  | pending 0";
        // The limit case: both moments are 1 May, 08:00, and the entry is still to be applied. The
        // log takes over an entry with another hash only if its release lies strictly before the
        // log date.
        QTest::newRow("new hash released the moment it was applied")
            << "5 h2 1"
            << "5 h1 1" << QList<qint64>{} << "N"
            << "insert 0>0 | repeat  | log  | pending 0";
        QTest::newRow("new hash released before the log date: the log takes it")
            << "5 h2 2"
            << "5 h1 3" << QList<qint64>{} << "U"
            << "insert  | repeat  | log 5@0 | pending ";
        QTest::newRow("the umlaut test entry never counts as applied")
            << "1 h1 2"
            << "1 h1 1" << QList<qint64>{} << "N"
            << "insert 0>0 | repeat  | log  | pending 0";
        // The second entry finds its ID planned already, so it gets R and moves textsFrom from 0
        // to 1. It is no repeat in the plan, since the working table did not hold the ID
        // beforehand.
        QTest::newRow("an ID twice: the second takes over the new row's texts")
            << "5 h1 2, 5 h2 3"
            << "" << QList<qint64>{} << "NR"
            << "insert 0>1 | repeat  | log  | pending 0,1";
        QTest::newRow("an ID the working table holds already") << "5 h1 2"
                                                               << "" << QList<qint64>{5} << "R"
                                                               << "insert  | repeat 5@0 | log  | pending 0";
        QTest::newRow("an ID twice the working table holds: two repeats in order")
            << "5 h1 2, 5 h2 3"
            << "" << QList<qint64>{5} << "RR"
            << "insert  | repeat 5@0,5@1 | log  | pending 0,1";
        QTest::newRow("an ID twice, both older than the log: one refresh, the later entry's")
            << "5 h2 2, 5 h3 3"
            << "5 h1 4" << QList<qint64>{} << "UU"
            << "insert  | repeat  | log 5@1 | pending ";
        // Entry 0 of day 2 is older than the log row of day 4, which therefore takes h2. Entry 1
        // of day 6 then meets its own hash and gets U; measured against h1 it would be N.
        QTest::newRow("a refreshed log row counts for the later entry of its ID")
            << "5 h2 2, 5 h2 6"
            << "5 h1 4" << QList<qint64>{} << "UU"
            << "insert  | repeat  | log 5@0 | pending ";
        QTest::newRow("after a refresh, a newer hash of the ID is still to apply")
            << "5 h2 2, 5 h3 6"
            << "5 h1 4" << QList<qint64>{} << "UN"
            << "insert 1>1 | repeat  | log 5@0 | pending 1";
        // Entry 0 has ID 1, so its log row does not count, and the working table holds it: R.
        // Entry 1 is inserted, entry 2 refreshes the empty description, entry 3 is in the log, and
        // entry 4 hands its texts to the insert of entry 1. ID 42 matches no entry and leaves no
        // trace.
        QTest::newRow("a mixed list, in the order given")
            << "1 u 1, 7 a 2, 8 b 3 -, 9 c 4, 7 a2 5"
            << "8 b 1 -, 9 c 1, 1 u 1" << QList<qint64>{1, 42} << "RNUUR"
            << "insert 1>4 | repeat 1@0 | log 8@2 | pending 0,1,4";
        QTest::newRow("an empty list") << ""
                                       << "5 h1 1" << QList<qint64>{5} << ""
                                       << "insert  | repeat  | log  | pending ";
    }
    void structurePlan()
    {
        QFETCH(QString, entries);
        QFETCH(QString, log);
        QFETCH(QList<qint64>, working);
        QList<PlanEntry> listed;
        // Without SkipEmptyParts an empty text would give one empty part, and entry() would read
        // past its end.
        for (const QString &e : entries.split(QStringLiteral(", "), Qt::SkipEmptyParts))
            listed << entry(e);
        QHash<qint64, LogEntry> logRows;
        for (const QString &l : log.split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
            const PlanEntry row = entry(l);
            // For a log row the parsed day is the date it was applied. The hash keeps one row per
            // ID, so a second one in the text would replace the first.
            logRows.insert(row.id, {row.hash, row.released, row.descriptionEmpty});
        }
        const StructurePlan plan =
            PlanStructureUpdate(listed, logRows, QSet<qint64>(working.cbegin(), working.cend()));
        QTEST(verdicts(plan), "verdicts");
        QTEST(describe(plan), "plan");
    }

    void clientFile_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QDateTime>("local");
        QTest::addColumn<QDateTime>("listed");
        QTest::addColumn<QString>("localHash");
        // Expected from IsClientFileOlder: only an older file needs its content compared.
        QTest::addColumn<bool>("summed"); // the content is looked at
        QTest::addColumn<bool>("outdated");

        const QDateTime listed(QDate(2024, 5, 2), QTime(10, 30));
        QTest::newRow("older, other content") << true << listed.addDays(-1) << listed << "AA" << true << true;
        QTest::newRow("older, same content") << true << listed.addDays(-1) << listed << "BB" << true << false;
        // Hashes are compared with case, so "bb" does not match "BB" and the file is to be
        // updated.
        QTest::newRow("older, hash in other letter case")
            << true << listed.addDays(-1) << listed << "bb" << true << true;
        QTest::newRow("older, not readable")
            << true << listed.addDays(-1) << listed << "Hash Error" << true << true;
        QTest::newRow("one minute older") << true << listed.addSecs(-60) << listed << "AA" << true << true;
        QTest::newRow("same minute, seconds apart")
            << true << listed.addSecs(59) << listed.addSecs(1) << "AA" << false << false;
        // Local 10:30:00 is 59 seconds before listed 10:30:59, yet not older: only whole minutes
        // count.
        QTest::newRow("same minute, earlier seconds")
            << true << listed << listed.addSecs(59) << "AA" << false << false;
        QTest::newRow("newer") << true << listed.addDays(1) << listed << "AA" << false << false;
        QTest::newRow("missing") << false << MissingClientFileDate(kNow) << listed << "" << true << true;
        QTest::newRow("missing, listed with an older date than a missing file's")
            << false << MissingClientFileDate(kNow) << MissingClientFileDate(kNow).addDays(-1) << "" << false
            << false;
    }
    void clientFile()
    {
        QFETCH(bool, exists);
        QFETCH(QDateTime, local);
        QFETCH(QDateTime, listed);
        QFETCH(QString, localHash);
        QTEST(IsClientFileOlder(local, listed), "summed");
        // "BB" is the listed hash for all rows, so "AA" in a row means other content.
        QTEST(IsClientFileOutdated(local, listed, exists, localHash, QStringLiteral("BB")), "outdated");
    }
};

QTEST_GUILESS_MAIN(TstRules)
#include "tst_rules.moc"
