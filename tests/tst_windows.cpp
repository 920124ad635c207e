// The Windows programs as a NEB user runs them, under Wine: nebupdate.exe against the update service
// (nginx on loopback, TLS through Windows' own Schannel trusting the CA in the Root store) on a SQLite
// database through the ODBC bridge and on the T-SQL server through the driver name the Windows code
// asks for; a client file another process holds, swapped in by the batch the program starts; the
// window's settings in the registry; the window opening and closing on the Windows platform plugin.

#include "TestFiles.h"
#include "TestServers.h"
#include "TsqlServerFixture.h"
#include "UpdateServiceFixture.h"
#include "db/DbConnection.h"
#include "net/ListSignature.h"
#include "publish/Publisher.h"
#include "sampledb/NebSampleDatabase.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run
{
    int exitCode = -1;
    QString out;
};

// The Windows name of a host path (Wine's drive Z: is the host's root).
QString winPath(const QString &path)
{
    return QStringLiteral("Z:") + QDir::toNativeSeparators(QDir::cleanPath(path)).replace(u'/', u'\\');
}

} // namespace

class TestWindows : public QObject
{
    Q_OBJECT

    QTemporaryDir FWork;
    QString FWine;
    QString FWineserver;
    QProcessEnvironment FEnv;
    QProcess FXvfb;
    QString FDisplay;
    int FPrefixes = 0;

    QString dist(const QString &name) const { return QStringLiteral(NEB_WINDOWS_DIST "/") + name; }
    QString work(const QString &name) const { return FWork.filePath(name); }
    QString neb() const { return work(QStringLiteral("neb")); }
    // A German name with a character no OEM code page has: a held file of that name can only wait
    // for the next start of Windows.
    inline static const QString kOverview = QStringLiteral("/Berichte/\u00dcbersicht \u20ac.pdf");

    // Waits until every process of the prefix has ended (a restart's work included).
    void wineserverWait()
    {
        QProcess wait;
        wait.setProcessEnvironment(FEnv);
        wait.start(FWineserver, {QStringLiteral("-w")});
        wait.waitForFinished(120000);
    }

    // Runs a Windows program (or a command of Wine) to its end; stdin, when given, stays open for keys.
    Run wine(const QStringList &args, const QProcessEnvironment &more = {}, QProcess *keys = nullptr,
             int seconds = 180)
    {
        QProcess local;
        QProcess &p = keys ? *keys : local;
        QProcessEnvironment env = FEnv;
        for (const QString &key : more.keys())
            env.insert(key, more.value(key));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(FWine, args);
        Run run;
        if (!p.waitForFinished(seconds * 1000)) {
            p.kill();
            p.waitForFinished();
            run.out =
                QStringLiteral("(did not end within %1 s) ").arg(seconds) + QString::fromUtf8(p.readAll());
            return run;
        }
        // Windows' console writes CR LF.
        run.out = QString::fromUtf8(p.readAll()).remove(u'\r');
        run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return run;
    }

    Run nebupdate(const QStringList &args)
    {
        return wine(
            QStringList{dist(QStringLiteral("nebupdate.exe")), QStringLiteral("--folder"), winPath(neb())} +
            args);
    }

