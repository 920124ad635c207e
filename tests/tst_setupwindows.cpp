// The setup and information windows on the offscreen platform: the proxy edited through Save, Reset
// and Close and written back when the main window closes; the information rows by proxy settings,
// read anew at each opening, and the same as "nebupdate status" prints for the folder.
#include "OnSession.h"
#include "TestFiles.h"
#include "UpdateServiceFixture.h"
#include "WindowTestFolder.h"
#include "sampledb/NebSampleDatabase.h"

#include "app/AppWindows.h"
#include "app/TfMain.h"
#include "setup/TfInfo.h"
#include "setup/TfSetup.h"
#include "ui/ActionButton.h"
#include "ui/Controls21.h"
#include "ui/MessageBoxes.h"
#include "ui/TztHeader21Top.h"
#include "ui/TztListView.h"
#include "ui/UiUtils.h"
#include "util/AppPaths.h"

#include <QAction>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class TstSetupWindows : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowTestFolder> FDir;
    QString neb(const QString &name = QString()) const { return FDir->neb(name); }

    TfMain *start()
    {
        CreateAppWindows({});
        fMain->show();
        if (!QTest::qWaitFor([] { return fMain->startedUp(); }, 60000))
            qWarning("the window's start-up did not end");
        fMain->tmrStart.stop();
        return fMain;
    }

    // The rows of the information window as "field: value" lines.
    static QStringList infoLines(TfInfo &info)
    {
        QStringList lines;
        for (int i = 0; i < info.lvInfo->count(); ++i)
            lines << info.lvInfo->item(i)->text(0) + QStringLiteral(": ") + info.lvInfo->item(i)->text(1);
        return lines;
    }

