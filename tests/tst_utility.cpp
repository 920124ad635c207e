// Date keys, text routines, files and folders, registry and language names.
#include "RecordingHost.h"
#include "TestFiles.h"

#include "platform/Platform.h"
#include "util/ActivityLog.h"
#include "util/Clock.h"
#include "util/Dataset.h"
#include "util/DateKey.h"
#include "util/FileUtils.h"
#include "util/TextUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <QScopeGuard>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// A dataset that only keeps its state and counts what the routines asked of it.
class StateDataset : public Dataset
{
public:
    State current = State::Inactive;
    // When set, post() and edit() return a failure and leave the state as it was, so a refused
    // post still counts as editing.
    bool refuse = false;
    // Holds the requests in the order they came. A refused post or edit is listed too, because
    // each method adds its name before it looks at refuse.
    QStringList calls;

    State state() const override { return current; }
    void close() override
    {
        calls << QStringLiteral("close");
        current = State::Inactive;
    }
    Status post() override
    {
        calls << QStringLiteral("post");
        if (refuse)
            return Failure{QStringLiteral("refused")};
        current = State::Browse;
        return {};
    }
    Status edit() override
    {
        calls << QStringLiteral("edit");
        if (refuse)
            return Failure{QStringLiteral("refused")};
        current = State::Edit;
        return {};
    }
};
// Lets a Dataset::State travel through the test table as a column value and be fetched again by
// type.
Q_DECLARE_METATYPE(Dataset::State)

