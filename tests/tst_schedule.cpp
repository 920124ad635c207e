// The definition of the task that runs nebupdate unattended: what it runs, where, when, as whom.
#include "Schedule.h"

#include <QTest>

// Checks the XML task definition and task name built for "schedule install", and the command-line
// rules in front of them, without registering a task. Arguments go through ParseCommandLine, and
// the parsed options go to TaskDefinition with a program path, folder, computer name and time
// chosen by the test. The resulting UTF-16 bytes are turned back into text and searched for
// fragments. Program, folder and clock time are passed in, so expected dates and paths can be
// written out literally.
class TstSchedule : public QObject
{
    Q_OBJECT

    static QString text(const QByteArray &definition)
    {
        // Skips the two bytes of the byte order mark and halves the rest, as the length counts
        // UTF-16 units: 10 bytes give 4 units. Needs at least two bytes. With the mark gone,
        // fromUtf16 assumes the host's byte order.
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(definition.constData() + 2),
                                  (definition.size() - 2) / 2);
    }

private Q_SLOTS:
    // Each row gives only the arguments after "schedule install"; definition() puts those two
    // words in front. Fragments in "holds" must occur in the XML, those in "lacks" must not.
    void definition_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("holds");
        QTest::addColumn<QStringList>("lacks");
        // The folder has blanks and an ampersand on purpose: the ampersand must be escaped for
        // XML, and the folder must be quoted within the arguments, while the command stands
        // without quotes.
        const QString exec = QStringLiteral("<Command>C:\\NEB &amp; Co\\nebupdate.exe</Command>");
        const QString client =
            QStringLiteral("<Arguments>--folder &quot;C:\\NEB &amp; Co&quot; update-client</Arguments>");
        // 06:30 is still ahead of the 05:15 that definition() passes as now, so the first run
        // falls on the same day, 4 January.
        QTest::newRow("daily, before the time today")
            << QStringList{QStringLiteral("--daily"), QStringLiteral("06:30")}
            << QStringList{exec,
                           client,
                           QStringLiteral("<WorkingDirectory>C:\\NEB &amp; Co</WorkingDirectory>"),
                           QStringLiteral("<StartBoundary>2027-01-04T06:30:00</StartBoundary>"),
                           QStringLiteral("<RandomDelay>PT30M</RandomDelay>"),
                           QStringLiteral("<DaysInterval>1</DaysInterval>"),
                           QStringLiteral("<LogonType>InteractiveToken</LogonType>")}
            << QStringList{QStringLiteral("update-sql"), QStringLiteral("S-1-5-18"),
                           QStringLiteral("LogonTrigger")};
        // 05:00 has passed at 05:15, so the start moves to 5 January.
        QTest::newRow("daily, past the time today: from tomorrow")
            << QStringList{QStringLiteral("--daily"), QStringLiteral("05:00")}
            << QStringList{QStringLiteral("<StartBoundary>2027-01-05T05:00:00</StartBoundary>")}
            << QStringList();
        // One fragment runs from the first action's arguments into the second action, which proves
        // their order and that nothing stands between them. It includes line breaks and
        // indentation, so a change of layout alone fails this row.
        QTest::newRow("structure updates first")
            << QStringList{QStringLiteral("--daily"), QStringLiteral("22:00"), QStringLiteral("--update-sql")}
            << QStringList{QStringLiteral(
                   "<Arguments>--folder &quot;C:\\NEB &amp; Co&quot; update-sql --umlauts "
                   "auto</Arguments>\n      <WorkingDirectory>C:\\NEB &amp; Co</WorkingDirectory>\n"
                   "    </Exec>\n    <Exec>\n      <Command>C:\\NEB &amp; Co\\nebupdate.exe</Command>\n"
                   "      <Arguments>--folder &quot;C:\\NEB &amp; Co&quot; update-client")}
            << QStringList();
        QTest::newRow("a mirror first")
            << QStringList{QStringLiteral("--daily"), QStringLiteral("05:30"), QStringLiteral("--to"),
                           QStringLiteral("\\\\server\\nebupdate")}
            << QStringList{QStringLiteral(
                   "<Arguments>--folder &quot;C:\\NEB &amp; Co&quot; mirror --to "
                   "&quot;\\\\server\\nebupdate&quot;</Arguments>\n      <WorkingDirectory>C:\\NEB &amp; "
                   "Co</WorkingDirectory>\n    </Exec>\n    <Exec>\n      <Command>C:\\NEB &amp; "
                   "Co\\nebupdate.exe</Command>\n      <Arguments>--folder &quot;C:\\NEB &amp; Co&quot; "
                   "update-client")}
            << QStringList();
        // S-1-5-18 is the well-known SID of LocalSystem. The first row demands the reverse: an
        // interactive token and no such SID.
        QTest::newRow("at logon as LocalSystem")
            << QStringList{QStringLiteral("--at-logon"), QStringLiteral("--system")}
            << QStringList{QStringLiteral("<LogonTrigger>"), QStringLiteral("<UserId>S-1-5-18</UserId>"),
                           QStringLiteral("<RunLevel>HighestAvailable</RunLevel>")}
            << QStringList{QStringLiteral("CalendarTrigger"), QStringLiteral("InteractiveToken")};
    }
    void definition()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, holds);
        QFETCH(QStringList, lacks);
        const CliParse parse =
            ParseCommandLine(QStringList{QStringLiteral("schedule"), QStringLiteral("install")} + arguments);
        QVERIFY2(parse.ok, qPrintable(parse.error));
        // A fixed time keeps the expected start dates independent of the day the test runs.
        const QDateTime now(QDate(2027, 1, 4), QTime(5, 15));
        const QByteArray bytes = TaskDefinition(parse.options, QStringLiteral("C:\\NEB & Co\\nebupdate.exe"),
                                                QStringLiteral("C:\\NEB & Co"), QStringLiteral("PC-17"), now);
        // Must come before text(), which drops the first two bytes without looking at them.
        QVERIFY(bytes.startsWith("\xff\xfe")); // UTF-16, as schtasks reads a definition
        const QString xml = text(bytes);
        QVERIFY(xml.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>")));
        for (const QString &part : holds)
            QVERIFY2(xml.contains(part), qPrintable(part + u'\n' + xml));
        for (const QString &part : lacks)
            QVERIFY2(!xml.contains(part), qPrintable(part));
    }

    // At logon the delay spreads the firm's PCs: each computer has its own, from 1 to 15 minutes, and
    // keeps it.
    void logonDelayPerComputer()
    {
        const CliParse parse = ParseCommandLine(
            {QStringLiteral("schedule"), QStringLiteral("install"), QStringLiteral("--at-logon")});
        QVERIFY(parse.ok);
        QSet<QString> delays;
        for (int pc = 0; pc < 40; ++pc) {
            // A null QDateTime is enough here, as the logon trigger is tested without a time of
            // day.
            const QString xml =
                text(TaskDefinition(parse.options, QStringLiteral("C:\\NEB\\nebupdate.exe"),
                                    QStringLiteral("C:\\NEB"), QStringLiteral("PC-%1").arg(pc), QDateTime()));
            // Takes what stands between "PT" and the next "M": "<Delay>PT7M" gives "7". If the
            // element is missing the result is empty, toInt() gives 0 and the range check fails.
            const QString delay = xml.section(QStringLiteral("<Delay>PT"), 1).section(u'M', 0, 0);
            QVERIFY2(delay.toInt() >= 1 && delay.toInt() <= 15, qPrintable(xml));
            delays << delay;
            // A second call with the same arguments must give the identical text, so a delay drawn
            // at random per call would fail.
            QCOMPARE(xml, text(TaskDefinition(parse.options, QStringLiteral("C:\\NEB\\nebupdate.exe"),
                                              QStringLiteral("C:\\NEB"), QStringLiteral("PC-%1").arg(pc),
                                              QDateTime())));
        }
        // 40 names share 15 possible delays, so repeats are unavoidable; more than five different
        // values is enough to show a spread.
        QVERIFY(delays.size() > 5);
    }

    // Unlike in definition_data(), the rows here hold the whole command line.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error"); // empty: taken
        QTest::newRow("daily") << QStringList{QStringLiteral("schedule"), QStringLiteral("install"),
                                              QStringLiteral("--daily"), QStringLiteral("06:30")}
                               << QString();
        QTest::newRow("no time") << QStringList{QStringLiteral("schedule"), QStringLiteral("install")}
                                 << QStringLiteral("schedule install takes --daily HH:MM or --at-logon");
        // Neither trigger and both triggers give the same message: exactly one is required.
        QTest::newRow("both") << QStringList{QStringLiteral("schedule"), QStringLiteral("install"),
                                             QStringLiteral("--daily"), QStringLiteral("06:30"),
                                             QStringLiteral("--at-logon")}
                              << QStringLiteral("schedule install takes --daily HH:MM or --at-logon");
        QTest::newRow("not a time") << QStringList{QStringLiteral("schedule"), QStringLiteral("install"),
                                                   QStringLiteral("--daily"), QStringLiteral("25:00")}
                                    << QStringLiteral("--daily takes a time of day as HH:MM, not \"25:00\"");
        QTest::newRow("unknown action") << QStringList{QStringLiteral("schedule"), QStringLiteral("start")}
                                        << QStringLiteral("schedule takes install, show or remove");
        // The message names all four options, whichever of them was given.
        QTest::newRow("install options elsewhere")
            << QStringList{QStringLiteral("check"), QStringLiteral("--system")}
            << QStringLiteral("--daily, --at-logon, --update-sql and --system belong to schedule install");
        QTest::newRow("show") << QStringList{QStringLiteral("schedule"), QStringLiteral("show")} << QString();
    }
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        const CliParse parse = ParseCommandLine(arguments);
        // Compared before "ok" so that a failure shows the message itself; "ok" must then be true
        // exactly when the error is empty.
        QCOMPARE(parse.error, error);
        QCOMPARE(parse.ok, error.isEmpty());
    }

    void taskNamePerFolder()
    {
        // Windows paths ignore case and take either slash, so both spellings mean one folder and
        // must give one task name.
        QCOMPARE(TaskName(QStringLiteral("C:/NEB")), TaskName(QStringLiteral("c:\\neb")));
        // Both folders end in "NEB", so the name must also depend on the rest of the path.
        QVERIFY(TaskName(QStringLiteral("C:/NEB")) != TaskName(QStringLiteral("D:/NEB")));
        // The readable part uses the last folder in lower case: "C:/Firma/NEB" gives "neb".
        QVERIFY(TaskName(QStringLiteral("C:/Firma/NEB")).startsWith(QStringLiteral("NEB Updater - neb ")));
    }
};

QTEST_GUILESS_MAIN(TstSchedule)
#include "tst_schedule.moc"
