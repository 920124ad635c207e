// The settings handler without windows: the language files' search order, ampersands, variables and
// messages; the settings file rule, typed entries and the font; window-position texts; values kept in
// the database's settings tables; the registry reset.
#include "TestFiles.h"
#include "sampledb/NebSampleDatabase.h"

#include "db/DbConnection.h"
#include "db/SqlRoutines.h"
#include "platform/Platform.h"
#include "settings/TregHandler.h"
#include "util/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TstSettings : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> FDir;
    // Owns the handler that handler() returns by reference. It is a member so that the reference
    // stays valid after that call, until the next handler() call or cleanup().
    std::unique_ptr<TregHandler> h;

    // Without a name this gives the program folder itself, with its trailing slash.
    QString app(const QString &name = QString()) const
    {
        return FDir->filePath(QStringLiteral("app/")) + name;
    }

    // A handler on the program folder with the language files the test wrote there.
    TregHandler &handler()
    {
        // Each call replaces the previous handler, so references from an earlier call must not be
        // used afterwards. Tests call it again to get a handler that has not read any file yet.
        h = std::make_unique<TregHandler>();
        h->LanguageShort = QStringLiteral("ger");
        h->LanguageFile = app(QStringLiteral("ger.lng"));
        h->LanguageCommonFile = app(QStringLiteral("common.ger.lng"));
        // The user file is looked for at this moment, so a test has to write "user.lng" before it
        // calls handler(). Without the file the handler gets an empty path.
        h->SetUserLanguageFile(
            QFileInfo::exists(app(QStringLiteral("user.lng"))) ? app(QStringLiteral("user.lng")) : QString());
        return *h;
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so every row
    // starts with an empty program folder and no files of the row before.
    void init()
    {
        FDir = std::make_unique<QTemporaryDir>();
        QDir().mkpath(app());
        AppPaths::setProgramFolder(app());
        qputenv("NEB_REGISTRY_FILE", FDir->filePath(QStringLiteral("registry.ini")).toUtf8());
        // The test of the read-only settings file expects its copy in this folder, which is why
        // the folder is also created here.
        qputenv("USERPROFILE", FDir->filePath(QStringLiteral("profile")).toUtf8());
        QDir().mkpath(FDir->filePath(QStringLiteral("profile")));
    }
    void cleanup()
    {
        // The handler goes first, while the folder its paths point to still exists. Resetting FDir
        // deletes the folder with its content, so AppPaths must not keep the path either.
        h.reset();
        AppPaths::setProgramFolder(QString());
        FDir.reset();
    }

    // Where a caption's translation comes from: the user file's "Common", the user file's own
    // section, the common file, the main file's section, then its "Common", then "ger.lng".
    void lookupOrder_data()
    {
        // An empty user, common or main text means that the file is not written at all, which
        // differs from a file without the key. mainName is the name under which the main text is
        // stored.
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("common");
        QTest::addColumn<QByteArray>("main");
        QTest::addColumn<QString>("mainName");
        QTest::addColumn<QString>("expected");
        const QByteArray main = "[Captions]\r\nClose=Haupt\r\n";
        QTest::newRow("main file, its section") << QByteArray() << QByteArray() << main << "ger.lng"
                                                << "Haupt";
        QTest::newRow("main file, Common")
            << QByteArray() << QByteArray() << QByteArray("[Common]\r\nClose=Allgemein\r\n") << "ger.lng"
            << "Allgemein";
        QTest::newRow("common file before the main file")
            << QByteArray() << QByteArray("[Common]\r\nClose=Gemeinsam\r\n") << main << "ger.lng"
            << "Gemeinsam";
        QTest::newRow("user file's Common before everything")
            << QByteArray("[Common]\r\nClose=Benutzer\r\n") << QByteArray("[Common]\r\nClose=Gemeinsam\r\n")
            << main << "ger.lng"
            << "Benutzer";
        QTest::newRow("user file's own section")
            << QByteArray("[Captions]\r\nClose=Eigene\r\n") << QByteArray() << main << "ger.lng"
            << "Eigene";
        // A value equal to the design text counts as not translated, so the search passes the user
        // file and ends at "Haupt" in the main file.
        QTest::newRow("user value equal to the design text searches on")
            << QByteArray("[Common]\r\nClose=Close\r\n") << QByteArray() << main << "ger.lng"
            << "Haupt";
        QTest::newRow("empty value in the user file searches on")
            << QByteArray("[Common]\r\nClose=\r\n") << QByteArray() << main << "ger.lng"
            << "Haupt";
        // "eng.lng" exists but lacks the key. "Deutsch" comes from the "ger.lng" that the test
        // writes for rows with another main file.
        QTest::newRow("another main file falls back to ger.lng")
            << QByteArray() << QByteArray() << QByteArray("[Captions]\r\nOther=x\r\n") << "eng.lng"
            << "Deutsch";
        // The common file does hold a translation, but it is not used as long as the main file is
        // missing.
        QTest::newRow("no main file: the design text")
            << QByteArray() << QByteArray("[Common]\r\nClose=Gemeinsam\r\n") << QByteArray() << "ger.lng"
            << "Close";
        QTest::newRow("nowhere: the design text")
            << QByteArray() << QByteArray() << QByteArray("[Captions]\r\n") << "ger.lng"
            << "Close";
    }
    void lookupOrder()
    {
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, common);
        QFETCH(QByteArray, main);
        QFETCH(QString, mainName);
        if (!user.isEmpty())
            writeFile(app(QStringLiteral("user.lng")), user);
        if (!common.isEmpty())
            writeFile(app(QStringLiteral("common.ger.lng")), common);
        if (!main.isEmpty())
            writeFile(app(mainName), main);
        // Only for another main file: under the same name this would overwrite the row's own text,
        // and in the row without a main file it would create the one that has to be missing.
        if (mainName != QLatin1String("ger.lng"))
            writeFile(app(QStringLiteral("ger.lng")), "[Captions]\r\nClose=Deutsch\r\n");
        TregHandler &r = handler();
        // Replaces the "ger.lng" that handler() has set; for most rows this is the same path.
        r.LanguageFile = app(mainName);
        QTEST(r.LngCaptionEntry(QStringLiteral("Close"), QString()), "expected");
        // Inside a window translation the files are read once and give the same answers.
        r.LngFilesCreate();
        QTEST(r.LngCaptionEntry(QStringLiteral("Close"), QString()), "expected");
        r.LngFilesDestroy();
    }

    void ampersands_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("caption_expected");
        QTest::addColumn<QString>("menu_expected");
        QTest::newRow("one ampersand: the key without it") << "&Close"
                                                           << "Schließen"
                                                           << "Schließen";
        // For a caption "&&" becomes a single "&" in the key, so "Save & Close" is found. The menu
        // lookup drops both, finds no "Save  Close" (two blanks remain) and returns that stripped
        // text.
        QTest::newRow("two in a row keep one in the key") << "Save && Close"
                                                          << "Sichern & Schließen"
                                                          << "Save  Close";
        // When no key fits, a caption comes back with its ampersands, so the shortcut letters
        // survive. The menu lookup searches for "File Open" and finds it.
        QTest::newRow("a menu caption loses all") << "&File &Open"
                                                  << "&File &Open"
                                                  << "Datei öffnen";
        // A text of one character gives an empty result from both lookups, not the text itself.
        QTest::newRow("shorter than two characters") << "X"
                                                     << ""
                                                     << "";
    }
    void ampersands()
    {
        QFETCH(QString, caption);
        writeFile(app(QStringLiteral("ger.lng")),
                  "[Captions]\r\nClose=Schließen\r\nSave & Close=Sichern & Schließen\r\n"
                  "[Menu]\r\nClose=Schließen\r\nFile Open=Datei öffnen\r\n");
        TregHandler &r = handler();
        QTEST(r.LngCaptionEntry(caption, QString()), "caption_expected");
        QTEST(r.LngMenuEntry(caption), "menu_expected");
    }

    void variables()
    {
        // "Loop" contains itself: each round replaces "%:Loop:" and brings it back with one more "
        // und weiter". Without a limit the replacement would not end; with eleven rounds the text
        // is there eleven times and the variable is still in front.
        QByteArray main = "[Main]\r\nProduct=NEB\r\nLoop=%:Loop: und weiter\r\n";
        QByteArray chain;
        // Variable V1 has the value 1 and so on up to V12, one more than a window translation
        // replaces. The chain names them in that order without anything between, so the result
        // shows exactly how far the replacement got.
        for (int i = 1; i <= 12; ++i) {
            main += "V" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\r\n";
            chain += "%:V" + QByteArray::number(i) + ":";
        }
        main += "[Captions]\r\nTitle=%:Product: Updater\r\nGone=%:Nobody:Rest\r\n";
        writeFile(app(QStringLiteral("ger.lng")), main);
        TregHandler &r = handler();
        QCOMPARE(r.LngCaptionEntry(QStringLiteral("Title"), QString()), QStringLiteral("NEB Updater"));
        // An unknown variable is replaced by nothing, and the text behind it stays.
        QCOMPARE(r.LngCaptionEntry(QStringLiteral("Gone"), QString()), QStringLiteral("Rest"));
        // Twelve variables: a window translation replaces eleven; one check replaces the first.
        const QString text = QString::fromLatin1(chain);
        // The digits are the values 1 to 11 in a row; "%:V12:" is the one left over.
        QCOMPARE(r.ReplaceLngVars(text), QStringLiteral("1234567891011%:V12:"));
        // "%:V1:" has five characters, so mid(5) is the rest of the chain from "%:V2:" on, still
        // unreplaced.
        QCOMPARE(r.LngCheckForVar(text), QStringLiteral("1") + text.mid(5));
        // A variable that names itself ends after the eleven rounds.
        QCOMPARE(r.ReplaceLngVars(QStringLiteral("%:Loop:")),
                 QStringLiteral("%:Loop:") + QStringLiteral(" und weiter").repeated(11));
    }

    void messages()
    {
        // "#13" in a message stands for a line break, and each "%s" takes the next argument in
        // order.
        writeFile(app(QStringLiteral("ger.lng")),
                  "[Messages]\r\n100=Datei %s fehlt\r\n101=Löschen?#13%s und %s\r\n"
                  "[Captions]\r\nCreated on %s by %s=Erstellt am %s von %s\r\n");
        TregHandler &r = handler();
        QCOMPARE(r.ShowCodeMessageText(100, QStringLiteral("a.txt")), QStringLiteral("Datei a.txt fehlt"));
        QCOMPARE(r.CodeMessageText(101, QStringLiteral("A"), QStringLiteral("B")),
                 QStringLiteral("Löschen?\nA und B"));
        // Empty arguments are not filled in: both "%s" stay in the text, while the line break is
        // still made.
        QCOMPARE(r.CodeMessageText(101, QString(), QString()), QStringLiteral("Löschen?\n%s und %s"));
        // The file has no message 90005, so the second argument is returned. For LngMsg it is the
        // default text, whereas for LngMessageEntry below it is the value for "%s".
        QCOMPARE(r.LngMsg(QStringLiteral("90005"), QStringLiteral("Bitte warten")),
                 QStringLiteral("Bitte warten"));
        QCOMPARE(r.LngMessageEntry(QStringLiteral("100"), QStringLiteral("b")),
                 QStringLiteral("Datei b fehlt"));
        // The whole sentence is the key in "Captions". The date comes first in it, without the
        // time, although the user is the first argument.
        QCOMPARE(r.CreatedByOnText(QStringLiteral("Eva"), QDateTime(QDate(2024, 5, 7), QTime(9, 0))),
                 QStringLiteral("Erstellt am 07.05.2024 von Eva"));
    }

    // Without the main file every lookup gives the design text, and the missing file is said once.
    void missingMainFile()
    {
        TregHandler &r = handler();
        QStringList said;
        // The lambda holds a reference to the local list, so the list has to exist as long as the
        // handler can still report something.
        r.onMessage = [&](const QString &m) { said << m; };
        QVERIFY(!r.LngFilesCreate());
        r.LngFilesDestroy();
        // The second attempt fails as well but adds no message: what has been said is remembered
        // by the handler beyond LngFilesDestroy().
        QVERIFY(!r.LngFilesCreate());
        r.LngFilesDestroy();
        QCOMPARE(said, QStringList{QStringLiteral("Main language file file not found: ") +
                                   app(QStringLiteral("ger.lng"))});
        // Asked after LngFilesDestroy(), so this covers a single lookup outside a window
        // translation.
        QCOMPARE(r.LngButtonEntry(QStringLiteral("Cancel")), QStringLiteral("Cancel"));
    }

    // Language files are Windows-1252 unless they are valid UTF-8.
    void encodings()
    {
        // Byte DF is "ß" in Windows-1252, and followed by "e" it is not valid UTF-8, which decides
        // the encoding. The literal is split because "e" is a hex digit and would otherwise be
        // read as part of the escape.
        writeFile(app(QStringLiteral("ger.lng")), "[Buttons]\r\nClose=Schlie\xDF"
                                                  "en\r\n");
        QCOMPARE(handler().LngButtonEntry(QStringLiteral("Close")), QStringLiteral("Schließen"));
        // The same word as valid UTF-8, where "ß" takes the two bytes C3 9F. The file is replaced,
        // and the new handler below reads it afresh.
        writeFile(app(QStringLiteral("ger.lng")), "[Buttons]\r\nClose=Schlie\xC3\x9F"
                                                  "en\r\n");
        QCOMPARE(handler().LngButtonEntry(QStringLiteral("Close")), QStringLiteral("Schließen"));
    }

    void windowPlacementTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("maximized");
        // Compared only for valid texts that are not maximized; the zeros in the first row are
        // placeholders.
        QTest::addColumn<QList<int>>("numbers"); // top, left, height, width
        QTest::newRow("maximized") << "maximized" << true << true << QList<int>{0, 0, 0, 0};
        QTest::newRow("four numbers") << "10:-20:300:400" << true << false << QList<int>{10, -20, 300, 400};
        QTest::newRow("garbage") << "oben links" << false << false << QList<int>();
        QTest::newRow("three numbers") << "1:2:3" << false << false << QList<int>();
        QTest::newRow("a part that is no number") << "1:2:x:4" << false << false << QList<int>();
        // Four proper numbers, but 6+1+6+1+6+1+2 = 23 characters, so the length alone makes the
        // text invalid.
        QTest::newRow("longer than 22 characters")
            << "100000:100000:100000:10" << false << false << QList<int>();
    }
    void windowPlacementTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(bool, maximized);
        QFETCH(QList<int>, numbers);
        const std::optional<WindowPlacement> p = ParseWindowPlacement(text);
        // Has to come before any access to p. For the invalid texts the optional is empty, and the
        // test leaves before it is dereferenced.
        QCOMPARE(p.has_value(), valid);
        if (!valid)
            return;
        QCOMPARE(p->maximized, maximized);
        if (!maximized) {
            // The extra parentheses keep the commas of the list from being taken as separators of
            // macro arguments.
            QCOMPARE((QList<int>{p->top, p->left, p->height, p->width}), numbers);
        }
        // The way back must give the same text, for "maximized" as well as for the numbers.
        QCOMPARE(WindowPlacementText(*p), text);
    }

    void windowPositionKeyNames()
    {
        // The parts of the name are independent: a first argument of 2 adds "MultiMonitor", a
        // second of 120 instead of 96 adds "_scaled", and a third that is not empty goes in front
        // with a dot.
        QCOMPARE(WindowPositionKeyName(1, 96, QString()), QStringLiteral("Windows"));
        QCOMPARE(WindowPositionKeyName(2, 96, QString()), QStringLiteral("WindowsMultiMonitor"));
        QCOMPARE(WindowPositionKeyName(1, 120, QString()), QStringLiteral("Windows_scaled"));
        QCOMPARE(WindowPositionKeyName(1, 120, QStringLiteral("X")), QStringLiteral("X.Windows_scaled"));
    }

    void settingsFileRule()
    {
        TregHandler &r = handler();
        r.setProgramFile(QStringLiteral("Tool.EXE"));
        r.FileName = QStringLiteral("/somewhere/Settings.ini");
        QCOMPARE(r.SettingsFile(), QStringLiteral("/somewhere/Settings.ini"));
        // The switches are set on top of each other without being reset, which shows their rank:
        // AppPath keeps only the file name and moves it to the program folder, and Auto then
        // ignores FileName and takes the program's name in lower case with ".ini".
        r.AppPath = true;
        QCOMPARE(r.SettingsFile(), app(QStringLiteral("Settings.ini")));
        r.Auto = true;
        QCOMPARE(r.SettingsFile(), app(QStringLiteral("tool.ini")));
        // A program name without an extension gets ".ini" added. Otherwise the result would be the
        // path "neb-updater" in the program folder.
        r.setProgramFile(QStringLiteral("neb-updater"));
        QCOMPARE(r.SettingsFile(), app(QStringLiteral("neb-updater.ini"))); // never the program itself
    }

    // A settings file that cannot be opened for writing (here: a program running from it, which even
    // the superuser cannot write) is copied once to the user's profile folder; the copy is used.
    void readOnlySettingsFileIsCopiedOnce()
    {
        const QString file = app(QStringLiteral("tool.ini"));
        // The copied program already has the name that Auto derives from "Tool.exe", so the
        // handler takes it for its settings file.
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), file));
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ExeOwner));
        QProcess running;
        // The system refuses to open a running program for writing, whatever the user's rights.
        // Thirty seconds keep it running during the checks, and waitForStarted() makes sure that
        // it runs before the first one.
        running.start(file, {QStringLiteral("30")});
        QVERIFY(running.waitForStarted());
        TregHandler &r = handler();
        r.setProgramFile(QStringLiteral("Tool.exe"));
        r.Auto = true;
        const QString copy = FDir->filePath(QStringLiteral("profile/tool.ini"));
        QCOMPARE(r.SettingsFile(), copy);
        QVERIFY(QFileInfo::exists(copy));
        // The write must go to the copy in the profile folder. If SettingsFile() copied the
        // program file again afterwards, the font would be lost and the read below would fail.
        r.WriteEntry(QStringLiteral("Common"), QStringLiteral("Font"), QStringLiteral("Tahoma"));
        QCOMPARE(r.SettingsFile(), copy); // the copy is not made again over the written one
        QCOMPARE(r.ReadEntry(QStringLiteral("Common"), QStringLiteral("Font"), QString()),
                 QStringLiteral("Tahoma"));
        running.kill();
        // Waits for the end of the killed process, so that it no longer runs when its QProcess is
        // destroyed and cleanup() deletes the folder.
        running.waitForFinished();
    }

    void typedEntriesAndFont()
    {
        TregHandler &r = handler();
        r.FileName = app(QStringLiteral("settings.ini"));
        // A section name that is empty or only blanks means "Common", so both this entry and the
        // next one land there.
        r.WriteIntEntry(QStringLiteral("  "), QStringLiteral("Count"), 42);
        r.WriteBoolEntry(QString(), QStringLiteral("On"), true);
        r.WriteEntry(QStringLiteral("Other"), QStringLiteral("Text"), QStringLiteral("abc"));
        // Compares the file byte by byte: lines end with CR LF, true is stored as 1, and sections
        // and entries stand in the order they were written.
        QCOMPARE(readFile(r.FileName), QByteArray("[Common]\r\nCount=42\r\nOn=1\r\n[Other]\r\nText=abc\r\n"));
        QCOMPARE(r.ReadIntEntry(QStringLiteral("Common"), QStringLiteral("Count"), 0), 42);
        QCOMPARE(r.ReadBoolEntry(QStringLiteral("Common"), QStringLiteral("On"), false), true);
        QCOMPARE(r.ReadBoolEntry(QStringLiteral("Other"), QStringLiteral("Text"), true),
                 true); // not a number
        // "abc" is no number, so the default 7 comes back rather than 0.
        QCOMPARE(r.ReadIntEntry(QStringLiteral("Other"), QStringLiteral("Text"), 7), 7);
        // Removes the section's heading together with its entries and leaves the other section as
        // it was.
        r.EraseSection(QStringLiteral("Other"));
        QCOMPARE(readFile(r.FileName), QByteArray("[Common]\r\nCount=42\r\nOn=1\r\n"));

        QCOMPARE(r.GetFontName(), QStringLiteral("Verdana")); // no font stored
        // Name and size share one entry, separated by a comma.
        r.WriteEntry(QStringLiteral("Common"), QStringLiteral("Font"), QStringLiteral("Tahoma,9"));
        QCOMPARE(r.GetFontName(), QStringLiteral("Verdana")); // read once per handler
        // From here on r refers to a destroyed handler, so the test goes on with h. The file name
        // has to be set before the first font call, since the font is read only once.
        handler().FileName = app(QStringLiteral("settings.ini"));
        QCOMPARE(h->GetFontName(), QStringLiteral("Tahoma"));
        QCOMPARE(h->GetFontSize(), 9);
        // Writes to the file past the handler. The entry now has no size, but the handler keeps
        // the 9 it has read.
        IniWriteString(h->FileName, QStringLiteral("Common"), QStringLiteral("Font"),
                       QStringLiteral("Tahoma"));
        QCOMPARE(h->GetFontSize(), 9); // read once
        TregHandler &fresh = handler();
        fresh.FileName = app(QStringLiteral("settings.ini"));
        QCOMPARE(fresh.GetFontName(), QStringLiteral("Tahoma"));
        // An entry with only a name leaves the size at its default, 8.
        QCOMPARE(fresh.GetFontSize(), 8);
    }

    void registryReset()
    {
        TregHandler &r = handler();
        // The program's name is part of the registry path, so it must match the key in the two
        // writes below.
        r.setProgramFile(QStringLiteral("neb-updater"));
        // The value lies one level below "Lists", so the reset has to remove subkeys too.
        QVERIFY(platform::registryWriteString("ZANTRO\\APPS\\neb-updater\\Lists\\lv1", "Order", "0:1"));
        QVERIFY(
            platform::registryWriteString("ZANTRO\\APPS\\neb-updater\\Windows", "fMain_1280", "maximized"));
        // Names one branch only: the value under "Windows" beside it must still be readable
        // afterwards.
        r.RegReset(QString(), QStringLiteral("Lists"));
        QVERIFY(!platform::registryReadString("ZANTRO\\APPS\\neb-updater\\Lists\\lv1", "Order"));
        QVERIFY(platform::registryReadString("ZANTRO\\APPS\\neb-updater\\Windows", "fMain_1280"));
    }

    // Values kept in the database: saved as user "all" when none is set, by name in lower case,
    // updated in place, read back exactly, quotes included.
    void databaseValuesRoundTrip()
    {
        QString error;
        QVERIFY2(NebSampleDatabase::create(app(), NebDatabaseOptions{}, &error), qPrintable(error));
        DbConnection cn;
        QVERIFY2(cn.open(NebSampleDatabase::profile(app(), false)), qPrintable(cn.lastError()));
        TregHandler &r = handler();
        // The handler works on the test's own connection, which therefore must be open before the
        // first save.
        r.Conn = &cn;
        QStringList said;
        r.onMessage = [&](const QString &m) { said << m; };
        r.ztRegEditSaveDB(QStringLiteral("fSetup.edProxy"), QStringLiteral("first"));
        // UserID was not set before, so this name was filled in by the save itself.
        QCOMPARE(r.UserID, QStringLiteral("all"));
        r.ztRegEditSaveDB(QStringLiteral("fSetup.edProxy"), QStringLiteral("it's 'quoted'"));
        // Loaded under a name in upper case, which finds the same row because names are stored and
        // searched in lower case.
        QCOMPARE(r.ztRegEditLoadDB(QStringLiteral("FSETUP.EDPROXY")), QStringLiteral("it's 'quoted'"));
        // Exactly one row after two saves: the second one changed the first row instead of adding
        // another. The condition also shows the user and the lower-case name as they are stored.
        QCOMPARE(SQLGetInteger(cn, QStringLiteral("select count(*) from SetRegistry where UserID = 'all' and "
                                                  "CompName = 'fsetup.edproxy'")),
                 qint64(1));
        r.ztGrdSaveSettings(QStringLiteral("lv1"), QStringLiteral("0:1:2"));
        // Uses the same name as the grid settings above. Both values are read back below, so
        // neither overwrites the other.
        r.ztSortSearchSaveSettings(QStringLiteral("lv1"), QStringLiteral("desc"));
        QCOMPARE(r.ztGrdLoadSettings(QStringLiteral("LV1")), QStringLiteral("0:1:2"));
        QCOMPARE(r.ztSortSearchLoadSettings(QStringLiteral("lv1")), QStringLiteral("desc"));
        // An unknown name gives an empty text and is no error; the check below confirms that no
        // message came up to this point.
        QCOMPARE(r.ztRegEditLoadDB(QStringLiteral("nothing")), QString());
        QCOMPARE(said, QStringList());
        // A database without the tables: the error is said with the operation's name.
        QVERIFY(cn.execute(QStringLiteral("drop table SetGrids")).ok());
        r.ztGrdSaveSettings(QStringLiteral("lv1"), QStringLiteral("x"));
        // Also guards the next line: if no message came, the test ends here and at(0) is not
        // reached.
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.at(0).startsWith(QStringLiteral("ztGrdSaveSettings: ")), qPrintable(said.at(0)));
    }

    // The core's texts through section "Messages": exact keys, keys with parts that are translated in
    // turn, the sentence case kept, a trailing part that may be empty, line by line; data stays.
    void coreTextsThroughMessages_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // Keys are found regardless of case, and the translation keeps its own lower-case start,
        // since the text starts with a small letter too.
        QTest::newRow("exact, any case") << QStringLiteral("not CHECKED") << QStringLiteral("nicht geprüft");
        // The part behind the first colon fits a key of its own and is translated as well. Its own
        // part, the address, fits none and stays as it is.
        QTest::newRow("parts translated in turn")
            << QStringLiteral("The list could not be loaded: Connection refused: https://h/l?x=1")
            << QStringLiteral("Die Liste konnte nicht geladen werden: Verbindung abgelehnt: https://h/l?x=1");
        // The key starts with a small letter and the text with a capital, so the translation gets
        // a capital: "keine" becomes "Keine". The part "file not found" has no key and stays.
        QTest::newRow("a lower-case key in a sentence")
            << QStringLiteral("No connection to the database (a.ini): file not found")
            << QStringLiteral("Keine Verbindung zur Datenbank (a.ini): file not found");
        QTest::newRow("two parts in their order")
            << QStringLiteral("Executing sql 12: Tabelle Kunden")
            << QStringLiteral("SQL wird ausgeführt (12): Tabelle Kunden");
        // "%s" may stand for nothing, so the key fits although the text ends right after the
        // blank.
        QTest::newRow("trailing part empty") << QStringLiteral("Client-DB Last update: ")
                                             << QStringLiteral("Client-DB letzte Aktualisierung: ");
        QTest::newRow("lines one by one, blanks kept") << QStringLiteral("  not checked\nunknown text")
                                                       << QStringLiteral("  nicht geprüft\nunknown text");
        // The file does have a message 5, "fünf". It must not be used here, because a bare number
        // in such a text is a value.
        QTest::newRow("a number is data, not a numbered message")
            << QStringLiteral("5") << QStringLiteral("5");
        QTest::newRow("no key fits") << QStringLiteral("Something else") << QStringLiteral("Something else");
    }
    void coreTextsThroughMessages()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        const QString file = FDir->filePath(QStringLiteral("ger.lng"));
        // "gepr" and "ft" are separate literals because "f" is a hex digit and would continue the
        // escape before it. The key with "connection to the database" starts in lower case on
        // purpose for the row about the sentence case.
        writeFile(file, "[Messages]\r\n"
                        "5=f\xC3\xBCnf\r\n"
                        "not checked=nicht gepr\xC3\xBC"
                        "ft\r\n"
                        "The list could not be loaded: %s=Die Liste konnte nicht geladen werden: %s\r\n"
                        "Connection refused: %s=Verbindung abgelehnt: %s\r\n"
                        "no connection to the database (%s): %s=keine Verbindung zur Datenbank (%s): %s\r\n"
                        "Executing sql %s: %s=SQL wird ausgef\xC3\xBChrt (%s): %s\r\n"
                        "Client-DB Last update: %s=Client-DB letzte Aktualisierung: %s\r\n");
        // A local handler that hides the method handler(). It gets the language file through
        // SetLanguageFile() alone, without the common and user file paths that the method sets.
        TregHandler handler;
        handler.SetLanguageFile(file);
        QCOMPARE(handler.LngText(text), shown);
    }
};

QTEST_GUILESS_MAIN(TstSettings)
#include "tst_settings.moc"
