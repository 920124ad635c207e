// Which INI files the start-up tries, in which order, and which one ends up in force.
#include "TestFiles.h"

#include "db/ConnectionAttempts.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// Runs the start-up's search for a usable INI file against real files in a temporary folder, with
// a callback standing in for the database connection. The candidates are sysmaster.ini, then the
// file named by the parameter, then neb.ini; absent ones are skipped and the first that connects
// ends the search. The result is judged by the attempts made, the file left in force, the
// sysmaster path and the connected flag. A second test covers the copy of sysmaster.ini that
// supplies a missing neb.ini.
class TstConnection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The values of a row must follow the order and types of the columns declared here.
    void attemptOrder_data()
    {
        QTest::addColumn<QStringList>("files");      // INI files in the program folder
        QTest::addColumn<QString>("param");          // first command-line parameter
        QTest::addColumn<QStringList>("connecting"); // files whose attempt connects
        QTest::addColumn<QStringList>("attempts");
        QTest::addColumn<QString>("iniFile");
        QTest::addColumn<bool>("sysmasterSet");
        QTest::addColumn<bool>("connected");

        const QString sys = QStringLiteral("sysmaster.ini");
        const QString neb = QStringLiteral("neb.ini");
        const QString abc = QStringLiteral("abc.ini");
        // Even with nothing to try, neb.ini is reported as the file in force.
        QTest::newRow("no INI file at all")
            << QStringList() << QString() << QStringList() << QStringList() << neb << false << false;
        QTest::newRow("neb.ini only")
            << QStringList{neb} << QString() << QStringList{neb} << QStringList{neb} << neb << false << true;
        QTest::newRow("sysmaster connects, neb.ini stays in force")
            << QStringList{sys, neb, abc} << QStringLiteral("abc") << QStringList{sys} << QStringList{sys}
            << neb << true << true;
        // The sysmaster path is set because the file exists, not because its attempt succeeded:
        // here it fails, abc.ini connects, and both are reported.
        QTest::newRow("sysmaster fails, parameter file connects")
            << QStringList{sys, neb, abc} << QStringLiteral("abc") << QStringList{abc}
            << QStringList{sys, abc} << abc << true << true;
        QTest::newRow("parameter file without sysmaster")
            << QStringList{neb, abc} << QStringLiteral("abc") << QStringList{abc} << QStringList{abc} << abc
            << false << true;
        QTest::newRow("nothing connects: all three tried, neb.ini last")
            << QStringList{sys, neb, abc} << QStringLiteral("abc") << QStringList()
            << QStringList{sys, abc, neb} << neb << true << false;
        // A parameter without a matching file costs no attempt and falls through to neb.ini.
        QTest::newRow("parameter file missing")
            << QStringList{neb} << QStringLiteral("abc") << QStringList{neb} << QStringList{neb} << neb
            << false << true;
        QTest::newRow("client parameter names client.ini")
            << QStringList{QStringLiteral("client.ini"), neb} << QStringLiteral("client")
            << QStringList{QStringLiteral("client.ini")} << QStringList{QStringLiteral("client.ini")}
            << QStringLiteral("client.ini") << false << true;
        // Only sysmaster.ini is there at first, yet two attempts are expected: the copy exists by
        // the time neb.ini has its turn.
        QTest::newRow("sysmaster alone is copied to neb.ini and tried as neb.ini too")
            << QStringList{sys} << QString() << QStringList() << QStringList{sys, neb} << neb << true
            << false;
    }
    void attemptOrder()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, param);
        QFETCH(QStringList, connecting);
        QFETCH(QStringList, attempts);
        QFETCH(QString, iniFile);
        QFETCH(bool, sysmasterSet);
        QFETCH(bool, connected);

        // Each row needs a fresh folder, because a run may itself create neb.ini and so change
        // what the next row would find.
        QTemporaryDir dir;
        const QString pathMain = dir.path() + u'/';
        for (const QString &name : files)
            writeFile(pathMain + name, "[db64]\r\nServer=" + name.toUtf8() + "\r\n");

        QStringList tried;
        // The callback notes each file before answering, so failed attempts are listed too. It
        // answers by bare name, as the rows hold no folder.
        const IniChoice choice = connectFromIniFiles(pathMain, param, pathMain + QStringLiteral("neb.ini"),
                                                     [&](const QString &file) {
                                                         const QString name = QFileInfo(file).fileName();
                                                         tried << name;
                                                         return connecting.contains(name);
                                                     });
        QCOMPARE(tried, attempts);
        QCOMPARE(choice.iniFile, pathMain + iniFile);
        // Without a sysmaster.ini the path stays empty.
        QCOMPARE(choice.iniSysmaster, sysmasterSet ? pathMain + QStringLiteral("sysmaster.ini") : QString());
        QCOMPARE(choice.connected, connected);
    }

    // Both runs share one folder, so the second starts with a neb.ini already present.
    void sysmasterCopyNeverOverwrites()
    {
        QTemporaryDir dir;
        const QString pathMain = dir.path() + u'/';
        writeFile(pathMain + QStringLiteral("sysmaster.ini"), "[db64]\r\nServer=master\r\n");
        // The copy is made even though the first attempt connects and neb.ini is never tried.
        connectFromIniFiles(pathMain, QString(), pathMain + QStringLiteral("neb.ini"),
                            [](const QString &) { return true; });
        // Compared as bytes, so the line ends must survive the copy as well.
        QCOMPARE(readFile(pathMain + QStringLiteral("neb.ini")), QByteArray("[db64]\r\nServer=master\r\n"));

        // A differing server name tells the two files apart: "own" must still be there after the
        // run, while a renewed copy would bring back "master".
        writeFile(pathMain + QStringLiteral("neb.ini"), "[db64]\r\nServer=own\r\n");
        connectFromIniFiles(pathMain, QString(), pathMain + QStringLiteral("neb.ini"),
                            [](const QString &) { return true; });
        QCOMPARE(readFile(pathMain + QStringLiteral("neb.ini")), QByteArray("[db64]\r\nServer=own\r\n"));
    }
};

QTEST_GUILESS_MAIN(TstConnection)
#include "tst_connection.moc"