private Q_SLOTS:
    void init()
    {
        FDir = std::make_unique<WindowTestFolder>();
        writeFile(neb(QStringLiteral("ger.lng")), "; German texts\r\n");
    }
    void cleanup()
    {
        DestroyAppWindows();
        FDir.reset();
    }

    void setupSaveResetClose_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("action"); // the action pressed after typing, then perhaps Save
        QTest::addColumn<QString>("host");   // the proxy in force afterwards
        QTest::addColumn<int>("hostPort");
        QTest::addColumn<bool>("stays"); // the window stays open with a message
        QTest::newRow("empty port") << "proxy.local"
                                    << ""
                                    << "actSave"
                                    << "proxy.local" << 0 << false;
        QTest::newRow("blanks around the server") << "  proxy.local  "
                                                  << "3128"
                                                  << "actSave"
                                                  << "proxy.local" << 3128 << false;
        QTest::newRow("reset, then save") << "proxy.local"
                                          << "3128"
                                          << "actProxyReset+actSave"
                                          << "" << 0 << false;
        QTest::newRow("reset, then close") << "x"
                                           << "1"
                                           << "actProxyReset+actClose"
                                           << "old.proxy" << 8080 << false;
        QTest::newRow("close") << "x"
                               << "1"
                               << "actClose"
                               << "old.proxy" << 8080 << false;
        QTest::newRow("port not a number") << "new.proxy"
                                           << "31x8"
                                           << "actSave"
                                           << "old.proxy" << 8080 << true;
        QTest::newRow("port out of range") << "new.proxy"
                                           << "70000"
                                           << "actSave"
                                           << "old.proxy" << 8080 << true;
    }
    void setupSaveResetClose()
    {
        QFETCH(QString, server);
        QFETCH(QString, port);
        QFETCH(QString, action);
        writeFile(neb(QStringLiteral("neb.ini")), "[Updater]\r\nProxyServer=old.proxy\r\nProxyPort=8080\r\n");
        TfMain *w = start();
        MessageBoxes::clearRecorded(); // what the start-up said of the folder without a database
        bool shownWithValuesInForce = false;
        bool openAfterActions = false;
        QTimer::singleShot(0, fSetup, [&] {
            shownWithValuesInForce = fSetup->edProxyServer->text() == QLatin1String("old.proxy") &&
                                     fSetup->edProxyPort->text() == QLatin1String("8080");
            fSetup->edProxyServer->setText(server);
            fSetup->edProxyPort->setText(port);
            for (const QString &name : action.split(u'+'))
                fSetup->findChild<QAction *>(name)->trigger();
            openAfterActions = fSetup->isVisible();
            fSetup->close();
        });
        w->actSetup->trigger();
        QTRY_VERIFY(!w->isBusy()); // the proxy is set on the session's thread
        QVERIFY(shownWithValuesInForce);
        QTEST(openAfterActions, "stays");
        QTEST(w->sessionView().proxyHost, "host");
        QTEST(w->sessionView().proxyPort, "hostPort");
        QFETCH(bool, stays);
        QCOMPARE(MessageBoxes::recorded().size(), stays ? 1 : 0);
        if (stays)
            QVERIFY(MessageBoxes::recorded().at(0).contains(QStringLiteral("'") + port + u'\''));
        if (port.isEmpty() && action == QLatin1String("actSave"))
            QCOMPARE(fSetup->edProxyPort->text(), QStringLiteral("0"));
    }

    // Enter in a field saves what was typed: the default button is "Save", not "Reset".
    void enterSaves()
    {
        writeFile(neb(QStringLiteral("neb.ini")), "[Updater]\r\n");
        TfMain *w = start();
        QTimer::singleShot(0, fSetup, [] {
            QVERIFY(fSetup->btnSave->isDefault());
            fSetup->edProxyServer->setText(QStringLiteral("proxy.example"));
            fSetup->edProxyPort->setText(QStringLiteral("3128"));
            QTest::keyClick(fSetup->edProxyPort, Qt::Key_Return);
        });
        w->actSetup->trigger();
        QTRY_VERIFY(!w->isBusy());
        QCOMPARE(w->sessionView().proxyHost, QStringLiteral("proxy.example"));
        QCOMPARE(w->sessionView().proxyPort, 3128);
    }

    // The proxy group's grid: labels in the first column of 100 pixels, the edits and "Reset" in the
    // second; "Reset" sits under the port in the row that takes the rest.
    void setupGridLayout()
    {
        TfSetup setup;
        setup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&setup));
        TztGridPanel *grid = setup.findChild<TztGridPanel *>(QStringLiteral("gpProxy"));
        QVERIFY(grid);
        QCOMPARE(grid->rowCount(), 3);
        const auto at = [grid](QWidget *w) { return w->mapTo(grid, QPoint(0, 0)); };
        QCOMPARE(at(setup.lbServer).x(), 0);
        QCOMPARE(at(setup.edProxyServer).x(), ScaleToDpi(100));
        QCOMPARE(at(setup.edProxyPort).x(), ScaleToDpi(100));
        QCOMPARE(at(setup.btnReset).x(), ScaleToDpi(100));
        QVERIFY(at(setup.edProxyPort).y() >= ScaleToDpi(28));
        QVERIFY(at(setup.btnReset).y() >= ScaleToDpi(56));
        QVERIFY(setup.btnReset->geometry().bottom() < grid->height());
        QVERIFY(grid->ShowRow(1, false)); // the port row hidden: "Reset" moves up under the server
        QTRY_VERIFY(at(setup.btnReset).y() < ScaleToDpi(56));
    }

    // Saved values show at the next opening and reach the INI file when the main window closes.
    void savedProxyIsWrittenBackOnClose()
    {
        writeFile(neb(QStringLiteral("neb.ini")), "[Updater]\r\n");
        TfMain *w = start();
        QTimer::singleShot(0, fSetup, [] {
            fSetup->edProxyServer->setText(QStringLiteral("proxy.example"));
            fSetup->edProxyPort->setText(QStringLiteral("3128"));
            fSetup->actSave->trigger();
        });
        w->actSetup->trigger();
        QTRY_VERIFY(!w->isBusy());
        QString shownAgain;
        QTimer::singleShot(0, fSetup, [&] {
            shownAgain = fSetup->edProxyServer->text() + u':' + fSetup->edProxyPort->text();
            fSetup->close();
        });
        w->actSetup->trigger();
        QCOMPARE(shownAgain, QStringLiteral("proxy.example:3128"));
        w->close();
        QVERIFY(readFile(neb(QStringLiteral("neb.ini")))
                    .contains("ProxyServer=proxy.example\r\nProxyPort=3128\r\n"));
    }

    // The rows by proxy settings: the Part's 18 without a proxy, one more for each part set; then
    // the update service's time-out and whether its lists are verified.
    void infoRowsByProxy_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("port");
        QTest::addColumn<QStringList>("lastRows");
        const QString timeout = QStringLiteral("Update service time-out: 30");
        // No list has been taken in this window's run yet: nothing is called verified.
        const QString structure = QStringLiteral("Structure list: not loaded in this run");
        const QString client = QStringLiteral("Client list: not loaded in this run");
        QTest::newRow("no proxy") << "" << 0
                                  << QStringList{QStringLiteral("User language: "), timeout, structure,
                                                 client};
        QTest::newRow("server, port 0")
            << "proxy.local" << 0
            << QStringList{QStringLiteral("Proxy Server: proxy.local"), timeout, structure, client};
        QTest::newRow("server and port")
            << "proxy.local" << 3128
            << QStringList{QStringLiteral("Proxy Server: proxy.local"), QStringLiteral("Proxy Port: 3128"),
                           timeout, structure, client};
        QTest::newRow("blank server")
            << "   " << 0 << QStringList{QStringLiteral("User language: "), timeout, structure, client};
    }
    void infoRowsByProxy()
    {
        QFETCH(QString, server);
        QFETCH(int, port);
        QFETCH(QStringList, lastRows);
        TfMain *w = start();
        onSession(w->sessionThread(), [&](UpdateSession &session) { session.setProxy(server, port); });
        TfInfo info(w->FSessionThread, w);
        info.show();
        QTRY_VERIFY_WITH_TIMEOUT(!info.loading(), 60000);
        const QStringList lines = infoLines(info);
        QCOMPARE(lines.size(), 18 + (server.trimmed().isEmpty() ? 0 : 1) + (port > 0 ? 1 : 0) + 3);
        for (int i = 0; i < lastRows.size(); ++i) {
            const QString &expected = lastRows.at(i);
            const QString &shown = lines.at(lines.size() - lastRows.size() + i);
            QVERIFY2(shown.startsWith(expected), qPrintable(shown + QStringLiteral(" / ") + expected));
        }
        QCOMPARE(lines.at(0).section(u':', 0, 0), QStringLiteral("Instanz"));
        QCOMPARE(lines.at(17).section(u':', 0, 0), QStringLiteral("User language"));
    }

    // Every opening reads the values anew; the header and title are the Part's.
    void infoTwoOpenings()
    {
        TfMain *w = start();
        QString title;
        // Opens the window, and takes its rows and closes it once they are read.
        const auto opened = [&] {
            QStringList lines;
            QTimer poll;
            connect(&poll, &QTimer::timeout, w, [&] {
                auto *info = w->findChild<TfInfo *>();
                if (!info || info->loading())
                    return;
                lines = infoLines(*info);
                title = info->paHeader->title();
                info->close();
            });
            poll.start(20);
            w->Info1->trigger(); // modal: returns once the window is closed again
            return lines;
        };
        const QStringList first = opened();
        onSession(w->sessionThread(), [&](UpdateSession &session) { session.setProxy(QStringLiteral("proxy.local"), 0); });
        const QStringList second = opened();
        QCOMPARE(title, QStringLiteral("Info"));
        QCOMPARE(second.size(), first.size() + 1);
        QVERIFY(second.contains(QStringLiteral("Proxy Server: proxy.local")));
        QVERIFY(w->findChild<TfInfo *>() == nullptr); // gone with its closing
    }

    // The rows are read on the session's thread: against a service that never answers, the window
    // keeps answering while it reads, and closing it ends the wait at once (not after the time-out of
    // each request it would still make).
    void infoAnswersAndStops()
    {
        QTcpServer silent; // takes connections and never answers
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QFile ini(neb(QStringLiteral("neb.ini")));
        QVERIFY(ini.open(QIODevice::Append));
        ini.write(QStringLiteral("[Updater]\r\nUpdateServiceUrl=https://127.0.0.1:%1/nebupdate/\r\n")
                      .arg(silent.serverPort())
                      .toUtf8());
        ini.close();
        TfMain *w = start();
        onSession(w->sessionThread(), [&](UpdateSession &session) { session.setProxy(QString(), 0); });
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [&] { ++ticks; });
        tick.start(10);
        TfInfo info(w->FSessionThread, w);
        info.show();
        QVERIFY(info.loading());
        QTRY_VERIFY(ticks > 20);
        QVERIFY2(info.loading() && w->isBusy(), "still waiting for the service");
        QCOMPARE(info.lvInfo->count(), 1); // what it is doing
        info.close();
        // The service's time-out is 30 s a request; the wait ends long before.
        QTRY_VERIFY_WITH_TIMEOUT(!w->isBusy(), 10000);
    }

    // The window and "nebupdate status" show the same rows for the same folder.
    void infoEqualsNebupdateStatus()
    {
        UpdateServiceFixture service;
        QString error;
        QVERIFY2(service.start(&error), qPrintable(error));
        QVERIFY2(NebSampleDatabase::create(neb(), NebDatabaseOptions{}, &error), qPrintable(error));
        NebSampleDatabase::writeIni(neb(QStringLiteral("neb.ini")), false);
        QFile ini(neb(QStringLiteral("neb.ini")));
        QVERIFY(ini.open(QIODevice::Append));
        ini.write("[Updater]\r\nUpdateServiceUrl=" + service.baseUrl().toUtf8() +
                  "\r\nUpdateServiceCaFile=" + service.caFile().toUtf8() + "\r\n");
        ini.close();

        TfMain *w = start();
        TfInfo info(w->FSessionThread, w);
        info.show();
        QTRY_VERIFY_WITH_TIMEOUT(!info.loading(), 60000);
        QStringList window = infoLines(info);

        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), FDir->path(QStringLiteral("tmp")));
        env.insert(QStringLiteral("NEB_REGISTRY_FILE"), FDir->path(QStringLiteral("registry.ini")));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(NEBUPDATE_PATH), {QStringLiteral("status"), QStringLiteral("--json"),
                                                       QStringLiteral("--folder"), neb()});
        QVERIFY(process.waitForFinished(60000));
        const QJsonArray rows = QJsonDocument::fromJson(process.readAllStandardOutput())
                                    .object()
                                    .value(QStringLiteral("status"))
                                    .toArray();
        QStringList status;
        // The window says "(none)" where the value is empty.
        for (const QJsonValue &row : rows) {
            const QString value = row[QStringLiteral("value")].toString();
            status << row[QStringLiteral("field")].toString() + QStringLiteral(": ") +
                          (value.isEmpty() ? QStringLiteral("(none)") : value);
        }
        // The programs are two files in two folders; every other row is the same.
        const auto withoutUpdaterPath = [](QStringList lines) {
            lines.removeIf([](const QString &l) { return l.startsWith(QLatin1String("Updater path: ")); });
            return lines;
        };
        QCOMPARE(withoutUpdaterPath(window), withoutUpdaterPath(status));
        QVERIFY(window.contains(QStringLiteral("Server-DB Last update: 2024.03.02 08:00")));
        QVERIFY(window.contains(QStringLiteral("Update service CA file: ") + service.caFile()));
    }
};

QTEST_MAIN(TstSetupWindows)
#include "tst_setupwindows.moc"
