// The unattended updater end to end: the real nebupdate program against a NEB program folder with a
// SQLite NEB database and the update service served by nginx.

#include "TestFiles.h"
#include "TestServers.h"
#include "TsqlServerFixture.h"
#include "UpdateServiceFixture.h"
#include "db/DbConnection.h"
#include "net/ListSignature.h"
#include "net/ZstdDelta.h"
#include "publish/Publisher.h"
#include "sampledb/NebSampleDatabase.h"
#include "session/RunLocks.h"
#include "util/IniFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// What one run of the program gave.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
    QJsonObject json; // when the run was asked for JSON

    QString said() const { return out + err; }
};

// The IDs listed in a text section that starts with the caption, up to the next blank-free line.
QList<qint64> textIds(const QString &text, const QString &caption, const QRegularExpression &row)
{
    QList<qint64> ids;
    const int from = int(text.indexOf(caption));
    if (from < 0)
        return ids;
    const QStringList lines = text.mid(from).split(u'\n');
    for (int i = 1; i < lines.size() && (lines[i].startsWith(u' ') || lines[i].isEmpty()); ++i) {
        const QRegularExpressionMatch m = row.match(lines[i]);
        if (m.hasMatch())
            ids << m.captured(1).toLongLong();
    }
    return ids;
}

QList<qint64> pendingIdsOfText(const QString &text, const QString &caption)
{
    return textIds(text, caption, QRegularExpression(QStringLiteral("^  (\\d+)  ")));
}

QList<qint64> jsonIds(const QJsonArray &array)
{
    QList<qint64> ids;
    for (const QJsonValue &v : array)
        ids << v.toObject().value(QStringLiteral("id")).toInteger();
    return ids;
}

