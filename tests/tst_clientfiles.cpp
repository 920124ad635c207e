// Names of client files from the service: which are refused, and the swap batch's lines for the
// ones that are used.
#include "client/ClientFileNames.h"
#include "platform/Platform.h"

#include <QTest>

// Checks the handling of client file names as plain strings, with no file touched. Names first go
// through RefusedClientFileName, where a non-empty reason means refusal. Accepted ones then serve
// as input for UpdateBatchLines, whose ten lines per file rename the old file, copy the new one
// over it and report the outcome through labels. UpdateBatchText finally joins header and file
// lines into bytes for a code page, or gives no value if a name does not fit it. The _data slots
// supply the rows for the test slots of the same name.
class TstClientFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void names_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("refused");
        QTest::newRow("plain") << "NEB.exe" << false;
        QTest::newRow("subfolder") << "Reports\\Kunden.rpt" << false;
        QTest::newRow("subfolder with slash") << "Reports/Kunden.rpt" << false;
        QTest::newRow("blanks") << "Neue Vorlage.dot" << false;
        QTest::newRow("percent") << "100%.txt" << false;
        QTest::newRow("ampersand and brackets") << "Setup (alt) & more.dll" << false;
        QTest::newRow("umlaut") << "Müller.rpt" << false;
        QTest::newRow("umlauts in a folder") << "Berichte\\Übersicht.pdf" << false;
        QTest::newRow("traversal") << "..\\evil.dll" << true;
        QTest::newRow("traversal inside") << "Reports\\..\\..\\evil.dll" << true;
        QTest::newRow("dot segment") << ".\\x.dll" << true;
        QTest::newRow("absolute") << "\\Windows\\evil.dll" << true;
        QTest::newRow("absolute slash") << "/etc/passwd" << true;
        QTest::newRow("drive") << "C:\\evil.dll" << true;
        // Without a backslash after the colon, Windows resolves the path against the current
        // folder of drive C, so it is not relative to the client's folder.
        QTest::newRow("drive relative") << "C:evil.dll" << true;
        QTest::newRow("device") << "CON" << true;
        // Windows reserves device names in either case and with an extension too, so nul.txt still
        // means the device.
        QTest::newRow("device with extension") << "nul.txt" << true;
        QTest::newRow("device in a folder") << "Reports\\COM1.rpt" << true;
        QTest::newRow("colon stream") << "NEB.exe:stream" << true;
        QTest::newRow("pipe") << "a|b.dll" << true;
        QTest::newRow("control character") << "a\nb.dll" << true;
        // Windows drops a trailing dot, so this name would reach the same file as NEB.exe.
        QTest::newRow("trailing dot") << "NEB.exe." << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("empty segment") << "Reports\\\\x.rpt" << true;
        QTest::newRow("outside every code page") << "\u20AC \U0001F4C4.txt" << false;
        // 0xD83D is the first half of a surrogate pair and stands here without its second. The row
        // above holds a complete pair, D83D DCC4, and is accepted.
        QTest::newRow("half a character") << QString(QChar(0xD83D)) + QStringLiteral(".txt") << true;
    }

    void names()
    {
        QFETCH(QString, id);
        QFETCH(bool, refused);
        const QString reason = RefusedClientFileName(id);
        QCOMPARE(!reason.isEmpty(), refused);
    }

    void plainNameKeepsTheBatchLines()
    {
        QCOMPARE(UpdateBatchHeader(),
                 (QStringList{QStringLiteral("@echo off"), QStringLiteral("@echo ...Kopiervorgang starten?"),
                              QStringLiteral("pause")}));
        QCOMPARE(UpdateBatchLines(QStringLiteral("NEB.exe")),
                 (QStringList{QStringLiteral("rename NEB.exe NEB.exe.bak"),
                              QStringLiteral("copy NEB.exe.upd NEB.exe /Y"),
                              QStringLiteral("if errorlevel 1 goto err_NEB.exe"),
                              QStringLiteral("goto ok_NEB.exe"), QStringLiteral(":err_NEB.exe"),
                              QStringLiteral("@Echo Datei \"NEB.exe\" konnte nicht ersetzt werden."),
                              QStringLiteral("goto :eof"), QStringLiteral(":ok_NEB.exe"),
                              QStringLiteral("@echo ...Datei \"NEB.exe\" wurde aktualisiert"),
                              QStringLiteral("pause")}));
    }

    // A batch of ASCII names is the bytes it has always been, whatever the code page; a name outside
    // ASCII goes only into a batch of a code page that has its characters (this system's here: ASCII
    // only). A batch for no one at the screen waits for no key.
    void batchText()
    {
        const QStringList plain = UpdateBatchHeader() + UpdateBatchLines(QStringLiteral("NEB.exe"));
        // join puts line ends only between the lines, so the last one needs its own.
        QCOMPARE(UpdateBatchText(plain, platform::batchCodePage()),
                 (plain.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1());
        const QString name = QStringLiteral("Berichte\\Übersicht.pdf");
        QCOMPARE(BatchCanCarry(name, platform::batchCodePage()), false);
        // The result is no batch at all, rather than one with replaced characters that would name
        // a different file.
        QCOMPARE(UpdateBatchText(UpdateBatchHeader() + UpdateBatchLines(name), platform::batchCodePage()),
                 std::nullopt);
        QVERIFY(BatchCanCarry(QStringLiteral("Reports\\Kunden 2024.rpt"), 0));
        const QStringList unattended = UpdateBatchHeader(false) + UpdateBatchLines(name, false);
        QVERIFY(!unattended.contains(QStringLiteral("pause")));
        // One header line plus nine file lines: the usual ten without the closing pause.
        QCOMPARE(unattended.size(), 1 + 9);
    }

    void otherNamesAreQuoted_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("rename");
        QTest::addColumn<QString>("copy");
        QTest::addColumn<QString>("echo");
        // The slash becomes a backslash, and the second rename argument has no folder because the
        // command accepts only a bare name there.
        QTest::newRow("subfolder") << "Reports/Kunden.rpt"
                                   << "rename \"Reports\\Kunden.rpt\" \"Kunden.rpt.bak\""
                                   << "copy \"Reports\\Kunden.rpt.upd\" \"Reports\\Kunden.rpt\" /Y"
                                   << "@echo ...Datei \"Reports\\Kunden.rpt\" wurde aktualisiert";
        QTest::newRow("blanks") << "Neue Vorlage.dot"
                                << "rename \"Neue Vorlage.dot\" \"Neue Vorlage.dot.bak\""
                                << "copy \"Neue Vorlage.dot.upd\" \"Neue Vorlage.dot\" /Y"
                                << "@echo ...Datei \"Neue Vorlage.dot\" wurde aktualisiert";
        // A batch file reads a single percent sign as the start of a variable; doubled, it yields
        // one literal sign, in the echo line too.
        QTest::newRow("percent") << "100%.txt"
                                 << "rename \"100%%.txt\" \"100%%.txt.bak\""
                                 << "copy \"100%%.txt.upd\" \"100%%.txt\" /Y"
                                 << "@echo ...Datei \"100%%.txt\" wurde aktualisiert";
    }

    void otherNamesAreQuoted()
    {
        QFETCH(QString, id);
        QFETCH(QString, rename);
        QFETCH(QString, copy);
        QFETCH(QString, echo);
        const QStringList lines = UpdateBatchLines(id);
        // Comes first because a failed QCOMPARE leaves the slot, which keeps the at() calls below
        // within range.
        QCOMPARE(lines.size(), 10);
        QCOMPARE(lines.at(0), rename);
        QCOMPARE(lines.at(1), copy);
        QCOMPARE(lines.at(8), echo);
        // The labels are one word of plain characters, the same in "goto" and at the label.
        const QString label = lines.at(4).mid(5);
        QVERIFY(lines.at(2).endsWith(QStringLiteral(" goto err_") + label));
        QCOMPARE(lines.at(7), QStringLiteral(":ok_") + label);
        for (QChar c : label)
            QVERIFY2(c.isLetterOrNumber() || c == u'.' || c == u'_' || c == u'-', qPrintable(label));
        // One letter more in the name must give another label, or a goto in a batch for several
        // files could land in another file's block.
        QVERIFY(UpdateBatchLines(id + QStringLiteral("x")).at(4) != lines.at(4));
    }
};

// Runs on QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TstClientFiles)
#include "tst_clientfiles.moc"