    Run linuxNebupdate(const QStringList &args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(NEBUPDATE_PATH), QStringList{QStringLiteral("--folder"), neb()} + args);
        Run run;
        if (p.waitForFinished(120000))
            run.exitCode = p.exitCode();
        run.out = QString::fromUtf8(p.readAll());
        return run;
    }

    bool helper(const QStringList &args)
    {
        const Run r = wine(QStringList{QStringLiteral(NEB_WINE_HELPER)} + args);
        if (r.exitCode != 0)
            qWarning("wine_helper %s: %s", qPrintable(args.join(u' ')), qPrintable(r.out));
        return r.exitCode == 0;
    }

    // A NEB program folder with client files of an older release, its database on the running row's
    // engine, and neb.ini naming the service.
    void prepareFolder(const UpdateServiceFixture &service)
    {
        QDir(neb()).removeRecursively();
        QVERIFY(QDir().mkpath(neb()));
        QString error;
        QString ini;
        if (TsqlServerFixture::rowOnSqlServer()) {
            QVERIFY2(TsqlServerFixture::createNebDatabase(TsqlServerFixture::kTestDatabase,
                                                          NebDatabaseOptions{}, &error),
                     qPrintable(error));
            const ConnectionProfile p = TsqlServerFixture::profile(TsqlServerFixture::kTestDatabase);
            ini = QStringLiteral(
                      "[db64]\r\nserver=%1\r\nport=%2\r\ndatabase=%3\r\nusername=%4\r\nPassword=%5\r\n")
                      .arg(p.server)
                      .arg(p.port)
                      .arg(p.database, p.username, p.password);
        } else {
            QVERIFY2(NebSampleDatabase::create(neb(), NebDatabaseOptions{}, &error), qPrintable(error));
            ini = QStringLiteral("[db64]\r\nEngine=SQLite\r\ndatabase=neb.db\r\n");
        }
        // The CA is trusted through Windows' Root store, as an installation would set it up.
        ini += QStringLiteral("[Updater]\r\ncbDBO=Yes\r\nUpdateServiceUrl=") + service.baseUrl() +
               QStringLiteral("\r\nUpdateServiceTimeout=10\r\n");
        writeFile(neb() + QStringLiteral("/neb.ini"), ini.toUtf8());
        for (const QString &name : {QStringLiteral("NEB.exe"), QStringLiteral("Kern.dll")}) {
            writeFile(neb() + u'/' + name, "version 5.0");
            QFile old(neb() + u'/' + name);
            QVERIFY(old.open(QIODevice::ReadWrite));
            QVERIFY(old.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(8, 0)),
                                    QFileDevice::FileModificationTime));
        }
    }

    // The sample release with a structure entry that makes a table, and a Kern.dll beside NEB.exe.
    void startService(UpdateServiceFixture &service)
    {
        const QString source = service.sourceFolder();
        UpdateServiceFixture::writeSampleSource(source);
        const QString entry = source + QStringLiteral("/structure/10");
        QVERIFY(QDir().mkpath(entry));
        writeFile(entry + QStringLiteral("/entry.ini"),
                  "[entry]\r\ntype=T\r\nschema=dbo\r\ndescription=Tabelle "
                  "Lieferanten\r\nreleased=2024-03-05 10:00\r\n");
        writeFile(entry + QStringLiteral("/main.sql"),
                  "create table Lieferanten (Nr integer primary key, Name nvarchar(100))\r\n");
        QVERIFY(QDir().mkpath(source + QStringLiteral("/client/5.1/Berichte")));
        writeFile(source + QStringLiteral("/client/5.1") + kOverview, "\xc3\x9c"
                                                                      "bersicht 5.1");
        writeFile(source + QStringLiteral("/client/5.1/Kern.dll"), "version 5.1");
        QFile kern(source + QStringLiteral("/client/5.1/Kern.dll"));
        QVERIFY(kern.open(QIODevice::ReadWrite));
        QVERIFY(
            kern.setFileTime(QDateTime(QDate(2024, 3, 1), QTime(9, 30)), QFileDevice::FileModificationTime));
        QString error;
        QVERIFY2(service.start(&error, source), qPrintable(error));
        QVERIFY(helper({QStringLiteral("add-ca"), winPath(service.caFile())}));
    }

    static QByteArray fileBytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The site's client list with one record's file name changed.
    static void renameInClientList(const UpdateServiceFixture &service, const QString &from,
                                   const QString &to)
    {
        const QString list = service.siteFolder() + QStringLiteral("/updatelist/5.1.xml");
        QByteArray xml = fileBytes(list);
        const QByteArray attribute = "id=\"" + from.toUtf8() + '"';
        QVERIFY2(xml.contains(attribute), qPrintable(list));
        xml.replace(attribute, QByteArray("id=\"" + to.toUtf8() + '"'));
        replaceSiteFile(list, xml);
    }

    // An X server for what Wine shows (started once), as DISPLAY in the returned environment. Wine's
    // processes so far ran without a display: they are ended, so that the next ones start with it.
    QProcessEnvironment startDisplay()
    {
        QProcessEnvironment display;
        if (FXvfb.state() == QProcess::NotRunning) {
            const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
            if (xvfb.isEmpty()) {
                qWarning("Xvfb is not installed");
                return display;
            }
            FXvfb.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                               QStringLiteral("0"), QStringLiteral("1280x900x24"),
                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            if (!FXvfb.waitForReadyRead(20000)) {
                qWarning("Xvfb did not start");
                return display;
            }
            FDisplay = u':' + QString::fromLatin1(FXvfb.readLine().trimmed());
        }
        display.insert(QStringLiteral("DISPLAY"), FDisplay);
        cleanup();
        return display;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(FWork.isValid());
        FWine = QStandardPaths::findExecutable(QStringLiteral("wine64"));
        if (FWine.isEmpty())
            FWine = QStringLiteral("/usr/lib/wine/wine64");
        QVERIFY2(QFileInfo(FWine).isExecutable(), "wine64 is not installed");
        FWineserver = QStandardPaths::findExecutable(QStringLiteral("wineserver"));
        if (FWineserver.isEmpty())
            FWineserver = QStringLiteral("/usr/lib/wine/wineserver");
        QVERIFY2(QFileInfo::exists(dist(QStringLiteral("nebupdate.exe"))), NEB_WINDOWS_DIST);

        // A Wine prefix of its own, the ODBC drivers under the names the Windows code asks for (SQL Server:
        // FreeTDS behind a shim that reads the server as Microsoft's drivers take it).
        FEnv = QProcessEnvironment::systemEnvironment();
        FEnv.insert(QStringLiteral("WINEARCH"), QStringLiteral("win64"));
        FEnv.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        FEnv.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
        FEnv.insert(QStringLiteral("ODBCSYSINI"), work(QStringLiteral("odbc")));
        FEnv.remove(QStringLiteral("QT_QPA_PLATFORM"));
        FEnv.remove(QStringLiteral("DISPLAY"));
        FEnv.remove(QStringLiteral("WINEPATH"));
        const QString drivers = QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/");
        QVERIFY(QDir().mkpath(work(QStringLiteral("odbc"))));
        writeFile(work(QStringLiteral("odbc/odbcinst.ini")),
                  (QStringLiteral("[SQLite3]\nDriver=") + drivers +
                   QStringLiteral("libsqlite3odbc.so\n[ODBC Driver 17 for SQL Server]\nDriver=") +
                   QStringLiteral(NEB_SQLSERVER_SHIM "\n"))
                      .toUtf8());
        writeFile(work(QStringLiteral("odbc/odbc.ini")), QByteArray());
    }

    // Every test (and row) gets a Wine prefix of its own: the CAs of the services, the registry and
    // the temporary folder of one do not reach the next.
    void init()
    {
        ++FPrefixes;
        const QString prefix = work(QStringLiteral("prefix-%1").arg(FPrefixes));
        FEnv.insert(QStringLiteral("WINEPREFIX"), prefix);
        Run boot = wine({QStringLiteral("wineboot"), QStringLiteral("-i")}, {}, nullptr, 240);
        // Wine now and then fails to set up a new prefix on a busy machine ("could not load
        // kernel32.dll"); a second, clean attempt succeeds.
        if (boot.exitCode != 0) {
            qWarning("wineboot failed, trying once more: %s", qPrintable(boot.out));
            QDir(prefix).removeRecursively();
            boot = wine({QStringLiteral("wineboot"), QStringLiteral("-i")}, {}, nullptr, 240);
        }
        QVERIFY2(boot.exitCode == 0, qPrintable(boot.out));
    }

    void cleanup()
    {
        QProcess ends;
        ends.setProcessEnvironment(FEnv);
        ends.start(FWineserver, {QStringLiteral("-k")});
        ends.waitForFinished(30000);
    }

    void cleanupTestCase()
    {
        if (FXvfb.state() != QProcess::NotRunning) {
            FXvfb.kill();
            FXvfb.waitForFinished();
        }
    }

    // status, check, update-sql, update-client and check again, as the Linux program does them.
    void updatesOnEachEngine_data() { TsqlServerFixture::addEngineRows(); }
    void updatesOnEachEngine()
    {
        UpdateServiceFixture service;
        startService(service);
        prepareFolder(service);

        const Run status = nebupdate({QStringLiteral("status")});
        QVERIFY2(status.exitCode == 0, qPrintable(status.out));
        QVERIFY2(status.out.contains(service.baseUrl()), qPrintable(status.out));
        // The language names end where Windows' text ends, and paths are Windows paths.
        QVERIFY2(!status.out.contains(QChar(u'\0')), qPrintable(status.out));
        QVERIFY2(!status.out.contains(QRegularExpression(QStringLiteral("[A-Z]:[^\n]*/"))),
                 qPrintable(status.out));
        const Run json = nebupdate({QStringLiteral("status"), QStringLiteral("--json")});
        QVERIFY2(!json.out.contains(QStringLiteral("\\u0000")), qPrintable(json.out));

        const Run check =
            nebupdate({QStringLiteral("check"), QStringLiteral("--umlauts"), QStringLiteral("auto")});
        QVERIFY2(check.exitCode == 2, qPrintable(check.out));
        QVERIFY2(check.out.contains(QStringLiteral("Structure updates pending: 1")), qPrintable(check.out));
        QVERIFY2(check.out.contains(QStringLiteral("Tabelle Lieferanten")), qPrintable(check.out));

        const Run sql =
            nebupdate({QStringLiteral("update-sql"), QStringLiteral("--umlauts"), QStringLiteral("auto")});
        QVERIFY2(sql.exitCode == 3, qPrintable(sql.out));
        QVERIFY2(sql.out.contains(QStringLiteral("applied 1, failed 0")), qPrintable(sql.out));
        {
            DbConnection db;
            const ConnectionProfile profile =
                TsqlServerFixture::rowOnSqlServer()
                    ? TsqlServerFixture::profile(TsqlServerFixture::kTestDatabase)
                    : NebSampleDatabase::profile(neb(), false);
            QVERIFY2(db.open(profile), qPrintable(db.lastError()));
            const SqlOutcome made = db.execute(QStringLiteral("select count(*) from Lieferanten"));
            QVERIFY2(made.ok(), qPrintable(made.error()));
        }

        const Run client = nebupdate({QStringLiteral("update-client")});
        QVERIFY2(client.exitCode == 3, qPrintable(client.out));
        QCOMPARE(fileBytes(neb() + QStringLiteral("/NEB.exe")), QByteArray(100000, 'N'));
        QCOMPARE(fileBytes(neb() + QStringLiteral("/Reports/Kunden.rpt")), QByteArray("report"));
        QCOMPARE(fileBytes(neb() + QStringLiteral("/Kern.dll")), QByteArray("version 5.1"));
        QCOMPARE(fileBytes(neb() + kOverview), QByteArray("\xc3\x9c"
                                                          "bersicht 5.1"));

        const Run again =
            nebupdate({QStringLiteral("check"), QStringLiteral("--umlauts"), QStringLiteral("auto")});
        QVERIFY2(again.exitCode == 0, qPrintable(again.out));
    }

    // In a console, nebupdate writes the characters themselves: the umlaut test's own question, with
    // what the database gave back, reads as it should (and not as UTF-8 bytes in the console's code
    // page); through a pipe it writes UTF-8.
    void umlautsInAConsole()
    {
        UpdateServiceFixture service;
        startService(service);
        prepareFolder(service);
        // A console needs a screen to show it (Xvfb).
        const QProcessEnvironment display = startDisplay();
        QVERIFY(!display.isEmpty());
        const QString shown = work(QStringLiteral("console.txt"));
        const Run console =
            wine({QStringLiteral(NEB_WINE_HELPER), QStringLiteral("console"), winPath(shown),
                  winPath(dist(QStringLiteral("nebupdate.exe"))), QStringLiteral("--folder"), winPath(neb()),
                  QStringLiteral("check"), QStringLiteral("--umlauts"), QStringLiteral("auto")},
                 display);
        const QString text = QString::fromUtf8(fileBytes(shown));
        QVERIFY2(console.exitCode == 2, qPrintable(console.out + text));
        QVERIFY2(text.contains(QStringLiteral("\u00e4\u00fc\u00df\u00f6\u00dc\u00c4")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("\u00c3")), qPrintable(text));
        const Run piped =
            nebupdate({QStringLiteral("check"), QStringLiteral("--umlauts"), QStringLiteral("auto")});
        QVERIFY2(piped.out.contains(QStringLiteral("\u00e4\u00fc\u00df\u00f6\u00dc\u00c4")),
                 qPrintable(piped.out));
    }

    // The Windows Installer package: it refuses to install without the NEB folder, installs silently
    // into the one given beside the client's files, an upgrade from a lower version leaves one version
    // installed (in the folder it remembered), and its removal takes its own files and only those.
    void installedByThePackage()
    {
        const QString older = work(QStringLiteral("older.msi")),
                      current = work(QStringLiteral("current.msi"));
        for (const auto &[package, version] :
             {std::pair{older, QStringLiteral("0.0.9")}, std::pair{current, QStringLiteral(NEB_VERSION)}}) {
            QProcess make;
            make.setProcessChannelMode(QProcess::MergedChannels);
            make.start(QStringLiteral("bash"), {QStringLiteral(NEB_SOURCE_DIR "/scripts/make-msi.sh"),
                                                QStringLiteral(NEB_WINDOWS_DIST), package, version});
            QVERIFY(make.waitForFinished(300000));
            QVERIFY2(make.exitCode() == 0, make.readAll().constData());
        }
        // The NEB folder as the client left it.
        QDir(neb()).removeRecursively();
        QVERIFY(QDir().mkpath(neb()));
        const QMap<QString, QByteArray> own{{QStringLiteral("neb.ini"), "[db64]\r\nEngine=SQLite\r\n"},
                                            {QStringLiteral("sysmaster.ini"), "[Common]\r\n"},
                                            {QStringLiteral("NEB.exe"), "the client"},
                                            {QStringLiteral("ger.lng"), "[Main]\r\n"}};
        for (auto it = own.cbegin(); it != own.cend(); ++it)
            writeFile(neb() + u'/' + it.key(), it.value());
        const auto msiexec = [&](const QStringList &args) {
            return wine(QStringList{QStringLiteral("msiexec")} + args + QStringList{QStringLiteral("/qn")},
                        {}, nullptr, 300);
        };
        const auto installed = [&]() -> QStringList {
            const Run products =
                wine({QStringLiteral("reg"), QStringLiteral("query"),
                      QStringLiteral("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"),
                      QStringLiteral("/s")});
            QStringList versions;
            QString name;
            for (const QString &line : products.out.split(u'\n')) {
                if (line.contains(QStringLiteral("DisplayName")))
                    name = line.section(QStringLiteral("REG_SZ"), 1).trimmed();
                if (line.contains(QStringLiteral("DisplayVersion")) && name == QLatin1String("NEB Updater"))
                    versions << line.section(QStringLiteral("REG_SZ"), 1).trimmed();
            }
            return versions;
        };

        const Run refused = msiexec({QStringLiteral("/i"), winPath(older)});
        QVERIFY2(refused.exitCode != 0, qPrintable(refused.out));
        QVERIFY(!QFileInfo::exists(neb() + QStringLiteral("/nebupdate.exe")));

        const Run first =
            msiexec({QStringLiteral("/i"), winPath(older), QStringLiteral("INSTALLDIR=") + winPath(neb())});
        QVERIFY2(first.exitCode == 0, qPrintable(first.out));
        QCOMPARE(installed(), QStringList{QStringLiteral("0.0.9")});
        for (const char *file : {"/nebupdate.exe", "/neb-updater.exe", "/Qt6Core.dll",
                                 "/platforms/qwindows.dll", "/licenses/Qt.txt"})
            QVERIFY2(QFileInfo::exists(neb() + QLatin1String(file)), file);
        QVERIFY(!QFileInfo::exists(neb() + QStringLiteral("/neb-publish.exe")));
        const Run source =
            wine({QStringLiteral("reg"), QStringLiteral("query"),
                  QStringLiteral(
                      "HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\NEB Updater")});
        QVERIFY2(source.out.contains(QStringLiteral("EventCreate.exe")), qPrintable(source.out));

        // The upgrade names no folder: it takes the one the earlier version was installed into.
        const Run upgrade = msiexec({QStringLiteral("/i"), winPath(current)});
        QVERIFY2(upgrade.exitCode == 0, qPrintable(upgrade.out));
        QCOMPARE(installed(), QStringList{QStringLiteral(NEB_VERSION)});
        const Run version =
            wine({winPath(neb() + QStringLiteral("/nebupdate.exe")), QStringLiteral("--version")});
        QVERIFY2(version.out.contains(QStringLiteral(NEB_VERSION)), qPrintable(version.out));

        const Run removed = msiexec({QStringLiteral("/x"), winPath(current)});
        QVERIFY2(removed.exitCode == 0, qPrintable(removed.out));
        QCOMPARE(installed(), QStringList());
        QStringList left;
        QDirIterator it(neb(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            left << QDir(neb()).relativeFilePath(it.next());
        left.sort();
        QCOMPARE(left, QStringList(own.keys()));
        for (auto it = own.cbegin(); it != own.cend(); ++it)
            QCOMPARE(fileBytes(neb() + u'/' + it.key()), it.value());
    }

    // A changed program file comes as a delta against the file in place, applied by the Windows
    // program with the zstd library it ships with.
    void deltaAppliedUnderWine()
    {
        const signing::KeyPair key = signing::generateKeyPair();
        UpdateServiceFixture service;
        service.setSigningKey(key.secretKey);
        const QString source = service.sourceFolder();
        UpdateServiceFixture::writeSampleSource(source);
        QByteArray program(300000, Qt::Uninitialized);
        QRandomGenerator random(11);
        random.fillRange(reinterpret_cast<quint32 *>(program.data()), program.size() / 4);
        const auto writeDated = [](const QString &path, const QByteArray &bytes, QDate date) {
            writeFile(path, bytes);
            QFile f(path);
            return f.open(QIODevice::ReadWrite) &&
                   f.setFileTime(QDateTime(date, QTime(9, 30)), QFileDevice::FileModificationTime);
        };
        QVERIFY(writeDated(source + QStringLiteral("/client/5.1/NEB.exe"), program, QDate(2024, 3, 1)));
        QString error;
        QVERIFY2(service.start(&error, source), qPrintable(error));
        QVERIFY(helper({QStringLiteral("add-ca"), winPath(service.caFile())}));
        prepareFolder(service);
        QFile ini(neb() + QStringLiteral("/neb.ini"));
        QVERIFY(ini.open(QIODevice::Append));
        ini.write("UpdateServicePublicKey=" + signing::keyText(key.publicKey).toLatin1() + "\r\n");
        ini.close();
        QVERIFY(writeDated(neb() + QStringLiteral("/NEB.exe"), program, QDate(2020, 1, 1)));

        // The next release: a few bytes of the program changed, some inserted.
        const QString previous = work(QStringLiteral("previous-source"));
        QVERIFY(copyFolder(source, previous));
        QByteArray next = program;
        for (int at = 500; at < next.size(); at += 30000)
            next[at] = char(next.at(at) ^ 0x33);
        next.insert(150000, QByteArray(2000, 'y'));
        QVERIFY(writeDated(source + QStringLiteral("/client/5.1/NEB.exe"), next, QDate(2024, 4, 1)));
        const PublishResult published = publishSite(source, service.siteFolder(), key.secretKey,
                                                    kDefaultExpiresDays, PreviousRelease{previous});
        QVERIFY2(published.ok && published.deltas == 1, qPrintable(published.error));

        const Run client = nebupdate({QStringLiteral("update-client"), QStringLiteral("--sql-pending"),
                                      QStringLiteral("continue"), QStringLiteral("--verbose")});
        QVERIFY2(client.exitCode == 3, qPrintable(client.out));
        QVERIFY2(client.out.contains(QStringLiteral("Delta used for NEB.exe: ")), qPrintable(client.out));
        QCOMPARE(fileBytes(neb() + QStringLiteral("/NEB.exe")), next);
        // The service sent the delta, not the file.
        const QByteArray log = readFile(service.accessLog());
        QVERIFY(log.contains("/getdelta?sha256="));
        QVERIFY(!log.contains(QByteArray(
            "/getfile?id=" + clientFileKey(QStringLiteral("5.1"), QStringLiteral("NEB.exe")).toLatin1())));
    }

    // The Windows programs mirror the service into a folder and update from it: the folder's files
    // by their SHA-256, nothing but the lists' release from the service.
    void mirrorAndFolderSourceUnderWine()
    {
        const signing::KeyPair key = signing::generateKeyPair();
        UpdateServiceFixture service;
        service.setSigningKey(key.secretKey);
        startService(service);
        prepareFolder(service);
        const QString mirror = work(QStringLiteral("Freigabe NEB"));
        QFile ini(neb() + QStringLiteral("/neb.ini"));
        QVERIFY(ini.open(QIODevice::Append));
        ini.write("UpdateServicePublicKey=" + signing::keyText(key.publicKey).toLatin1() +
                  "\r\nUpdateSources=" + winPath(mirror).toUtf8() + ";" + service.baseUrl().toUtf8() +
                  "\r\n");
        ini.close();

        const Run mirrored = nebupdate({QStringLiteral("mirror"), QStringLiteral("--to"), winPath(mirror)});
        QVERIFY2(mirrored.exitCode == 3, qPrintable(mirrored.out));
        QVERIFY2(mirrored.out.contains(QStringLiteral("Copied files\\")), qPrintable(mirrored.out));
        QVERIFY(QFileInfo::exists(mirror + QStringLiteral("/release.txt")));
        const qsizetype before = readFile(service.accessLog()).count("/getfile?");

        const Run client = nebupdate({QStringLiteral("update-client"), QStringLiteral("--sql-pending"),
                                      QStringLiteral("continue"), QStringLiteral("--verbose")});
        QVERIFY2(client.exitCode == 3, qPrintable(client.out));
        QVERIFY2(
            client.out.contains(QStringLiteral("The client update list is taken from ") + winPath(mirror)),
            qPrintable(client.out));
        QCOMPARE(fileBytes(neb() + QStringLiteral("/NEB.exe")), QByteArray(100000, 'N'));
        QCOMPARE(fileBytes(neb() + kOverview), QByteArray("\xc3\x9c"
                                                          "bersicht 5.1"));
        QCOMPARE(readFile(service.accessLog()).count("/getfile?"), before);
    }

    // A signed build: the programs and the package carry an Authenticode signature that verifies
    // against the certificate that made it; the certificate's password comes from the environment.
    void signedBuildVerifies()
    {
        const auto run = [](const QString &program, const QStringList &args,
                            const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment()) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(program, args);
            p.waitForFinished(300000);
            return std::pair{p.exitCode(), QString::fromUtf8(p.readAll())};
        };
        const QString key = work(QStringLiteral("sign.key")), cert = work(QStringLiteral("sign.pem")),
                      pfx = work(QStringLiteral("sign.pfx"));
        QCOMPARE(run(QStringLiteral("openssl"),
                     {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                      QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key,
                      QStringLiteral("-out"), cert, QStringLiteral("-days"), QStringLiteral("30"),
                      QStringLiteral("-subj"), QStringLiteral("/CN=NEB Updater test signing"),
                      QStringLiteral("-addext"), QStringLiteral("extendedKeyUsage=codeSigning")})
                     .first,
                 0);
        QCOMPARE(run(QStringLiteral("openssl"),
                     {QStringLiteral("pkcs12"), QStringLiteral("-export"), QStringLiteral("-out"), pfx,
                      QStringLiteral("-inkey"), key, QStringLiteral("-in"), cert, QStringLiteral("-passout"),
                      QStringLiteral("pass:geheim")})
                     .first,
                 0);
        const QString program = work(QStringLiteral("nebupdate-signed.exe")),
                      package = work(QStringLiteral("signed.msi"));
        QFile::remove(program);
        QVERIFY(QFile::copy(dist(QStringLiteral("nebupdate.exe")), program));
        QCOMPARE(run(QStringLiteral("bash"), {QStringLiteral(NEB_SOURCE_DIR "/scripts/make-msi.sh"),
                                              QStringLiteral(NEB_WINDOWS_DIST), package})
                     .first,
                 0);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NEB_SIGN_PASSWORD"), QStringLiteral("wrong"));
        const QByteArray unsignedBytes = fileBytes(program);
        QVERIFY(run(QStringLiteral("bash"),
                    {QStringLiteral(NEB_SOURCE_DIR "/scripts/sign-windows.sh"), pfx, program}, env)
                    .first != 0);
        QCOMPARE(fileBytes(program), unsignedBytes); // a failed signing leaves the file as it was
        env.insert(QStringLiteral("NEB_SIGN_PASSWORD"), QStringLiteral("geheim"));
        const auto signedIt =
            run(QStringLiteral("bash"),
                {QStringLiteral(NEB_SOURCE_DIR "/scripts/sign-windows.sh"), pfx, program, package}, env);
        QVERIFY2(signedIt.first == 0, qPrintable(signedIt.second));
        for (const QString &file : {program, package}) {
            const auto verified =
                run(QStringLiteral("osslsigncode"),
                    {QStringLiteral("verify"), QStringLiteral("-CAfile"), cert, QStringLiteral("-in"), file});
            QVERIFY2(verified.first == 0 &&
                         verified.second.contains(QStringLiteral("Signature verification: ok")),
                     qPrintable(verified.second));
        }
        // The signed program still runs.
        QProcessEnvironment libraries;
        libraries.insert(QStringLiteral("WINEPATH"), winPath(QStringLiteral(NEB_WINDOWS_DIST)));
        const Run version = wine({winPath(program), QStringLiteral("--version")}, libraries);
        QVERIFY2(version.out.contains(QStringLiteral(NEB_VERSION)), qPrintable(version.out));
    }

    // A scheduled unattended run under Wine: "schedule install" registers the folder's task with the
    // Task Scheduler (a second install replaces it), "schedule show" finds it and "schedule remove"
    // takes it away. (Wine's Task Scheduler keeps a task's description and settings but not yet its
    // triggers and actions; what the definition holds is tested on its own in tst_schedule.)
    void scheduledRuns()
    {
        QVERIFY(QDir().mkpath(neb()));
        // The new prefix's set-up holds the service database until it has ended; then the Task
        // Scheduler starts.
        wineserverWait();
        const QString tasks =
            FEnv.value(QStringLiteral("WINEPREFIX")) + QStringLiteral("/drive_c/windows/system32/tasks");
        const auto registered = [&]() -> QString {
            const QStringList names =
                QDir(tasks).entryList({QStringLiteral("NEB Updater - neb *")}, QDir::Files);
            if (names.size() != 1)
                return names.isEmpty() ? QString() : QStringLiteral("(several tasks)");
            const QByteArray bytes = fileBytes(tasks + u'/' + names.first());
            return bytes.startsWith("\xff\xfe")
                       ? QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                                            (bytes.size() - 2) / 2)
                       : QString::fromUtf8(bytes);
        };
        const Run daily =
            nebupdate({QStringLiteral("schedule"), QStringLiteral("install"), QStringLiteral("--daily"),
                       QStringLiteral("06:30"), QStringLiteral("--update-sql")});
        QVERIFY2(daily.exitCode == 0 && daily.out.contains(QStringLiteral("installed: daily at 06:30")),
                 qPrintable(daily.out));
        QVERIFY2(daily.out.contains(QStringLiteral("update-sql --umlauts auto, then nebupdate --folder \"") +
                                    winPath(neb()) + QStringLiteral("\" update-client")),
                 qPrintable(daily.out));
        QVERIFY2(
            registered().contains(QStringLiteral("unattended update of the NEB folder ") + winPath(neb())),
            qPrintable(registered()));
        const Run shown = nebupdate({QStringLiteral("schedule"), QStringLiteral("show")});
        QVERIFY2(shown.exitCode == 0 && shown.out.startsWith(QStringLiteral("Task \"NEB Updater - neb ")),
                 qPrintable(shown.out));
        const Run again = nebupdate({QStringLiteral("schedule"), QStringLiteral("install"),
                                     QStringLiteral("--at-logon"), QStringLiteral("--system")});
        QVERIFY2(again.exitCode == 0 && again.out.contains(QStringLiteral("at logon")),
                 qPrintable(again.out));
        QVERIFY(!registered().isEmpty() && registered() != QLatin1String("(several tasks)"));

        const Run removed = nebupdate({QStringLiteral("schedule"), QStringLiteral("remove")});
        QVERIFY2(removed.exitCode == 0, qPrintable(removed.out));
        QCOMPARE(registered(), QString());
        const Run none = nebupdate({QStringLiteral("schedule"), QStringLiteral("show")});
        QVERIFY2(none.out.contains(QStringLiteral("No task is installed")), qPrintable(none.out));
    }

    // Every unattended run writes its result, with the cause of a failure, to the event log (Wine
    // keeps no event log: its trace of the call shows the entry).
    void resultInTheEventLog()
    {
        QDir(neb()).removeRecursively(); // a folder with no INI file: the run cannot connect
        QVERIFY(QDir().mkpath(neb()));
        QProcessEnvironment traced;
        traced.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("err+eventlog"));
        const Run run = wine({dist(QStringLiteral("nebupdate.exe")), QStringLiteral("--folder"),
                              winPath(neb()), QStringLiteral("check")},
                             traced);
        QCOMPARE(run.exitCode, 1);
        QString folder = winPath(neb());
        folder.replace(u'\\', QLatin1String("\\\\"));
        QVERIFY2(run.out.contains(QStringLiteral("ReportEventW L\"nebupdate check in ") + folder +
                                  QStringLiteral(": could-not-run (exit code 1)\\nno INI file in ")),
                 qPrintable(run.out));
    }

    // The programs as they ship: the window is a Windows (GUI) program, which opens no console beside
    // it; nebupdate is a console program; every library that ships has its licence text beside it.
    void programsAsTheyShip()
    {
        const auto subsystem = [](const QString &program) -> QString {
            QProcess objdump;
            objdump.start(QStringLiteral("x86_64-w64-mingw32-objdump"), {QStringLiteral("-p"), program});
            objdump.waitForFinished(60000);
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("Subsystem\\s+\\S+\\s+\\(([^)]*)\\)"))
                    .match(QString::fromLatin1(objdump.readAll()));
            return m.captured(1);
        };
        QCOMPARE(subsystem(dist(QStringLiteral("neb-updater.exe"))), QStringLiteral("Windows GUI"));
        QCOMPARE(subsystem(dist(QStringLiteral("nebupdate.exe"))), QStringLiteral("Windows CUI"));
        // Each program's version resource (its strings are UTF-16), icon and manifest.
        const auto utf16 = [](const QString &text) {
            return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        };
        for (const QString &program : {QStringLiteral("neb-updater"), QStringLiteral("nebupdate"),
                                       QStringLiteral("neb-publish"), QStringLiteral("neb-sample-db")}) {
            const QByteArray exe = fileBytes(dist(program + QStringLiteral(".exe")));
            for (const auto &[name, value] :
                 {std::pair{QStringLiteral("FileVersion"), QStringLiteral(NEB_VERSION ".0")},
                  std::pair{QStringLiteral("ProductVersion"), QStringLiteral(NEB_VERSION)},
                  std::pair{QStringLiteral("ProductName"), QStringLiteral("NEB Updater")},
                  std::pair{QStringLiteral("OriginalFilename"), QString(program + QStringLiteral(".exe"))}})
                QVERIFY2(exe.contains(utf16(name)) && exe.contains(utf16(value)),
                         qPrintable(program + u' ' + name));
            QVERIFY2(exe.contains(utf16(QStringLiteral("FileDescription"))), qPrintable(program));
            for (const char *manifest :
                 {"level=\"asInvoker\"", "PerMonitorV2", "Microsoft.Windows.Common-Controls",
                  "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
                QVERIFY2(exe.contains(manifest), qPrintable(program + u' ' + QLatin1String(manifest)));
        }
        const QStringList shipped =
            QDir(QStringLiteral(NEB_WINDOWS_DIST)).entryList({QStringLiteral("*.dll")});
        const QStringList texts = QDir(dist(QStringLiteral("licenses"))).entryList({QStringLiteral("*.txt")});
        const QMap<QString, QString> licenceOf{
            {QStringLiteral("Qt6Core.dll"), QStringLiteral("Qt.txt")},
            {QStringLiteral("Qt6Svg.dll"), QStringLiteral("Qt-SVG.txt")},
            {QStringLiteral("zlib1.dll"), QStringLiteral("zlib.txt")},
            {QStringLiteral("libsodium-23.dll"), QStringLiteral("libsodium.txt")},
            {QStringLiteral("libxlsxwriter.dll"), QStringLiteral("libxlsxwriter.txt")},
            {QStringLiteral("libcrypto-3-x64.dll"), QStringLiteral("OpenSSL.txt")},
            {QStringLiteral("libzstd.dll"), QStringLiteral("zstd.txt")},
            {QStringLiteral("libstdc++-6.dll"), QStringLiteral("gcc-runtime.txt")},
            {QStringLiteral("libwinpthread-1.dll"), QStringLiteral("mingw-w64-runtime.txt")}};
        for (const QString &dll : shipped) {
            if (dll.startsWith(QLatin1String("Qt6")) && dll != QLatin1String("Qt6Svg.dll"))
                QVERIFY2(texts.contains(QStringLiteral("Qt.txt")), qPrintable(dll));
            else if (licenceOf.contains(dll))
                QVERIFY2(texts.contains(licenceOf.value(dll)), qPrintable(dll));
            else if (dll != QLatin1String("libgcc_s_seh-1.dll"))
                QFAIL(qPrintable(QStringLiteral("no licence text is known for ") + dll));
        }
        QVERIFY(texts.contains(QStringLiteral("LGPL-3.txt")));
    }

    // What a hostile or broken service meets is refused on Windows as on Linux, with the same result.
    void refusedAsOnLinux_data()
    {
        QTest::addColumn<bool>("otherHost");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("reason");
        QTest::newRow("certificate for another host")
            << true << QStringLiteral("check") << QStringLiteral("host name did not match");
        QTest::newRow("file name leaving the folder")
            << false << QStringLiteral("update-client --sql-pending continue --verbose")
            << QStringLiteral("it leaves the client folder");
    }
    void refusedAsOnLinux()
    {
        QFETCH(bool, otherHost);
        QFETCH(QString, command);
        QFETCH(QString, reason);
        UpdateServiceFixture service;
        if (otherHost)
            service.setCertificate(UpdateServiceFixture::Certificate::OtherHost);
        startService(service);
        if (!otherHost)
            renameInClientList(service, QStringLiteral("NEB.exe"), QStringLiteral("..\\NEB.exe"));
        prepareFolder(service);
        const QStringList args = command.split(u' ');
        const Run onWindows = nebupdate(args);
        QCOMPARE(fileBytes(neb() + QStringLiteral("/NEB.exe")), QByteArray("version 5.0"));
        QVERIFY(!QFileInfo::exists(work(QStringLiteral("NEB.exe"))));
        // The same folder anew for the Linux program, which trusts the CA through the setting.
        prepareFolder(service);
        const QString ini = neb() + QStringLiteral("/neb.ini");
        writeFile(ini, fileBytes(ini) + "UpdateServiceCaFile=" + service.caFile().toUtf8() + "\r\n");
        const Run onLinux = linuxNebupdate(args);

        QVERIFY2(onWindows.out.contains(reason, Qt::CaseInsensitive), qPrintable(onWindows.out));
        QVERIFY2(onLinux.out.contains(reason, Qt::CaseInsensitive), qPrintable(onLinux.out));
        QCOMPARE(onWindows.exitCode, onLinux.exitCode);
    }

    // Another process holds the German-named report while nebupdate runs with no one at the screen:
    // the rest is replaced, and the held file is queued to be replaced when Windows next starts, not
    // left to a batch that waits for a key. The run says it is not in place yet (exit 2); after the
    // holder has ended and Windows restarted, the new file is there with the SHA-256 its list names.
    void heldFileReplacedAtRestart()
    {
        UpdateServiceFixture service;
        startService(service);
        prepareFolder(service);
        QVERIFY(QDir().mkpath(neb() + QStringLiteral("/Berichte")));
        writeFile(neb() + kOverview, "\xc3\x9c"
                                     "bersicht 5.0");
        QFile old(neb() + kOverview);
        QVERIFY(old.open(QIODevice::ReadWrite));
        QVERIFY(
            old.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(8, 0)), QFileDevice::FileModificationTime));
        old.close();

        const QString release = work(QStringLiteral("release"));
        QFile::remove(release);
        QProcess holder;
        holder.setProcessEnvironment(FEnv);
        holder.setProcessChannelMode(QProcess::MergedChannels);
        holder.start(FWine, {QStringLiteral(NEB_WINE_HELPER), QStringLiteral("hold"),
                             winPath(neb() + kOverview), winPath(release)});
        // Wine may say something of its own first (a new prefix): the holder's line counts.
        QByteArray said;
        const QDeadlineTimer until(60000);
        while (!said.contains("holding ") &&
               holder.waitForReadyRead(int(qMax<qint64>(1, until.remainingTime()))))
            said += holder.readAll();
        QVERIFY2(said.contains("holding "), said.constData());
        const auto endHolder = qScopeGuard([&] {
            writeFile(release, QByteArray());
            holder.waitForFinished(60000);
        });

        const Run client = nebupdate(
            {QStringLiteral("update-client"), QStringLiteral("--sql-pending"), QStringLiteral("continue")});
        QVERIFY2(client.exitCode == 2, qPrintable(client.out));
        QVERIFY2(client.out.contains(QStringLiteral(
                     "Replaced when Windows next starts: Berichte\\\u00dcbersicht \u20ac.pdf")),
                 qPrintable(client.out));
        QVERIFY2(client.out.contains(QStringLiteral("1 held open now, replaced when Windows next starts")),
                 qPrintable(client.out));
        QCOMPARE(fileBytes(neb() + QStringLiteral("/Kern.dll")), QByteArray("version 5.1"));
        QCOMPARE(fileBytes(neb() + kOverview), QByteArray("\xc3\x9c"
                                                          "bersicht 5.0"));
        QVERIFY(!QFileInfo::exists(neb() + QStringLiteral("/_update.bat")));

        writeFile(release, QByteArray());
        QVERIFY(holder.waitForFinished(60000));
        QCOMPARE(holder.exitCode(), 0);
        const Run restart = wine({QStringLiteral("wineboot"), QStringLiteral("-r")});
        QVERIFY2(restart.exitCode == 0, qPrintable(restart.out));
        wineserverWait();
        const QByteArray placed = fileBytes(neb() + kOverview);
        QCOMPARE(placed, QByteArray("\xc3\x9c"
                                    "bersicht 5.1"));
        const QByteArray list = fileBytes(service.siteFolder() + QStringLiteral("/updatelist/5.1.xml"));
        const QRegularExpressionMatch listed =
            QRegularExpression(
                QStringLiteral("id=\"Berichte\\\\\u00dcbersicht \u20ac.pdf\"[^>]* sha256=\"([0-9a-f]{64})\""))
                .match(QString::fromUtf8(list));
        QVERIFY2(listed.hasMatch(), list.constData());
        QCOMPARE(signing::sha256Text(placed), listed.captured(1));
    }

    // The swap batch of the window, written on Windows for names outside ASCII: the command
    // interpreter reads it in the console's code page, so each name reaches it as it is and every file
    // is swapped in, its old version kept as ".bak".
    void germanNamesInTheSwapBatch()
    {
        const QString folder = work(QStringLiteral("batch"));
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        const QStringList names{QStringLiteral("NEB.exe"), QStringLiteral("\u00dcbersicht.pdf"),
                                QStringLiteral("Ma\u00dfe\\Gr\u00f6\u00dfe 100%.txt")};
        // The tool finds the Qt libraries beside the programs.
        QProcessEnvironment libraries;
        libraries.insert(QStringLiteral("WINEPATH"), winPath(QStringLiteral(NEB_WINDOWS_DIST)));
        const Run prepared = wine(
            QStringList{QStringLiteral(NEB_SWAP_BATCH), QStringLiteral("prepare"), winPath(folder)} + names,
            libraries);
        QVERIFY2(prepared.exitCode == 0, qPrintable(prepared.out));
        // One key for the start and one after every file.
        QProcess batch;
        batch.setProcessEnvironment(FEnv);
        batch.setWorkingDirectory(folder);
        batch.setProcessChannelMode(QProcess::MergedChannels);
        batch.start(FWine, {QStringLiteral("cmd"), QStringLiteral("/c"), QStringLiteral("_update.bat")});
        QVERIFY(batch.waitForStarted(60000));
        batch.write(QByteArray(20, '\n'));
        batch.closeWriteChannel();
        QVERIFY(batch.waitForFinished(120000));
        const QByteArray shown = batch.readAll();
        for (const QString &name : names) {
            const QString path = folder + u'/' + QString(name).replace(u'\\', u'/');
            QVERIFY2(fileBytes(path) == "new " + name.toUtf8(), shown.constData());
            QCOMPARE(fileBytes(path + QStringLiteral(".bak")), "old " + name.toUtf8());
        }
    }

    // The window on the Windows platform plugin: it opens on the demo folder and ends when asked to
    // close, also before its start check has run. What the windows keep of themselves (a window's
    // position, a list's columns) goes to the registry, where Windows' own tool sees it, and a value
    // changed there is what the next process takes.
    void windowAndSettingsInTheRegistry()
    {
        UpdateServiceFixture service;
        startService(service);
        prepareFolder(service);
        // The window takes its folder for the NEB folder: the programs go there, as installed.
        QProcess copy;
        copy.start(QStringLiteral("cp"), {QStringLiteral("-r"), QStringLiteral(NEB_WINDOWS_DIST "/."),
                                          QStringLiteral(NEB_WINDOW_SETTINGS), neb()});
        QVERIFY(copy.waitForFinished(60000) && copy.exitCode() == 0);

        const QProcessEnvironment display = startDisplay();
        QVERIFY(!display.isEmpty());

        // Asked to close as soon as it is there, before its start check: it ends on its own.
        QProcess window;
        QProcessEnvironment env = FEnv;
        env.insert(display);
        window.setProcessEnvironment(env);
        window.setProcessChannelMode(QProcess::MergedChannels);
        window.start(FWine, {neb() + QStringLiteral("/neb-updater.exe")});
        const Run closed = wine({QStringLiteral(NEB_WINE_HELPER), QStringLiteral("close"),
                                 QStringLiteral("NEB - Updater"), QStringLiteral("90")},
                                display);
        QVERIFY2(closed.exitCode == 0, qPrintable(closed.out));
        const bool ended = window.waitForFinished(60000);
        if (!ended)
            window.kill();
        window.waitForFinished();
        QVERIFY2(ended, "the window closed, but its process did not end");
        QCOMPARE(window.exitCode(), 0);

        // Lines "<what> <key> <value name> <value>" of the settings program, by what.
        const auto settings = [&](const QString &mode) {
            const Run run = wine({neb() + QStringLiteral("/window_settings.exe"), mode}, display);
            QMap<QString, QStringList> lines;
            for (const QString &line : run.out.split(u'\n', Qt::SkipEmptyParts)) {
                const QStringList parts = line.trimmed().split(u' ');
                if (parts.size() == 4)
                    lines.insert(parts[0], parts.mid(1));
            }
            if (lines.isEmpty())
                qWarning("window_settings.exe %s (exit code %d) said: %s", qPrintable(mode), run.exitCode,
                         qPrintable(run.out));
            return lines;
        };
        const auto registryValue = [&](const QString &key, const QString &name) {
            const Run query = wine({QStringLiteral("reg"), QStringLiteral("query"),
                                    QStringLiteral("HKCU\\") + key, QStringLiteral("/v"), name});
            const QRegularExpression line(QStringLiteral("^\\s+") + QRegularExpression::escape(name) +
                                              QStringLiteral("\\s+REG_SZ\\s+(\\S+)$"),
                                          QRegularExpression::MultilineOption);
            return line.match(query.out).captured(1);
        };
        const auto setRegistryValue = [&](const QString &key, const QString &name, const QString &value) {
            return wine({QStringLiteral("reg"), QStringLiteral("add"), QStringLiteral("HKCU\\") + key,
                         QStringLiteral("/v"), name, QStringLiteral("/d"), value, QStringLiteral("/f")})
                .exitCode;
        };

        const QMap<QString, QStringList> written = settings(QStringLiteral("write"));
        const QStringList position = written.value(QStringLiteral("stored-position"));
        const QStringList columns = written.value(QStringLiteral("stored-columns"));
        QCOMPARE(position.size(), 3);
        QCOMPARE(columns.size(), 3);
        QVERIFY2(position[2].endsWith(QStringLiteral(":40:200:300")), qPrintable(position[2]));
        // Qt keeps a column at least as wide as the list's minimum, which follows the font Wine draws
        // with: each width is the larger of the one set and that minimum.
        const auto widthsAtLeast = [](const QStringList &minimumLine, const QList<int> &set) {
            bool known = false;
            const int minimum = minimumLine.value(2).toInt(&known);
            QStringList widths;
            for (const int width : set)
                widths << QString::number(qMax(width, minimum));
            return known && minimum > 0 ? widths.join(u',') : QStringLiteral("(no minimum said)");
        };
        QCOMPARE(columns[2], widthsAtLeast(written.value(QStringLiteral("column-minimum")), {140, 80, 60}));
        QCOMPARE(registryValue(position[0], position[1]), position[2]);
        QCOMPARE(registryValue(columns[0], columns[1]), columns[2]);

        // Changed as an administrator would, and taken by the next start.
        QCOMPARE(setRegistryValue(position[0], position[1], QStringLiteral("120:140:200:300")), 0);
        QCOMPARE(setRegistryValue(columns[0], columns[1], QStringLiteral("90,70,50")), 0);
        const QMap<QString, QStringList> read = settings(QStringLiteral("read"));
        QCOMPARE(read.value(QStringLiteral("window-at")).value(2), QStringLiteral("120:140:200:300"));
        QCOMPARE(read.value(QStringLiteral("columns-are")).value(2),
                 widthsAtLeast(read.value(QStringLiteral("column-minimum")), {90, 70, 50}) +
                     QStringLiteral("/2,0,1"));
    }
};

QTEST_GUILESS_MAIN(TestWindows)
#include "tst_windows.moc"