int countInText(const QString &text, const QString &caption)
{
    const QRegularExpression re(QRegularExpression::escape(caption) + QStringLiteral("(\\d+)"));
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

class TstNebUpdate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        FDir.reset(new QTemporaryDir());
        QVERIFY(FDir->isValid());
        QDir().mkpath(neb());
        QDir().mkpath(FDir->filePath(QStringLiteral("tmp")));
        FService.reset(new UpdateServiceFixture());
    }
    void cleanup()
    {
        FWithSlowCounter = false;
        FEntriesManageTheirTransactions = false;
        FWithJournaledRow = false;
        FExeContent.clear();
        FService.reset();
        FDir.reset();
    }

    // A command line that cannot be used says why and runs nothing.
    void badInput_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("said");
        QTest::newRow("no command") << QStringList() << QStringLiteral("no command given");
        QTest::newRow("unknown command")
            << QStringList{QStringLiteral("update")} << QStringLiteral("unknown command \"update\"");
        QTest::newRow("two commands") << QStringList{QStringLiteral("check"), QStringLiteral("update-sql")}
                                      << QStringLiteral("one command at a time");
        QTest::newRow("unknown option") << QStringList{QStringLiteral("check"), QStringLiteral("--force")}
                                        << QStringLiteral("Unknown option 'force'");
        QTest::newRow("bad answer") << QStringList{QStringLiteral("update-sql"), QStringLiteral("--on-error"),
                                                   QStringLiteral("retry")}
                                    << QStringLiteral("--on-error takes stop or continue, not \"retry\"");
        QTest::newRow("bad umlaut answer")
            << QStringList{QStringLiteral("check"), QStringLiteral("--umlauts=yes")}
            << QStringLiteral("--umlauts takes cancel or ok or auto");
        QTest::newRow("missing folder")
            << QStringList{QStringLiteral("check"), QStringLiteral("--folder"),
                           QStringLiteral("/nonexistent/neb")}
            << QStringLiteral("Result: could not run (exit code 1)\n"
                              "Error: the program folder does not exist: /nonexistent/neb\n");
    }
    void badInput()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, said);
        const Run run = nebupdate(args, false);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.said().contains(said), qPrintable(run.said()));

        const Run help = nebupdate({QStringLiteral("--help")}, false);
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.contains(QStringLiteral("Exit codes: 0 nothing to do, 1 could not run")));
    }

    // Without an INI file nothing can be reached; every command says so.
    void missingIni_data()
    {
        QTest::addColumn<QString>("command");
        for (const char *command : {"status", "check", "update-sql", "update-client"})
            QTest::newRow(command) << QString::fromLatin1(command);
    }
    void missingIni()
    {
        QFETCH(QString, command);
        const Run run = nebupdate({command, QStringLiteral("--ini"), QStringLiteral("abc")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("Error: no INI file in ") + QDir::toNativeSeparators(neb()) +
                                  QStringLiteral("/ (looked for sysmaster.ini, abc.ini, neb.ini)")),
                 qPrintable(run.said()));
        QCOMPARE(run.exitCode, 1);
        const Run json = nebupdate({command, QStringLiteral("--json")});
        QCOMPARE(json.exitCode, 1);
        QCOMPARE(json.json.value(QStringLiteral("result")).toString(), QStringLiteral("could-not-run"));
        QCOMPARE(json.json.value(QStringLiteral("exitCode")).toInt(), 1);
        QVERIFY(
            json.json.value(QStringLiteral("problem")).toString().startsWith(QStringLiteral("no INI file")));
        QVERIFY(!QFileInfo::exists(FDir->filePath(QStringLiteral("neb/neb.ini"))));
    }

    // A command that cannot run says why once: an "Error:" line with the cause (the address named
    // once), and the JSON "problem" holds the same text.
    void causeIsSaidOnce_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("cause"); // <url>: the service's base URL; <ini>: the INI file
        const QString list = QStringLiteral("the structure-update list could not be loaded: ");
        const QString structureUrl = QStringLiteral("<url>dbupdatelist?db=neb");
        QTest::newRow("service down, check") << QStringLiteral("check") << QStringLiteral("closed port")
                                             << list + QStringLiteral("Connection refused: ") + structureUrl;
        QTest::newRow("service down, update-sql")
            << QStringLiteral("update-sql") << QStringLiteral("closed port")
            << list + QStringLiteral("Connection refused: ") + structureUrl;
        QTest::newRow("service down, status") << QStringLiteral("status") << QStringLiteral("closed port")
                                              << list + QStringLiteral("Connection refused: ") + structureUrl;
        QTest::newRow("service down, update-client")
            << QStringLiteral("update-client") << QStringLiteral("closed port")
            << QStringLiteral("the client update list could not be loaded: Connection refused: "
                              "<url>updatelist?dbversion=5.1");
        QTest::newRow("certificate for another host")
            << QStringLiteral("check") << QStringLiteral("certificate")
            << list +
                   QStringLiteral("The server's certificate was refused (The host name did not match any "
                                  "of the valid hosts for this certificate): ") +
                   structureUrl;
        QTest::newRow("HTTP status")
            << QStringLiteral("check") << QStringLiteral("no list")
            << list + QStringLiteral("The update service answered HTTP 404 Not Found: ") + structureUrl;
        QTest::newRow("list that is no XML") << QStringLiteral("check") << QStringLiteral("bad list")
                                             << list + structureUrl + QStringLiteral(": line 1, column 1: ");
        QTest::newRow("database down") << QStringLiteral("check") << QStringLiteral("no database")
                                       << QStringLiteral("no connection to the NEB database (<ini>): ");
    }
    void causeIsSaidOnce()
    {
        QFETCH(QString, command);
        QFETCH(QString, fault);
        QFETCH(QString, cause);
        QString url;
        if (fault == QLatin1String("closed port")) {
            url = QStringLiteral("https://127.0.0.1:%1/nebupdate/").arg(closedPort());
        } else {
            if (fault == QLatin1String("certificate"))
                FService->setCertificate(UpdateServiceFixture::Certificate::OtherHost);
            startService(false);
            url = FService->baseUrl();
            const QString structureList = FService->siteFolder() + QStringLiteral("/dbupdatelist.xml");
            if (fault == QLatin1String("no list")) {
                QVERIFY(QFile::exists(structureList));
                removeSiteFile(structureList);
            } else if (fault == QLatin1String("bad list"))
                replaceSiteFile(structureList, "not a list");
        }
        prepareDatabase();
        writeIni(url);
        const QString ini = QDir::toNativeSeparators(neb() + QStringLiteral("/neb.ini"));
        if (fault == QLatin1String("no database")) {
            // The database file lies in a folder that does not exist.
            const QByteArray text = readFile(ini);
            writeFile(ini, QByteArray(text).replace("database=", "database=missing/"));
        }
        cause.replace(QStringLiteral("<url>"), url).replace(QStringLiteral("<ini>"), ini);
        const QStringList args{command, QStringLiteral("--umlauts"), QStringLiteral("ok")};
        const Run run = nebupdate(args);
        QCOMPARE(run.exitCode, 1);
        // The error on standard error; standard output holds the result only.
        QVERIFY2(run.err.contains(QStringLiteral("\nError: ") + cause) ||
                     run.err.startsWith(QStringLiteral("Error: ") + cause),
                 qPrintable(run.said()));
        // Said once: the address is not repeated, nor the cause in another line.
        QVERIFY2(run.said().count(cause) == 1, qPrintable(run.said()));
        if (fault != QLatin1String("no database"))
            QVERIFY2(run.said().count(url) == 1 || command == QLatin1String("status"),
                     qPrintable(run.said()));
        QVERIFY2(run.out.contains(QStringLiteral("Result: could not run (exit code 1)")),
                 qPrintable(run.out));

        const Run json = nebupdate(args + QStringList{QStringLiteral("--json")});
        QCOMPARE(json.exitCode, 1);
        const QString problem = json.json.value(QStringLiteral("problem")).toString();
        QVERIFY2(problem.startsWith(cause), qPrintable(problem));
        QVERIFY2(run.err.contains(QStringLiteral("Error: ") + problem), qPrintable(problem));
        QVERIFY2(!run.out.contains(QStringLiteral("Error:")), qPrintable(run.out));
    }

    // An unusable settings value lets the command go on with the default: a Warning: line on standard
    // error and an entry of the JSON "warnings", while the result is the command's own.
    void settingsWarningsInTheResult()
    {
        startService(false);
        prepareDatabase();
        writeIni(FService->baseUrl(), "UpdateListMaxMB=lots\r\n");
        const QStringList args{QStringLiteral("check"), QStringLiteral("--umlauts"), QStringLiteral("ok")};
        const Run text = nebupdate(args);
        QCOMPARE(text.exitCode, 2);
        QVERIFY2(text.err.contains(QStringLiteral("Warning: ")) &&
                     text.err.contains(QStringLiteral("UpdateListMaxMB")),
                 qPrintable(text.said()));
        QVERIFY2(!text.out.contains(QStringLiteral("UpdateListMaxMB")), qPrintable(text.out));
        const Run json = nebupdate(args + QStringList{QStringLiteral("--json")});
        QCOMPARE(json.exitCode, 2);
        const QJsonArray warnings = json.json.value(QStringLiteral("warnings")).toArray();
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.at(0).toString().contains(QStringLiteral("UpdateListMaxMB")) &&
                     warnings.at(0).toString().contains(QStringLiteral("lots")),
                 qPrintable(warnings.at(0).toString()));
    }

    // A service address that cannot be used fails the run with that cause (no request goes to the
    // built-in service instead); the warning is in the result too.
    void unusableServiceAddressFailsTheRun()
    {
        startService(false);
        prepareDatabase();
        writeIni(QStringLiteral("http://127.0.0.1:%1/nebupdate/").arg(FService->port()));
        const Run json = nebupdate({QStringLiteral("check"), QStringLiteral("--umlauts"),
                                    QStringLiteral("ok"), QStringLiteral("--json")});
        QCOMPARE(json.exitCode, 1);
        const QString cause = QStringLiteral("\"UpdateServiceUrl\" in section \"Updater\"");
        QVERIFY2(json.json.value(QStringLiteral("problem")).toString().contains(cause),
                 qPrintable(json.said()));
        const QJsonArray warnings = json.json.value(QStringLiteral("warnings")).toArray();
        QVERIFY2(!warnings.isEmpty() && warnings.at(0).toString().contains(cause), qPrintable(json.said()));
        QVERIFY2(readFile(FService->accessLog()).isEmpty(), readFile(FService->accessLog()).constData());
    }

    // The list copies only spare a download: a temporary folder that cannot hold them lets the run go
    // on with a warning for each list; one that is refused for safety (a link) still stops it.
    void listCopiesCannotBeKept_data()
    {
        QTest::addColumn<QString>("tmp");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("said");
        QTest::newRow("missing temporary folder")
            << QStringLiteral("missing") << 2
            << QStringList{QStringLiteral("Warning: The structure-update list is used without a copy: The "
                                          "temporary folder "),
                           QStringLiteral("Warning: The client update list is used without a copy: ")};
        QTest::newRow("its folder is a link")
            << QStringLiteral("link") << 1
            << QStringList{QStringLiteral("is not used: it is a symbolic link")};
    }
    void listCopiesCannotBeKept()
    {
        QFETCH(QString, tmp);
        QFETCH(int, exitCode);
        QFETCH(QStringList, said);
        startService(false);
        prepareDatabase();
        writeIni(FService->baseUrl());
        QString folder = FDir->filePath(QStringLiteral("no such folder"));
        if (tmp == QLatin1String("link")) {
            folder = FDir->filePath(QStringLiteral("linked tmp"));
            QVERIFY(QDir().mkpath(folder) && QDir().mkpath(FDir->filePath(QStringLiteral("elsewhere"))));
            QVERIFY(
                QFile::link(FDir->filePath(QStringLiteral("elsewhere")), folder + QStringLiteral("/neb")));
        }
        QProcessEnvironment env;
        env.insert(QStringLiteral("TMPDIR"), folder);
        const Run run = finish(
            *startNebupdate({QStringLiteral("check"), QStringLiteral("--umlauts"), QStringLiteral("ok")},
                            true, env),
            false);
        QCOMPARE(run.exitCode, exitCode);
        for (const QString &part : said)
            QVERIFY2(run.err.contains(part), qPrintable(run.said()));
        QCOMPARE(QDir(FDir->filePath(QStringLiteral("elsewhere"))).entryList(QDir::Files), QStringList());
    }

    // The configuration in force, as the information window lists it.
    void status()
    {
        startService(false);
        prepareDatabase();
        writeIni(FService->baseUrl());
        const Run run = nebupdate({QStringLiteral("status")});
        QCOMPARE(run.exitCode, 0);
        const QString nebIni = QDir::toNativeSeparators(neb() + QStringLiteral("/neb.ini"));
        // The values start behind the longest caption, "Update service time-out:".
        const auto line = [](const char *field, const QString &value) -> QString {
            return QString(QLatin1String(field) + u':').leftJustified(26) + value;
        };
        const QStringList lines{line("Updateserver", FService->baseUrl()), line("NEB-Path", neb() + u'/'),
                                line("DB- Version", QStringLiteral("5.1")), line("Ini-File", nebIni),
                                line("NEB-Database", neb() + QStringLiteral("/neb.db")),
                                QStringLiteral("Client-DB Last update:\n"),
                                line("Server-DB Last update", QStringLiteral("2024.03.03 10:00")),
                                line("Update service CA file", FService->caFile()),
                                line("Update service time-out", QStringLiteral("5")),
                                // status reads the structure list, not the client list
                                line("Structure list", QStringLiteral("not verified (no public key set)")),
                                line("Client list", QStringLiteral("not loaded in this run"))};
        for (const QString &line : lines)
            QVERIFY2(run.out.contains(line), qPrintable(line + QStringLiteral("\n---\n") + run.out));
        QVERIFY(!run.out.contains(QStringLiteral("Result:")));

        const Run json = nebupdate({QStringLiteral("status"), QStringLiteral("--json")});
        QCOMPARE(json.exitCode, 0);
        const QJsonArray rows = json.json.value(QStringLiteral("status")).toArray();
        QCOMPARE(rows.size(), 22); // no proxy rows; the CA file, the time-out and the two lists
        QCOMPARE(rows.at(9).toObject().value(QStringLiteral("field")).toString(), QStringLiteral("Ini-File"));
        QCOMPARE(rows.at(9).toObject().value(QStringLiteral("value")).toString(), nebIni);
    }

    // A database that was never updated: the check lists what is pending; the client update waits for
    // the structure; update-sql and update-client bring everything up to date; then there is nothing
    // to do.
    void pendingThenUpToDate_data() { TsqlServerFixture::addEngineRows(); }
    void pendingThenUpToDate()
    {
        startService(false);
        prepareDatabase();
        writeIni(FService->baseUrl());

        // The umlaut test needs an answer; without one the check stops.
        Run run = nebupdate({QStringLiteral("check")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("Error: the umlaut test was not confirmed "
                                                 "(the database gave back \"äüßöÜÄ\")")),
                 qPrintable(run.said()));
        QVERIFY(
            run.err.contains(QStringLiteral("Question: Wenn Sie keine Umlaute sondern Sonderzeichen sehen, "
                                            "brechen Sie bitte ab: äüßöÜÄ\n  Answer: Cancel")));

        run = nebupdate({QStringLiteral("check"), QStringLiteral("--umlauts"), QStringLiteral("auto")});
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.out.contains(QStringLiteral("Structure updates pending: 2\n"
                                                 "  Schema  Type  Count  Summary\n"
                                                 "  dbo     T     1      dbo Tables to update\n"
                                                 "  dbo     D     1      dbo Dataqueries to update\n")),
                 qPrintable(run.out));
        QCOMPARE(pendingIdsOfText(run.out, QStringLiteral("  ID ")), (QList<qint64>{10, 12}));
        QVERIFY(run.out.contains(QStringLiteral("Client files to update: 2 (100,006 bytes)\n")));
        QVERIFY(run.out.contains(QStringLiteral("  NEB.exe             (missing)")));
        QVERIFY(run.out.endsWith(QStringLiteral("Result: updates pending (exit code 2)\n")));

        // The same figures as JSON.
        run = nebupdate({QStringLiteral("check"), QStringLiteral("--umlauts=ok"), QStringLiteral("--json")});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.json.value(QStringLiteral("result")).toString(), QStringLiteral("pending"));
        const QJsonObject structure = run.json.value(QStringLiteral("structure")).toObject();
        QCOMPARE(structure.value(QStringLiteral("pendingCount")).toInt(), 2);
        QCOMPARE(jsonIds(structure.value(QStringLiteral("pending")).toArray()), (QList<qint64>{10, 12}));
        QCOMPARE(structure.value(QStringLiteral("summary")).toArray().size(), 2);
        const QJsonObject client = run.json.value(QStringLiteral("client")).toObject();
        QCOMPARE(client.value(QStringLiteral("pendingCount")).toInt(), 2);
        QCOMPARE(client.value(QStringLiteral("bytes")).toInteger(), 100006);
        QCOMPARE(
            client.value(QStringLiteral("files")).toArray().at(0).toObject().value(QStringLiteral("file")),
            QJsonValue(QStringLiteral("NEB.exe")));

        // Structure updates pending: the client files wait unless told otherwise.
        run = nebupdate({QStringLiteral("update-client")});
        QCOMPARE(run.exitCode, 2);
        QVERIFY(run.err.contains(QStringLiteral(
            "Question: SQL - Datenbank nicht aktuell. Wollen Sie dennoch fortfahren?\n  Answer: Cancel")));
        QVERIFY(run.out.contains(QStringLiteral(
            "Result: updates pending: structure updates are pending; the client files were not "
            "updated (exit code 2)")));
        QVERIFY(!QFileInfo::exists(neb() + QStringLiteral("/NEB.exe")));

        run = nebupdate({QStringLiteral("update-sql"), QStringLiteral("--umlauts"), QStringLiteral("ok"),
                         QStringLiteral("--json")});
        QCOMPARE(run.exitCode, 3);
        const QJsonArray applied = run.json.value(QStringLiteral("applied")).toArray();
        QCOMPARE(jsonIds(applied), (QList<qint64>{10, 12}));
        for (const QJsonValue &done : applied)
            QVERIFY(done.toObject().value(QStringLiteral("ok")).toBool());
        QCOMPARE(run.json.value(QStringLiteral("structureAfter"))
                     .toObject()
                     .value(QStringLiteral("pendingCount"))
                     .toInt(),
                 0);
        QCOMPARE(
            queryIds(QStringLiteral("select ID from _nebStrucUpdateLog where ID in (10, 12) order by ID")),
            (QList<qint64>{10, 12}));
        QCOMPARE(queryIds(QStringLiteral("select Nr from Lieferanten")), QList<qint64>{7});

        run = nebupdate({QStringLiteral("update-client")});
        QCOMPARE(run.exitCode, 3);
        QVERIFY2(run.out.contains(QStringLiteral("Client files updated:\n"
                                                 "  replaced  Reports\\Kunden.rpt\n"
                                                 "  replaced  NEB.exe\n")),
                 qPrintable(run.out));
        QCOMPARE(readFile(neb() + QStringLiteral("/NEB.exe")), QByteArray(100000, 'N'));
        QCOMPARE(readFile(neb() + QStringLiteral("/Reports/Kunden.rpt")), QByteArray("report"));

        // Up to date now: every command has nothing to do.
        for (const QString &command :
             {QStringLiteral("check"), QStringLiteral("update-sql"), QStringLiteral("update-client")}) {
            run = nebupdate({command, QStringLiteral("--umlauts"), QStringLiteral("ok")});
            QCOMPARE(run.exitCode, 0);
            QVERIFY2(run.out.endsWith(
                         QStringLiteral("Result: nothing to do, everything is up to date (exit code 0)\n")),
                     qPrintable(command + u'\n' + run.out));
        }
    }

    // An update that fails: by default the run stops there and what follows stays pending; told to
    // go on, the rest is applied. Either way the run says that some updates failed.
    void failingUpdate_data()
    {
        QTest::addColumn<QStringList>("answer");
        QTest::addColumn<QList<qint64>>("ran");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QList<qint64>>("pendingAfter");
        for (const QString &engine : TsqlServerFixture::engines()) {
            const auto row = [&engine](const char *name) {
                return std::ref(TsqlServerFixture::newEngineRow(engine, name));
            };
            row("stop (default)") << QStringList() << QList<qint64>{10, 11} << true << QList<qint64>{11, 12};
            row("continue") << QStringList{QStringLiteral("--on-error"), QStringLiteral("continue")}
                            << QList<qint64>{10, 11, 12} << false << QList<qint64>{11};
        }
    }
    void failingUpdate()
    {
        QFETCH(QStringList, answer);
        QFETCH(QList<qint64>, ran);
        QFETCH(bool, stopped);
        QFETCH(QList<qint64>, pendingAfter);
        startService(true);
        prepareDatabase();
        writeIni(FService->baseUrl());

        const QStringList args =
            QStringList{QStringLiteral("update-sql"), QStringLiteral("--umlauts=ok")} + answer;
        const Run run = nebupdate(args);
        QCOMPARE(run.exitCode, 4);
        QCOMPARE(pendingIdsOfText(run.out, QStringLiteral("Structure updates pending: ")),
                 (QList<qint64>{10, 11, 12}));
        const QList<qint64> ranInText =
            textIds(run.out, QStringLiteral("Structure updates run: "),
                    QRegularExpression(QStringLiteral("^  (?:applied|failed) +(\\d+) ")));
        QCOMPARE(ranInText, ran);
        QVERIFY2(run.out.contains(QStringLiteral("  failed   11  dbo  T  Tabelle ohne Vorlage\n")),
                 qPrintable(run.out));
        // The engine's own text follows (the T-SQL server's is PostgreSQL's, not SQL Server's
        // "Invalid object name 'Fehlt'.", so only SQLite's is checked).
        if (!TsqlServerFixture::rowOnSqlServer())
            QVERIFY2(run.out.contains(QStringLiteral("      no such table: Fehlt")), qPrintable(run.out));
        QCOMPARE(run.out.contains(QStringLiteral("The run stopped at the failed update")), stopped);
        QCOMPARE(pendingIdsOfText(run.out, QStringLiteral("Structure updates pending after the run: ")),
                 pendingAfter);
        QCOMPARE(countInText(run.out, QStringLiteral("Structure updates pending after the run: ")),
                 int(pendingAfter.size()));
        QVERIFY(run.out.endsWith(QStringLiteral("Result: some updates failed (exit code 4)\n")));
        QCOMPARE(queryIds(QStringLiteral(
                     "select ID from _nebStrucUpdateLog where ID in (10, 11, 12) order by ID")),
                 stopped ? QList<qint64>{10} : (QList<qint64>{10, 12}));

        // The next run, as JSON, holds the same figures as the text of this state.
        const Run check = nebupdate({QStringLiteral("check"), QStringLiteral("--umlauts=ok")});
        const Run json =
            nebupdate({QStringLiteral("check"), QStringLiteral("--umlauts=ok"), QStringLiteral("--json")});
        QCOMPARE(json.exitCode, check.exitCode);
        const QJsonObject structure = json.json.value(QStringLiteral("structure")).toObject();
        QCOMPARE(jsonIds(structure.value(QStringLiteral("pending")).toArray()),
                 pendingIdsOfText(check.out, QStringLiteral("  ID ")));
        QCOMPARE(structure.value(QStringLiteral("pendingCount")).toInt(),
                 countInText(check.out, QStringLiteral("Structure updates pending: ")));
        QCOMPARE(json.json.value(QStringLiteral("client"))
                     .toObject()
                     .value(QStringLiteral("pendingCount"))
                     .toInt(),
                 countInText(check.out, QStringLiteral("Client files to update: ")));
    }

    // A file whose download differs from the list is not put in place, and the run says so and goes
    // on; a download that fails ends the run there, and the file fetched before it is still put in
    // place. The report file comes first (the files go from the last listed to the first).
    void clientFileGoesWrong_data()
    {
        QTest::addColumn<bool>("serviceLacksExe"); // else the report differs from the list
        QTest::addColumn<QStringList>("outcomes");
        QTest::addColumn<QByteArray>("report"); // empty: not there
        QTest::addColumn<bool>("exeThere");
        QTest::newRow("a download differs")
            << false
            << QStringList{QStringLiteral("Reports\\Kunden.rpt hash-mismatch"),
                           QStringLiteral("NEB.exe replaced")}
            << QByteArray() << true;
        QTest::newRow("a download fails")
            << true
            << QStringList{QStringLiteral("Reports\\Kunden.rpt replaced"), QStringLiteral("NEB.exe failed")}
            << QByteArray("report") << false;
    }
    void clientFileGoesWrong()
    {
        QFETCH(bool, serviceLacksExe);
        QFETCH(QStringList, outcomes);
        QFETCH(QByteArray, report);
        QFETCH(bool, exeThere);
        startService(false);
        prepareDatabase();
        writeIni(FService->baseUrl());
        QDirIterator files(FService->siteFolder() + QStringLiteral("/files"), QDir::Files);
        while (files.hasNext()) {
            const QString file = files.next();
            if (serviceLacksExe && readFile(file) != "report")
                QVERIFY(QFile::remove(file)); // the service answers 404 for it
            else if (!serviceLacksExe && readFile(file) == "report")
                writeFile(file, "tamper"); // the listed size, another content
        }
        const Run run = nebupdate({QStringLiteral("update-client"), QStringLiteral("--sql-pending"),
                                   QStringLiteral("continue"), QStringLiteral("--json")});
        QCOMPARE(run.exitCode, 4);
        QCOMPARE(run.json.value(QStringLiteral("result")).toString(), QStringLiteral("failed"));
        QStringList said;
        for (const QJsonValue &result :
             run.json.value(QStringLiteral("client")).toObject().value(QStringLiteral("results")).toArray())
            said << result.toObject().value(QStringLiteral("file")).toString() + u' ' +
                        result.toObject().value(QStringLiteral("outcome")).toString();
        QCOMPARE(said, outcomes);
        const QString reportFile = neb() + QStringLiteral("/Reports/Kunden.rpt");
        QCOMPARE(QFileInfo::exists(reportFile), !report.isEmpty());
        if (!report.isEmpty())
            QCOMPARE(readFile(reportFile), report);
        QCOMPARE(QFileInfo::exists(neb() + QStringLiteral("/NEB.exe")), exeThere);
        QCOMPARE(leftovers(), QStringList());
        // Nothing waits for the swap batch, so none is written.
        QVERIFY(!QFileInfo::exists(neb() + QStringLiteral("/_update.bat")));
        QVERIFY(!run.json.value(QStringLiteral("client")).toObject().contains(QStringLiteral("swapBatch")));
    }

    // With a pinned public key, a list is taken only when the signed release of the publication names
    // its SHA-256 and has not expired, and a file only with the SHA-256 the signed list names; whatever
    // fails stops the run, with its reason, before anything of it is applied or replaced. A newer
    // publication afterwards is taken.
    void signedLists_data()
    {
        QTest::addColumn<QString>("tamper");
        QTest::addColumn<QString>("sqlSays");    // empty: the structure updates are applied
        QTest::addColumn<QString>("clientSays"); // empty: the client files are replaced
        const QString structure = QStringLiteral("the structure-update list: ");
        const QString client = QStringLiteral("the client update list: ");
        const QString differs = QStringLiteral(
            "the list differs from the SHA-256 the signed release names; the list is not used");
        const QString fileBad = QStringLiteral(
            "Reports\\Kunden.rpt: the download differs from the SHA-256 of the signed list; the run stops");
        QTest::newRow("signed site") << QString() << QString() << QString();
        QTest::newRow("structure list changed by one byte")
            << QStringLiteral("structure byte") << structure + differs << QString();
        QTest::newRow("release signed by another key")
            << QStringLiteral("release other key")
            << structure + QStringLiteral("the release's signature is not valid for the pinned key "
                                          "(\"UpdateServicePublicKey\"); the list is not used")
            << QString();
        QTest::newRow("release of another publisher")
            << QStringLiteral("release foreign key")
            << structure + QStringLiteral("the release is signed by a key that the pinned key "
                                          "(\"UpdateServicePublicKey\") does not lead to")
            << QString();
        QTest::newRow("no release statement")
            << QStringLiteral("release missing") << structure + QStringLiteral("no signed release (")
            << QString();
        QTest::newRow("a list statement served as the release")
            << QStringLiteral("release is a list statement")
            << structure + QStringLiteral("the release document is not a signed release statement")
            << QString();
        QTest::newRow("release expired")
            << QStringLiteral("release expired")
            << structure + QStringLiteral("the signed release expired on ") << QString();
        QTest::newRow("client list changed by one byte")
            << QStringLiteral("client byte") << QString() << client + differs;
        QTest::newRow("release naming no client list of the version")
            << QStringLiteral("release without 5.1") << QString()
            << client + QStringLiteral("the signed release names no client list of version 5.1");
        QTest::newRow("client file changed after signing") << QStringLiteral("file") << QString() << fileBad;
        // A changed file whose MD5 the list was made to match (as a collision would): the SHA-256 decides.
        QTest::newRow("client file matching the MD5 only")
            << QStringLiteral("file md5") << QString() << fileBad;
        // A list of another release, signed for this version, would put its files back.
        QTest::newRow("client list of another version, validly signed")
            << QStringLiteral("other version") << QString()
            << QStringLiteral("belongs to database version \"5.0\", not to the version \"5.1\" the list was "
                              "asked for");
        QTest::newRow("client list without SHA-256")
            << QStringLiteral("no sha256") << QString()
            << QStringLiteral("the signed list names no SHA-256 of the file");
    }
    void signedLists()
    {
        QFETCH(QString, tamper);
        QFETCH(QString, sqlSays);
        QFETCH(QString, clientSays);
        const signing::KeyPair key = startSignedService();

        const QString site = FService->siteFolder();
        const QString structureList = site + QStringLiteral("/dbupdatelist.xml");
        const QString clientList = site + QStringLiteral("/updatelist/5.1.xml");
        const QString releaseFile = site + QStringLiteral("/release.txt");
        const QByteArray genuineRelease = readFile(releaseFile);
        // A release naming the lists as they are now, from the release the publisher wrote, changed.
        const auto resign = [&](const QByteArray &secret,
                                const std::function<void(signing::ReleaseStatement &)> &change = {}) {
            Result<signing::ReleaseStatement> release =
                signing::readRelease(readFile(releaseFile), key.publicKey, QStringLiteral("the key"));
            QVERIFY2(release, qPrintable(release.error()));
            release->structureSha256 = signing::sha256Text(readFile(structureList));
            release->clientSha256.insert(QStringLiteral("5.1"), signing::sha256Text(readFile(clientList)));
            if (change)
                change(release.value());
            writeFile(releaseFile, signing::releaseDocument(*release, secret));
        };
        QString report; // the file Reports\Kunden.rpt as the service gives it
        for (QDirIterator it(site + QStringLiteral("/files"), QDir::Files); it.hasNext();) {
            const QString file = it.next();
            if (readFile(file) == "report")
                report = file;
        }
        QVERIFY(!report.isEmpty());
        if (tamper == QLatin1String("structure byte")) {
            replaceSiteFile(structureList, readFile(structureList).replace("Lieferanten", "Lieferantem"));
        } else if (tamper == QLatin1String("release other key")) {
            resign(signing::generateKeyPair().secretKey);
        } else if (tamper == QLatin1String("release foreign key")) {
            const signing::KeyPair foreign = signing::generateKeyPair();
            resign(foreign.secretKey, [&](signing::ReleaseStatement &r) { r.key = foreign.publicKey; });
        } else if (tamper == QLatin1String("release missing")) {
            QVERIFY(QFile::remove(releaseFile));
        } else if (tamper == QLatin1String("release is a list statement")) {
            writeFile(releaseFile, readFile(structureList + QStringLiteral(".sig")));
        } else if (tamper == QLatin1String("release expired")) {
            resign(key.secretKey, [](signing::ReleaseStatement &r) {
                r.published = QDateTime::currentDateTimeUtc().addDays(-31);
                r.published = r.published.addMSecs(-r.published.time().msec());
                r.expires = r.published.addDays(30);
            });
        } else if (tamper == QLatin1String("client byte")) {
            replaceSiteFile(clientList, readFile(clientList).replace("groesse=\"6\"", "groesse=\"7\""));
        } else if (tamper == QLatin1String("release without 5.1")) {
            resign(key.secretKey, [](signing::ReleaseStatement &r) { r.clientSha256.clear(); });
        } else if (tamper.startsWith(QLatin1String("file"))) {
            replaceSiteFile(report, "tamper");
            if (tamper == QLatin1String("file md5")) {
                const auto md5 = [](const QByteArray &bytes) {
                    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper();
                };
                replaceSiteFile(clientList, readFile(clientList).replace(md5("report"), md5("tamper")));
                resign(key.secretKey);
            }
        } else if (tamper == QLatin1String("other version")) {
            replaceSiteFile(clientList,
                            readFile(clientList).replace("dbversion=\"5.1\"", "dbversion=\"5.0\""));
            resign(key.secretKey);
        } else if (tamper == QLatin1String("no sha256")) {
            replaceSiteFile(clientList,
                            QString::fromUtf8(readFile(clientList))
                                .remove(QRegularExpression(QStringLiteral(" sha256=\"[0-9a-f]*\"")))
                                .toUtf8());
            resign(key.secretKey);
        }

        const Run status = nebupdate({QStringLiteral("status")});
        // "Verified" only for a list status has taken, with its serial; a refused one is not called
        // verified.
        QVERIFY2(status.out.contains(QRegularExpression(
                     sqlSays.isEmpty()
                         ? QStringLiteral("Structure list: +verified: signed by the pinned key, serial \\d+, "
                                          "expires \\d[^\n]*\\d:\\d\\d")
                         : QStringLiteral("Structure list: +not loaded in this run\n"))),
                 qPrintable(status.out));
        // The release's serial, when status took the structure list under it.
        QVERIFY2(status.out.contains(QRegularExpression(QStringLiteral(
                     "Client list: +not loaded in this run( \\(taken before: serial \\d+\\))?\n"))),
                 qPrintable(status.out));

        Run run = nebupdate(kUpdateSql);
        if (sqlSays.isEmpty()) {
            QCOMPARE(run.exitCode, 3);
            QCOMPARE(queryIds(QStringLiteral("select Nr from Lieferanten")), QList<qint64>{7});
        } else {
            QVERIFY2(run.exitCode == 1, qPrintable(run.said()));
            QVERIFY2(run.said().contains(sqlSays), qPrintable(run.said()));
            QCOMPARE(queryIds(QStringLiteral("select ID from _nebStrucUpdateLog")), QList<qint64>());
            // Nothing of the refused list is kept, not even what was written as it arrived.
            QCOMPARE(QDir(FDir->filePath(QStringLiteral("tmp/neb")))
                         .entryList({QStringLiteral("dbupdatelist.xml*")}),
                     QStringList());
        }
        // Without the structure list, the client update does not know whether it may run.
        if (sqlSays.isEmpty()) {
            run = nebupdate(kUpdateClient);
            if (clientSays.isEmpty()) {
                QVERIFY2(run.exitCode == 3, qPrintable(run.said()));
                QCOMPARE(readFile(neb() + QStringLiteral("/Reports/Kunden.rpt")), QByteArray("report"));
                QCOMPARE(readFile(neb() + QStringLiteral("/NEB.exe")), QByteArray(100000, 'N'));
                return;
            }
            QVERIFY2(run.exitCode != 0 && run.exitCode != 3, qPrintable(run.said()));
            QVERIFY2(run.said().contains(clientSays), qPrintable(run.said()));
            // The run stops at the first file it cannot trust, before the others.
            QVERIFY(!QFileInfo::exists(neb() + QStringLiteral("/Reports/Kunden.rpt")));
            QVERIFY(!QFileInfo::exists(neb() + QStringLiteral("/NEB.exe")));
            QCOMPARE(leftovers(), QStringList());
        }

        // The publisher repairs the site and publishes again: the new release is taken.
        writeFile(releaseFile, genuineRelease);
        QVERIFY(publishSite(FDir->filePath(QStringLiteral("source")), site, key.secretKey).ok);
        QVERIFY2(nebupdate(kUpdateSql).exitCode == (sqlSays.isEmpty() ? 0 : 3), qPrintable(run.said()));
        run = nebupdate(kUpdateClient);
        QVERIFY2(run.exitCode == 3, qPrintable(run.said()));
        QCOMPARE(readFile(neb() + QStringLiteral("/NEB.exe")), QByteArray(100000, 'N'));
    }

    // An older release served again in full (lists, statements and files) is refused, also by a later
    // run: the highest serial taken is kept per user. A refused list does not raise it, so the next
    // publication after a forged high serial is still taken.
    void olderReleaseIsRefused()
    {
        const signing::KeyPair key = startSignedService();
        const QString site = FService->siteFolder();
        const QString older = FDir->filePath(QStringLiteral("older-site"));
        QVERIFY(copyFolder(site, older));

        // The next release: a new NEB.exe.
        const PublishResult newer = publishRelease(QByteArray(100000, 'M'), QDate(2024, 4, 1), key.secretKey);
        QVERIFY2(newer.ok, qPrintable(newer.error));
        QCOMPARE(nebupdate(kUpdateSql).exitCode, 3);
        QCOMPARE(nebupdate(kUpdateClient).exitCode, 3);
        QCOMPARE(readFile(neb() + QStringLiteral("/NEB.exe")), QByteArray(100000, 'M'));

        // A forged release with a far higher serial (its structure list differs) is refused and raises
        // nothing.
        const QString structureList = site + QStringLiteral("/dbupdatelist.xml");
        const QString releaseFile = site + QStringLiteral("/release.txt");
        const QByteArray newerList = readFile(structureList), newerRelease = readFile(releaseFile);
        Result<signing::ReleaseStatement> forged =
            signing::readRelease(newerRelease, key.publicKey, QStringLiteral("the key"));
        QVERIFY(forged);
        forged->serial += 1000000;
        forged->structureSha256 = signing::sha256Text("another list");
        writeFile(releaseFile, signing::releaseDocument(*forged, key.secretKey));
        Run run = nebupdate(kUpdateSql);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.said().contains(QStringLiteral("differs from the SHA-256")), qPrintable(run.said()));

        // The older release in full is refused for its serial.
        const Result<signing::ReleaseStatement> olderRelease = signing::readRelease(
            readFile(older + QStringLiteral("/release.txt")), key.publicKey, QStringLiteral("the key"));
        QVERIFY(olderRelease);
        QVERIFY(olderRelease->serial < newer.serial);
        QVERIFY(QDir(site).removeRecursively());
        QVERIFY(copyFolder(older, site));
        run = nebupdate(kUpdateSql);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(
            run.said().contains(QStringLiteral("the structure-update list: older than the release already "
                                               "installed (serial %1, taken before: serial %2)")
                                    .arg(olderRelease->serial)
                                    .arg(newer.serial)),
            qPrintable(run.said()));
        // The older client list (with its own statement, valid and unexpired) beside the current
        // structure list and release, to a PC that keeps no copy of the current one: the release names
        // another client list.
        replaceSiteFile(structureList, newerList);
        writeFile(releaseFile, newerRelease);
        QCOMPARE(nebupdate(kUpdateSql).exitCode, 0);
        QVERIFY(QDir(FDir->filePath(QStringLiteral("tmp/neb"))).removeRecursively());
        run = nebupdate(kUpdateClient);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(
            run.said().contains(QStringLiteral("the client update list: the list differs from the SHA-256 "
                                               "the signed release names")),
            qPrintable(run.said()));
        QCOMPARE(readFile(neb() + QStringLiteral("/NEB.exe")), QByteArray(100000, 'M'));
        QCOMPARE(leftovers(), QStringList());

        // The next publication is taken, though it is below the forged serial.
        const PublishResult next = publishRelease(QByteArray(100000, 'L'), QDate(2024, 5, 1), key.secretKey);
        QVERIFY(next.ok);
        QCOMPARE(nebupdate(kUpdateSql).exitCode, 0);
        QCOMPARE(nebupdate(kUpdateClient).exitCode, 3);
        QCOMPARE(readFile(neb() + QStringLiteral("/NEB.exe")), QByteArray(100000, 'L'));
        // What a later run knows of a list it has not loaded: the serial taken before.
        const Run status = nebupdate({QStringLiteral("status")});
        QVERIFY2(status.out.contains(
                     QStringLiteral("not loaded in this run (taken before: serial %1)").arg(next.serial)),
                 qPrintable(status.out));
    }

    // A folder source (a mirror) is used with a valid release: no file comes from the service. A folder
    // with an older release, a tampered file, no release statement or an expired one is skipped with
    // its reason, and the service gives what the folder could not; the result is right either way.
    void folderSources_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("skipped"); // in the activity log; empty: nothing is skipped
        QTest::addColumn<int>("filesFromService");
        QTest::newRow("mirror with a valid release") << QString() << QString() << 0;
        QTest::newRow("older release")
            << QStringLiteral("older") << QStringLiteral("older than the release already installed") << 2;
        QTest::newRow("tampered file") << QStringLiteral("tampered")
                                       << QStringLiteral("differs from the SHA-256 of the signed list") << 1;
        QTest::newRow("no release statement")
            << QStringLiteral("missing") << QStringLiteral("release.txt: not found") << 2;
        QTest::newRow("expired release")
            << QStringLiteral("expired") << QStringLiteral("the signed release expired on ") << 2;
    }
    void folderSources()
    {
        QFETCH(QString, fault);
        QFETCH(QString, skipped);
        QFETCH(int, filesFromService);
        const signing::KeyPair key = startSignedService();
        const QString mirror = FDir->filePath(QStringLiteral("mirror"));
        Run run = nebupdate({QStringLiteral("mirror"), QStringLiteral("--to"), mirror});
        QVERIFY2(run.exitCode == 3, qPrintable(run.said()));
        QVERIFY2(run.out.contains(QStringLiteral("The folder serves release ")), qPrintable(run.out));
        // A second run finds nothing to copy.
        run = nebupdate({QStringLiteral("mirror"), QStringLiteral("--to"), mirror});
        QVERIFY2(run.exitCode == 0 && run.out.contains(QStringLiteral("Nothing to do")),
                 qPrintable(run.said()));

        const QByteArray keyLine =
            "UpdateServicePublicKey=" + signing::keyText(key.publicKey).toLatin1() + "\r\n";
        QByteArray exe = FExeContent.isEmpty() ? QByteArray(100000, 'N') : FExeContent;
        if (fault == QLatin1String("older")) {
            // The PC took the next release from the service; the mirror still holds the one before.
            exe = QByteArray(100000, 'M');
            QVERIFY(publishRelease(exe, QDate(2024, 4, 1), key.secretKey).ok);
            QCOMPARE(nebupdate({QStringLiteral("check"), QStringLiteral("--umlauts"), QStringLiteral("ok")})
                         .exitCode,
                     2);
        } else if (fault == QLatin1String("tampered")) {
            for (QDirIterator it(mirror + QStringLiteral("/files"), QDir::Files); it.hasNext();) {
                const QString file = it.next();
                if (readFile(file) == "report")
                    writeFile(file, "tamper");
            }
        } else if (fault == QLatin1String("missing")) {
            QVERIFY(QFile::remove(mirror + QStringLiteral("/release.txt")));
        } else if (fault == QLatin1String("expired")) {
            Result<signing::ReleaseStatement> release = signing::readRelease(
                readFile(mirror + QStringLiteral("/release.txt")), key.publicKey, QStringLiteral("the key"));
            QVERIFY(release);
            release->published = QDateTime::currentDateTimeUtc().addDays(-31);
            release->published = release->published.addMSecs(-release->published.time().msec());
            release->expires = release->published.addDays(30);
            writeFile(mirror + QStringLiteral("/release.txt"),
                      signing::releaseDocument(*release, key.secretKey));
        }
        writeIni(FService->baseUrl(), keyLine + "UpdateSources=" + QDir::toNativeSeparators(mirror).toUtf8() +
                                          ";" + FService->baseUrl().toUtf8() + "\r\n");
        const qsizetype before = requests("/getfile?");
        run = nebupdate(QStringList{QStringLiteral("--verbose")} + kUpdateSql);
        QVERIFY2(run.exitCode == 3, qPrintable(run.said()));
        run = nebupdate(QStringList{QStringLiteral("--verbose")} + kUpdateClient);
        QVERIFY2(run.exitCode == 3, qPrintable(run.said()));
        QCOMPARE(readFile(neb() + QStringLiteral("/NEB.exe")), exe);
        QCOMPARE(readFile(neb() + QStringLiteral("/Reports/Kunden.rpt")), QByteArray("report"));
        QCOMPARE(requests("/getfile?") - before, qsizetype(filesFromService));
        if (skipped.isEmpty()) {
            QVERIFY2(!run.said().contains(QStringLiteral("Source skipped")), qPrintable(run.said()));
            QVERIFY2(run.said().contains(QStringLiteral("The client update list is taken from ") +
                                         QDir::toNativeSeparators(mirror)),
                     qPrintable(run.said()));
        } else {
            QVERIFY2(run.said().contains(QStringLiteral("Source skipped for ")), qPrintable(run.said()));
            QVERIFY2(run.said().contains(skipped), qPrintable(run.said()));
        }
        QCOMPARE(leftovers(), QStringList());
    }

    // A client file is bounded by its listed size, not by the size a list may have: the mirror takes a
    // file larger than "UpdateListMaxMB".
    void mirrorTakesLargeFiles()
    {
        FExeContent = QByteArray(3 * 1024 * 1024, 'L');
        const signing::KeyPair key = startSignedService();
        writeIni(FService->baseUrl(), "UpdateServicePublicKey=" + signing::keyText(key.publicKey).toLatin1() +
                                          "\r\nUpdateListMaxMB=1\r\n");
        const QString mirror = FDir->filePath(QStringLiteral("mirror"));
        const Run run = nebupdate({QStringLiteral("mirror"), QStringLiteral("--to"), mirror});
        QVERIFY2(run.exitCode == 3, qPrintable(run.said()));
        QCOMPARE(readFile(mirror + QStringLiteral("/files/") + signing::sha256Text(FExeContent)),
                 FExeContent);
    }

    // A mirror run killed after any file it wrote leaves a folder that PCs read as the release it
    // served before; the next run completes it, and the files of the release before stay until the
    // run after that.
    void interruptedMirror()
    {
        const signing::KeyPair key = startSignedService();
        const QString mirror = FDir->filePath(QStringLiteral("mirror"));
        const QStringList mirrorArgs{QStringLiteral("mirror"), QStringLiteral("--to"), mirror};
        QCOMPARE(nebupdate(mirrorArgs).exitCode, 3);
        const QByteArray firstRelease = readFile(mirror + QStringLiteral("/release.txt"));
        const QString firstExe =
            mirror + QStringLiteral("/files/") + signing::sha256Text(QByteArray(100000, 'N'));
        QVERIFY(publishRelease(QByteArray(100000, 'M'), QDate(2024, 4, 1), key.secretKey).ok);
        // A PC that reads the folder alone.
        writeIni(FService->baseUrl(), "UpdateServicePublicKey=" + signing::keyText(key.publicKey).toLatin1() +
                                          "\r\nUpdateSources=" + mirror.toUtf8() + "\r\n");
        for (int n = 1;; ++n) {
            QProcessEnvironment stop;
            stop.insert(QStringLiteral("NEB_TEST_STOP_AT"), QStringLiteral("mirrored@%1").arg(n));
            const Run killed = finish(*startNebupdate(mirrorArgs, true, stop), false);
            if (killed.exitCode != 137) {
                // Killed after the release statement the run before: nothing was left to copy.
                QVERIFY2(killed.exitCode == 0, qPrintable(killed.said()));
                break;
            }
            QVERIFY(n < 10);
            // Before its last step (the release statement) the folder serves the first release whole.
            const bool switched = readFile(mirror + QStringLiteral("/release.txt")) != firstRelease;
            const Run check =
                onANewPc({QStringLiteral("check"), QStringLiteral("--umlauts"), QStringLiteral("ok")}, neb());
            QVERIFY2(check.exitCode == 2, qPrintable(check.said()));
            QVERIFY2(check.said().contains(QStringLiteral("NEB.exe")), qPrintable(check.said()));
            QVERIFY2(!check.said().contains(QStringLiteral("Source skipped")), qPrintable(check.said()));
            if (!switched)
                QVERIFY2(check.out.contains(QStringLiteral("2024.03.01")), qPrintable(check.out));
            else
                QVERIFY2(check.out.contains(QStringLiteral("2024.04.01")), qPrintable(check.out));
            // The first release's files stay for PCs still reading it.
            QVERIFY(QFileInfo::exists(firstExe));
        }
        QVERIFY(readFile(mirror + QStringLiteral("/release.txt")) != firstRelease);
        QCOMPARE(nebupdate(kUpdateSql).exitCode, 3);
        QCOMPARE(nebupdate(kUpdateClient).exitCode, 3);
        QCOMPARE(readFile(neb() + QStringLiteral("/NEB.exe")), QByteArray(100000, 'M'));
        // The run after the one that switched removed the first release's files; the next release
        // keeps the second's.
        QVERIFY(!QFileInfo::exists(firstExe));
        QVERIFY(publishRelease(QByteArray(100000, 'L'), QDate(2024, 5, 1), key.secretKey).ok);
        QCOMPARE(nebupdate(mirrorArgs).exitCode, 3);
        const QString secondExe =
            mirror + QStringLiteral("/files/") + signing::sha256Text(QByteArray(100000, 'M'));
        QVERIFY(QFileInfo::exists(secondExe));
        QVERIFY(QFileInfo::exists(mirror + QStringLiteral("/files/") +
                                  signing::sha256Text(QByteArray(100000, 'L'))));
    }

    // A changed client file comes as a delta against the file in place when that is the file the delta
    // is made against; a local file with other bytes, a damaged delta, and a delta that makes other
    // bytes each fall back to the whole file, with the reason in the log. The result is right.
    void deltas_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("whyWhole"); // empty: the delta is used
        QTest::newRow("delta used") << QString() << QString();
        QTest::newRow("local file with other bytes")
            << QStringLiteral("local")
            << QStringLiteral("the file in place is not the one the delta is made against");
        QTest::newRow("damaged delta")
            << QStringLiteral("damaged") << QStringLiteral("the delta differs from its signed SHA-256");
        QTest::newRow("delta making other bytes")
            << QStringLiteral("other bytes") << QStringLiteral("Whole file for NEB.exe: the delta");
    }
    void deltas()
    {
        QFETCH(QString, fault);
        QFETCH(QString, whyWhole);
        // A program file that compresses badly, as programs do, and its next version: a few bytes
        // changed and some inserted.
        QRandomGenerator random(7);
        FExeContent.resize(400000);
        random.fillRange(reinterpret_cast<quint32 *>(FExeContent.data()), FExeContent.size() / 4);
        const signing::KeyPair key = startSignedService();
        QCOMPARE(nebupdate(kUpdateSql).exitCode, 3);
        QCOMPARE(nebupdate(kUpdateClient).exitCode, 3);
        const QString previous = FDir->filePath(QStringLiteral("previous-source"));
        QVERIFY(copyFolder(FDir->filePath(QStringLiteral("source")), previous));
        QByteArray next = FExeContent;
        for (int at = 1000; at < next.size(); at += 40000)
            next[at] = char(next.at(at) ^ 0x5a);
        next.insert(200000, QByteArray(3000, 'x'));
        const QString source = FDir->filePath(QStringLiteral("source"));
        writeFile(source + QStringLiteral("/client/5.1/NEB.exe"), next);
        {
            QFile f(source + QStringLiteral("/client/5.1/NEB.exe"));
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(
                f.setFileTime(QDateTime(QDate(2024, 4, 1), QTime(9, 30)), QFileDevice::FileModificationTime));
        }
        const PublishResult published = publishSite(source, FService->siteFolder(), key.secretKey,
                                                    kDefaultExpiresDays, PreviousRelease{previous, 19});
        QVERIFY2(published.ok, qPrintable(published.error));
        QCOMPARE(published.deltas, 1);
        QVERIFY(published.deltaBytes < 5000);

        const QString site = FService->siteFolder();
        const Result<signing::ReleaseStatement> release = signing::readRelease(
            readFile(site + QStringLiteral("/release.txt")), key.publicKey, QStringLiteral("the key"));
        QVERIFY(release);
        Result<signing::DeltaStatement> statement = signing::readDeltas(
            readFile(site + QStringLiteral("/deltas.txt")), key.publicKey, release->serial);
        QVERIFY2(statement, qPrintable(statement.error()));
        const QString deltaFile = site + QStringLiteral("/deltas/") + statement->deltas.first().deltaSha256;
        if (fault == QLatin1String("local")) {
            QByteArray local = FExeContent;
            local[5] = char(local.at(5) ^ 1);
            writeFile(neb() + QStringLiteral("/NEB.exe"), local);
            QFile f(neb() + QStringLiteral("/NEB.exe"));
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(
                f.setFileTime(QDateTime(QDate(2024, 3, 1), QTime(9, 30)), QFileDevice::FileModificationTime));
        } else if (fault == QLatin1String("damaged")) {
            QByteArray bytes = readFile(deltaFile);
            bytes[bytes.size() / 2] = char(bytes.at(bytes.size() / 2) ^ 1);
            writeFile(deltaFile, bytes);
        } else if (fault == QLatin1String("other bytes")) {
            // A delta validly named by a signed statement, made against the right file, that makes another
            // file of the same size.
            QByteArray other = next;
            other[10] = char(other.at(10) ^ 1);
            const QString otherFile = FDir->filePath(QStringLiteral("other.exe"));
            writeFile(otherFile, other);
            const Result<QByteArray> made = delta::make(neb() + QStringLiteral("/NEB.exe"), otherFile);
            QVERIFY(made);
            const QString sha256 = signing::sha256Text(*made);
            writeFile(site + QStringLiteral("/deltas/") + sha256, *made);
            statement->deltas.first().deltaSha256 = sha256;
            statement->deltas.first().size = made->size();
            replaceSiteFile(site + QStringLiteral("/deltas.txt"),
                            signing::deltaDocument(*statement, key.secretKey));
        }
        const qsizetype files = requests("/getfile?"), deltaRequests = requests("/getdelta?");
        const Run run = nebupdate(QStringList{QStringLiteral("--verbose")} + kUpdateClient);
        QVERIFY2(run.exitCode == 3, qPrintable(run.said()));
        QCOMPARE(readFile(neb() + QStringLiteral("/NEB.exe")), next);
        QCOMPARE(leftovers(), QStringList());
        if (whyWhole.isEmpty()) {
            QVERIFY2(run.said().contains(QStringLiteral("Delta used for NEB.exe: ")), qPrintable(run.said()));
            QCOMPARE(requests("/getfile?"), files);
            QCOMPARE(requests("/getdelta?"), deltaRequests + 1);
        } else {
            QVERIFY2(run.said().contains(QStringLiteral("Whole file for NEB.exe: ")), qPrintable(run.said()));
            QVERIFY2(run.said().contains(whyWhole), qPrintable(run.said()));
            QCOMPARE(requests("/getfile?"), files + 1);
        }
    }

    // Two updaters on one database take turns: the second stops at once and names the first, or waits
    // when told to and then finds nothing left; no entry runs twice.
    void oneUpdaterAtATime_data() { TsqlServerFixture::addEngineRows(); }
    void oneUpdaterAtATime()
    {
        FWithSlowCounter = true;
        startService(false);
        prepareDatabase();
        writeIni(FService->baseUrl());
        const QStringList args{QStringLiteral("update-sql"), QStringLiteral("--umlauts=ok")};
        const QString lockFile = neb() + QStringLiteral("/neb.db.nebupdate-lock");
        if (TsqlServerFixture::rowOnSqlServer()) {
            // SQL Server's application lock, held here as another updater holds it: a run stops at once,
            // a run told to wait goes on when it is given back. (The T-SQL server's catalogue does not
            // name the holder of an application lock.)
            DbConnection other;
            QVERIFY(other.open(databaseProfile()));
            DatabaseLock held(other);
            QVERIFY(held.acquire(0).ok());
            const Run refused = nebupdate(args);
            QCOMPARE(refused.exitCode, 1);
            QVERIFY2(refused.said().contains(QStringLiteral("the database is being updated by ")),
                     qPrintable(refused.said()));
            const auto waiting =
                startNebupdate(args + QStringList{QStringLiteral("--wait-lock"), QStringLiteral("60")});
            QTest::qWait(1500);
            QCOMPARE(queryIds(QStringLiteral("select count(*) from _nebStrucUpdateLog where ID = 20")),
                     QList<qint64>{0});
            held.release();
            QCOMPARE(finish(*waiting, false).exitCode, 3);
            QCOMPARE(nebupdate(args).exitCode, 0);
            QCOMPARE(queryIds(QStringLiteral("select count(*) from counter")), QList<qint64>{1});
            return;
        }
        const auto first = startNebupdate(args);
        QVERIFY(first->waitForStarted());
        const qint64 firstPid = first->processId();
        // The first holds the lock from its start; the lock file names it.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(lockFile), 20000);
        const auto waiting =
            startNebupdate(args + QStringList{QStringLiteral("--wait-lock"), QStringLiteral("60")});
        const Run second = nebupdate(args);
        const Run firstRun = finish(*first, false);
        const Run waited = finish(*waiting, false);

        QVERIFY2(firstRun.exitCode == 3, qPrintable(firstRun.said()));
        QCOMPARE(second.exitCode, 1);
        QVERIFY2(second.said().contains(QStringLiteral("the database is being updated by process ") +
                                        QString::number(firstPid) + QStringLiteral(" (nebupdate) on host ")),
                 qPrintable(second.said()));
        QCOMPARE(waited.exitCode, 0);
        QCOMPARE(queryIds(QStringLiteral("select count(*) from counter")), QList<qint64>{1});
        QVERIFY(!QFileInfo::exists(lockFile));

        // A lock whose holder is gone is taken over.
        writeFile(lockFile, "999999\nnebupdate\n" + QSysInfo::machineHostName().toUtf8() + '\n');
        QCOMPARE(nebupdate(args).exitCode, 0);
    }

    // A write that fails (here: past the file size the system allows, as a full disk fails it) names
    // the file and the cause; nothing half-written stays in the folder, the other file is updated.
    void writeFailureNamesFileAndCause()
    {
        startService(false);
        prepareDatabase();
        writeIni(FService->baseUrl());
        const auto process = startNebupdate(
            {QStringLiteral("update-client"), QStringLiteral("--sql-pending"), QStringLiteral("continue")},
            true, {}, [] {
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{60000, 60000}; // NEB.exe has 100,000 bytes
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
        const Run run = finish(*process, false);
        QVERIFY2(run.exitCode == 4, qPrintable(run.said())); // some updates failed
        // The download names itself (where the write failed, or where the last bytes were flushed).
        QVERIFY2(run.said().contains(neb() + QStringLiteral("/NEB.exe.nebupd-")) &&
                     run.said().contains(QString::fromLocal8Bit(std::strerror(EFBIG))),
                 qPrintable(run.said()));
        QVERIFY(!QFileInfo::exists(neb() + QStringLiteral("/NEB.exe")));
        QCOMPARE(readFile(neb() + QStringLiteral("/Reports/Kunden.rpt")), QByteArray("report"));
        QCOMPARE(leftovers(), QStringList());

        // Nothing can be written at all: the lock file cannot be made, and the reason is said.
        const auto none = startNebupdate(
            {QStringLiteral("update-client"), QStringLiteral("--sql-pending"), QStringLiteral("continue")},
            true, {}, [] {
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{0, 0};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
        const Run refused = finish(*none, false);
        QVERIFY2(refused.exitCode == 1, qPrintable(refused.said()));
        QVERIFY2(refused.said().contains(QStringLiteral(" cannot be created: ") +
                                         QString::fromLocal8Bit(std::strerror(EFBIG))),
                 qPrintable(refused.said()));
    }

    // Lock files as a kill, a garbled disk or another workstation leave them: what names nobody for a
    // while is taken over (and said), a lock of another host is refused naming the file, its age and
    // how to clear it, a dead process's lock on this host is taken over. A run that waits takes over
    // a file that names nobody as soon as it is old enough, not when its wait is over.
    void lockFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("ageSecs");
        QTest::addColumn<int>("waitSecs");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QStringList>("said");
        const QByteArray here = QSysInfo::machineHostName().toUtf8();
        QTest::newRow("empty and old")
            << QByteArray() << 60 << 0 << true << QStringList{QStringLiteral("Took over the lock file ")};
        QTest::newRow("empty and new")
            << QByteArray() << 0 << 0 << false << QStringList{QStringLiteral("names no updater yet")};
        QTest::newRow("empty, old enough while waiting")
            << QByteArray() << 8 << 600 << true << QStringList{QStringLiteral("Took over the lock file ")};
        QTest::newRow("garbage and old") << QByteArray("\x01\x02 not a lock\n") << 60 << 0 << true
                                         << QStringList{QStringLiteral("which named no updater")};
        QTest::newRow("another host")
            << QByteArray("4711\nnebupdate\npc-elsewhere\n") << 3 * 3600 << 0 << false
            << QStringList{QStringLiteral("being updated by process 4711 (nebupdate) on host pc-elsewhere"),
                           QStringLiteral(" was written 3 h ago; when no updater runs on that host any more, "
                                          "delete it")};
        QTest::newRow("dead process here")
            << QByteArray("999999\nnebupdate\n" + here + "\n") << 0 << 0 << true << QStringList();
    }
    void lockFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, ageSecs);
        QFETCH(int, waitSecs);
        QFETCH(bool, taken);
        QFETCH(QStringList, said);
        QVERIFY(QDir().mkpath(neb()));
        const QString path = neb() + u'/' + FolderLock::kFileName;
        writeFile(path, content);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSecs),
                                 QFileDevice::FileModificationTime));
        file.close();

        FolderLock lock;
        QElapsedTimer waited;
        waited.start();
        const Status result = lock.acquire(neb(), waitSecs * 1000);
        QCOMPARE(result.ok(), taken);
        if (waitSecs > 0) // taken over about 2 s into the wait; half of it leaves room for a slow machine
            QVERIFY2(waited.elapsed() < waitSecs * 500, qPrintable(QString::number(waited.elapsed())));
        const QString text = taken ? lock.note() : result.error();
        for (const QString &part : said)
            QVERIFY2(text.contains(part), qPrintable(text));
        if (!taken)
            QVERIFY2(text.contains(QDir::toNativeSeparators(path)), qPrintable(text));
        if (taken) {
            lock.release();
            QVERIFY(!QFileInfo::exists(path));
        } else {
            QCOMPARE(readFile(path), content); // another's lock is left as it is
        }
    }

    // A SQLite database named through a link shares the lock of its file: two updaters through two
    // names do not both run.
    void oneLockForEveryNameOfADatabase()
    {
        prepareDatabase();
        ConnectionProfile viaLink = NebSampleDatabase::profile(neb(), false);
        const QString real = viaLink.database;
        viaLink.database = neb() + QStringLiteral("/linked.db");
        QVERIFY(QFile::link(real, viaLink.database));
        DbConnection first;
        QVERIFY2(first.open(viaLink), qPrintable(first.lastError()));
        DatabaseLock held(first);
        QVERIFY(held.acquire(0).ok());
        QVERIFY(QFileInfo::exists(real + QStringLiteral(".nebupdate-lock")));
        DbConnection second;
        QVERIFY2(second.open(NebSampleDatabase::profile(neb(), false)), qPrintable(second.lastError()));
        DatabaseLock refused(second);
        const Status other = refused.acquire(0);
        QVERIFY2(!other.ok() &&
                     other.error().contains(QStringLiteral("the database is being updated by process ")),
                 qPrintable(other.error()));
        held.release();
        QVERIFY(refused.acquire(0).ok());
        refused.release();
    }

    // The client folder's lock: held by another process, the client update stops and names it.
    void clientFolderLock()
    {
        startService(false);
        prepareDatabase();
        writeIni(FService->baseUrl());
        const QStringList args{QStringLiteral("update-client"), QStringLiteral("--sql-pending"),
                               QStringLiteral("continue")};
        {
            QLockFile held(neb() + QStringLiteral("/.nebupdate.lock"));
            QVERIFY(held.tryLock(0));
            const Run refused = nebupdate(args);
            QCOMPARE(refused.exitCode, 1);
            QVERIFY2(
                refused.said().contains(QStringLiteral("the client folder is being updated by process ") +
                                        QString::number(QCoreApplication::applicationPid())),
                qPrintable(refused.said()));
            QVERIFY(!QFileInfo::exists(neb() + QStringLiteral("/NEB.exe")));
        }
        QCOMPARE(nebupdate(args).exitCode, 3);
        QVERIFY(QFileInfo::exists(neb() + QStringLiteral("/NEB.exe")));
    }

    // Two client updates started together on one folder: every file ends whole and right, nothing is
    // left behind, and a run that found the folder taken says by whom.
    void twoClientUpdatesAtOnce()
    {
        startService(false);
        prepareDatabase();
        writeIni(FService->baseUrl());
        const QStringList args{QStringLiteral("update-client"), QStringLiteral("--sql-pending"),
                               QStringLiteral("continue")};
        const auto one = startNebupdate(args);
        const auto two = startNebupdate(args);
        const Run first = finish(*one, false);
        const Run second = finish(*two, false);
        QList<int> codes{first.exitCode, second.exitCode};
        std::sort(codes.begin(), codes.end());
        // Both in turn (3 then 0), or one refused (1) while the other ran (3).
        QVERIFY2(codes == (QList<int>{0, 3}) || codes == (QList<int>{1, 3}),
                 qPrintable(first.said() + second.said()));
        for (const Run &run : {first, second})
            if (run.exitCode == 1)
                QVERIFY2(
                    run.said().contains(QStringLiteral("the client folder is being updated by process ")),
                    qPrintable(run.said()));
        QCOMPARE(readFile(neb() + QStringLiteral("/NEB.exe")), QByteArray(100000, 'N'));
        QCOMPARE(readFile(neb() + QStringLiteral("/Reports/Kunden.rpt")), QByteArray("report"));
        QCOMPARE(leftovers(), QStringList());
    }

    // A client update stopped dead at each step of a replacement: every file is whole (old or new),
    // and the next run completes and leaves nothing behind.
    void killedDuringReplacement_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("downloaded") << QStringLiteral("downloaded");
        QTest::newRow("backup kept") << QStringLiteral("backup-kept");
        QTest::newRow("renamed") << QStringLiteral("renamed");
    }
    void killedDuringReplacement()
    {
        QFETCH(QString, step);
        startService(false);
        prepareDatabase();
        writeIni(FService->baseUrl());
        const QString exe = neb() + QStringLiteral("/NEB.exe");
        const QString report = neb() + QStringLiteral("/Reports/Kunden.rpt");
        QDir().mkpath(neb() + QStringLiteral("/Reports"));
        const QDateTime old(QDate(2020, 1, 1), QTime(8, 0));
        for (const QString &file : {exe, report}) {
            writeFile(file, "old release");
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite) && f.setFileTime(old, QFileDevice::FileModificationTime));
        }
        const QMap<QString, QByteArray> fresh{{exe, QByteArray(100000, 'N')}, {report, "report"}};
        const QStringList args{QStringLiteral("update-client"), QStringLiteral("--sql-pending"),
                               QStringLiteral("continue")};
        QProcessEnvironment stop;
        stop.insert(QStringLiteral("NEB_TEST_STOP_AT"), step);
        const auto killed = startNebupdate(args, true, stop);
        QCOMPARE(finish(*killed, false).exitCode, 137);
        for (const QString &file : {exe, report})
            QVERIFY2(readFile(file) == "old release" || readFile(file) == fresh.value(file),
                     qPrintable(file));

        const Run rerun = nebupdate(args);
        QVERIFY2(rerun.exitCode == 3 || rerun.exitCode == 0, qPrintable(rerun.said()));
        for (const QString &file : {exe, report})
            QCOMPARE(readFile(file), fresh.value(file));
        QCOMPARE(leftovers(), QStringList());
        QCOMPARE(readFile(exe + QStringLiteral(".bak")), QByteArray("old release"));
    }

    // SIGTERM (as Ctrl+C) stops a run at its next safe point as the window's Stop does: the download
    // under way keeps what arrived and its .range, the run says it stopped (exit 5), and the next run
    // asks the service only for the rest.
    void stoppedBySignalDuringADownload()
    {
        // Bytes that do not compress (the service would send a small gzip copy), slowly.
        QRandomGenerator random(4711);
        FExeContent.resize(400000);
        random.fillRange(reinterpret_cast<quint32 *>(FExeContent.data()), FExeContent.size() / 4);
        FService->addLocations("limit_rate 40k;\n");
        startService(false);
        prepareDatabase();
        writeIni(FService->baseUrl());
        const QString exe = neb() + QStringLiteral("/NEB.exe");
        writeFile(exe, "old release");
        QFile old(exe);
        QVERIFY(old.open(QIODevice::ReadWrite) && old.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(8, 0)),
                                                                  QFileDevice::FileModificationTime));
        old.close();
        const QStringList args{QStringLiteral("update-client"), QStringLiteral("--sql-pending"),
                               QStringLiteral("continue")};
        const auto download = [this]() -> QString {
            const QStringList names =
                QDir(neb()).entryList({QStringLiteral("NEB.exe.nebupd-*")}, QDir::Files | QDir::Hidden);
            for (const QString &name : names)
                if (!name.endsWith(QLatin1String(".range")))
                    return neb() + u'/' + name;
            return QString();
        };
        const auto first = startNebupdate(args);
        QTRY_VERIFY_WITH_TIMEOUT(!download().isEmpty() && QFileInfo(download()).size() > 0, 60000);
        first->terminate();
        const Run stopped = finish(*first, false);
        QCOMPARE(stopped.exitCode, 5);
        QVERIFY2(stopped.out.contains(QStringLiteral("Result: stopped")), qPrintable(stopped.said()));
        QCOMPARE(readFile(exe), QByteArray("old release"));
        const qint64 kept = QFileInfo(download()).size();
        QVERIFY2(kept > 0 && kept < FExeContent.size(), qPrintable(QString::number(kept)));
        QVERIFY(QFileInfo::exists(download() + QStringLiteral(".range")));

        const Run rest = nebupdate(args);
        QCOMPARE(rest.exitCode, 3);
        QCOMPARE(readFile(exe), FExeContent);
        // The service's log: the last file request answered with the rest only.
        const QList<QByteArray> files = [&] {
            QList<QByteArray> lines;
            for (const QByteArray &line : readFile(FService->accessLog()).split('\n'))
                if (line.contains("/getfile?"))
                    lines << line;
            return lines;
        }();
        QVERIFY(!files.isEmpty());
        QVERIFY2(files.last().contains(
                     QByteArray("\" 206 " + QByteArray::number(FExeContent.size() - kept) + ' ')),
                 files.last().constData());
    }

    // A run killed at any step of an entry (after a batch, before or after its log row, after the
    // commit) leaves all of the entry with its log row or nothing of it; the next run finishes it.
    void killedInsideAnEntry_data()
    {
        QTest::addColumn<QString>("stopAt");
        QTest::addColumn<bool>("whole");
        for (const QString &engine : TsqlServerFixture::engines()) {
            const auto row = [&engine](const char *name) {
                return std::ref(TsqlServerFixture::newEngineRow(engine, name));
            };
            row("after the first batch") << QStringLiteral("entry-20-batch@1") << false;
            row("after the second batch") << QStringLiteral("entry-20-batch@2") << false;
            row("before the log row") << QStringLiteral("entry-20-scripts-ran") << false;
            row("after the log row") << QStringLiteral("entry-20-logged") << false;
            row("after the commit") << QStringLiteral("entry-20-committed") << true;
        }
    }
    void killedInsideAnEntry()
    {
        QFETCH(QString, stopAt);
        QFETCH(bool, whole);
        FWithSlowCounter = true;
        startService(false);
        prepareDatabase();
        writeIni(FService->baseUrl());
        const QStringList args{QStringLiteral("update-sql"), QStringLiteral("--umlauts=ok")};
        QProcessEnvironment stop;
        stop.insert(QStringLiteral("NEB_TEST_STOP_AT"), stopAt);
        QCOMPARE(finish(*startNebupdate(args, true, stop), false).exitCode, 137);

        const auto tableMade = [this] {
            DbConnection cn;
            return cn.open(databaseProfile()) &&
                   cn.execute(QStringLiteral("select count(*) from counter")).ok();
        };
        QCOMPARE(tableMade(), whole);
        QCOMPARE(queryIds(QStringLiteral("select count(*) from _nebStrucUpdateLog where ID = 20")),
                 QList<qint64>{whole ? 1 : 0});
        // Nothing is reported as interrupted: the next run applies what is missing, once.
        const Run next = nebupdate(args);
        QVERIFY2(next.exitCode == 3, qPrintable(next.said()));
        QCOMPARE(queryIds(QStringLiteral("select count(*) from counter")), QList<qint64>{1});
        QCOMPARE(queryIds(QStringLiteral("select count(*) from _nebStrucUpdateLog where ID = 20")),
                 QList<qint64>{1});
    }

    // A run killed between an entry's scripts and its log row: the next run says so plainly instead of
    // failing on it, and does what it is told: mark it as applied, or run it again.
    void interruptedEntry_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QList<qint64>>("logged");
        for (const QString &engine : TsqlServerFixture::engines()) {
            const auto row = [&engine](const char *name) {
                return std::ref(TsqlServerFixture::newEngineRow(engine, name));
            };
            row("done") << QStringLiteral("done") << 3 << QList<qint64>{10, 12};
            row("rerun") << QStringLiteral("rerun") << 4 << QList<qint64>{};
        }
    }
    void interruptedEntry()
    {
        QFETCH(QString, answer);
        QFETCH(int, exitCode);
        QFETCH(QList<qint64>, logged);
        FEntriesManageTheirTransactions = true;
        startService(false);
        prepareDatabase();
        writeIni(FService->baseUrl());
        const QStringList args{QStringLiteral("update-sql"), QStringLiteral("--umlauts=ok")};
        QProcessEnvironment stop;
        stop.insert(QStringLiteral("NEB_TEST_STOP_AT"), QStringLiteral("entry-scripts-ran"));
        QCOMPARE(finish(*startNebupdate(args, true, stop), false).exitCode, 137);
        QCOMPARE(queryIds(QStringLiteral("select count(*) from Lieferanten")), QList<qint64>{0});
        QCOMPARE(queryIds(QStringLiteral("select ID from _nebStrucUpdateLog where ID = 10")),
                 QList<qint64>());

        // Found again from another temporary folder and through a link to the NEB folder: the journal
        // is the user's and names the database, not the way to it.
        const QString linked = FDir->filePath(QStringLiteral("neb-link"));
        QVERIFY(QFile::link(neb(), linked));
        QVERIFY(QDir().mkpath(FDir->filePath(QStringLiteral("tmp2"))));
        QProcessEnvironment otherTmp;
        otherTmp.insert(QStringLiteral("TMPDIR"), FDir->filePath(QStringLiteral("tmp2")));
        const auto elsewhere =
            startNebupdate(args + QStringList{QStringLiteral("--folder"), linked}, false, otherTmp);
        const Run stopped = finish(*elsewhere, false);
        QCOMPARE(stopped.exitCode, 1);
        QVERIFY2(stopped.said().contains(QStringLiteral(
                     "the update 10 (Tabelle Lieferanten) was interrupted during its last run; "
                     "its changes may be partly applied; --interrupted done marks it as applied")),
                 qPrintable(stopped.said()));

        const Run answered = nebupdate(args + QStringList{QStringLiteral("--interrupted"), answer});
        QCOMPARE(answered.exitCode, exitCode);
        if (answer == QLatin1String("rerun")) {
            QVERIFY2(answered.said().contains(QStringLiteral("already exists")), qPrintable(answered.said()));
            // A rerun that failed leaves it interrupted: the next run still says so, and marking it as
            // applied still helps.
            QCOMPARE(nebupdate(args).exitCode, 1);
            QCOMPARE(nebupdate(args + QStringList{QStringLiteral("--interrupted"), QStringLiteral("done")})
                         .exitCode,
                     3);
            logged = {10, 12};
        }
        QCOMPARE(
            queryIds(QStringLiteral("select ID from _nebStrucUpdateLog where ID in (10, 12) order by ID")),
            logged);
        // Answered: the next run goes its way.
        QVERIFY(nebupdate(args).exitCode != 1);
    }

    // Two entries that run outside a transaction are interrupted in one run (the first, told to run
    // again, fails again; the second is killed): the journal keeps both, the next run names both, and
    // each is settled by --interrupted. The row the second adds is never added without being asked.
    void twoInterruptedEntries_data()
    {
        QTest::addColumn<QString>("answer");
        for (const QString &engine : TsqlServerFixture::engines()) {
            TsqlServerFixture::newEngineRow(engine, "done") << QStringLiteral("done");
            TsqlServerFixture::newEngineRow(engine, "rerun") << QStringLiteral("rerun");
        }
    }
    void twoInterruptedEntries()
    {
        QFETCH(QString, answer);
        FEntriesManageTheirTransactions = true;
        FWithJournaledRow = true;
        startService(false);
        prepareDatabase();
        writeIni(FService->baseUrl());
        const QStringList args{QStringLiteral("update-sql"), QStringLiteral("--umlauts=ok")};
        const auto killedAt = [&](const QStringList &more, const QString &step) {
            QProcessEnvironment stop;
            stop.insert(QStringLiteral("NEB_TEST_STOP_AT"), step);
            return finish(*startNebupdate(args + more, true, stop), false).exitCode;
        };
        const QString rows = QStringLiteral("select count(*) from Lieferanten where Name = 'Zeile'");
        const QString logged =
            QStringLiteral("select ID from _nebStrucUpdateLog where ID in (10, 12, 13) order by ID");

        QCOMPARE(killedAt({}, QStringLiteral("entry-10-scripts-ran")), 137);
        QCOMPARE(killedAt({QStringLiteral("--interrupted"), QStringLiteral("rerun"),
                           QStringLiteral("--on-error"), QStringLiteral("continue")},
                          QStringLiteral("entry-13-scripts-ran")),
                 137);
        QCOMPARE(queryIds(rows), QList<qint64>{1});
        QCOMPARE(queryIds(logged), QList<qint64>{12});

        for (int twice = 0; twice < 2; ++twice) {
            const Run stopped = nebupdate(args);
            QCOMPARE(stopped.exitCode, 1);
            QVERIFY2(stopped.said().contains(
                         QStringLiteral("the update 10 (Tabelle Lieferanten) was interrupted")),
                     qPrintable(stopped.said()));
            QVERIFY2(stopped.said().contains(QStringLiteral("the update 13 (Zeile) was interrupted")),
                     qPrintable(stopped.said()));
            QCOMPARE(queryIds(rows), QList<qint64>{1});
        }

        if (answer == QLatin1String("rerun")) {
            // Entry 13 runs again as asked (its row once more); entry 10 fails again and stays.
            const Run rerun =
                nebupdate(args + QStringList{QStringLiteral("--interrupted"), answer,
                                             QStringLiteral("--on-error"), QStringLiteral("continue")});
            QCOMPARE(rerun.exitCode, 4);
            QCOMPARE(queryIds(rows), QList<qint64>{2});
            QCOMPARE(queryIds(logged), (QList<qint64>{12, 13}));
            const Run stopped = nebupdate(args);
            QCOMPARE(stopped.exitCode, 1);
            QVERIFY2(stopped.said().contains(
                         QStringLiteral("the update 10 (Tabelle Lieferanten) was interrupted")),
                     qPrintable(stopped.said()));
            QVERIFY2(!stopped.said().contains(QStringLiteral("the update 13")), qPrintable(stopped.said()));
        }
        const Run done =
            nebupdate(args + QStringList{QStringLiteral("--interrupted"), QStringLiteral("done")});
        // Marked as applied, nothing is left to run.
        QCOMPARE(done.exitCode, 0);
        QCOMPARE(queryIds(logged), (QList<qint64>{10, 12, 13}));
        const qint64 added = answer == QLatin1String("rerun") ? 2 : 1;
        for (int twice = 0; twice < 2; ++twice) {
            QCOMPARE(nebupdate(args).exitCode, 0);
            QCOMPARE(queryIds(rows), QList<qint64>{added});
        }
    }

    // The log row is what says that an entry was applied. When the database refuses it (a trigger on
    // SQLite, a check constraint on the T-SQL server), the entry fails: run in a transaction it is
    // rolled back and applied once by the next run; run outside one, its changes stay and the next run
    // asks about it as interrupted. No row is ever added twice.
    void logRowRefused_data()
    {
        QTest::addColumn<qint64>("entry");
        for (const QString &engine : TsqlServerFixture::engines()) {
            TsqlServerFixture::newEngineRow(engine, "in a transaction") << qint64(12);
            TsqlServerFixture::newEngineRow(engine, "outside a transaction") << qint64(13);
        }
    }
    void logRowRefused()
    {
        QFETCH(qint64, entry);
        FWithJournaledRow = true;
        startService(false);
        prepareDatabase();
        writeIni(FService->baseUrl());
        const bool sqlServer = TsqlServerFixture::rowOnSqlServer();
        const QString refuse =
            sqlServer
                ? QStringLiteral("alter table _nebStrucUpdateLog add constraint refuse_log check (ID <> %1)")
                      .arg(entry)
                : QStringLiteral("create trigger refuse_log before insert on _nebStrucUpdateLog when "
                                 "new.ID = %1 begin select raise(abort, 'the log row is refused'); end")
                      .arg(entry);
        QVERIFY(executeSql(refuse));
        const QStringList args{QStringLiteral("update-sql"), QStringLiteral("--umlauts=ok"),
                               QStringLiteral("--on-error"), QStringLiteral("continue")};
        const QString rows = entry == 12
                                 ? QStringLiteral("select count(*) from Lieferanten where Nr = 7")
                                 : QStringLiteral("select count(*) from Lieferanten where Name = 'Zeile'");
        const QString logged =
            QStringLiteral("select count(*) from _nebStrucUpdateLog where ID = %1").arg(entry);

        const Run refused = nebupdate(args);
        QCOMPARE(refused.exitCode, 4);
        QVERIFY2(refused.said().contains(QStringLiteral("the update could not be logged as applied: ")),
                 qPrintable(refused.said()));
        QCOMPARE(queryIds(logged), QList<qint64>{0});
        QCOMPARE(queryIds(rows), QList<qint64>{entry == 12 ? 0 : 1});

        QVERIFY(executeSql(sqlServer
                               ? QStringLiteral("alter table _nebStrucUpdateLog drop constraint refuse_log")
                               : QStringLiteral("drop trigger refuse_log")));
        if (entry == 13) {
            const Run asked = nebupdate(args);
            QCOMPARE(asked.exitCode, 1);
            QVERIFY2(asked.said().contains(QStringLiteral("the update 13 (Zeile) was interrupted")),
                     qPrintable(asked.said()));
            QCOMPARE(nebupdate(args + QStringList{QStringLiteral("--interrupted"), QStringLiteral("done")})
                         .exitCode,
                     0);
        } else {
            QCOMPARE(nebupdate(args).exitCode, 3);
        }
        QCOMPARE(queryIds(logged), QList<qint64>{1});
        QCOMPARE(queryIds(rows), QList<qint64>{1});
        QCOMPARE(nebupdate(args).exitCode, 0);
        QCOMPARE(queryIds(rows), QList<qint64>{1});
    }

    // A backup before the first entry: SQLite's copy opens and holds the database as it was before the
    // run; a server that refuses the backup stops the run before any entry, with its reason.
    void backupBeforeTheFirstEntry_data() { TsqlServerFixture::addEngineRows(); }
    void backupBeforeTheFirstEntry()
    {
        startService(false);
        prepareDatabase();
        writeIni(FService->baseUrl());
        const QString logged = QStringLiteral("select count(*) from _nebStrucUpdateLog where ID <> 1");
        const QList<qint64> before = queryIds(logged);
        const Run run =
            nebupdate(kUpdateSql + QStringList{QStringLiteral("--backup"), QStringLiteral("--json")});
        const QJsonArray files = run.json.value(QStringLiteral("backup")).toArray();
        if (TsqlServerFixture::rowOnSqlServer() && run.exitCode == 1) {
            // The test server may refuse BACKUP: the run stops before its first entry, says why, and
            // applies nothing.
            QVERIFY2(run.json.value(QStringLiteral("problem"))
                         .toString()
                         .startsWith(QStringLiteral("the server refused the backup of the database ")),
                     qPrintable(run.said()));
            QVERIFY(!run.json.contains(QStringLiteral("applied")));
            QCOMPARE(queryIds(logged), before);
            return;
        }
        QCOMPARE(run.exitCode, 3);
        QVERIFY2(!files.isEmpty(), qPrintable(run.said()));
        QVERIFY(queryIds(logged) != before);
        if (TsqlServerFixture::rowOnSqlServer())
            return; // the file is the server's
        // The copy is the database as it was: its log has none of the entries the run applied.
        const QString copy = files.at(0).toString();
        QVERIFY2(QFileInfo(copy).isFile() && QFileInfo(copy).fileName().startsWith(QStringLiteral("neb-")),
                 qPrintable(copy));
        ConnectionProfile copied = databaseProfile();
        copied.database = copy;
        copied.m47Database.clear();
        DbConnection cn;
        QVERIFY2(cn.open(copied), qPrintable(cn.lastError()));
        const SqlOutcome rows = cn.execute(logged);
        QVERIFY2(rows.ok() && rows.firstResult(), qPrintable(rows.error()));
        QCOMPARE(rows.firstResult()->rows.value(0).value(0).toLongLong(), before.value(0));
        // ... and the schema from before it: the table an entry created is not in the copy.
        const SqlOutcome tables =
            cn.execute(QStringLiteral("select count(*) from sqlite_master where name = 'Lieferanten'"));
        QVERIFY2(tables.ok() && tables.firstResult(), qPrintable(tables.error()));
        QCOMPARE(tables.firstResult()->rows.value(0).value(0).toLongLong(), qint64(0));
        QCOMPARE(queryIds(QStringLiteral("select count(*) from sqlite_master where name = 'Lieferanten'")),
                 QList<qint64>{1});
        // The setting asks for one as the option does; a folder that cannot be written to stops the
        // run before its first entry.
        IniWriteString(neb() + QStringLiteral("/neb.ini"), QStringLiteral("Updater"),
                       QStringLiteral("BackupBeforeUpdate"), QStringLiteral("Yes"));
        IniWriteString(neb() + QStringLiteral("/neb.ini"), QStringLiteral("Updater"),
                       QStringLiteral("BackupFolder"), FDir->filePath(QStringLiteral("no such folder")));
        QVERIFY(executeSql(QStringLiteral("delete from _nebStrucUpdateLog where ID <> 1")));
        const Run refused = nebupdate(kUpdateSql + QStringList{QStringLiteral("--json")});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.json.value(QStringLiteral("problem"))
                     .toString()
                     .contains(QStringLiteral("nothing was applied")),
                 qPrintable(refused.said()));
        QCOMPARE(queryIds(logged), QList<qint64>{0});
    }

    // A plan for the database administrator: written by "plan", applied by "update-sql --plan" only
    // while the run is still exactly that plan, and it gives the same log as update-sql without one;
    // run by the engine's own command-line client it gives the same tables and log. An entry whose
    // hash changed on the service since refuses the plan, naming the entry.
    void planApprovedAndApplied_data() { TsqlServerFixture::addEngineRows(); }
    void planApprovedAndApplied()
    {
        const bool sqlServer = TsqlServerFixture::rowOnSqlServer();
        startService(false);
        const QString planFile = FDir->filePath(QStringLiteral("plan.sql"));
        const QStringList plan{QStringLiteral("plan"), QStringLiteral("--umlauts"), QStringLiteral("ok"),
                               QStringLiteral("--out"), planFile};
        const QString logRows =
            QStringLiteral("select ID, Hash from _nebStrucUpdateLog where ID <> 1 order by ID");
        const auto logged = [&] {
            QStringList rows;
            DbConnection cn;
            if (!cn.open(databaseProfile()))
                return QStringList{cn.lastError()};
            const SqlOutcome outcome = cn.execute(logRows);
            if (outcome.ok() && outcome.firstResult())
                for (const QVariantList &row : outcome.firstResult()->rows)
                    rows << row.value(0).toString() + u' ' + row.value(1).toString();
            return rows;
        };

        // Plain update-sql: the log to compare with.
        prepareDatabase();
        writeIni(FService->baseUrl());
        QCOMPARE(nebupdate(kUpdateSql).exitCode, 3);
        const QStringList expected = logged();
        QVERIFY(expected.size() >= 2);

        // The plan, approved and applied.
        prepareDatabase();
        const Run written = nebupdate(plan + QStringList{QStringLiteral("--json")});
        QCOMPARE(written.exitCode, 2);
        const QString sha =
            written.json.value(QStringLiteral("plan")).toObject().value(QStringLiteral("sha256")).toString();
        const QString script = QString::fromUtf8(readFile(planFile));
        QVERIFY2(script.contains(QStringLiteral("-- plan-sha256: ") + sha + u'\n'),
                 qPrintable(script.left(2000)));
        QVERIFY(script.contains(QStringLiteral("-- entry 10 ")) &&
                script.contains(QStringLiteral("create table Lieferanten")));
        QCOMPARE(script.contains(QStringLiteral("\nGO\n")), sqlServer);
        QVERIFY(script.contains(QStringLiteral("insert into _nebStrucUpdateLog")));
        const Run applied = nebupdate(kUpdateSql + QStringList{QStringLiteral("--plan"), planFile});
        QVERIFY2(applied.exitCode == 3, qPrintable(applied.said()));
        QCOMPARE(logged(), expected);

        // The same plan run by the engine's command-line client, after a check filled the working table.
        prepareDatabase();
        QCOMPARE(
            nebupdate({QStringLiteral("check"), QStringLiteral("--umlauts"), QStringLiteral("ok")}).exitCode,
            2);
        QProcess client;
        client.setStandardInputFile(planFile);
        if (sqlServer) {
            const ConnectionProfile p = databaseProfile();
            client.start(QStringLiteral("tsql"),
                         {QStringLiteral("-H"), p.server, QStringLiteral("-p"), QString::number(p.port),
                          QStringLiteral("-U"), p.username, QStringLiteral("-P"), p.password,
                          QStringLiteral("-D"), p.database});
        } else {
            client.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), databaseProfile().database});
        }
        QVERIFY2(client.waitForFinished(120000), qPrintable(client.errorString()));
        QVERIFY2(client.exitCode() == 0, client.readAllStandardError().constData());
        QCOMPARE(logged(), expected);
        QCOMPARE(queryIds(QStringLiteral("select count(*) from Lieferanten where Nr = 7")), QList<qint64>{1});

        // An entry changed on the service since the plan was made: the plan is refused, naming it.
        prepareDatabase();
        QCOMPARE(nebupdate(plan).exitCode, 2);
        const QString changed = FDir->filePath(QStringLiteral("source/structure/12/main.sql"));
        writeFile(changed, readFile(changed).replace("values (7, ", "values (8, "));
        QVERIFY(publishSite(FDir->filePath(QStringLiteral("source")), FService->siteFolder()).ok);
        const Run refused =
            nebupdate(kUpdateSql + QStringList{QStringLiteral("--plan"), planFile, QStringLiteral("--json")});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.json.value(QStringLiteral("problem"))
                     .toString()
                     .contains(QStringLiteral("entry 12 (Lieferant 7) has another hash")),
                 qPrintable(refused.said()));
        QCOMPARE(logged(), QStringList());
    }

    // The mark in the shared database: once one NEB folder took a newer release, a PC that never ran
    // the updater (a registry of its own) refuses the older one, though it has not expired.
    void sharedMarkRefusesAnOlderRelease_data() { TsqlServerFixture::addEngineRows(); }
    void sharedMarkRefusesAnOlderRelease()
    {
        const signing::KeyPair key = startSignedService();
        const QString site = FService->siteFolder();
        const QString older = FDir->filePath(QStringLiteral("older-site"));
        QVERIFY(copyFolder(site, older));
        const PublishResult newer = publishRelease(QByteArray(100000, 'M'), QDate(2024, 4, 1), key.secretKey);
        QVERIFY2(newer.ok, qPrintable(newer.error));
        QCOMPARE(nebupdate(kUpdateSql).exitCode, 3);

        const QString second = secondFolderOnTheDatabase();
        QVERIFY(QDir(site).removeRecursively());
        QVERIFY(copyFolder(older, site));
        const Run run = onANewPc(kUpdateSql, second);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(
            run.said().contains(QStringLiteral("the structure-update list: older than the release already "
                                               "installed (serial ")),
            qPrintable(run.said()));
        QVERIFY(!QFileInfo::exists(FDir->filePath(QStringLiteral("new-pc-registry.ini"))) ||
                !readFile(FDir->filePath(QStringLiteral("new-pc-registry.ini"))).contains("ReleaseSerials"));
    }

    // The publisher moves to a new key: an updater pinning the old key takes the new key's release
    // through the rotation, refuses it without the rotation or with a forged one, and once it took a
    // release of the new key, a release of the old key is refused, also by a PC that never ran.
    void keyRotation_data() { TsqlServerFixture::addEngineRows(); }
    void keyRotation()
    {
        const signing::KeyPair oldKey = startSignedService();
        const QString site = FService->siteFolder();
        const QString chainFile = site + QStringLiteral("/keychain.txt");
        QCOMPARE(nebupdate(kUpdateSql).exitCode, 3);
        const QByteArray oldRelease = readFile(site + QStringLiteral("/release.txt"));
        const signing::KeyPair newKey = signing::generateKeyPair(), stranger = signing::generateKeyPair();
        QVERIFY(rotateSiteKey(site, oldKey.secretKey, newKey.secretKey));
        const PublishResult next =
            publishRelease(QByteArray(100000, 'K'), QDate(2024, 4, 1), newKey.secretKey);
        QVERIFY2(next.ok, qPrintable(next.error));
        const QByteArray chain = readFile(chainFile);

        const QString notLed = QStringLiteral("the release is signed by a key that the pinned key "
                                              "(\"UpdateServicePublicKey\") does not lead to");
        removeSiteFile(chainFile);
        Run run = nebupdate(kUpdateClient);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.said().contains(notLed), qPrintable(run.said()));
        const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
        QVERIFY(writeSiteFile(chainFile, signing::rotationDocument({oldKey.publicKey, newKey.publicKey, now},
                                                                   stranger.secretKey, newKey.secretKey)));
        run = nebupdate(kUpdateClient);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.said().contains(notLed), qPrintable(run.said()));
        QVERIFY(!QFileInfo::exists(neb() + QStringLiteral("/NEB.exe")));

        QVERIFY(writeSiteFile(chainFile, chain));
        QCOMPARE(nebupdate(kUpdateSql).exitCode, 0);
        run = nebupdate(kUpdateClient);
        QVERIFY2(run.exitCode == 3, qPrintable(run.said()));
        QCOMPARE(readFile(neb() + QStringLiteral("/NEB.exe")), QByteArray(100000, 'K'));
        const Run status = nebupdate({QStringLiteral("status")});
        QVERIFY2(status.out.contains(
                     QStringLiteral("verified: signed by the key the pinned key was rotated to, serial %1")
                         .arg(next.serial)),
                 qPrintable(status.out));

        // The old key's last release, unexpired, served again: that key has been rotated out, here and
        // for every workstation on the database.
        writeFile(site + QStringLiteral("/release.txt"), oldRelease);
        const QString rotatedOut = QStringLiteral("signed by a key that has been rotated out");
        run = nebupdate(kUpdateSql);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.said().contains(rotatedOut), qPrintable(run.said()));
        run = onANewPc(kUpdateSql, secondFolderOnTheDatabase());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.said().contains(rotatedOut), qPrintable(run.said()));
    }

    // The firm's workstations: two NEB folders on one database are two rows of "status --fleet", each
    // with its release, what it left pending and its last run's result; the one behind is marked.
    void twoFoldersOnOneDatabase_data() { TsqlServerFixture::addEngineRows(); }
    void twoFoldersOnOneDatabase()
    {
        startService(false);
        prepareDatabase();
        writeIni(FService->baseUrl());
        const QString second = secondFolderOnTheDatabase();

        QCOMPARE(
            nebupdate({QStringLiteral("check"), QStringLiteral("--umlauts"), QStringLiteral("ok")}).exitCode,
            2);
        QCOMPARE(nebupdate(kUpdateSql + QStringList{QStringLiteral("--folder"), second}, false).exitCode, 3);
        const Run fleet =
            nebupdate({QStringLiteral("status"), QStringLiteral("--fleet"), QStringLiteral("--json")});
        QCOMPARE(fleet.exitCode, 0);
        const QJsonArray rows = fleet.json.value(QStringLiteral("fleet")).toArray();
        QCOMPARE(rows.size(), 2);
        QJsonObject checked;
        QJsonObject updated;
        for (const QJsonValue &row : rows)
            (row[QStringLiteral("lastCommand")].toString() == QLatin1String("check") ? checked : updated) =
                row.toObject();
        QCOMPARE(QDir::fromNativeSeparators(checked.value(QStringLiteral("folder")).toString()),
                 neb() + u'/');
        QVERIFY(checked.value(QStringLiteral("lastResult")).toString().startsWith(QStringLiteral("pending")));
        QVERIFY(checked.value(QStringLiteral("structurePending")).toInt() > 0);
        QVERIFY(checked.value(QStringLiteral("behind")).toBool());
        QCOMPARE(QDir::fromNativeSeparators(updated.value(QStringLiteral("folder")).toString()),
                 second + u'/');
        QCOMPARE(updated.value(QStringLiteral("lastCommand")).toString(), QStringLiteral("update-sql"));
        QCOMPARE(updated.value(QStringLiteral("lastResult")).toString(), QStringLiteral("applied"));
        QCOMPARE(updated.value(QStringLiteral("structurePending")).toInt(), 0);
        QCOMPARE(updated.value(QStringLiteral("clientRelease")).toString(), QStringLiteral("5.1"));
        QVERIFY(!updated.value(QStringLiteral("behind")).toBool());
        // The text lists both, the one behind marked.
        const Run text = nebupdate({QStringLiteral("status"), QStringLiteral("--fleet")});
        QVERIFY2(text.out.contains(QStringLiteral("Workstations: 2")), qPrintable(text.out));
    }

    // --when-alone: another session on the database refuses the run, naming it; where the server
    // cannot tell (SQLite), the run is refused too, saying so.
    void whenAlone_data() { TsqlServerFixture::addEngineRows(); }
    void whenAlone()
    {
        startService(false);
        prepareDatabase();
        writeIni(FService->baseUrl());
        DbConnection other;
        QVERIFY2(other.open(databaseProfile()), qPrintable(other.lastError()));
        const Run run =
            nebupdate(kUpdateSql + QStringList{QStringLiteral("--when-alone"), QStringLiteral("--json")});
        QCOMPARE(run.exitCode, 1);
        const QString problem = run.json.value(QStringLiteral("problem")).toString();
        if (TsqlServerFixture::rowOnSqlServer() &&
            !problem.startsWith(QStringLiteral("the server cannot tell"))) {
            QVERIFY2(problem.startsWith(QStringLiteral("other sessions are connected to the NEB database (")),
                     qPrintable(run.said()));
            QVERIFY(!run.json.value(QStringLiteral("otherSessions")).toArray().isEmpty());
        } else {
            QVERIFY2(problem.contains(QStringLiteral("a run that must be alone does not start")),
                     qPrintable(run.said()));
        }
        QCOMPARE(queryIds(QStringLiteral("select count(*) from _nebStrucUpdateLog where ID <> 1")),
                 QList<qint64>{0});
    }

    // The journal cannot be kept (the data folder refused, or not a folder at all): an entry that
    // runs outside a transaction does not run; the run stops before it and says why, once.
    void journalRefused_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("cause");
        QTest::newRow("symbolic link") << QStringLiteral("link") << QStringLiteral("it is a symbolic link");
        QTest::newRow("another user's")
            << QStringLiteral("foreign") << QStringLiteral("it belongs to another user");
        QTest::newRow("writable by others")
            << QStringLiteral("open") << QStringLiteral("other users may write");
        QTest::newRow("immutable") << QStringLiteral("immutable")
                                   << QStringLiteral("the journal cannot be written");
        QTest::newRow("data home a plain file") << QStringLiteral("file") << QStringLiteral("cannot be made");
    }
    void journalRefused()
    {
        QFETCH(QString, refusal);
        QFETCH(QString, cause);
        FEntriesManageTheirTransactions = true;
        startService(false);
        prepareDatabase();
        writeIni(FService->baseUrl());

        const QString home = FDir->filePath(QStringLiteral("refused-data"));
        const QString folder = home + QStringLiteral("/neb-updater");
        QVERIFY(QDir().mkpath(home));
        if (refusal == QLatin1String("file")) {
            QVERIFY(QDir(home).removeRecursively());
            writeFile(home, "not a folder");
        } else if (refusal == QLatin1String("link")) {
            QVERIFY(QDir().mkpath(FDir->filePath(QStringLiteral("elsewhere"))));
            QVERIFY(QFile::link(FDir->filePath(QStringLiteral("elsewhere")), folder));
        } else {
            QVERIFY(QDir().mkpath(folder));
        }
        if (refusal == QLatin1String("foreign")) {
            if (::geteuid() != 0)
                QSKIP("only root can give the folder to another user");
            QVERIFY(::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0);
        } else if (refusal == QLatin1String("open")) {
            QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
        } else if (refusal == QLatin1String("immutable")) {
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner));
            if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), folder}) != 0)
                QSKIP("this file system does not make a folder immutable (chattr +i)");
        }
        const auto mutableAgain = qScopeGuard([&] {
            if (refusal == QLatin1String("immutable"))
                QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), folder});
        });
        QProcessEnvironment env;
        env.insert(QStringLiteral("XDG_DATA_HOME"), home);

        const QStringList args{QStringLiteral("update-sql"), QStringLiteral("--umlauts=ok")};
        const Run text = finish(*startNebupdate(args, true, env), false);
        QCOMPARE(text.exitCode, 1);
        const QString said = text.said();
        QCOMPARE(said.count(QStringLiteral("runs outside a transaction and needs the journal")), 1);
        // The error on standard error, only the result on standard output.
        QVERIFY2(text.err.contains(QStringLiteral("Error: the update 10 runs outside a transaction")),
                 qPrintable(said));
        QVERIFY2(!text.out.contains(QStringLiteral("Error:")), qPrintable(text.out));
        QVERIFY2(said.contains(cause), qPrintable(said));
        const Run json =
            finish(*startNebupdate(args + QStringList{QStringLiteral("--json")}, true, env), true);
        QCOMPARE(json.exitCode, 1);
        const QString problem = json.json.value(QStringLiteral("problem")).toString();
        QVERIFY2(problem.contains(QStringLiteral("needs the journal")) && problem.contains(cause),
                 qPrintable(problem));

        QCOMPARE(queryIds(QStringLiteral("select count(*) from sqlite_master where name = 'Lieferanten'")),
                 QList<qint64>{0});
        QCOMPARE(queryIds(QStringLiteral("select ID from _nebStrucUpdateLog where ID = 10")),
                 QList<qint64>());
        // With the journal the entry runs.
        QCOMPARE(nebupdate(args).exitCode, 3);
        QCOMPARE(queryIds(QStringLiteral("select ID from _nebStrucUpdateLog where ID = 10")),
                 QList<qint64>{10});
    }

    // The question before a client update comes only when structure updates other than the umlaut
    // test are pending; the umlaut test alone (which every check applies itself) is nothing to wait for.
    void clientUpdateQuestion_data()
    {
        QTest::addColumn<bool>("withTables");
        QTest::addColumn<bool>("updateSqlFirst");
        QTest::addColumn<bool>("asked");
        QTest::newRow("database up to date") << true << true << false;
        QTest::newRow("only the umlaut entry pending") << false << false << false;
        QTest::newRow("real entries pending") << true << false << true;
    }
    void clientUpdateQuestion()
    {
        QFETCH(bool, withTables);
        QFETCH(bool, updateSqlFirst);
        QFETCH(bool, asked);
        startService(false, withTables);
        prepareDatabase();
        writeIni(FService->baseUrl());
        if (updateSqlFirst)
            QCOMPARE(nebupdate({QStringLiteral("update-sql"), QStringLiteral("--umlauts=ok")}).exitCode, 3);
        const Run run = nebupdate({QStringLiteral("update-client")});
        QCOMPARE(run.err.contains(QStringLiteral("Question: SQL - Datenbank nicht aktuell.")), asked);
        QCOMPARE(run.exitCode, asked ? 2 : 3);
        QCOMPARE(QFileInfo::exists(neb() + QStringLiteral("/NEB.exe")), !asked);
    }

    // With both schemas unticked nothing of the structure is compared, and the result says so rather
    // than that everything is up to date.
    void noSchemaTicked()
    {
        startService(false);
        prepareDatabase();
        writeIni(FService->baseUrl(), "cbDBO=No\r\ncbM47=No\r\n");
        const QString why = QStringLiteral("\"cbDBO\" and \"cbM47\" are both \"No\" in ") +
                            QDir::toNativeSeparators(neb() + QStringLiteral("/neb.ini"));
        Run run = nebupdate({QStringLiteral("update-sql"), QStringLiteral("--umlauts=ok")});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith(QStringLiteral("Structure not checked: ") + why + u'\n'),
                 qPrintable(run.out));
        QVERIFY2(run.out.endsWith(
                     QStringLiteral("Result: nothing to do: the structure was not checked (exit code 0)\n")),
                 qPrintable(run.out));

        run = nebupdate({QStringLiteral("check"), QStringLiteral("--umlauts=ok"), QStringLiteral("--json")});
        QCOMPARE(run.exitCode, 2); // the client files are pending
        QCOMPARE(run.json.value(QStringLiteral("problem")).toString(),
                 QStringLiteral("the structure was not checked"));
        QCOMPARE(run.json.value(QStringLiteral("structure"))
                     .toObject()
                     .value(QStringLiteral("notChecked"))
                     .toString(),
                 why);
        QCOMPARE(queryIds(QStringLiteral("select count(*) from _nebStrucUpdate where ID <> 1")),
                 QList<qint64>{0});
    }

