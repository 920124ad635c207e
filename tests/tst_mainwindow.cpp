// The main window on the offscreen platform: modes and menu tree, settings read at start-up and
// written on closing, the start check, the memo, the activity log, the log window, requests through
// the configured proxy and the download progress on the bar.
#include "ForwardProxyFixture.h"
#include "OnSession.h"
#include "SessionInternals.h"
#include "TestFiles.h"
#include "UpdateServiceFixture.h"
#include "sampledb/NebSampleDatabase.h"

#include "app/AppWindows.h"
#include "app/TfLog.h"
#include "app/TfMain.h"
#include "db/DbConnection.h"
#include "db/SqlRoutines.h"
#include "net/ActionReport.h"
#include "net/HttpTransport.h"
#include "net/ListSignature.h"
#include "net/UpdateService.h"
#include "publish/Publisher.h"
#include "review/TfUpdateError.h"
#include "review/TfWorkstations.h"
#include "setup/TfInfo.h"
#include "setup/TfSetup.h"
#include "structure/EntryJournal.h"
#include "structure/StructureUpdater.h"
#include "ui/ActionButton.h"
#include "ui/Controls21.h"
#include "ui/MessageBoxes.h"
#include "ui/TfIcons.h"
#include "ui/TztHeader21Top.h"
#include "ui/TztListView.h"
#include "util/AppPaths.h"
#include "util/Clock.h"
#include "util/FileUtils.h"
#include "util/IniFile.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QLockFile>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

class TstMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { FTmpDir = qgetenv("TMPDIR"); }
    void init()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        FDir.reset(new QTemporaryDir());
        QVERIFY(FDir->isValid());
        qputenv("TMPDIR", FDir->filePath(QStringLiteral("tmp")).toUtf8());
        QDir().mkpath(FDir->filePath(QStringLiteral("tmp")));
        AppPaths::setProgramFolder(FDir->filePath(QStringLiteral("neb")));
        QDir().mkpath(FDir->filePath(QStringLiteral("neb")));
        // Every NEB program folder has its language file; this one translates nothing.
        writeFile(FDir->filePath(QStringLiteral("neb/ger.lng")), "; German texts\r\n");
        MessageBoxes::setTestMode(true);
        MessageBoxes::clearRecorded();
    }
    void cleanup()
    {
        DestroyAppWindows();
        Clock::setNowForTesting({});
        AppPaths::setProgramFolder(QString());
        // The next test's folder must not be made inside this one, which goes with it.
        if (FTmpDir.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", FTmpDir);
    }

    void modes_data()
    {
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QStringList>("nodes");
        QTest::addColumn<QList<int>>("pageKeys");
        const QStringList adminNodes{QStringLiteral("SQL-Server"), QStringLiteral("Programm (Client)"),
                                     QStringLiteral("Update Information")};
        const QStringList clientNodes{QStringLiteral("Programm (Client)"),
                                      QStringLiteral("Update Information")};
        QTest::newRow("no parameter") << QStringList() << true << adminNodes << QList<int>{0, 1, 2};
        QTest::newRow("client") << QStringList{QStringLiteral("client")} << false << clientNodes
                                << QList<int>{1, 2};
        QTest::newRow("Client in other case")
            << QStringList{QStringLiteral("Client")} << true << adminNodes << QList<int>{0, 1, 2};
        QTest::newRow("other word") << QStringList{QStringLiteral("abc")} << true << adminNodes
                                    << QList<int>{0, 1, 2};
    }
    void modes()
    {
        QFETCH(QStringList, params);
        QFETCH(bool, admin);
        QFETCH(QStringList, nodes);
        QFETCH(QList<int>, pageKeys);
        // As shown, before the start-up's workflow has ended (the tree's focus may pick a page then).
        CreateAppWindows(params);
        TfMain *w = fMain;
        w->show();
        QCOMPARE(w->paContent->currentWidget(), w->menServer);
        QTRY_VERIFY(w->startedUp());
        QCOMPARE(w->FAdmin, admin);
        QCOMPARE(w->tvMen->topLevelItemCount(), nodes.size());
        for (int i = 0; i < nodes.size(); ++i) {
            QCOMPARE(w->tvMen->topLevelItem(i)->data(0, TfIcons::CaptionRole).toString(), nodes.at(i));
            QCOMPARE(w->tvMen->topLevelItem(i)->data(0, TfIcons::PageKeyRole).toInt(), pageKeys.at(i));
        }

        // Selecting a node switches the page by its key.
        w->tvMen->setCurrentItem(w->tvMen->topLevelItem(admin ? 1 : 0));
        QCOMPARE(w->paContent->currentWidget(), w->menClient);
        w->tvMen->setCurrentItem(w->tvMen->topLevelItem(admin ? 2 : 1));
        QCOMPARE(w->paContent->currentWidget(), w->menClient);
    }

    void checkBoxesFromIni_data()
    {
        QTest::addColumn<QByteArray>("updater");
        QTest::addColumn<bool>("dbo");
        QTest::addColumn<bool>("m47");
        QTest::newRow("keys missing") << QByteArray() << true << true;
        QTest::newRow("both No") << QByteArray("cbDBO=No\r\ncbM47=No\r\n") << false << false;
        QTest::newRow("lower-case yes is No") << QByteArray("cbDBO=Yes\r\ncbM47=yes\r\n") << true << false;
    }
    void checkBoxesFromIni()
    {
        QFETCH(QByteArray, updater);
        QFETCH(bool, dbo);
        QFETCH(bool, m47);
        writeFile(nebFile(QStringLiteral("neb.ini")), "[db64]\r\nServer=x\r\n[Updater]\r\n" + updater);
        TfMain *w = start({});
        QCOMPARE(w->sessionView().iniFile, nebFile(QStringLiteral("neb.ini")));
        QCOMPARE(w->cbDBO->isChecked(), dbo);
        QCOMPARE(w->cbM47->isChecked(), m47);
    }

    // Without a database every attempt fails, so each INI file that exists is tried in turn and the
    // last one tried is in force.
    void iniInForce_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<QString>("iniFile");
        QTest::addColumn<bool>("dbo");
        const QString abc = QStringLiteral("abc.ini");
        const QString neb = QStringLiteral("neb.ini");
        QTest::newRow("parameter file alone")
            << QStringList{abc} << QStringList{QStringLiteral("abc")} << abc << false;
        QTest::newRow("neb.ini tried after the parameter file")
            << QStringList{abc, neb} << QStringList{QStringLiteral("abc")} << neb << true;
        QTest::newRow("client.ini in client mode")
            << QStringList{QStringLiteral("client.ini")} << QStringList{QStringLiteral("client")}
            << QStringLiteral("client.ini") << false;
    }
    void iniInForce()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, params);
        QFETCH(QString, iniFile);
        QFETCH(bool, dbo);
        for (const QString &name : files)
            writeFile(nebFile(name), name == QLatin1String("neb.ini") ? "[Updater]\r\ncbDBO=Yes\r\n"
                                                                      : "[Updater]\r\ncbDBO=No\r\n");
        TfMain *w = start(params);
        QCOMPARE(w->sessionView().iniFile, nebFile(iniFile));
        QCOMPARE(w->cbDBO->isChecked(), dbo);
    }

    void paths()
    {
        writeFile(nebFile(QStringLiteral("user.lng")), "");
        TfMain *w = start({});
        const QString pathMain = nebFile(QString());
        QCOMPARE(w->sessionView().programFolder, pathMain);
        QCOMPARE(w->FPathTemp, FDir->filePath(QStringLiteral("tmp")) + u'/');
        QCOMPARE(w->language().LanguageFile, pathMain + QStringLiteral("ger.lng"));
        QCOMPARE(w->language().UserLanguageFile(), pathMain + QStringLiteral("user.lng"));
        QCOMPARE(w->language().LanguageCommonFile, pathMain + QStringLiteral("common.ger.lng"));
        QCOMPARE(w->sessionView().iniFile, pathMain + QStringLiteral("neb.ini"));
        QVERIFY(w->sessionView().iniSysmaster.isEmpty());
        QVERIFY(!w->isConnected());
        QCOMPARE(w->paHeaderMain->title(), QStringLiteral("Update"));
    }

    void closingWritesUpdaterKeys()
    {
        const QByteArray before = "; written by the NEB client\r\n"
                                  "[db64]\r\n"
                                  "Server=sql01\r\n"
                                  "\r\n"
                                  "[Updater]\r\n"
                                  "cbDBO=Yes\r\n"
                                  "Other=kept\r\n"
                                  "\r\n"
                                  "[Last]\r\n"
                                  "Name=M\xfcller\r\n";
        writeFile(nebFile(QStringLiteral("neb.ini")), before);
        TfMain *w = start({});
        w->cbDBO->setChecked(false);
        w->close();
        const QByteArray after = "; written by the NEB client\r\n"
                                 "[db64]\r\n"
                                 "Server=sql01\r\n"
                                 "\r\n"
                                 "[Updater]\r\n"
                                 "cbDBO=No\r\n"
                                 "Other=kept\r\n"
                                 "cbM47=Yes\r\n"
                                 "ProxyServer=\r\n"
                                 "ProxyPort=0\r\n"
                                 "\r\n"
                                 "[Last]\r\n"
                                 "Name=M\xfcller\r\n";
        QCOMPARE(readFile(nebFile(QStringLiteral("neb.ini"))), after);
        QVERIFY(w->FslLog.isEmpty());
    }

    void closingWithoutIniWritesNothing()
    {
        TfMain *w = start({});
        w->close();
        QVERIFY(!QFileInfo::exists(w->sessionView().iniFile));
        QCOMPARE(QDir(nebFile(QString())).entryList(QDir::Files), QStringList{QStringLiteral("ger.lng")});
    }

    void proxyRoundTrip()
    {
        writeFile(nebFile(QStringLiteral("neb.ini")),
                  "[Updater]\r\nProxyServer=proxy.local\r\nProxyPort=3128\r\n");
        TfMain *w = start({});
        QCOMPARE(SessionInternals::transport(w->sessionThread()).proxy().host, QStringLiteral("proxy.local"));
        QCOMPARE(SessionInternals::transport(w->sessionThread()).proxy().port, 3128);
        w->close();
        QVERIFY(readFile(nebFile(QStringLiteral("neb.ini")))
                    .contains("ProxyServer=proxy.local\r\nProxyPort=3128\r\n"));
    }

    void badProxyPortDoesNotStopStartUp()
    {
        writeFile(nebFile(QStringLiteral("neb.ini")), "[Updater]\r\nProxyPort=31x8\r\n");
        TfMain *w = start({});
        QCOMPARE(SessionInternals::transport(w->sessionThread()).proxy().port, 0);
        QVERIFY(w->tmrStart.isActive());
        // The proxy port is said while the settings are read, then why there is no connection.
        QCOMPARE(MessageBoxes::recorded().size(), 2);
        QVERIFY(MessageBoxes::recorded().first().contains(QStringLiteral("\"ProxyPort\"")));
        QVERIFY(MessageBoxes::recorded().first().contains(QStringLiteral("31x8")));
        QVERIFY2(
            MessageBoxes::recorded().last().startsWith(QStringLiteral("No connection to the NEB database (")),
            qPrintable(MessageBoxes::recorded().last()));
    }

    void requestsGoThroughTheConfiguredProxy()
    {
        UpdateServiceFixture service;
        ForwardProxyFixture proxy;
        QString error;
        QVERIFY2(service.start(&error), qPrintable(error));
        QVERIFY2(proxy.start(&error), qPrintable(error));
        writeServiceIni(service,
                        QStringLiteral("ProxyServer=127.0.0.1\r\nProxyPort=%1\r\n").arg(proxy.port()));
        TfMain *w = start({});
        w->tmrStart.stop();
        QCOMPARE(w->sessionView().serviceUrl, service.baseUrl());

        LogOnServer(
            SessionInternals::transport(w->sessionThread()), w->sessionView().serviceUrl,
            InstallationOf(SessionInternals::connection(w->sessionThread()), w->sessionView().dbVersion),
            kActionCheckSqlUpdate, *w);
        QTRY_VERIFY(
            QString::fromUtf8(readFile(service.actionsLog())).contains(QStringLiteral("CheckSQLUpdate")));
        QVERIFY2(proxy.log().contains(QStringLiteral("CONNECT 127.0.0.1:%1 ").arg(service.port())),
                 qPrintable(proxy.log()));
        QCOMPARE(w->FslLog, QStringList());

        // A proxy changed during the run is what closing writes back.
        onSession(w->sessionThread(),
                  [](UpdateSession &session) { session.setProxy(QStringLiteral("proxy.example"), 8080); });
        w->close();
        const QByteArray ini = readFile(nebFile(QStringLiteral("neb.ini")));
        QVERIFY2(ini.contains("ProxyServer=proxy.example\r\nProxyPort=8080\r\n"), ini.constData());
        QVERIFY(ini.contains(QByteArray("UpdateServiceUrl=" + service.baseUrl().toUtf8() + "\r\n")));
    }

    void downloadProgressMovesTheBar()
    {
        UpdateServiceFixture service;
        QString error;
        QVERIFY2(service.start(&error), qPrintable(error));
        const qint64 size = 40LL * 1024 * 1024;
        writeFile(service.siteFolder() + QStringLiteral("/files/large.bin"), QByteArray(size, 'x'));
        writeServiceIni(service, QString());
        TfMain *w = start({});
        w->tmrStart.stop();
        QVERIFY(!w->pb->isVisible());

        // A run of more than 2 GiB, three of them done already.
        const qint64 total = 5LL * 1024 * 1024 * 1024;
        const qint64 done = 3LL * 1024 * 1024 * 1024;
        w->progressSetMaximum(total);
        QList<int> positions;
        connect(w->pb, &QProgressBar::valueChanged, this, [&](int value) { positions << value; });
        std::optional<HttpResponse> r;
        const QUrl url = clientFileUrl(w->sessionView().serviceUrl, QStringLiteral("large.bin"));
        onSession(w->sessionThread(), [&](UpdateSession &session) {
            session.countDownloadsFrom(done);
            r = SessionInternals::transport(session).get(url);
        });
        QVERIFY2(r && r->ok(), r ? qPrintable(r->error()) : "no response");
        QVERIFY(w->pb->isVisible());
        QVERIFY2(positions.size() > 2, "the bar moves during the transfer, not only at its end");
        QVERIFY(std::is_sorted(positions.begin(), positions.end()));
        const double scale = double(total) / w->pb->maximum();
        QVERIFY(positions.first() >= int(done / scale) - 1);
        QVERIFY(qAbs(positions.last() - (done + size) / scale) <= 1.0);
    }

    void connectsToTheNebDatabase_data()
    {
        QTest::addColumn<bool>("withM47");
        QTest::newRow("without schema m47") << false;
        QTest::newRow("with schema m47") << true;
    }
    void connectsToTheNebDatabase()
    {
        QFETCH(bool, withM47);
        NebDatabaseOptions options;
        options.withM47 = withM47;
        options.dbVersion = QStringLiteral("7.3");
        QString error;
        QVERIFY2(NebSampleDatabase::create(nebFile(QString()), options, &error), qPrintable(error));
        NebSampleDatabase::writeIni(nebFile(QStringLiteral("neb.ini")), withM47);
        IniWriteString(nebFile(QStringLiteral("neb.ini")), QStringLiteral("Updater"), QStringLiteral("cbM47"),
                       QStringLiteral("Yes"));

        TfMain *w = start({});
        QVERIFY(w->isConnected());
        QTRY_COMPARE(w->paHeaderMain->title(),
                     QStringLiteral("NEB-Server:  -> ") + nebFile(NebSampleDatabase::kDatabaseFile));
        QCOMPARE(w->sessionView().dbVersion, QStringLiteral("7.3"));
        // Without the schema the box is disabled; the INI file may still tick it.
        QCOMPARE(w->cbM47->isEnabled(), withM47);
        QVERIFY(w->cbM47->isChecked());
        QVERIFY(!w->Memo_strucUpdate->toPlainText().contains(QLatin1String("SQLERROR: ")));
        QCOMPARE(MessageBoxes::recorded(), QStringList()); // no connect error, no umlaut warning
    }

    void startUpScriptErrorsGoToTheMemo()
    {
        NebDatabaseOptions options;
        options.withStartupColumns = false;
        options.withLogTable = false;
        QString error;
        QVERIFY2(NebSampleDatabase::create(nebFile(QString()), options, &error), qPrintable(error));
        NebSampleDatabase::writeIni(nebFile(QStringLiteral("neb.ini")), false);

        TfMain *w = start({});
        QVERIFY(w->isConnected());
        const QStringList memo = w->Memo_strucUpdate->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(memo.filter(QStringLiteral("SQLERROR: ")).size(), 4); // one per block on the missing table
        // The blocks after the failing ones ran.
        QCOMPARE(SQLGetInteger(SessionInternals::connection(w->sessionThread()),
                               QStringLiteral("select count(*) from pragma_table_info('_nebStrucUpdate') "
                                              "where name in ('Hash', 'sqlSchema')")),
                 qint64(2));
        QCOMPARE(MessageBoxes::recorded(), QStringList());
    }

    void sysmasterIsCopied()
    {
        writeFile(nebFile(QStringLiteral("sysmaster.ini")), "[db64]\r\nServer=master\r\n");
        TfMain *w = start({});
        QCOMPARE(w->sessionView().iniSysmaster, nebFile(QStringLiteral("sysmaster.ini")));
        QCOMPARE(readFile(nebFile(QStringLiteral("neb.ini"))), QByteArray("[db64]\r\nServer=master\r\n"));
    }

    // The start check on a database whose log is still empty, "Check SQL" in administrator mode,
    // "Update SQL", and F5 afterwards.
    void startCheckAndUpdateSql()
    {
        UpdateServiceFixture service;
        prepareNebFolder(service);
        TfMain *w = start({});
        QTRY_VERIFY(w->Memo_strucUpdate->toPlainText().contains(QStringLiteral("SQL update necessary.")));
        QTRY_COMPARE(w->lv2->count(), 12);
        QTRY_VERIFY(!w->isBusy());
        const QStringList memo = w->Memo_strucUpdate->toPlainText().split(u'\n');
        QVERIFY(memo.filter(QStringLiteral("Client-DB Last update: "))
                    .first()
                    .endsWith(QStringLiteral("update: ")));
        QVERIFY(memo.filter(QStringLiteral("Server-DB Last update: "))
                    .first()
                    .endsWith(QStringLiteral("Server-DB Last update: 2024.03.02 08:00")));
        QCOMPARE(MessageBoxes::recorded().size(), 1); // the umlaut question, nothing else
        QVERIFY(MessageBoxes::recorded().at(0).endsWith(QStringLiteral("bitte ab: äüßöÜÄ")));
        QCOMPARE(w->tvMen->topLevelItem(0)->text(0), QStringLiteral("SQL-Server - 1"));
        QCOMPARE(w->paContent->currentWidget(), w->menServer);
        QCOMPARE(w->lv2->item(8)->text(0), QStringLiteral("m47 Tables to update"));
        QCOMPARE(w->lv2->item(8)->text(1), QStringLiteral("1"));
        QCOMPARE(w->lv2->item(8)->text(2), QStringLiteral("T"));

        // Double-click: the pending entries of the row's type code with their SQL.
        w->lv2->item(8)->setSelected(true);
        Q_EMIT w->lv2->itemDoubleClicked(w->lv2->item(8), 0);
        QTRY_VERIFY(!w->isBusy()); // the details are read on the session's thread
        QVERIFY(w->Memo_strucUpdate->toPlainText().startsWith(
            QStringLiteral("\n---------1037006 - Tabelle Prüfmittel - ")));
        QVERIFY(w->Memo_strucUpdate->toPlainText().contains(
            QStringLiteral("\n\ncreate table [m47].[Pruefmittel] (id int, name nvarchar(50))")));

        w->actSQLUpdateAll->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!w->isBusy(), 60000); // the run has ended
        QTRY_VERIFY(
            QString::fromUtf8(readFile(service.actionsLog())).contains(QStringLiteral("StartSQLUpdate")));
        QCOMPARE(SQLGetInteger(SessionInternals::connection(w->sessionThread()),
                               QStringLiteral("select count(*) from m47.Pruefmittel")),
                 qint64(0));
        QCOMPARE(SQLGetInteger(SessionInternals::connection(w->sessionThread()),
                               QStringLiteral("select count(*) from _nebStrucUpdateLog where ID = 1037006")),
                 qint64(1));
        // The check that follows: nothing pending (entry 1, which every check applies itself, is not
        // counted), as F5 says next.
        QCOMPARE(w->tvMen->topLevelItem(0)->text(0), QStringLiteral("SQL-Server - 0"));

        // F5: the log has a date now, and it is later than the list's.
        QApplication::setActiveWindow(w);
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->Memo_strucUpdate->clear();
        QTest::keyClick(w, Qt::Key_F5);
        QTRY_VERIFY(w->Memo_strucUpdate->toPlainText().contains(QStringLiteral("NO SQL update necessary.")));
        QTRY_VERIFY(!w->isBusy()); // the page changes when the start check has ended
        QCOMPARE(w->paContent->currentWidget(), w->menClient);
        QCOMPARE(w->tvMen->currentItem()->data(0, TfIcons::PageKeyRole).toInt(), 1); // the client's node
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyy.MM.dd"));
        QVERIFY(
            w->Memo_strucUpdate->toPlainText().contains(QStringLiteral("Client-DB Last update: ") + today));
    }

    // The update service down at start: one message per step that failed, each with its cause once;
    // the memo does not claim that an update is necessary (nothing could be compared).
    void serviceDownAtStart()
    {
        UpdateServiceFixture service;
        prepareNebFolder(service);
        // A box names the service by host and port, and ends with what to do.
        const QString service_ = QStringLiteral("127.0.0.1:%1").arg(service.port());
        service.stop();
        MessageBoxes::clearRecorded();
        TfMain *w = start({});
        QTRY_VERIFY(!w->tmrStart.isActive() && !w->isBusy());
        const QStringList said = MessageBoxes::recorded();
        const QString advice = QStringLiteral(
            "\n\nCheck \"UpdateServiceUrl\" in the INI file and the network, or try again later.");
        QCOMPARE(said,
                 (QStringList{
                     QStringLiteral("The structure-update list could not be loaded: Connection refused: ") +
                         service_ + advice,
                     QStringLiteral("The client update list could not be loaded: Connection refused: ") +
                         service_ + advice}));
        // The activity log keeps the whole address.
        QVERIFY(!w->FslLog.filter(service.baseUrl() + QStringLiteral("dbupdatelist?db=neb")).isEmpty());
        QVERIFY(!w->Memo_strucUpdate->toPlainText().contains(QStringLiteral("SQL update necessary.")));
        // Nothing shows 0 where nothing was compared: both pages and both captions say why.
        QVERIFY(
            w->Memo_strucUpdate->toPlainText().contains(QStringLiteral("Server-DB Last update: not known")));
        QCOMPARE(w->ServerNode()->text(0), QStringLiteral("SQL-Server - not checked"));
        QCOMPARE(w->ClientNode()->text(0), QStringLiteral("Programm (Client) - not checked"));
        QVERIFY(!w->lbServerState->isHidden());
        QVERIFY2(w->lbServerState->text().startsWith(
                     QStringLiteral("Not checked: The structure-update list could not be loaded: ")),
                 qPrintable(w->lbServerState->text()));
        QVERIFY(w->lbClientState->text().startsWith(
            QStringLiteral("Not checked: The client update list could not be loaded: ")));
        // Nothing to apply; checking again stays possible.
        QVERIFY(!w->actSQLUpdateAll->isEnabled());
        QCOMPARE(w->actSQLUpdateAll->toolTip(), QStringLiteral("Possible after \"Check SQL\""));
        QVERIFY(!w->actUpdateClientStart->isEnabled());
        QVERIFY(w->actNEBUpdateStruc->isEnabled() && w->actUpdateClientCheck->isEnabled());
    }

    // The database unreachable at start: one message with its cause; nothing was compared, and
    // every action that needs the database is disabled and says why.
    void databaseDownAtStart()
    {
        UpdateServiceFixture service;
        prepareNebFolder(service);
        QVERIFY(QFile::remove(nebFile(QStringLiteral("neb.db"))));
        MessageBoxes::clearRecorded();
        TfMain *w = start({});
        QTRY_VERIFY_WITH_TIMEOUT(!w->tmrStart.isActive() && !w->isBusy(), 60000);
        const QStringList said = MessageBoxes::recorded();
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().startsWith(QStringLiteral("No connection to the NEB database (")) &&
                     said.first().contains(QStringLiteral("SQLite database file not found")),
                 qPrintable(said.first()));
        QCOMPARE(w->Memo_strucUpdate->toPlainText(), QString());
        QCOMPARE(w->ServerNode()->text(0), QStringLiteral("SQL-Server - not checked"));
        QCOMPARE(w->ClientNode()->text(0), QStringLiteral("Programm (Client) - not checked"));
        QVERIFY(w->lbServerState->text().startsWith(
            QStringLiteral("Not checked: No connection to the NEB database")));
        for (QAction *action :
             {w->actNEBUpdateStruc, w->actSQLUpdateAll, w->actLv2UpdateSelectedBulk, w->actUpdateInfo,
              w->actUpdateError, w->actUpdateClientCheck, w->actUpdateClientStart}) {
            QVERIFY2(!action->isEnabled(), qPrintable(action->objectName()));
            QCOMPARE(action->toolTip(),
                     QStringLiteral("Not possible without a connection to the NEB database"));
        }
        QVERIFY(w->actRefresh->isEnabled() && w->actSetup->isEnabled() && w->Info1->isEnabled());
    }

    // A slow download cancelled with Escape: asked first, then the run stops; the file in place is
    // untouched, no swap batch is written, no error is shown, and the window stays.
    void cancellingASlowDownload()
    {
        UpdateServiceFixture service;
        service.addLocations("limit_rate 200k;\n");
        const QString source = FDir->filePath(QStringLiteral("source"));
        UpdateServiceFixture::writeSampleSource(source);
        QByteArray large(3 * 1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < large.size(); ++i)
            large[i] = char((i * 7919 + i / 13) & 0xff); // compresses badly: no gzip copy
        writeFile(source + QStringLiteral("/client/5.1/NEB.exe"), large);
        prepareNebFolder(service, source);
        const QByteArray before = readFile(nebFile(QStringLiteral("NEB.exe")));
        TfMain *w = start({QStringLiteral("client")});
        w->openUrl = [](const QString &) {};
        QTRY_VERIFY_WITH_TIMEOUT(!w->tmrStart.isActive() && !w->isBusy(), 60000);
        QTRY_COMPARE(w->lv1->count(), 2);

        w->UpdateClientFiles();
        QTRY_VERIFY_WITH_TIMEOUT(w->pb->value() > 0, 30000); // bytes are arriving
        QVERIFY(w->isBusy());
        QVERIFY(w->btnCancelRun->isVisible() && w->actCancelRun->isEnabled());
        QVERIFY(!w->actUpdateClientCheck->isEnabled() && !w->actRefresh->isEnabled());
        MessageBoxes::clearRecorded();
        MessageBoxes::queueAnswer(EngineHost::Answer::Yes);
        QApplication::setActiveWindow(w);
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!w->isBusy(), 30000);
        QCOMPARE(MessageBoxes::recorded().size(), 1); // the question, and no error after it
        QVERIFY(MessageBoxes::recorded().first().startsWith(QStringLiteral("Cancel the run under way?")));
        QVERIFY(w->isVisible());
        QVERIFY2(w->sb_simple->text().startsWith(QStringLiteral("Cancelled:")),
                 qPrintable(w->sb_simple->text()));
        // What was done, and what the next update does.
        const QString memo = w->Memo_strucUpdate->toPlainText();
        QVERIFY2(memo.contains(QStringLiteral("0 files replaced")) &&
                     memo.contains(
                         QStringLiteral("2 files not in place yet: the next client update fetches them")),
                 qPrintable(memo));
        QCOMPARE(readFile(nebFile(QStringLiteral("NEB.exe"))), before);
        QVERIFY(!QFileInfo::exists(nebFile(QStringLiteral("_update.bat"))));
        QVERIFY(!w->btnCancelRun->isVisible());
        QVERIFY(w->actUpdateClientStart->isEnabled()); // NEB.exe is still to be updated
    }

    // With the demo's language file under a German locale no text of the main window and the
    // information window is left in English: memo, log and status lines, the notes, tree captions,
    // summary rows, messages, and the reasons of disabled actions.
    void germanThroughout_data()
    {
        QTest::addColumn<int>("scenario");
        QTest::newRow("check and update") << 0;
        QTest::newRow("service down") << 1;
        QTest::newRow("database down") << 2;
        QTest::newRow("proxy without a port") << 3;
        QTest::newRow("list without its signature") << 4;
        QTest::newRow("certificate for another host") << 5;
    }
    void germanThroughout()
    {
        QFETCH(int, scenario);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        UpdateServiceFixture service;
        if (scenario == 5)
            service.setCertificate(UpdateServiceFixture::Certificate::OtherHost);
        prepareNebFolder(service);
        const QString ini = nebFile(QStringLiteral("neb.ini"));
        if (scenario == 3) {
            IniWriteString(ini, QStringLiteral("Updater"), QStringLiteral("ProxyServer"),
                           QStringLiteral("proxy.local"));
            IniWriteString(ini, QStringLiteral("Updater"), QStringLiteral("ProxyPort"), QStringLiteral("0"));
        }
        if (scenario == 4) // a key the service does not sign with: its lists have no signature
            IniWriteString(ini, QStringLiteral("Updater"), QStringLiteral("UpdateServicePublicKey"),
                           signing::keyText(signing::generateKeyPair().publicKey));
        QFile::remove(nebFile(QStringLiteral("ger.lng")));
        QVERIFY(
            QFile::copy(QStringLiteral(NEB_SOURCE_DIR "/demo/ger.lng"), nebFile(QStringLiteral("ger.lng"))));
        if (scenario == 1)
            service.stop();
        if (scenario == 2)
            QVERIFY(QFile::remove(nebFile(QStringLiteral("neb.db"))));
        MessageBoxes::clearRecorded();
        MessageBoxes::queueAnswer(EngineHost::Answer::Ok); // the umlaut question
        TfMain *w = start({});
        QTRY_VERIFY_WITH_TIMEOUT(!w->tmrStart.isActive() && !w->isBusy(), 60000);
        if (scenario == 0) {
            MessageBoxes::queueAnswer(EngineHost::Answer::Ok);
            w->actSQLUpdateAll->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(!w->isBusy(), 60000);
            // Setup's check of the port, and an export that no program opens.
            QTimer::singleShot(0, fSetup, [] {
                fSetup->edProxyPort->setText(QStringLiteral("31x8"));
                fSetup->actSave->trigger();
                fSetup->close();
            });
            w->actSetup->trigger();
            fUpdateError->openExport = [](const QString &) { return false; };
            fUpdateError->actExportExcel->trigger();
        }
        // Qt's own texts: a text field's context menu.
        const std::unique_ptr<QMenu> memoMenu(w->Memo_strucUpdate->createStandardContextMenu());
        QStringList menuTexts;
        for (const QAction *action : memoMenu->actions())
            if (!action->isSeparator())
                menuTexts << action->text().remove(u'&').section(u'\t', 0, 0);
        QVERIFY2(menuTexts.contains(QStringLiteral("Alles auswählen")) &&
                     !menuTexts.contains(QStringLiteral("Copy")),
                 qPrintable(menuTexts.join(u'|')));

        QStringList texts = MessageBoxes::recorded();
        static const QRegularExpression stamp(
            QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d "));
        // The memo and the log window's lines.
        for (QString line : w->Memo_strucUpdate->toPlainText().split(u'\n', Qt::SkipEmptyParts) + w->FslLog) {
            QVERIFY2(line.contains(stamp), qPrintable(line)); // four-digit years
            texts << line.remove(stamp);
        }
        texts << w->sb_simple->text() << w->lbServerState->text() << w->lbClientState->text();
        for (int i = 0; i < w->tvMen->topLevelItemCount(); ++i)
            texts << w->tvMen->topLevelItem(i)->text(0).split(QStringLiteral(" - "));
        for (int i = 0; i < w->lv2->count(); ++i)
            texts << w->lv2->item(i)->text(0);
        for (QAction *action : w->findChildren<QAction *>())
            if (!action->isEnabled() && action->property("toolTipWithoutReason").isValid())
                texts << action->toolTip();
        TfInfo info(w->FSessionThread);
        info.LoadValues();
        QTRY_VERIFY_WITH_TIMEOUT(!info.loading(), 60000);
        for (int i = 0; i < info.lvInfo->count(); ++i)
            texts << info.lvInfo->item(i)->text(0);
        texts << info.lvInfo->item(info.lvInfo->count() - 1)->text(1); // the client list's state
        texts.removeAll(QString());
        QVERIFY(texts.size() > 20);

        // A text is German when the language file produced it: one of its texts, or one with its
        // "%s" parts filled; a text without a letter is data.
        const IniDocument file = IniDocument::load(nebFile(QStringLiteral("ger.lng")));
        QList<QRegularExpression> produced;
        for (QString value : file.values()) {
            value.remove(u'&');
            QString pattern = QRegularExpression::escape(value);
            pattern.replace(QRegularExpression::escape(QStringLiteral("%s")), QLatin1String(".*"));
            // A message starts as a sentence also where its text in the file is a lower-case cause.
            produced << QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                                           QRegularExpression::DotMatchesEverythingOption |
                                               QRegularExpression::CaseInsensitiveOption);
        }
        QStringList english;
        for (const QString &text : std::as_const(texts)) {
            const bool data = std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetter(); });
            const bool german =
                std::any_of(produced.cbegin(), produced.cend(),
                            [&](const QRegularExpression &r) { return r.match(text).hasMatch(); });
            if (!data && !german)
                english << text;
        }
        QVERIFY2(english.isEmpty(), qPrintable(QStringLiteral("left in English:\n") + english.join(u'\n')));
    }

    // While another updater holds the database, "Check SQL" says who it is and changes nothing.
    void databaseHeldByAnotherUpdater()
    {
        UpdateServiceFixture service;
        prepareNebFolder(service);
        TfMain *w = start({QStringLiteral("client")});
        QTRY_VERIFY(!w->tmrStart.isActive() && !w->isBusy());
        QLockFile held(nebFile(QStringLiteral("neb.db.nebupdate-lock")));
        QVERIFY(held.tryLock(0));
        MessageBoxes::clearRecorded();
        w->actNEBUpdateStruc->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!w->isBusy(), 60000); // the run has ended
        QCOMPARE(MessageBoxes::recorded().size(), 1);
        QVERIFY2(MessageBoxes::recorded().first().startsWith(
                     QStringLiteral("The database is being updated by process ") +
                     QString::number(QCoreApplication::applicationPid())),
                 qPrintable(MessageBoxes::recorded().first()));
        QCOMPARE(w->lv2->count(), 0);
        held.unlock();
        w->actNEBUpdateStruc->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!w->isBusy(), 60000); // the run has ended
        QCOMPARE(w->lv2->count(), 12);
    }

    // An update a killed run left half done: asked about before the next check; "Yes" logs it as
    // applied, so the check no longer lists it.
    void interruptedUpdateIsAskedAbout()
    {
        UpdateServiceFixture service;
        prepareNebFolder(service);
        TfMain *w = start({QStringLiteral("client")});
        QTRY_VERIFY(!w->tmrStart.isActive() && !w->isBusy());
        QVERIFY(SessionInternals::journal(w->sessionThread()));
        QVERIFY(SessionInternals::journal(w->sessionThread())
                    ->begin({1037006, QStringLiteral("old hash"), QStringLiteral("Tabelle Prüfmittel"),
                             Clock::now()})
                    .ok());
        MessageBoxes::clearRecorded();
        MessageBoxes::queueAnswer(EngineHost::Answer::Yes);
        MessageBoxes::queueAnswer(EngineHost::Answer::Ok); // the umlaut test
        w->actNEBUpdateStruc->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!w->isBusy(), 60000); // the run has ended
        QVERIFY2(MessageBoxes::recorded().first().startsWith(QStringLiteral(
                     "The update 1037006 (Tabelle Prüfmittel) was interrupted during its last run")),
                 qPrintable(MessageBoxes::recorded().join(u'|')));
        QCOMPARE(SQLGetInteger(SessionInternals::connection(w->sessionThread()),
                               QStringLiteral("select count(*) from _nebStrucUpdateLog where ID = 1037006")),
                 qint64(1));
        const auto pending = w->sessionView().latestStructure->pending.entries;
        QVERIFY(std::none_of(pending.cbegin(), pending.cend(),
                             [](const PendingUpdate &u) { return u.id == 1037006; }));
        QVERIFY(interruptedUpdates(w).isEmpty());
    }

    void clientModeDoesNotCheckOnItsOwn()
    {
        UpdateServiceFixture service;
        prepareNebFolder(service);
        TfMain *w = start({QStringLiteral("client")});
        QTRY_VERIFY(w->Memo_strucUpdate->toPlainText().contains(QStringLiteral("SQL update necessary.")));
        QTRY_VERIFY(!w->isBusy());
        QCOMPARE(w->lv2->count(), 0);
        // The client check at the end of the start check: both sample files are missing here.
        QCOMPARE(w->tvMen->topLevelItem(0)->text(0), QStringLiteral("Programm (Client) - 2"));
        // "Check SQL" by hand fills the summary and leaves the tree alone.
        w->actNEBUpdateStruc->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!w->isBusy(), 60000); // the run has ended
        QCOMPARE(w->lv2->count(), 12);
        QCOMPARE(w->tvMen->topLevelItem(0)->text(0), QStringLiteral("Programm (Client) - 2"));
        QVERIFY(w->actNEBUpdateStruc->isEnabled());
    }

    // "Update Client": asked while structure updates are pending; Cancel does nothing, OK opens the
    // release notes, replaces the files and closes the window.
    void updateClient()
    {
        UpdateServiceFixture service;
        prepareNebFolder(service);
        TfMain *w = start({});
        QStringList opened;
        w->openUrl = [&](const QString &url) { opened << url; };
        QTRY_COMPARE(w->lv1->count(), 2);
        QTRY_VERIFY(!w->isBusy());
        QCOMPARE(w->tvMen->topLevelItem(1)->text(0), QStringLiteral("Programm (Client) - 2"));
        QVERIFY(w->actUpdateClientStart->isEnabled());
        QVERIFY(SessionInternals::structure(w->sessionThread()).pendingCount() > 0);
        QCOMPARE(w->lv1->item(0)->text(0), QStringLiteral("NEB.exe"));
        QCOMPARE(w->lv1->item(0)->text(4), QLocale().toString(100000));

        // "Save plan ...": the run "Update SQL" would make, in the file the user chose.
        const QString planFile = FDir->filePath(QStringLiteral("plan.sql"));
        w->askPlanFile = [&planFile] { return planFile; };
        QVERIFY(w->actSavePlan->isEnabled());
        w->actSavePlan->trigger();
        QTRY_VERIFY(!w->isBusy());
        const QString plan = QString::fromUtf8(readFile(planFile));
        QVERIFY2(plan.contains(QStringLiteral("-- plan-sha256: ")) &&
                     plan.contains(QStringLiteral("-- entry 1037006 ")),
                 qPrintable(plan.left(1000)));
        QVERIFY2(w->sb_simple->text().startsWith(QStringLiteral("Plan saved: ")),
                 qPrintable(w->sb_simple->text()));

        // The firm's workstations: this PC's row from the start check, behind (entries pending).
        QStringList shownRows;
        auto *poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [&shownRows, poll] {
            auto *window = qobject_cast<TfWorkstations *>(QApplication::activeModalWidget());
            if (!window || window->changing())
                return;
            poll->stop();
            poll->deleteLater();
            for (int i = 0; i < window->lvWorkstations->count(); ++i) {
                QTreeWidgetItem *item = window->lvWorkstations->item(i);
                shownRows << item->text(0) + u'|' + item->text(1) + u'|' + item->text(3) + u'|' +
                                 item->text(9);
            }
            window->close();
        });
        poll->start(10);
        w->actWorkstations->trigger();
        QCOMPARE(shownRows.size(), 1);
        QVERIFY2(shownRows.at(0) == QSysInfo::machineHostName() + QStringLiteral("|behind|") +
                                        QDir::toNativeSeparators(nebFile(QString())) +
                                        QStringLiteral("|window: start check: done"),
                 qPrintable(shownRows.at(0)));

        // The tree entry "Update Information" opens the release notes and keeps the page.
        QWidget *page = w->paContent->currentWidget();
        w->tvMen->setCurrentItem(w->tvMen->topLevelItem(2));
        QCOMPARE(opened, QStringList{QStringLiteral("https://example.org/neb/5.1.html")});
        QCOMPARE(w->paContent->currentWidget(), page);
        opened.clear();

        MessageBoxes::clearRecorded();
        MessageBoxes::queueAnswer(EngineHost::Answer::Cancel);
        w->actUpdateClientStart->trigger();
        QTRY_VERIFY(!w->isBusy()); // the question is asked by the session's thread
        QCOMPARE(
            MessageBoxes::recorded(),
            QStringList{QStringLiteral("SQL - Datenbank nicht aktuell. Wollen Sie dennoch fortfahren?")});
        QVERIFY(!w->tmrUpdate.isActive());
        QVERIFY(opened.isEmpty());

        MessageBoxes::queueAnswer(EngineHost::Answer::Ok);
        w->actUpdateClientStart->trigger();
        QTRY_VERIFY(w->tmrUpdate.isActive() || !opened.isEmpty());
        QCOMPARE(opened, QStringList{QStringLiteral("https://example.org/neb/5.1.html")});
        QVERIFY(w->tmrUpdate.isActive());
        QTRY_VERIFY(!w->isVisible());
        QCOMPARE(w->lv1->count(), 0);
        QCOMPARE(readFile(nebFile(QStringLiteral("NEB.exe"))), QByteArray(100000, 'N'));
        QCOMPARE(readFile(nebFile(QStringLiteral("Reports/Kunden.rpt"))), QByteArray("report"));
        QVERIFY(!QFileInfo::exists(nebFile(QStringLiteral("_update.bat"))));
        QVERIFY(!QFileInfo::exists(nebFile(QStringLiteral("NEB.exe.upd"))));
    }

    // The question before "Update Client" comes only when structure updates other than the umlaut
    // test are pending (the check itself always counts the umlaut test as pending).
    void clientUpdateQuestion_data()
    {
        QTest::addColumn<bool>("updateSqlFirst");
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<bool>("asked");
        QTest::newRow("database up to date, no check run")
            << true << QStringList{QStringLiteral("client")} << false;
        QTest::newRow("only the umlaut entry pending") << true << QStringList() << false;
        QTest::newRow("real entries pending") << false << QStringList() << true;
    }
    void clientUpdateQuestion()
    {
        QFETCH(bool, updateSqlFirst);
        QFETCH(QStringList, params);
        QFETCH(bool, asked);
        UpdateServiceFixture service;
        prepareNebFolder(service);
        TfMain *w = start({});
        QTRY_VERIFY(!w->tmrStart.isActive() && !w->isBusy()); // the start check has run
        if (updateSqlFirst) {
            w->actSQLUpdateAll->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(!w->isBusy(), 60000); // the run has ended
            // Up to date: the umlaut test entry, which every check applies itself, is not counted.
            QCOMPARE(w->tvMen->topLevelItem(0)->text(0), QStringLiteral("SQL-Server - 0"));
            if (!params.isEmpty()) {
                w->close();
                DestroyAppWindows();
                w = start(params);
                QTRY_VERIFY(!w->tmrStart.isActive() && !w->isBusy()); // the start check has run
            }
        }
        QTRY_VERIFY(w->actUpdateClientStart->isEnabled());
        MessageBoxes::clearRecorded();
        MessageBoxes::queueAnswer(EngineHost::Answer::Cancel);
        w->actUpdateClientStart->trigger();
        QTRY_VERIFY(!w->isBusy());
        QCOMPARE(MessageBoxes::recorded().contains(
                     QStringLiteral("SQL - Datenbank nicht aktuell. Wollen Sie dennoch fortfahren?")),
                 asked);
        QCOMPARE(w->tmrUpdate.isActive(), !asked);
        w->tmrUpdate.stop();
    }

    // An apply run in which an entry failed ends with one message that names it with its first error
    // and offers the log window, which opens when the user says yes.
    void failedApplyNamesTheEntries()
    {
        UpdateServiceFixture service;
        const QString source = FDir->filePath(QStringLiteral("source"));
        UpdateServiceFixture::writeSampleSource(source);
        QVERIFY(QDir().mkpath(source + QStringLiteral("/structure/50")));
        writeFile(source + QStringLiteral("/structure/50/entry.ini"),
                  "[entry]\r\ntype=P\r\nschema=dbo\r\ndescription=Broken procedure\r\n"
                  "released=2024-01-02 09:00\r\n"); // older than the last entry applied
        writeFile(source + QStringLiteral("/structure/50/main.sql"), "create procedure broken as select\r\n");
        prepareNebFolder(service, source);
        TfMain *w = start({});
        QTRY_VERIFY(!w->tmrStart.isActive() && !w->isBusy()); // the start check has run
        MessageBoxes::clearRecorded();
        QScrollBar *memoBar = w->Memo_strucUpdate->verticalScrollBar();
        memoBar->setValue(0);
        w->actSQLUpdateAll->trigger(); // every question answered No: the run goes on past the failure
        QTRY_VERIFY_WITH_TIMEOUT(!w->isBusy(), 60000);
        // The memo follows its newest line.
        QVERIFY(memoBar->maximum() > 0);
        QCOMPARE(memoBar->value(), memoBar->maximum());
        const QStringList said = MessageBoxes::recorded().filter(QStringLiteral("Updates that failed"));
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.at(0).startsWith(QStringLiteral("Updates that failed (1):\n\n50 Broken procedure: ")) &&
                     said.at(0).contains(QStringLiteral("syntax error")),
                 qPrintable(said.at(0)));
        QVERIFY(said.at(0).endsWith(QStringLiteral("Show the log?")));
        // The run's result in short, in the status line and the memo.
        QCOMPARE(w->sb_simple->text(), QStringLiteral("1 update applied, 1 failed"));
        QVERIFY(w->Memo_strucUpdate->toPlainText().contains(w->sb_simple->text()));
        // The log holds the failed entry with its error, as the memo does.
        const QStringList failedInLog = w->FslLog.filter(QStringLiteral("ERROR: 50 Broken procedure: "));
        QCOMPARE(failedInLog.size(), 1);
        QVERIFY2(failedInLog.at(0).contains(QStringLiteral("syntax error")), qPrintable(failedInLog.at(0)));

        // Yes: the log window opens.
        bool logShown = false;
        bool logAtItsEnd = false;
        QTimer::singleShot(0, w, [&] {
            logShown = fLog->isVisible();
            logAtItsEnd = fLog->edLog->textCursor().atEnd();
            fLog->close();
        });
        MessageBoxes::queueAnswer(EngineHost::Answer::Yes);
        ApplyRun run;
        run.applied << AppliedUpdate{
            50,    QStringLiteral("dbo"),          QStringLiteral("P"), QStringLiteral("Broken procedure"),
            false, {QStringLiteral("SQLERROR: x")}};
        w->ShowFailedEntries(run);
        QVERIFY(logShown);
        QVERIFY(logAtItsEnd);

        // The next start finds the failed entry pending, although by the dates the database is as
        // recent as its list: the caption, the summary and the memo say so, and it can be applied.
        w->close();
        DestroyAppWindows();
        w = start({});
        QTRY_VERIFY(!w->tmrStart.isActive() && !w->isBusy()); // the start check has run
        QCOMPARE(w->tvMen->topLevelItem(0)->text(0), QStringLiteral("SQL-Server - 1"));
        QStringList counted;
        for (int i = 0; i < w->lv2->count(); ++i)
            if (w->lv2->item(i)->text(1) != QLatin1String("0"))
                counted << w->lv2->item(i)->text(0) + u'=' + w->lv2->item(i)->text(1);
        QCOMPARE(counted, QStringList{QStringLiteral("dbo Procedures to update=1")});
        QVERIFY2(w->Memo_strucUpdate->toPlainText().contains(QStringLiteral("SQL update necessary.")),
                 qPrintable(w->Memo_strucUpdate->toPlainText()));
        QVERIFY(!w->Memo_strucUpdate->toPlainText().contains(QStringLiteral("NO SQL update necessary.")));
        QVERIFY(w->actSQLUpdateAll->isEnabled());
    }

    // "Check SQL" asks the service again: an entry published while the window is open is counted, and
    // a service that went down since shows as the cause.
    void checkSqlAsksTheServiceAgain()
    {
        UpdateServiceFixture service;
        const QString source = FDir->filePath(QStringLiteral("source"));
        UpdateServiceFixture::writeSampleSource(source);
        prepareNebFolder(service, source);
        TfMain *w = start({});
        QTRY_VERIFY(!w->tmrStart.isActive() && !w->isBusy()); // the start check has run
        const int before = w->sessionView().latestStructure->pendingCount;

        QVERIFY(QDir().mkpath(source + QStringLiteral("/structure/60")));
        writeFile(source + QStringLiteral("/structure/60/entry.ini"),
                  "[entry]\r\ntype=V\r\nschema=dbo\r\ndescription=View published later\r\n"
                  "released=2024-04-01 09:00\r\n");
        writeFile(source + QStringLiteral("/structure/60/main.sql"),
                  "create view later as select 1 as x\r\n");
        const PublishResult published = publishSite(source, service.siteFolder());
        QVERIFY2(published.ok, qPrintable(published.error));
        MessageBoxes::queueAnswer(EngineHost::Answer::Ok); // the umlauts look right
        w->actNEBUpdateStruc->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!w->isBusy(), 60000);
        QCOMPARE(w->sessionView().latestStructure->pendingCount, before + 1);
        QCOMPARE(w->tvMen->topLevelItem(0)->text(0), QStringLiteral("SQL-Server - %1").arg(before + 1));

        // Cancel on the umlaut question once the umlauts were confirmed (by the start check): the
        // check runs through, and the page shows it instead of saying that it was not checked.
        MessageBoxes::queueAnswer(EngineHost::Answer::Cancel);
        w->actNEBUpdateStruc->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!w->isBusy(), 60000);
        const QString memo = w->Memo_strucUpdate->toPlainText();
        QVERIFY(memo.mid(memo.lastIndexOf(QStringLiteral("Umlautcheck: ")))
                    .contains(QStringLiteral("Starting DBO check: ")));
        QVERIFY2(w->lbServerState->isHidden(), qPrintable(w->lbServerState->text()));
        QCOMPARE(w->tvMen->topLevelItem(0)->text(0), QStringLiteral("SQL-Server - %1").arg(before + 1));

        service.stop();
        MessageBoxes::clearRecorded();
        w->actNEBUpdateStruc->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!w->isBusy(), 60000);
        QVERIFY2(w->lbServerState->isVisible() && w->lbServerState->text().contains(QStringLiteral(
                                                      "structure-update list could not be loaded")),
                 qPrintable(w->lbServerState->text()));
    }

    // A download that differs from the list: nothing is put in place, and with nothing queued no swap
    // batch is written.
    void hashMismatchQueuesNothing()
    {
        UpdateServiceFixture service;
        prepareNebFolder(service);
        QDirIterator files(service.siteFolder() + QStringLiteral("/files"), QDir::Files);
        while (files.hasNext()) {
            const QString file = files.next();
            if (readFile(file) == "report")
                writeFile(file, "tamper"); // the listed size, another content
        }
        TfMain *w = start({});
        w->openUrl = [](const QString &) {};
        QTRY_COMPARE(w->lv1->count(), 2);
        QTRY_VERIFY(!w->tmrStart.isActive() && !w->isBusy()); // the start check has run
        MessageBoxes::queueAnswer(EngineHost::Answer::Ok);
        w->actUpdateClientStart->trigger();
        QTRY_VERIFY(!w->isVisible());
        QCOMPARE(readFile(nebFile(QStringLiteral("NEB.exe"))), QByteArray(100000, 'N'));
        QVERIFY(!QFileInfo::exists(nebFile(QStringLiteral("Reports/Kunden.rpt"))));
        QVERIFY(!QFileInfo::exists(nebFile(QStringLiteral("_update.bat"))));
    }

    // Closing before the start check has run ends the program, and nothing runs afterwards on the
    // closed window (a start check running hidden could show a message, which cancels the end).
    void closingBeforeTheStartCheckEndsTheProgram()
    {
        UpdateServiceFixture service;
        prepareNebFolder(service);
        TfMain *w = start({});
        QVERIFY(w->tmrStart.isActive());
        QTimer::singleShot(0, w, [w] { w->close(); });
        QTimer::singleShot(60000, qApp, [] { QCoreApplication::exit(1); });
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!w->isVisible());
        QTest::qWait(2 * w->tmrStart.interval());
        QVERIFY(!w->sessionView().latestStructure);
        QVERIFY(!w->sessionView().latestClient);
    }

    // Closing during a run: the window stays until the run has stopped at its next safe point (after
    // the entry it is in), and the settings are written only then; the window keeps answering while
    // the run goes on.
    void closingDuringARunWaitsForIt()
    {
        UpdateServiceFixture service;
        prepareNebFolder(service);
        TfMain *w = start({});
        QTRY_VERIFY(!w->tmrStart.isActive() && !w->isBusy()); // the start check has run
        const QByteArray iniBefore = readFile(nebFile(QStringLiteral("neb.ini")));
        // The run applies the pending entries and, first, the umlaut test entry again.
        const qint64 pending = w->sessionView().latestStructure->pending.entries.size() + 1;
        QVERIFY(pending > 1);
        w->actSQLUpdateAll->trigger();
        QVERIFY(w->isBusy());
        QVERIFY(!w->actSQLUpdateAll->isEnabled()); // nothing that starts another run meanwhile
        QVERIFY(w->btnCancelRun->isVisible());
        // Closing asks first; No keeps the run going, Yes cancels it and closes when it has stopped.
        MessageBoxes::clearRecorded();
        w->close();
        QCOMPARE(MessageBoxes::recorded().size(), 1);
        QVERIFY(MessageBoxes::recorded().first().startsWith(QStringLiteral("A run is under way.")));
        QVERIFY(w->isBusy() && !w->FCloseWhenIdle);
        MessageBoxes::queueAnswer(EngineHost::Answer::Yes);
        w->close();
        QVERIFY2(w->isVisible(), "the window stays while the run goes on");
        QCOMPARE(readFile(nebFile(QStringLiteral("neb.ini"))), iniBefore);
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 60000);
        QVERIFY(!w->isBusy());
        QVERIFY(readFile(nebFile(QStringLiteral("neb.ini"))).contains("cbDBO=Yes"));
        // The run stopped at its first safe point: not every pending entry ran, and the entry that ran
        // is whole (logged).
        const qint64 logged = SQLGetInteger(SessionInternals::connection(w->sessionThread()),
                                            QStringLiteral("select count(*) from _nebStrucUpdateLog"));
        QVERIFY2(logged < pending, qPrintable(QString::number(logged)));
        QVERIFY(interruptedUpdates(w).isEmpty());
    }

    // While a long apply run is under way, the window's thread stays free: its timers fire, the log
    // window opens and closes on a click, and the run's memo lines and progress arrive.
    void windowAnswersDuringARun()
    {
        UpdateServiceFixture service;
        const QString source = FDir->filePath(QStringLiteral("source"));
        UpdateServiceFixture::writeSampleSource(source);
        // An entry that keeps the database busy for a while (a second or more).
        QDir().mkpath(source + QStringLiteral("/structure/30"));
        writeFile(source + QStringLiteral("/structure/30/entry.ini"),
                  "[entry]\r\ntype=T\r\nschema=dbo\r\ndescription=Langsam\r\nreleased=2024-03-05 10:00\r\n");
        writeFile(
            source + QStringLiteral("/structure/30/main.sql"),
            "create table slow (n integer)\r\nGO\r\nwith recursive c(x) as (select 1 union all select x + 1 "
            "from c where x < 6000000) select count(*) from c\r\n");
        prepareNebFolder(service, source);
        TfMain *w = start({});
        QTRY_VERIFY_WITH_TIMEOUT(!w->tmrStart.isActive() && !w->isBusy(), 60000);

        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [&] { ++ticks; });
        tick.start(10);
        w->actSQLUpdateAll->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(w->Memo_strucUpdate->toPlainText().contains(QStringLiteral("Langsam")),
                                 60000);
        QVERIFY(w->isBusy());
        const int ticksBefore = ticks;
        bool logShown = false;
        QTimer::singleShot(50, fLog, [&] {
            logShown = fLog->isVisible();
            fLog->close();
        });
        w->miLog->trigger(); // modal: returns once the log window is closed again
        QVERIFY(logShown);
        // What reads the session (a summary row's details, the release-notes link) waits for the run:
        // the window says so and the run's memo stays.
        QVERIFY(w->lv2->topLevelItemCount() > 0);
        w->lv2->setCurrentItem(w->lv2->topLevelItem(0));
        Q_EMIT w->lv2->itemDoubleClicked(w->lv2->topLevelItem(0), 0);
        QVERIFY2(w->Memo_strucUpdate->toPlainText().contains(QStringLiteral("Langsam")),
                 qPrintable(w->Memo_strucUpdate->toPlainText()));
        QCOMPARE(w->sb_simple->text(), QStringLiteral("A run is under way; try again when it has ended"));
        w->sb_simple->clear();
        w->tvMenChange(w->tvMen->topLevelItem(w->tvMen->topLevelItemCount() - 1));
        QCOMPARE(w->sb_simple->text(), QStringLiteral("A run is under way; try again when it has ended"));
        QTRY_VERIFY(ticks > ticksBefore + 3);
        QVERIFY2(w->isBusy(), "the run was still under way meanwhile");
        QTRY_VERIFY_WITH_TIMEOUT(!w->isBusy(), 120000);
        QCOMPARE(SQLGetInteger(SessionInternals::connection(w->sessionThread()),
                               QStringLiteral("select count(*) from _nebStrucUpdateLog where ID = 30")),
                 qint64(1));
    }

    // The tree's entries and the header carry their icons; a number without an icon of its own gets
    // the neutral one, never an empty square; white is drawn white.
    void icons()
    {
        TfMain *w = start({});
        w->tmrStart.stop();
        for (int i = 0; i < w->tvMen->topLevelItemCount(); ++i)
            QVERIFY(!w->tvMen->topLevelItem(i)->icon(0).isNull());
        QVERIFY(!w->paHeaderMain->findChild<QLabel *>()->pixmap().isNull());
        for (int index : {6, 59, 69, 75, 12345}) {
            const QImage white = TfIcons::Icon(index, Qt::white, 20).toImage();
            QVERIFY(!white.isNull());
            bool drawn = false;
            for (int y = 0; y < white.height() && !drawn; ++y)
                for (int x = 0; x < white.width() && !drawn; ++x)
                    drawn = qAlpha(white.pixel(x, y)) > 200 && QColor(white.pixel(x, y)) == QColor(Qt::white);
            QVERIFY2(drawn, qPrintable(QString::number(index)));
        }
        QVERIFY(TfIcons::Icon(12345, Qt::black, 20).toImage() == TfIcons::Icon(-1, Qt::black, 20).toImage());
        QVERIFY(TfIcons::Icon(75, Qt::black, 20).toImage() != TfIcons::Icon(59, Qt::black, 20).toImage());
    }

    void memoAndLog()
    {
        Clock::setNowForTesting([] { return QDateTime(QDate(2024, 12, 12), QTime(5, 12, 33)); });
        TfMain *w = start({});
        w->tmrStart.stop();
        const QString stamp = QStringLiteral("12/12/2024 5:12:33 AM");
        QCOMPARE(w->Memo_strucUpdate->toPlainText(), QString());

        w->MemoAdd(QStringLiteral("first"));
        w->MemoAdd(QString());
        w->MemoAdd(QStringLiteral("   "));
        w->MemoAdd(QStringLiteral("  x"));
        QCOMPARE(w->Memo_strucUpdate->toPlainText(),
                 stamp + QStringLiteral(" first\n\n   \n") + stamp + QStringLiteral("   x"));

        w->AddLog(QString());
        w->AddLog(QStringLiteral("GET https://example.invalid/"));
        QCOMPARE(w->FslLog,
                 (QStringList{stamp + u' ', stamp + QStringLiteral(" GET https://example.invalid/")}));
    }

    void statusLineHidesProgressWhenCleared()
    {
        TfMain *w = start({});
        w->tmrStart.stop();
        w->progressShow(true);
        w->progressSetMaximum(5LL * 1024 * 1024 * 1024); // more than the bar's int range
        w->progressSetPosition(5LL * 1024 * 1024 * 1024 / 2);
        QVERIFY(qAbs(w->pb->value() * 2 - w->pb->maximum()) <= 1); // half way, at any scale
        w->SetStatus(QStringLiteral("Downloading"));
        QCOMPARE(w->sb_simple->text(), QStringLiteral("Downloading"));
        QVERIFY(w->pb->isVisible());
        w->SetStatus(QString());
        QVERIFY(!w->pb->isVisible());
    }

    void logWindowShowsSnapshot()
    {
        TfMain *w = start({});
        w->tmrStart.stop();
        w->AddLog(QStringLiteral("one"));
        QCOMPARE(fLog->Tag, 0);

        QStringList shown;
        auto openLog = [&] {
            QTimer::singleShot(0, fLog, [&] {
                shown << fLog->edLog->toPlainText();
                w->AddLog(QStringLiteral("added while open"));
                fLog->btnClose->click();
            });
            w->miLog->trigger();
        };
        openLog();
        QCOMPARE(fLog->Tag, 1);
        w->AddLog(QStringLiteral("two"));
        openLog();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.at(0).count(u'\n'), 0);
        QVERIFY(shown.at(0).endsWith(QStringLiteral(" one")));
        const QStringList second = shown.at(1).split(u'\n');
        QCOMPARE(second.size(), 3);
        QVERIFY(second.at(1).endsWith(QStringLiteral(" added while open")));
        QVERIFY(second.at(2).endsWith(QStringLiteral(" two")));
        QCOMPARE(fLog->Tag, 1);
    }

    void windowsInCreationOrder()
    {
        start({});
        QCOMPARE(fMain->windowTitle(), QStringLiteral("NEB - Updater"));
        QCOMPARE(fLog->windowTitle(), QStringLiteral("Log"));
        QVERIFY(fIcons != nullptr);
        QVERIFY(fIcons->parent() == nullptr);
        const QList<QAction *> menu = fMain->menuBar()->actions();
        QStringList captions;
        for (const QAction *a : menu)
            captions << a->text();
        QCOMPARE(captions, (QStringList{QStringLiteral("actClose"), QStringLiteral("Info"),
                                        QStringLiteral("Log"), QStringLiteral("Setup")}));
    }

