// INI routines: lookups as the Windows profile functions answer them, and writes that keep the rest
// of the file byte for byte.
#include "TestFiles.h"

#include "util/AppPaths.h"
#include "util/IniFile.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// Drives the INI functions against real files in one temporary folder and compares the text,
// flags, numbers or raw bytes that come back. Qt Test runs each slot once per row of its _data
// partner, or once if it has none, and QFETCH picks the columns by name. The slots share the
// folder but use file names of their own, so they do not depend on each other's order. Rows of one
// slot reuse one file, which is why the string tests remove it before they start.
class TstIniFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An empty content column means that no file is written, so such a row tests a file that does
    // not exist, not an empty one.
    void readString_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // Must stay the same text as the default passed in readString(), because a row that
        // expects it proves that the lookup fell back.
        const QString def = QStringLiteral("<default>");
        // The blanks around "Server = sql01 " matter: the next row but one expects plain "sql01",
        // so both the key and the value have to be trimmed.
        const QByteArray basic = "[db64]\r\nServer = sql01 \r\nDatabase=NEB\r\n";
        QTest::newRow("exact") << basic << QStringLiteral("db64") << QStringLiteral("Database")
                               << QStringLiteral("NEB");
        QTest::newRow("section and key in other case")
            << basic << QStringLiteral("DB64") << QStringLiteral("SERVER") << QStringLiteral("sql01");
        QTest::newRow("missing key") << basic << QStringLiteral("db64") << QStringLiteral("User") << def;
        QTest::newRow("missing section")
            << basic << QStringLiteral("Updater") << QStringLiteral("Server") << def;
        QTest::newRow("missing file")
            << QByteArray() << QStringLiteral("db64") << QStringLiteral("Server") << def;
        // A key that is present with nothing behind the equals sign counts as found. QCOMPARE
        // treats a null and an empty QString as equal, so the row does not tell these two apart.
        QTest::newRow("empty value is not the default")
            << QByteArray("[a]\nk=\n") << QStringLiteral("a") << QStringLiteral("k") << QString();
        // Blanks are trimmed outside the quotes only: the pair goes, and the blanks it enclosed
        // stay in the value.
        QTest::newRow("double quotes removed") << QByteArray("[a]\nk=\" x \"\n") << QStringLiteral("a")
                                               << QStringLiteral("k") << QStringLiteral(" x ");
        QTest::newRow("single quotes removed") << QByteArray("[a]\nk='x'\n") << QStringLiteral("a")
                                               << QStringLiteral("k") << QStringLiteral("x");
        QTest::newRow("unmatched quote kept") << QByteArray("[a]\nk=\"x\n") << QStringLiteral("a")
                                              << QStringLiteral("k") << QStringLiteral("\"x");
        QTest::newRow("blanks around section name") << QByteArray("  [ a ]  \nk=1\n") << QStringLiteral("a")
                                                    << QStringLiteral("k") << QStringLiteral("1");
        // The asked names are trimmed like those in the file, while the blank inside "Show SQL"
        // remains part of the key.
        QTest::newRow("blanks around the asked names")
            << QByteArray("[a]\nShow SQL=x\n") << QStringLiteral(" a ") << QStringLiteral("Show SQL ")
            << QStringLiteral("x");
        QTest::newRow("first key wins") << QByteArray("[a]\nk=1\nk=2\n") << QStringLiteral("a")
                                        << QStringLiteral("k") << QStringLiteral("1");
        // The search ends with the first [a]. The key j stands only in the second one, so the
        // default comes back instead of 3.
        QTest::newRow("first section wins")
            << QByteArray("[a]\nk=1\n[a]\nk=2\nj=3\n") << QStringLiteral("a") << QStringLiteral("j") << def;
        QTest::newRow("commented key is another key")
            << QByteArray("[a]\n;k=1\n") << QStringLiteral("a") << QStringLiteral("k") << def;
        // The line is split at its first equals sign; later ones belong to the value.
        QTest::newRow("equals sign in value") << QByteArray("[a]\nk=x=y\n") << QStringLiteral("a")
                                              << QStringLiteral("k") << QStringLiteral("x=y");
        QTest::newRow("key before any section")
            << QByteArray("k=1\n[a]\n") << QStringLiteral("a") << QStringLiteral("k") << def;
        // A lone byte FC is not valid UTF-8, so the content has to be read as Windows-1252. The
        // next row gives the same name as the UTF-8 pair C3 BC and expects the same text.
        QTest::newRow("umlaut in Windows-1252") << QByteArray("[a]\nk=M\xfcller\n") << QStringLiteral("a")
                                                << QStringLiteral("k") << QStringLiteral("Müller");
        QTest::newRow("umlaut in UTF-8") << QByteArray("[a]\nk=M\xc3\xbcller\n") << QStringLiteral("a")
                                         << QStringLiteral("k") << QStringLiteral("Müller");
        // If the mark were taken as part of the first line, "[a]" would not be recognised and the
        // default would come back.
        QTest::newRow("UTF-8 with byte-order mark")
            << QByteArray("\xef\xbb\xbf[a]\nk=\xe2\x82\xac\n") << QStringLiteral("a") << QStringLiteral("k")
            << QStringLiteral("€");
        // Byte 80 is the euro sign in Windows-1252 but a control character in Latin-1, so this row
        // fails if the fallback decodes as Latin-1.
        QTest::newRow("euro sign in Windows-1252") << QByteArray("[a]\nk=\x80 5\n") << QStringLiteral("a")
                                                   << QStringLiteral("k") << QStringLiteral("€ 5");
    }
    void readString()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const QString file = FDir.filePath(QStringLiteral("read.ini"));
        // The previous row's file would otherwise still be there and answer the "missing file"
        // row. On the first row there is nothing to remove, so the result is not checked.
        QFile::remove(file);
        if (!content.isEmpty())
            writeFile(file, content);
        QCOMPARE(IniReadString(file, section, key, QStringLiteral("<default>")), expected);
    }

    void readBoolAndInteger_data()
    {
        QTest::addColumn<QByteArray>("value"); // empty: key missing
        QTest::addColumn<bool>("defaultFlag");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<int>("number");
        // The default is the opposite of the expected flag here and in the next two rows, so the
        // result can only come from the value itself.
        QTest::newRow("Yes") << QByteArray("Yes") << false << true << -1;
        // Only the exact spelling "Yes" is true. A value that is present but different gives
        // false, even with a default of true.
        QTest::newRow("lower-case yes") << QByteArray("yes") << true << false << -1;
        QTest::newRow("No") << QByteArray("No") << true << false << -1;
        QTest::newRow("missing, default true") << QByteArray() << true << true << -1;
        QTest::newRow("missing, default false") << QByteArray() << false << false << -1;
        QTest::newRow("number") << QByteArray(" 8080 ") << false << false << 8080;
        QTest::newRow("negative number") << QByteArray("-3") << false << false << -3;
        // The whole value has to be a number: 80 is not taken from the front of "80a", and the
        // default -1 is returned.
        QTest::newRow("not a number") << QByteArray("80a") << false << false << -1;
    }
    void readBoolAndInteger()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, defaultFlag);
        QFETCH(bool, flag);
        QFETCH(int, number);
        const QString file = FDir.filePath(QStringLiteral("flags.ini"));
        // The section is written even when the key is missing, so those rows test the missing key
        // and not a missing section.
        writeFile(file, value.isEmpty() ? QByteArray("[Updater]\n") : "[Updater]\nk=" + value + "\n");
        QCOMPARE(IniReadBool(file, QStringLiteral("Updater"), QStringLiteral("k"), defaultFlag), flag);
        QCOMPARE(IniReadInteger(file, QStringLiteral("updater"), QStringLiteral("K"), -1), number);
    }

    void writeKeepsTheRest_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");
        // Holds what a careless rewrite would lose: a comment line, a trailing comment, blank
        // lines, CRLF line ends and a Windows-1252 byte. The column "after" is the complete
        // expected file, so a change anywhere else fails the row.
        const QByteArray file = "; NEB client settings\r\n"
                                "[db64]\r\n"
                                "Server=sql01 ; main server\r\n"
                                "\r\n"
                                "[Updater]\r\n"
                                "cbDBO = Yes\r\n"
                                "\r\n"
                                "[Other]\r\n"
                                "Name=M\xfcller\r\n";
        // The key keeps the spelling of the file, not that of the caller, and the blanks around
        // the equals sign go. QByteArray(file) makes a copy because replace() works in place.
        QTest::newRow("existing key, other case")
            << file << QStringLiteral("updater") << QStringLiteral("CBDBO") << QStringLiteral("No")
            << QByteArray(file).replace("cbDBO = Yes", "cbDBO=No");
        // The new line goes before the blank line that separates the section from [Other], not
        // directly above the next header.
        QTest::newRow("new key goes behind the section's last line")
            << file << QStringLiteral("Updater") << QStringLiteral("ProxyPort") << QStringLiteral("0")
            << QByteArray(file).replace("cbDBO = Yes\r\n", "cbDBO = Yes\r\nProxyPort=0\r\n");
        QTest::newRow("new section at the end") << file << QStringLiteral("New") << QStringLiteral("k")
                                                << QStringLiteral("v") << file + "[New]\r\nk=v\r\n";
        // The text is encoded as the file already is: ö becomes the single byte F6 here, but C3 B6
        // in the UTF-8 row below.
        QTest::newRow("umlaut stays Windows-1252")
            << file << QStringLiteral("Other") << QStringLiteral("City") << QStringLiteral("Köln")
            << file + "City=K\xf6ln\r\n";
        QTest::newRow("UTF-8 file stays UTF-8 with LF")
            << QByteArray("[a]\nx=\xc3\xa4\n") << QStringLiteral("a") << QStringLiteral("y")
            << QStringLiteral("ö") << QByteArray("[a]\nx=\xc3\xa4\ny=\xc3\xb6\n");
        QTest::newRow("byte-order mark kept")
            << QByteArray("\xef\xbb\xbf[a]\r\nx=1\r\n") << QStringLiteral("a") << QStringLiteral("x")
            << QStringLiteral("2") << QByteArray("\xef\xbb\xbf[a]\r\nx=2\r\n");
        // The last line had no line break, and the write must not add one.
        QTest::newRow("no final line break")
            << QByteArray("[a]\nx=1") << QStringLiteral("a") << QStringLiteral("x") << QStringLiteral("2")
            << QByteArray("[a]\nx=2");
        // With no file to copy the line ends from, CRLF is used.
        QTest::newRow("missing file is created")
            << QByteArray() << QStringLiteral("Updater") << QStringLiteral("cbM47") << QStringLiteral("Yes")
            << QByteArray("[Updater]\r\ncbM47=Yes\r\n");
    }
    void writeKeepsTheRest()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        const QString file = FDir.filePath(QStringLiteral("write.ini"));
        QFile::remove(file);
        if (!before.isEmpty())
            writeFile(file, before);
        QVERIFY(IniWriteString(file, section, key, value));
        QCOMPARE(readFile(file), after);
        // Reading back checks that writer and reader agree on the encoding, which the byte
        // comparison alone does not show for a row such as "Köln".
        QCOMPARE(IniReadString(file, section, key, QString()), value);
    }

    void writeBoolAndInteger()
    {
        const QString file = FDir.filePath(QStringLiteral("typed.ini"));
        QFile::remove(file);
        QVERIFY(IniWriteBool(file, QStringLiteral("Updater"), QStringLiteral("cbDBO"), false));
        QVERIFY(IniWriteInteger(file, QStringLiteral("Updater"), QStringLiteral("ProxyPort"), 3128));
        // The first write creates file and section, the second adds its line below. False is
        // stored as "No", the counterpart of the "Yes" that IniReadBool looks for.
        QCOMPARE(readFile(file), QByteArray("[Updater]\r\ncbDBO=No\r\nProxyPort=3128\r\n"));
    }

    void readIniNearExe()
    {
        AppPaths::setProgramFolder(FDir.path());
        writeFile(FDir.filePath(QStringLiteral("profile.ini")), "[Common]\nINI-File=client.ini\n");
        QCOMPARE(ReadIniNearExe(QStringLiteral("profile.ini"), QStringLiteral("Common"),
                                QStringLiteral("INI-File"), QString()),
                 QStringLiteral("client.ini"));
        // Without a file name there is nothing to look up, so the caller's default is returned
        // even though profile.ini in that folder holds the key.
        QCOMPARE(ReadIniNearExe(QString(), QStringLiteral("Common"), QStringLiteral("INI-File"),
                                QStringLiteral("d")),
                 QStringLiteral("d"));
        // The program folder is state of AppPaths that outlives this slot, so it must not stay
        // pointed at the test's folder.
        AppPaths::setProgramFolder(QString());
    }

private:
    // Created with the test object and deleted, files included, by its destructor.
    QTemporaryDir FDir;
};

QTEST_GUILESS_MAIN(TstIniFile)
#include "tst_inifile.moc"