private:
    QString neb() const { return FDir->filePath(QStringLiteral("neb")); }

    // The service's structure entries: the umlaut test, a table, (a table that cannot be made,) and
    // data for the first table; client files of version 5.1.
    void startService(bool withFailingEntry, bool withTables = true)
    {
        const QDir d(FDir->filePath(QStringLiteral("source")));
        const auto entry = [&](int id, const char *type, const char *description, const char *released,
                               const QByteArray &sql) {
            const QString folder = d.filePath(QStringLiteral("structure/%1").arg(id));
            QDir().mkpath(folder);
            writeFile(folder + QStringLiteral("/entry.ini"),
                      QByteArray("[entry]\r\ntype=") + type + "\r\nschema=dbo\r\ndescription=" + description +
                          "\r\nreleased=" + released + "\r\n");
            writeFile(folder + QStringLiteral("/main.sql"), sql);
        };
        entry(
            1, "D", "Umlaut-Test", "2024-03-01 10:00",
            "delete from tmpPrint where cID = '1'\r\nGO\r\ninsert into tmpPrint (cID) values ('1')\r\nGO\r\n"
            "update tmpPrint set field1 = '\xC3\xA4\xC3\xBC\xC3\x9F\xC3\xB6\xC3\x9C\xC3\x84' where cID = "
            "'1'\r\n");
        if (withTables)
            entry(10, "T", "Tabelle Lieferanten", "2024-03-02 10:00",
                  FEntriesManageTheirTransactions
                      ? "begin transaction\r\nGO\r\ncreate table Lieferanten (Nr integer primary key, Name "
                        "nvarchar(100))\r\nGO\r\ncommit\r\n"
                      : "create table Lieferanten (Nr integer primary key, Name nvarchar(100))\r\n");
        if (withFailingEntry)
            entry(11, "T", "Tabelle ohne Vorlage", "2024-03-02 11:00",
                  "insert into Fehlt (a) values (1)\r\n");
        if (withTables)
            entry(12, "D", "Lieferant 7", "2024-03-03 10:00",
                  "insert into Lieferanten (Nr, Name) values (7, 'M\xC3\xBCller')\r\n");
        if (FWithJournaledRow)
            // Adds a row outside a transaction, so that a run killed inside it leaves it in the journal.
            entry(
                13, "D", "Zeile", "2024-03-03 11:00",
                "begin transaction\r\nGO\r\ninsert into Lieferanten (Nr, Name) select coalesce(max(Nr), 100) "
                "+ 1, 'Zeile' from Lieferanten\r\nGO\r\ncommit\r\n");
        if (FWithSlowCounter)
            // Counts its runs, and on SQLite takes a while: a second updater comes while it runs.
            entry(20, "T", "Z\xC3\xA4hler", "2024-03-04 10:00",
                  "create table counter (n integer)\r\nGO\r\ninsert into counter values (1)\r\nGO\r\n" +
                      (TsqlServerFixture::rowOnSqlServer()
                           ? QByteArray()
                           : QByteArray(
                                 "with recursive c(x) as (select 1 union all select x + 1 from c where x < "
                                 "3000000) select count(*) from c\r\n")));
        const QDateTime datum(QDate(2024, 3, 1), QTime(9, 30));
        QDir().mkpath(d.filePath(QStringLiteral("client/5.1/Reports")));
        writeFile(d.filePath(QStringLiteral("client/5.1/NEB.exe")),
                  FExeContent.isEmpty() ? QByteArray(100000, 'N') : FExeContent);
        writeFile(d.filePath(QStringLiteral("client/5.1/Reports/Kunden.rpt")), "report");
        for (const char *file : {"client/5.1/NEB.exe", "client/5.1/Reports/Kunden.rpt"}) {
            QFile f(d.filePath(QLatin1String(file)));
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(datum, QFileDevice::FileModificationTime));
        }
        writeFile(d.filePath(QStringLiteral("releasenotes.ini")),
                  "[links]\r\n5.1=https://example.org/neb/5.1.html\r\n");
        QString error;
        QVERIFY2(FService->start(&error, d.path()), qPrintable(error));
    }

    // The NEB database on the running row's engine (SQLite: in the NEB folder).
    void prepareDatabase()
    {
        QString error;
        if (TsqlServerFixture::rowOnSqlServer())
            QVERIFY2(TsqlServerFixture::createNebDatabase(kDatabase, NebDatabaseOptions{}, &error),
                     qPrintable(error));
        else
            QVERIFY2(NebSampleDatabase::create(neb(), NebDatabaseOptions{}, &error), qPrintable(error));
    }
    // The service publishing signed lists, a fresh database and the INI file pinning the key.
    signing::KeyPair startSignedService()
    {
        const signing::KeyPair key = signing::generateKeyPair();
        FService->setSigningKey(key.secretKey);
        startService(false);
        prepareDatabase();
        writeIni(FService->baseUrl(),
                 "UpdateServicePublicKey=" + signing::keyText(key.publicKey).toLatin1() + "\r\n");
        return key;
    }
    // The updates as the signed-list tests run them.
    inline static const QStringList kUpdateSql{QStringLiteral("update-sql"), QStringLiteral("--umlauts"),
                                               QStringLiteral("ok")};
    inline static const QStringList kUpdateClient{
        QStringLiteral("update-client"), QStringLiteral("--sql-pending"), QStringLiteral("continue")};

    // Publishes the test's source again, signed, with another NEB.exe of that date.
    PublishResult publishRelease(const QByteArray &exe, QDate datum, const QByteArray &secretKey)
    {
        const QString source = FDir->filePath(QStringLiteral("source"));
        const QString file = source + QStringLiteral("/client/5.1/NEB.exe");
        writeFile(file, exe);
        QFile f(file);
        if (!f.open(QIODevice::ReadWrite) ||
            !f.setFileTime(QDateTime(datum, QTime(9, 30)), QFileDevice::FileModificationTime))
            qFatal("cannot date %s", qPrintable(file));
        return publishSite(source, FService->siteFolder(), secretKey);
    }
    ConnectionProfile databaseProfile() const
    {
        return TsqlServerFixture::rowOnSqlServer() ? TsqlServerFixture::profile(kDatabase)
                                                   : NebSampleDatabase::profile(neb(), false);
    }
    inline static const QString kDatabase = TsqlServerFixture::kTestDatabase;

    void writeIni(const QString &serviceUrl, const QByteArray &moreUpdaterLines = QByteArray())
    {
        const QString ini = neb() + QStringLiteral("/neb.ini");
        if (TsqlServerFixture::rowOnSqlServer()) {
            // The stored password is used as it is where the maker's decoder is missing.
            const ConnectionProfile p = databaseProfile();
            writeFile(ini, QStringLiteral("[db64]\r\nserver=%1\r\nport=%2\r\ndatabase=%3\r\nusername=%4\r\n"
                                          "Password=%5\r\n")
                               .arg(p.server)
                               .arg(p.port)
                               .arg(p.database, p.username, p.password)
                               .toUtf8());
        } else {
            NebSampleDatabase::writeIni(ini, false);
        }
        QFile f(ini);
        QVERIFY(f.open(QIODevice::Append));
        f.write("[Updater]\r\nUpdateServiceUrl=" + serviceUrl.toUtf8() + "\r\nUpdateServiceCaFile=" +
                FService->caFile().toUtf8() + "\r\nUpdateServiceTimeout=5\r\n" + moreUpdaterLines);
    }

    // nebupdate run on the folder by a PC that never ran the updater: a registry of its own
    // ("new-pc-registry.ini" in the test's folder).
    Run onANewPc(const QStringList &args, const QString &folder)
    {
        QProcessEnvironment newPc;
        newPc.insert(QStringLiteral("NEB_REGISTRY_FILE"),
                     FDir->filePath(QStringLiteral("new-pc-registry.ini")));
        return finish(*startNebupdate(args + QStringList{QStringLiteral("--folder"), folder}, false, newPc),
                      false);
    }

    // A second NEB program folder whose INI file names the first folder's database (SQLite: its file).
    QString secondFolderOnTheDatabase()
    {
        const QString second = FDir->filePath(QStringLiteral("neb2"));
        QDir().mkpath(second);
        QByteArray ini = readFile(neb() + QStringLiteral("/neb.ini"));
        if (!TsqlServerFixture::rowOnSqlServer())
            ini.replace("database=neb.db",
                        QByteArray("database=" + QFile::encodeName(neb() + QStringLiteral("/neb.db"))));
        writeFile(second + QStringLiteral("/neb.ini"), ini);
        return second;
    }

    static quint16 closedPort() { return freeLoopbackPort(); }

    // How many requests the service's log holds whose line contains the text.
    qsizetype requests(const QByteArray &text) const
    {
        qsizetype count = 0;
        for (const QByteArray &line : readFile(FService->accessLog()).split('\n'))
            count += line.contains(text) ? 1 : 0;
        return count;
    }

    // What updates leave behind in the NEB folder while they run: downloads, ".upd" files, swap
    // batches and lock files (names below the folder).
    QStringList leftovers() const
    {
        QStringList left;
        QDirIterator it(neb(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = it.next().mid(neb().size() + 1);
            if (name.contains(QLatin1String(".nebupd")) || name.endsWith(QLatin1String(".upd")) ||
                name.endsWith(QLatin1String(".bat")) || name.contains(QLatin1String(".lock")))
                left << name;
        }
        return left;
    }

    // Starts the program on the test's folder, with its own temporary folder and registry.
    std::unique_ptr<QProcess> startNebupdate(const QStringList &args, bool onFolder = true,
                                             const QProcessEnvironment &more = {},
                                             const std::function<void()> &inChild = {})
    {
        auto process = std::make_unique<QProcess>();
        if (inChild)
            process->setChildProcessModifier(inChild);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), FDir->filePath(QStringLiteral("tmp")));
        env.insert(QStringLiteral("NEB_REGISTRY_FILE"), FDir->filePath(QStringLiteral("registry.ini")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), FDir->filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.insert(more);
        process->setProcessEnvironment(env);
        QStringList all = args;
        if (onFolder)
            all << QStringLiteral("--folder") << neb();
        process->start(QStringLiteral(NEBUPDATE_PATH), all);
        return process;
    }
    // Waits for a started program and collects what it said.
    static Run finish(QProcess &process, bool json)
    {
        Run run;
        // A program that has ended already is not waited for (waitForFinished would say false).
        if ((process.state() != QProcess::NotRunning && !process.waitForFinished(120000)) ||
            process.exitStatus() != QProcess::NormalExit) {
            qWarning("nebupdate did not finish: %s", qPrintable(process.errorString()));
            return run;
        }
        run.exitCode = process.exitCode();
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        if (json) {
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(run.out.toUtf8(), &error);
            if (error.error != QJsonParseError::NoError || !doc.isObject())
                qWarning("not JSON (%s): %s", qPrintable(error.errorString()), qPrintable(run.out));
            run.json = doc.object();
        }
        return run;
    }
    Run nebupdate(const QStringList &args, bool onFolder = true)
    {
        return finish(*startNebupdate(args, onFolder), args.contains(QStringLiteral("--json")));
    }

    bool executeSql(const QString &sql)
    {
        DbConnection cn;
        if (!cn.open(databaseProfile())) {
            qWarning("no connection: %s", qPrintable(cn.lastError()));
            return false;
        }
        const SqlOutcome outcome = cn.execute(sql);
        if (!outcome.ok())
            qWarning("%s: %s", qPrintable(sql), qPrintable(outcome.error()));
        return outcome.ok();
    }

    QList<qint64> queryIds(const QString &sql)
    {
        DbConnection cn;
        QList<qint64> ids;
        if (!cn.open(databaseProfile())) {
            qWarning("no connection: %s", qPrintable(cn.lastError()));
            return ids;
        }
        const SqlOutcome outcome = cn.execute(sql);
        if (outcome.ok() && outcome.firstResult())
            for (const QVariantList &row : outcome.firstResult()->rows)
                ids << row.value(0).toLongLong();
        return ids;
    }

    QScopedPointer<QTemporaryDir> FDir;
    QScopedPointer<UpdateServiceFixture> FService;
    bool FWithSlowCounter = false; // startService adds entry 20
    // Entry 10 commits its table itself: it runs outside the entry's transaction, with the journal.
    bool FEntriesManageTheirTransactions = false;
    bool FWithJournaledRow = false; // startService adds entry 13
    QByteArray FExeContent;         // NEB.exe as startService publishes it; empty: 100000 times 'N'
};

QTEST_GUILESS_MAIN(TstNebUpdate)
#include "tst_nebupdate.moc"