private:
    TfMain *start(const QStringList &params)
    {
        CreateAppWindows(params);
        fMain->show();
        if (!QTest::qWaitFor([] { return fMain->startedUp(); }, 60000))
            qWarning("the window's start-up did not end");
        return fMain;
    }
    static QList<InterruptedUpdate> interruptedUpdates(TfMain *w)
    {
        QList<InterruptedUpdate> updates;
        onSession(w->sessionThread(),
                  [&](UpdateSession &session) { updates = session.interruptedUpdates(); });
        return updates;
    }
    // neb.ini naming the fixture's service and trusting its certificates, plus more "Updater" lines.
    void writeServiceIni(const UpdateServiceFixture &service, const QString &moreUpdaterLines,
                         bool withDatabase = false)
    {
        writeFile(
            nebFile(QStringLiteral("neb.ini")),
            ((withDatabase
                  ? QStringLiteral("[db64]\r\nEngine=SQLite\r\ndatabase=neb.db\r\nm47database=neb-m47.db\r\n")
                  : QString()) +
             QStringLiteral("[Updater]\r\nUpdateServiceUrl=%1\r\nUpdateServiceCaFile=%2\r\n")
                 .arg(service.baseUrl(), service.caFile()) +
             moreUpdaterLines)
                .toUtf8());
    }
    // The sample service running, and a NEB folder whose database (both schemas) and neb.ini use it.
    // source: the service's source folder; empty: the fixture's sample.
    void prepareNebFolder(UpdateServiceFixture &service, const QString &source = QString())
    {
        QString error;
        QVERIFY2(service.start(&error, source), qPrintable(error));
        NebDatabaseOptions options;
        options.withM47 = true;
        QVERIFY2(NebSampleDatabase::create(FDir->filePath(QStringLiteral("neb")), options, &error),
                 qPrintable(error));
        writeServiceIni(service, QString(), true);
    }
    QString nebFile(const QString &name) const { return FDir->filePath(QStringLiteral("neb")) + u'/' + name; }

    std::unique_ptr<QTemporaryDir> FDir;
    QByteArray FTmpDir; // TMPDIR as the test run found it
};

QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