class TstUtility : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each data row, so a locale changed by one row or test is back to US
    // English for the next. The _data functions fill their tables before it runs for their first
    // row.
    void init()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(FTemp.isValid());
        // Sends the temporary-folder routines, and the QTemporaryDir objects that tests create
        // later, into this test's own folder instead of the system's.
        qputenv("TMPDIR", FTemp.path().toUtf8());
    }
    // Runs after a failed test as well, so a fixed time set by a test, as fileDates does, cannot
    // leak into the next one.
    void cleanup() { Clock::setNowForTesting({}); }

    // The keys are year, month, day, hour, minute, second and three digits of milliseconds run
    // together, 17 characters for a four-digit year.
    void dateTimeToKey_data()
    {
        QTest::addColumn<QDateTime>("value");
        QTest::addColumn<QString>("key");
        QTest::newRow("milliseconds kept")
            << QDateTime(QDate(2024, 1, 31), QTime(23, 59, 59, 999)) << QStringLiteral("20240131235959999");
        QTest::newRow("zero date-time") << ZeroDateTime() << QStringLiteral("18991230000000000");
        QTest::newRow("null counts as zero") << QDateTime() << QStringLiteral("18991230000000000");
        QTest::newRow("padded fields")
            << QDateTime(QDate(2005, 3, 4), QTime(1, 2, 3, 4)) << QStringLiteral("20050304010203004");
        // Only the year goes without leading zeros: 999 gives 3 + 2 + 2 + 6 + 3 = 16 characters.
        // KeyToDateTime takes 17, so such a key does not convert back.
        QTest::newRow("year unpadded")
            << QDateTime(QDate(999, 12, 1), QTime(0, 0)) << QStringLiteral("9991201000000000");
    }
    void dateTimeToKey()
    {
        QFETCH(QDateTime, value);
        QFETCH(QString, key);
        QCOMPARE(DateTimeToKey(value), key);
    }

    void keyToDateTime_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QDateTime>("value");
        QTest::addColumn<QString>("error");
        // The way back is not exact: the last three characters must be there for the length, but
        // their value is lost, so 23:59:59.999 returns as 23:59:59.
        QTest::newRow("milliseconds dropped")
            << QStringLiteral("20240131235959999") << QDateTime(QDate(2024, 1, 31), QTime(23, 59, 59))
            << QString();
        QTest::newRow("zero key") << QStringLiteral("18991230000000000") << ZeroDateTime() << QString();
        // The last three characters are not even parsed, so letters there are no error, unlike the
        // letters in the month field further down.
        QTest::newRow("ignores millisecond characters")
            << QStringLiteral("20240229120000xyz") << QDateTime(QDate(2024, 2, 29), QTime(12, 0))
            << QString();
        // The message ends with the offending key, so for an empty key nothing follows the colon
        // and blank.
        QTest::newRow("empty") << QString() << QDateTime() << QStringLiteral("Invalid string length: ");
        QTest::newRow("too short") << QStringLiteral("2024013123595999") << QDateTime()
                                   << QStringLiteral("Invalid string length: 2024013123595999");
        QTest::newRow("too long") << QStringLiteral("202401312359599990") << QDateTime()
                                  << QStringLiteral("Invalid string length: 202401312359599990");
        // The message quotes just the two characters of the month field, not the whole key, so the
        // key is cut into fields before the numbers are read.
        QTest::newRow("not a number") << QStringLiteral("2024ab31235959999") << QDateTime()
                                      << QStringLiteral("'ab' is not a valid integer value");
        QTest::newRow("impossible date") << QStringLiteral("20230229000000000") << QDateTime()
                                         << QStringLiteral("Invalid argument to date encode");
        // The date is valid here and the hour is 25; a bad time gives the same message as a bad
        // date.
        QTest::newRow("impossible hour") << QStringLiteral("20230228250000000") << QDateTime()
                                         << QStringLiteral("Invalid argument to date encode");
    }
    void keyToDateTime()
    {
        QFETCH(QString, key);
        QFETCH(QDateTime, value);
        QFETCH(QString, error);
        const Result<QDateTime> result = KeyToDateTime(key);
        // Compared before ok() so that a failing row shows the message text. A successful result
        // must report an empty error, which is why the good rows have an empty error column.
        QCOMPARE(result.error(), error);
        QCOMPARE(result.ok(), error.isEmpty());
        // The value is read only on success; the null date-times in the error rows are mere
        // fillers.
        if (result.ok())
            QCOMPARE(result.value(), value);
    }

    void keysSortLikeDates()
    {
        // The two moments are 2 ms apart, yet every field changes. As text, 20240930235959999 and
        // 20241001000000001 first differ at the fifth character, 0 against 1. An unpadded month
        // would break this, since "9" sorts after "10".
        const QDateTime a(QDate(2024, 9, 30), QTime(23, 59, 59, 999));
        const QDateTime b(QDate(2024, 10, 1), QTime(0, 0, 0, 1));
        QVERIFY(DateTimeToKey(a) < DateTimeToKey(b));
    }

    void formatDateOrEmpty_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("weekday");
        QTest::addColumn<QDateTime>("value");
        QTest::addColumn<QString>("text");
        const QDateTime sample(QDate(2024, 3, 5), QTime(7, 8, 9, 10));
        QTest::newRow("zero date is empty")
            << QStringLiteral("dd.mm.yyyy") << false << ZeroDateTime() << QString();
        // The last day of 1900 is still empty and the first day of 1901 shows, so the limit is the
        // year and not just the zero date.
        QTest::newRow("year 1900 is empty") << QStringLiteral("dd.mm.yyyy") << false
                                            << QDateTime(QDate(1900, 12, 31), QTime(12, 0)) << QString();
        QTest::newRow("1 January 1901 shows")
            << QStringLiteral("dd.mm.yyyy") << false << QDateTime(QDate(1901, 1, 1), QTime(0, 0))
            << QStringLiteral("01.01.1901");
        // The same letters have two meanings by position: the first mm gives the month, 03, and
        // the one after hh gives the minutes, 08.
        QTest::newRow("mm after hours is minutes")
            << QStringLiteral("yyyy.mm.dd hh:mm") << false << sample << QStringLiteral("2024.03.05 07:08");
        // nn is minutes wherever it stands. Single letters leave out the leading zero, as in 5.3
        // and 7, while doubled ones pad to 08 and 09 and zzz pads to 010.
        QTest::newRow("nn and seconds") << QStringLiteral("d.m.yy h:nn:ss.zzz") << false << sample
                                        << QStringLiteral("5.3.24 7:08:09.010");
        // A single letter sets the least number of digits and not the most, so 11, 25 and 123 come
        // out whole. yy is the exception that cuts, from 2005 to 05.
        QTest::newRow("every number of two and more digits")
            << QStringLiteral("yy m d h n s z") << false
            << QDateTime(QDate(2005, 11, 25), QTime(13, 45, 59, 123))
            << QStringLiteral("05 11 25 13 45 59 123");
        // The weekday follows after a blank and is not part of the format. The English short name
        // relies on the locale set in init().
        QTest::newRow("weekday appended")
            << QStringLiteral("dd.mm.yyyy") << true << sample << QStringLiteral("05.03.2024 Tue");
        // The quoted mm: is copied as it stands and does not count as a field, so the mm after it
        // is still the month.
        QTest::newRow("quoted text literal")
            << QStringLiteral("'mm:' mm") << false << sample << QStringLiteral("mm: 03");
    }
    void formatDateOrEmpty()
    {
        QFETCH(QString, format);
        QFETCH(bool, weekday);
        QFETCH(QDateTime, value);
        QFETCH(QString, text);
        QCOMPARE(FormatDateOrEmpty(format, weekday, value), text);
    }

    void textAfterBefore_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sep");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("before");
        QTest::newRow("first of several")
            << QStringLiteral("a=b=c") << QStringLiteral("=") << QStringLiteral("b=c") << QStringLiteral("a");
        // TextAfter skips one character from where the separator starts, whatever the separator's
        // length. Here the separator is found at 0, so the result starts at 1 and keeps the colon.
        // TextBefore is empty because nothing precedes position 0.
        QTest::newRow("two-character separator keeps its tail")
            << QStringLiteral("%:name:x") << QStringLiteral("%:") << QStringLiteral(":name:x") << QString();
        // Without a separator both results are empty; TextBefore does not hand back the whole
        // text. An empty TextAfter alone therefore does not tell this case from a separator at the
        // end.
        QTest::newRow("separator missing")
            << QStringLiteral("abc") << QStringLiteral("=") << QString() << QString();
        QTest::newRow("separator at end")
            << QStringLiteral("abc=") << QStringLiteral("=") << QString() << QStringLiteral("abc");
    }
    void textAfterBefore()
    {
        QFETCH(QString, text);
        QFETCH(QString, sep);
        QFETCH(QString, after);
        QFETCH(QString, before);
        QCOMPARE(TextAfter(text, sep), after);
        QCOMPARE(TextBefore(text, sep), before);
    }

    void textToList_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sep");
        QTest::addColumn<QStringList>("lines");
        // An empty item between two separators is kept, while the trailing separator row below
        // shows that no empty item is added at the end.
        QTest::newRow("separator") << QStringLiteral("a|b||c") << QStringLiteral("|")
                                   << QStringList{QStringLiteral("a"), QStringLiteral("b"), QString(),
                                                  QStringLiteral("c")};
        // Line breaks split the text as well as the given separator, which does not occur here. A
        // carriage return with its line feed counts as one break, so no empty item appears between
        // a and b.
        QTest::newRow("line breaks of every kind") << QStringLiteral("a\r\nb\nc\rd") << QStringLiteral("|")
                                                   << QStringList{QStringLiteral("a"), QStringLiteral("b"),
                                                                  QStringLiteral("c"), QStringLiteral("d")};
        QTest::newRow("trailing separator") << QStringLiteral("a;b;") << QStringLiteral(";")
                                            << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("empty") << QString() << QStringLiteral(";") << QStringList();
    }
    void textToList()
    {
        QFETCH(QString, text);
        QFETCH(QString, sep);
        QFETCH(QStringList, lines);
        // Starts with an entry so that the test notices if the routine appends to the list instead
        // of replacing its contents.
        QStringList list{QStringLiteral("old")};
        // The addresses are compared to make sure the routine returns the caller's own list and
        // not a copy.
        QCOMPARE(&TextToList(text, list, sep), &list);
        QCOMPARE(list, lines);
    }

    void textToFloatDef_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        const QLocale german(QLocale::German, QLocale::Germany);
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        QTest::newRow("decimal comma with thousands dot") << german << QStringLiteral("1.234,5") << 1234.5;
        QTest::newRow("decimal comma") << german << QStringLiteral("0,25") << 0.25;
        // With no default passed, text that cannot be read gives -1, and so does empty text. A
        // caller cannot tell this from a real -1.
        QTest::newRow("not a number") << german << QStringLiteral("abc") << -1.0;
        QTest::newRow("empty") << german << QString() << -1.0;
        // The dot is not taken as a decimal point even where the locale uses it as one: 1.5 is
        // read as 15. The German row needs the same treatment to turn 1.234,5 into 1234.5.
        QTest::newRow("decimal dot loses its places") << english << QStringLiteral("1.5") << 15.0;
    }
    void textToFloatDef()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, text);
        QFETCH(double, value);
        // Set for each row, because the routine takes no locale and follows the default one.
        // init() puts US English back before the next row.
        QLocale::setDefault(locale);
        QCOMPARE(TextToFloatDef(text), value);
    }

    void memoAndLogLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("memo");
        QTest::addColumn<QString>("log");
        const QString stamp = QStringLiteral("12/12/2024 5:12:33 AM");
        // The memo line stays empty without a time stamp, while the log line always has the stamp
        // and a blank before the text.
        QTest::newRow("empty") << QString() << QString() << stamp + u' ';
        // Text of blanks alone goes to the memo unchanged and without a stamp. The log has four
        // blanks: one as divider and three from the text.
        QTest::newRow("three blanks")
            << QStringLiteral("   ") << QStringLiteral("   ") << stamp + QStringLiteral("    ");
        // Tabs and line feeds stay; a bare carriage return and escape sequences (a server's text may
        // carry them) do not reach the memo or the log.
        QTest::newRow("control characters only")
            << QStringLiteral("\t\r") << QStringLiteral("\t?") << stamp + QStringLiteral(" \t?");
        // The escape character, the bare return and the control character U+009B each become a
        // question mark. The return before the line feed is dropped, so the pair ends as a single
        // line feed. The harmless rest of the sequence, [2J, stays readable.
        QTest::newRow("escape sequences and a bare return")
            << QStringLiteral("a\x1b[2Jb\rc\u009bd\r\ne") << stamp + QStringLiteral(" a?[2Jb?c?d\ne")
            << stamp + QStringLiteral(" a?[2Jb?c?d\ne");
        QTest::newRow("leading blanks kept")
            << QStringLiteral("  x") << stamp + QStringLiteral("   x") << stamp + QStringLiteral("   x");
    }
    void memoAndLogLines()
    {
        QFETCH(QString, text);
        QFETCH(QString, memo);
        QFETCH(QString, log);
        const QDateTime when(QDate(2024, 12, 12), QTime(5, 12, 33));
        // Both routines get the same fixed time, so the expected stamp can be written out. Its US
        // form again depends on the locale from init().
        QCOMPARE(memoLine(when, text), memo);
        QCOMPARE(activityLogLine(when, text), log);
    }

    void germanTimeStamp()
    {
        // Replaces the default from init() to show that the stamp follows the locale: day first,
        // with dots, and a 24-hour clock.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(logTimeStamp(QDateTime(QDate(2024, 12, 12), QTime(5, 12, 33))),
                 QStringLiteral("12.12.2024 05:12:33"));
    }

    void isFileLocked_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("locked");
        QTest::newRow("held file without extension") << QStringLiteral("neb") << true << true;
        QTest::newRow("free file without extension") << QStringLiteral("neb") << false << false;
        QTest::newRow("held program file") << QStringLiteral("neb.exe") << true << true;
        // For some extensions a held file is reported as not locked, in upper case as well. These
        // rows really hold the lock, so false comes from the name and not from a free file.
        QTest::newRow("held JPEG, upper case") << QStringLiteral("photo.JPG") << true << false;
        QTest::newRow("held zip") << QStringLiteral("setup.zip") << true << false;
        // An incomplete extension is treated like the listed one it begins, so a held doc.pd also
        // gives false.
        QTest::newRow("extension that only starts a listed one") << QStringLiteral("doc.pd") << true << false;
        QTest::newRow("missing file") << QStringLiteral("missing.dll") << false << false;
    }
    void isFileLocked()
    {
        QFETCH(QString, name);
        QFETCH(bool, held);
        QFETCH(bool, locked);
        const QString path = FTemp.filePath(name);
        int holder = -1;
        // The missing file row must find no file, so this name is skipped; every other row needs
        // one to test or to lock.
        if (name != QLatin1String("missing.dll"))
            writeFile(path, "x");
        if (held) {
            // Another open file holding an exclusive lock, as a running program holds its files.
            holder = ::open(QFile::encodeName(path).constData(), O_RDWR);
            QVERIFY(holder >= 0);
            // An flock lock belongs to the open file and not to the process. A second open of the
            // same path meets it even from within this process, so no helper program is needed.
            QCOMPARE(::flock(holder, LOCK_EX), 0);
        }
        QCOMPARE(IsFileLocked(path), locked);
        if (holder >= 0) {
            ::close(holder);
            // Closing the only descriptor releases the lock, so the same path must now count as
            // free. This shows that the first answer came from the lock.
            QVERIFY(!IsFileLocked(path));
        }
        // The rows share one folder and two of them use the name neb, so the file is removed to
        // give each row a fresh start.
        QFile::remove(path);
    }

    void isFolderWritable()
    {
        QVERIFY(IsFolderWritable(FTemp.path()));
        // The check leaves no chk.tmp behind in the folder.
        QVERIFY(!QFileInfo::exists(FTemp.filePath(QStringLiteral("chk.tmp"))));
        // A chk.tmp that already exists makes the folder count as not writable, although the
        // folder itself has not changed. The answer thus depends on that name being free.
        writeFile(FTemp.filePath(QStringLiteral("chk.tmp")), "");
        QVERIFY(!IsFolderWritable(FTemp.path()));
        QVERIFY(!IsFolderWritable(FTemp.filePath(QStringLiteral("no/such/folder"))));
        QFile::remove(FTemp.filePath(QStringLiteral("chk.tmp")));
    }

    void createFolder()
    {
        // A name made only of blanks is refused rather than taken as a folder name.
        QVERIFY(!CreateFolder(QStringLiteral("   ")));
        const QString nested = FTemp.filePath(QStringLiteral("a/b/c"));
        QVERIFY(CreateFolder(nested));
        QVERIFY(QFileInfo(nested).isDir());

        // A plain file in place of the parent folder makes the creation fail even for root, which
        // a folder without write permission would not do.
        writeFile(FTemp.filePath(QStringLiteral("plain")), "");
        const QString blocked = FTemp.filePath(QStringLiteral("plain/sub"));
        const Status made = CreateFolder(blocked);
        QVERIFY(!made);
        // The message holds a backslash and the letter n as two characters, not a line break.
        QCOMPARE(made.error(), QStringLiteral("Can not create directory: \\n") + blocked);
    }

    // The updater's own temporary folder is private to the user: made 0700, a folder of the user's
    // that others may only read is closed, and one that is a link, belongs to another user, or that
    // others may write to is refused; nothing outside it is touched.
    void privateTempFolder_data()
    {
        // Names the state in which the folder is found; the test below creates it by comparing
        // these words, so a new word needs a branch there.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("refused"); // empty: used, with mode 0700
        QTest::newRow("missing: made") << "none" << QString();
        QTest::newRow("the user's, readable by others: closed") << "0755" << QString();
        QTest::newRow("others may write to it") << "0777"
                                                << "other users may write to it (mode 0777)";
        QTest::newRow("a link to another folder") << "link"
                                                  << "it is a symbolic link";
        QTest::newRow("a file") << "file"
                                << "it is not a folder";
        QTest::newRow("another user's") << "other user"
                                        << "it belongs to another user (user ID 65534)";
    }
    void privateTempFolder()
    {
        QFETCH(QString, setup);
        QFETCH(QString, refused);
        QTemporaryDir tmp;
        const QByteArray oldTmp = qgetenv("TMPDIR");
        // Uses a fresh folder instead of FTemp, where tempFolders() also makes a folder called
        // neb; the missing row needs that name to be free.
        qputenv("TMPDIR", tmp.path().toUtf8());
        // The guard puts the old value back on every way out, including the early returns inside
        // QVERIFY and QSKIP. It is declared after tmp and so runs before that folder is deleted.
        const auto restore = qScopeGuard([&] { qputenv("TMPDIR", oldTmp); });
        const QString neb = tmp.filePath(QStringLiteral("neb"));
        const QString elsewhere = tmp.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        if (setup == QLatin1String("0755") || setup == QLatin1String("0777") ||
            setup == QLatin1String("other user")) {
            QVERIFY(QDir().mkdir(neb));
            // The mode is set explicitly because the one given by mkdir depends on the umask,
            // which commonly takes away the write permission for others that the 0777 row needs.
            QVERIFY(::chmod(neb.toLocal8Bit().constData(), setup == QLatin1String("0777") ? 0777 : 0755) ==
                    0);
        }
        if (setup == QLatin1String("other user")) {
            if (::geteuid() != 0)
                QSKIP("only root can give a folder to another user");
            // The number must match the user ID in the expected message of this row.
            QVERIFY(::chown(neb.toLocal8Bit().constData(), 65534, 65534) == 0);
        }
        if (setup == QLatin1String("link"))
            QVERIFY(QFile::link(elsewhere, neb));
        if (setup == QLatin1String("file"))
            writeFile(neb, "x");

        const Result<QString> folder = PrivateTempFolder();
        if (refused.isEmpty()) {
            QVERIFY2(folder.ok(), qPrintable(folder.error()));
            QCOMPARE(*folder, neb + u'/');
            struct stat st
            {
            };
            // lstat looks at neb itself; stat would follow a link and report the mode of its
            // target.
            QVERIFY(::lstat(neb.toLocal8Bit().constData(), &st) == 0);
            // The mask keeps the set-ID and sticky bits besides the permissions, so an extra bit
            // among them fails the test as well.
            QCOMPARE(int(st.st_mode & 07777), 0700);
        } else {
            QVERIFY(!folder.ok());
            QCOMPARE(folder.error(),
                     QStringLiteral("The temporary folder %1 is not used: %2").arg(neb, refused));
        }
        // Checked for every row. In the link row it shows that nothing was created through the
        // link; hidden entries are included so that none is overlooked.
        QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    // A file of the private folder is written as a new file and renamed into place: a link planted at
    // its name is replaced, and the file it pointed to stays as it was.
    void newFileReplacesALink()
    {
        QTemporaryDir dir;
        const QString victim = dir.filePath(QStringLiteral("someone else's"));
        writeFile(victim, "theirs");
        const QString copy = dir.filePath(QStringLiteral("nebclientUpdate.xml"));
        // The link is called nebclientUpdate.xml and points to the other file, so a plain open for
        // writing would overwrite that file.
        QVERIFY(QFile::link(victim, copy));
        QVERIFY(WriteWholeFile(copy, "list").ok());
        QCOMPARE(readFile(victim), QByteArray("theirs"));
        QVERIFY(!QFileInfo(copy).isSymLink());
        QCOMPARE(readFile(copy), QByteArray("list"));
        // The full listing, hidden entries included, shows that the temporary file used for
        // writing is gone after the rename. The names are expected in sorted order.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 (QStringList{QStringLiteral("nebclientUpdate.xml"), QStringLiteral("someone else's")}));
    }

    void tempFolders()
    {
        const QString tmp = FTemp.path() + u'/';
        // An empty name gives the temporary folder itself, with a slash added that FTemp.path()
        // does not have.
        QCOMPARE(GetTempFolder(QString()), tmp);
        QCOMPARE(GetTempFolder(QStringLiteral("x")), tmp + QStringLiteral("x/"));
        QVERIFY(QFileInfo(tmp + QStringLiteral("x")).isDir());
        QCOMPARE(GetTempSubFolder(QStringLiteral("neb")), tmp + QStringLiteral("neb/"));
        QVERIFY(QFileInfo(tmp + QStringLiteral("neb")).isDir());
        // A slash already at the end is not doubled, and a backslash counts as an ending too: it
        // is kept and no slash is added.
        QCOMPARE(GetTempSubFolder(QStringLiteral("neb/")), tmp + QStringLiteral("neb/"));
        QCOMPARE(GetTempSubFolder(QStringLiteral("neb\\")), tmp + QStringLiteral("neb\\"));
    }

    void profileFolder()
    {
        // The profile folder is built from this variable.
        qputenv("USERPROFILE", "/home/someone");
        QCOMPARE(GetUserProfileFolder(QString()), QStringLiteral("/home/someone/"));
        QCOMPARE(GetUserProfileFolder(QStringLiteral("AppData")), QStringLiteral("/home/someone/AppData/"));
        QCOMPARE(GetEnvVar(QStringLiteral("USERPROFILE")), QStringLiteral("/home/someone"));
        qunsetenv("USERPROFILE");
        // A variable that is not set reads as an empty string, not as an error.
        QCOMPARE(GetEnvVar(QStringLiteral("NEB_SURELY_NOT_SET")), QString());
    }

    void fileDates()
    {
        const QString path = FTemp.filePath(QStringLiteral("dated.dll"));
        writeFile(path, "x");
        // The odd second and the half second are there to be lost: 11.5 becomes 10, as the time is
        // rounded down to an even second.
        SetFileDate(path, QDateTime(QDate(2023, 6, 7), QTime(8, 9, 11, 500)));
        // DOS file dates keep even seconds only.
        QCOMPARE(GetFileDate(path), QDateTime(QDate(2023, 6, 7), QTime(8, 9, 10)));
        QCOMPARE(readFile(path), QByteArray("x"));

        const QDateTime fixed(QDate(2026, 1, 2), QTime(3, 4, 5));
        // The lambda keeps its own copy of the time. A missing file is dated with the current
        // time, which can only be compared exactly when the clock stands still.
        Clock::setNowForTesting([fixed] { return fixed; });
        QCOMPARE(GetFileDate(FTemp.filePath(QStringLiteral("missing"))), fixed);
        SetFileDate(FTemp.filePath(QStringLiteral("missing")), fixed); // ignored, nothing created
        QVERIFY(!QFileInfo::exists(FTemp.filePath(QStringLiteral("missing"))));
    }

    void registry()
    {
        // The folder reg does not exist yet, so the first write has to create it along with the
        // file.
        const QString file = FTemp.filePath(QStringLiteral("reg/registry.ini"));
        qputenv("NEB_REGISTRY_FILE", file.toUtf8());
        QCOMPARE(RegReadInteger(QStringLiteral("Anything"), 7), 7);
        QVERIFY(!QFileInfo::exists(file)); // reading creates nothing

        QVERIFY(platform::registryWriteDword("NEB", "Count", 42));
        QVERIFY(platform::registryWriteString("NEB", "LetzteInstanz", "Mandant Süd"));
        // Value names are found whatever their case, here count for Count, and the read below does
        // the same with the key name neb. RegReadInteger takes no key and finds what was written
        // under NEB.
        QCOMPARE(RegReadInteger(QStringLiteral("count"), 7), 42);
        QCOMPARE(platform::registryReadString("neb", "LetzteInstanz").value_or(""),
                 std::string("Mandant Süd"));
        // The value exists but holds text, so the default 7 comes back just as it does for a
        // missing value.
        QCOMPARE(RegReadInteger(QStringLiteral("LetzteInstanz"), 7), 7); // not a number
        // Count exists only under NEB; a key below it does not inherit the value.
        QVERIFY(!platform::registryReadString("NEB\\Other", "Count"));
        qunsetenv("NEB_REGISTRY_FILE");
    }

    void languageNames()
    {
        qputenv("LANG", "de_DE.UTF-8");
        // The two variables differ on purpose. The system language is taken from LANG even though
        // LC_ALL is set, and the user language from LC_ALL.
        qputenv("LC_ALL", "fr_CH.UTF-8");
        QCOMPARE(SystemLanguageName(), QStringLiteral("Deutsch (Deutschland)"));
        QCOMPARE(UserLanguageName(), QStringLiteral("français suisse (Suisse)"));
        qputenv("LC_ALL", "C.UTF-8");
    }

    void datasetRoutines_data()
    {
        QTest::addColumn<Dataset::State>("state");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<bool>("posted");
        QTest::addColumn<bool>("edited");
        // The three routines run on one dataset, so each starts from the state the one before it
        // left behind.
        QTest::addColumn<QStringList>("calls"); // of PostIfEditing, EditIfBrowsing, CloseIfActive in turn
        using S = Dataset::State;
        const QString post = QStringLiteral("post"), edit = QStringLiteral("edit"),
                      close = QStringLiteral("close");
        QTest::newRow("closed") << S::Inactive << false << false << false << QStringList();
        // Nothing is being edited, so PostIfEditing makes no call and reports no success.
        // EditIfBrowsing then moves the dataset to Edit, and it is closed from there.
        QTest::newRow("browsing") << S::Browse << false << false << true << QStringList{edit, close};
        // The post brings the dataset back to Browse, and that is why EditIfBrowsing has to call
        // edit again.
        QTest::newRow("editing") << S::Edit << false << true << true << QStringList{post, edit, close};
        QTest::newRow("inserting") << S::Insert << false << true << true << QStringList{post, edit, close};
        QTest::newRow("refusing while browsing")
            << S::Browse << true << false << false << QStringList{edit, close};
        // The refused post leaves the dataset in Edit. EditIfBrowsing therefore answers true
        // without calling edit, and the list goes straight from post to close.
        QTest::newRow("refusing while editing")
            << S::Edit << true << false << true << QStringList{post, close};
    }
    void datasetRoutines()
    {
        QFETCH(Dataset::State, state);
        QFETCH(bool, refuse);
        QFETCH(bool, posted);
        QFETCH(bool, edited);
        QFETCH(QStringList, calls);
        StateDataset data;
        data.current = state;
        data.refuse = refuse;
        QCOMPARE(PostIfEditing(data).ok(), posted);
        QCOMPARE(EditIfBrowsing(data), edited);
        CloseIfActive(data);
        QCOMPARE(data.calls, calls);
        QVERIFY(!data.isActive());
    }

private:
    // Lives as long as the test object and is shared by all tests and rows, so files left by one
    // are seen by the next. It is deleted with its contents when the object goes.
    QTemporaryDir FTemp;
};

// Provides a main() with a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TstUtility)
#include "tst_utility.moc"
