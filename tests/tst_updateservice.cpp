// The publisher and the update service: the site it writes, and nginx answering the service's
// requests over HTTPS, checked with a real HTTPS client.
#include "TestFiles.h"
#include "UpdateServiceFixture.h"

#include "db/SqlRoutines.h"
#include "net/ListSignature.h"
#include "net/UpdateLists.h"
#include "net/UpdateService.h"
#include "net/ZstdDelta.h"
#include "publish/Publisher.h"
#include "table/AdoXml.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

#include <QTimer>
#include <limits>

namespace {

// Runs the publisher on sample source folders and checks the result from three sides: the files it
// writes, what nginx returns for them over HTTPS, and what the signing, settings and delta
// functions make of them. One service, started before the first test, and one network manager are
// shared by the whole run. Tests that publish write to their own temporary folder, while the
// service tests read the shared site. A slot whose name ends in "_data" supplies the rows for the
// slot of the same name. The rule tests start from one valid input and change a single thing per
// row, so the expected refusal can have only that cause.
struct Answer
{
    // Stays 0 when no HTTP response arrived, for example after a failed TLS handshake; "error"
    // then tells why.
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QByteArray contentType;
};

// Parses a published list into a table. A parse error is printed but not returned, so the caller
// has to notice it through its own checks, such as isActive() or the record count.
MemTable loadList(const QByteArray &document)
{
    MemTable table;
    // The error text doubles as the result: an empty string means the document was read.
    const QString error = AdoXml::read(document, table).error();
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));
    return table;
}

} // namespace

// The slots run in the order they are declared. They rely on the running service but not on one
// another's results, so a slot that changes the shared site has to put it back.
class TstUpdateService : public QObject
{
    Q_OBJECT

    UpdateServiceFixture FService;
    // Lives for the whole run, so connections may be reused between requests. A test that needs a
    // fresh handshake must clear the connection cache first.
    QNetworkAccessManager FNet;
    bool FStarted = false;

    // Sends one GET request and waits for the answer in a local event loop, so tests can be
    // written as straight sequences. The argument is appended to the base URL as it stands;
    // characters that need percent-encoding must already be encoded.
    Answer get(const QString &pathAndQuery, bool trustTestCa = true)
    {
        QNetworkRequest request(QUrl(FService.baseUrl() + pathAndQuery));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // The test's certificate is issued by its own authority, which the default configuration
        // does not know. With trustTestCa false the request sees the server as a client without
        // that authority would.
        if (trustTestCa)
            tls.addCaCertificates(FService.caFile());
        request.setSslConfiguration(tls);
        QNetworkReply *reply = FNet.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Ends the wait after 20 seconds if the server never answers. The reply is then read
        // unfinished, so the status is normally 0 and the caller's comparison fails instead of the
        // test hanging. The timer is bound to the loop and is dropped with it when the answer
        // comes sooner.
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        Answer a;
        // The attribute is missing when no response header was received, and toInt() turns that
        // into 0.
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.error = reply->error();
        a.body = reply->readAll();
        a.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        // The manager does not delete replies by itself; everything needed has been copied into
        // the answer before this.
        reply->deleteLater();
        return a;
    }

private Q_SLOTS:
    // Qt Test runs this slot before the others and skips them if it fails, so the tests may assume
    // that the site is published and the server reachable.
    void initTestCase()
    {
        QString error;
        FStarted = FService.start(&error);
        QVERIFY2(FStarted, qPrintable(error));
    }

    // --- the site as the publisher writes it ------------------------------------------------------

    void structureListHasTheEntries()
    {
        // Read from the disk and not through the server, so a failure here points to the publisher
        // and not to nginx.
        MemTable vtStruc = loadList(readFile(FService.siteFolder() + QStringLiteral("/dbupdatelist.xml")));
        QVERIFY(vtStruc.isActive());
        // Comparing the error text with an empty string, instead of testing for success, makes a
        // failure print the reason.
        QCOMPARE(vtStruc.requireFields(structureListRequiredFields()).error(), QString());
        // The two fields that set a new working-table row's state.
        QCOMPARE(vtStruc.requireFields({QStringLiteral("IsDone"), QStringLiteral("Active")}).error(),
                 QString());
        QCOMPARE(vtStruc.recordCount(), 2);
        // The sample holds two entries, and the checks below depend on ID 1 coming before ID
        // 1037006.
        vtStruc.first(); // in order of release
        QCOMPARE(vtStruc.integer(QStringLiteral("ID")), qint64(1));
        QCOMPARE(vtStruc.text(QStringLiteral("fldType")), QStringLiteral("D"));
        // Umlauts, quotes and the CRLF line ends must all survive the way through XML. An XML
        // parser turns a bare CR LF into LF, so this also shows that the writer protects the
        // carriage returns.
        QCOMPARE(vtStruc.text(QStringLiteral("sqlText")),
                 QStringLiteral("update tmpPrint set field1 = 'äüßöÜÄ' where cID = '1'\r\nGO\r\n"));
        QCOMPARE(vtStruc.text(QStringLiteral("actAfter")), QString());
        QCOMPARE(vtStruc.text(QStringLiteral("Hash")).size(), 32);
        vtStruc.next();
        QCOMPARE(vtStruc.integer(QStringLiteral("ID")), qint64(1037006));
        QCOMPARE(vtStruc.text(QStringLiteral("sqlSchema")), QStringLiteral("m47"));
        QCOMPARE(vtStruc.text(QStringLiteral("Description")), QStringLiteral("Tabelle Prüfmittel"));
        // The 250 milliseconds are part of the check: a writer that cut the time to whole seconds
        // would fail here.
        QCOMPARE(vtStruc.dateTime(QStringLiteral("IsDoneOne")),
                 QDateTime(QDate(2024, 3, 2), QTime(8, 0, 0, 250)));
    }

    // Checks the list for version 5.1 against the sample files it was made from: names, sizes,
    // dates and hashes, and then the stored copy of one file.
    void clientListDescribesTheFiles()
    {
        MemTable vtUL = loadList(readFile(FService.siteFolder() + QStringLiteral("/updatelist/5.1.xml")));
        QCOMPARE(vtUL.requireFields(clientListRequiredFields()).error(), QString());
        QCOMPARE(vtUL.recordCount(), 2);
        vtUL.first();
        QCOMPARE(vtUL.text(QStringLiteral("id")), QStringLiteral("NEB.exe"));
        QCOMPARE(vtUL.integer(QStringLiteral("groesse")), qint64(100000));
        QCOMPARE(vtUL.dateTime(QStringLiteral("datum")), QDateTime(QDate(2024, 3, 1), QTime(9, 30)));
        // The expected value is computed from the same 100000 bytes of 'N' that the size check
        // counts. The list holds the MD5 as upper-case hex, and the comparison is case-sensitive.
        QCOMPARE(
            vtUL.text(QStringLiteral("hash")),
            QString::fromLatin1(QCryptographicHash::hash(QByteArray(100000, 'N'), QCryptographicHash::Md5)
                                    .toHex()
                                    .toUpper()));
        QCOMPARE(vtUL.text(QStringLiteral("dbversion")), QStringLiteral("5.1"));
        vtUL.next();
        // The id keeps the subfolder and separates it with a backslash, whatever separator the
        // publishing system uses.
        QCOMPARE(vtUL.text(QStringLiteral("id")), QStringLiteral("Reports\\Kunden.rpt"));
        // Each file lies in the site under its key, byte for byte.
        const QString key = vtUL.text(QStringLiteral("pk_key"));
        // The key is used both as a file name below "files" and unescaped in "getfile?id=", so it
        // must be free of separators and other special characters.
        QVERIFY(isPlainServiceName(key));
        QCOMPARE(readFile(FService.siteFolder() + QStringLiteral("/files/") + key), QByteArray("report"));
    }

    // Pins down what the two functions depend on, since a changed key or hash would make unchanged
    // content look new.
    void keysAndHashesAreStable()
    {
        // File names are compared without regard to case, so the same file spelled differently
        // keeps its key.
        QCOMPARE(clientFileKey(QStringLiteral("5.1"), QStringLiteral("NEB.exe")),
                 clientFileKey(QStringLiteral("5.1"), QStringLiteral("neb.EXE")));
        // The version is part of the key, so the same file name in two releases gets two places in
        // the site.
        QVERIFY(clientFileKey(QStringLiteral("5.1"), QStringLiteral("NEB.exe")) !=
                clientFileKey(QStringLiteral("5.2"), QStringLiteral("NEB.exe")));
        // The fourth argument holds "x" and the third is empty; the next checks vary one thing at
        // a time against this hash.
        const QString h = structureEntryHash(QStringLiteral("T"), QStringLiteral("dbo"), QString(),
                                             QStringLiteral("x"), QString());
        QCOMPARE(structureEntryHash(QStringLiteral("T"), QStringLiteral("dbo"), QString(),
                                    QStringLiteral("x"), QString()),
                 h);
        // Moving text between the scripts is a different content.
        QVERIFY(structureEntryHash(QStringLiteral("T"), QStringLiteral("dbo"), QStringLiteral("x"), QString(),
                                   QString()) != h);
        QVERIFY(structureEntryHash(QStringLiteral("V"), QStringLiteral("dbo"), QString(), QStringLiteral("x"),
                                   QString()) != h);
    }

    // Each row adds one bad file to an otherwise valid sample source and names the start of the
    // expected error, which begins with the folder at fault.
    void badSourceLeavesTheSite_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        // The release date is valid here, so the type is the only thing to refuse.
        QTest::newRow("unknown type")
            << "structure/7/entry.ini" << QByteArray("[entry]\ntype=X\nreleased=2024-01-01 00:00\n")
            << "structure/7: type must be one of 1, F, T, V, P, D";
        QTest::newRow("no release date") << "structure/7/entry.ini" << QByteArray("[entry]\ntype=T\n")
                                         << "structure/7: released must be a date and time";
        // This entry lacks a release date too, yet the expected message is about the folder name:
        // the name is judged first.
        QTest::newRow("folder is no ID") << "structure/abc/entry.ini" << QByteArray("[entry]\ntype=T\n")
                                         << "structure/abc: the folder name must be the entry's ID";
        // The blank in "5 1" is what makes the name unusable. The expected text stops before the
        // list of permitted characters, which leaves that wording free to change.
        QTest::newRow("version that is no plain name")
            << "client/5 1/NEB.exe" << QByteArray("x") << "client/5 1: a database version may hold only";
    }
    // Publishes a source with one bad file over a site that already holds a list, and checks that
    // the refusal leaves that list as it was.
    void badSourceLeavesTheSite()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        QTemporaryDir dir;
        UpdateServiceFixture::writeSampleSource(dir.filePath(QStringLiteral("src")));
        // The folder for the row's file, such as "structure/7", has to exist before the file can
        // be written.
        QDir().mkpath(QFileInfo(dir.filePath(QStringLiteral("src/") + file)).absolutePath());
        writeFile(dir.filePath(QStringLiteral("src/") + file), content);
        QDir().mkpath(dir.filePath(QStringLiteral("site")));
        // Stands for the list of an earlier publication. If the publisher wrote the list before it
        // had checked the whole source, this text would be gone.
        writeFile(dir.filePath(QStringLiteral("site/dbupdatelist.xml")), "earlier");
        const PublishResult r =
            publishSite(dir.filePath(QStringLiteral("src")), dir.filePath(QStringLiteral("site")));
        QVERIFY(!r.ok);
        // Only the beginning is compared, so details may follow the expected text.
        QVERIFY2(r.error.startsWith(error), qPrintable(r.error));
        QCOMPARE(readFile(dir.filePath(QStringLiteral("site/dbupdatelist.xml"))), QByteArray("earlier"));
    }

    // A source folder given relative to the working folder, as "neb-publish s site" gives it: the ids
    // are the files' paths below their release folder all the same.
    void relativeSourceFolder()
    {
        QTemporaryDir dir;
        UpdateServiceFixture::writeSampleSource(dir.filePath(QStringLiteral("s")));
        const QString before = QDir::currentPath();
        // From here on "s" and "site" resolve below the temporary folder.
        QVERIFY(QDir::setCurrent(dir.path()));
        // Restores the working folder even when a failing check returns early. Being declared
        // after "dir" it runs first, so the temporary folder is no longer the current one when it
        // is deleted, which some systems would refuse.
        const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
        QVERIFY(publishSite(QStringLiteral("s"), QStringLiteral("site")).ok);
        MemTable vtUL = loadList(readFile(dir.filePath(QStringLiteral("site/updatelist/5.1.xml"))));
        QStringList ids;
        for (vtUL.first(); !vtUL.eof(); vtUL.next())
            ids << vtUL.text(QStringLiteral("id"));
        // Neither id may carry a part of the source path such as "s" or "client"; the list
        // comparison also fixes their order.
        QCOMPARE(ids, (QStringList{QStringLiteral("NEB.exe"), QStringLiteral("Reports\\Kunden.rpt")}));
    }

    // --- the service ---------------------------------------------------------------------------

    void structureList()
    {
        // "neb" is the database name the service accepts; another name is answered with 400, as
        // the refusal rows further down show.
        const Answer a = get(QStringLiteral("dbupdatelist?db=neb"));
        QCOMPARE(a.status, 200);
        QVERIFY(a.contentType.startsWith("text/xml"));
        // The server must pass the file on byte for byte, because a signature covers exactly these
        // bytes.
        QCOMPARE(a.body, readFile(FService.siteFolder() + QStringLiteral("/dbupdatelist.xml")));
        QCOMPARE(loadList(a.body).recordCount(), 2);
    }

    // Walks the way a client takes: fetch the list of a version, fetch each file by the key in its
    // row, compare size and hash with the row, then ask for the release-notes link.
    void clientListLinkAndFiles()
    {
        const Answer list = get(QStringLiteral("updatelist?dbversion=5.1"));
        QCOMPARE(list.status, 200);
        MemTable vtUL = loadList(list.body);
        QCOMPARE(vtUL.recordCount(), 2);

        for (vtUL.first(); !vtUL.eof(); vtUL.next()) {
            // The key goes into the URL unescaped, which works because it is a plain name.
            const Answer file = get(QStringLiteral("getfile?id=") + vtUL.text(QStringLiteral("pk_key")));
            QCOMPARE(file.status, 200);
            // Compared before the hash, so a truncated answer shows up as a wrong size.
            QCOMPARE(qint64(file.body.size()), vtUL.integer(QStringLiteral("groesse")));
            QCOMPARE(QString::fromLatin1(
                         QCryptographicHash::hash(file.body, QCryptographicHash::Md5).toHex().toUpper()),
                     vtUL.text(QStringLiteral("hash")));
        }

        const Answer link = get(QStringLiteral("getweblink?dbversion=5.1"));
        QCOMPARE(link.status, 200);
        // The body is the bare address; a trailing line break would fail this exact comparison.
        QCOMPARE(link.body, QByteArray("https://example.org/neb/5.1.html"));
        // A version without release notes answers with an empty link.
        const Answer none = get(QStringLiteral("getweblink?dbversion=5.2"));
        // A missing link is a normal answer and not an error, unlike a missing list, which gives
        // 404.
        QCOMPARE(none.status, 200);
        QCOMPARE(none.body, QByteArray());
    }

    void actionsAreRecorded()
    {
        // The values are percent-encoded as a client sends them: %5C is a backslash and %C3%BC the
        // UTF-8 form of "ü". The log is expected to hold them in this encoded form. The search
        // skips the first 10 characters, "logaction?", and so starts at "sqlserver=".
        const QString query = QStringLiteral("logaction?sqlserver=db%5Cinst&sqldb=NEB&action=CheckSQLUpdate"
                                             "&dbversion=5.1&instanz=Mandant-S%C3%BCd");
        const Answer a = get(query);
        QCOMPARE(a.status, 200);
        // nginx writes the line when the request is done; give it a moment.
        QTRY_VERIFY(readFile(FService.actionsLog()).contains(query.mid(10).toUtf8()));
    }

    // The signature of a list comes from the same request with "sig=1"; the plain request is unchanged.
    void signaturesNextToTheLists()
    {
        const QString site = FService.siteFolder();
        // Plain texts are enough here, since the server only picks the file and does not look into
        // it. Two different texts show that each request gets the signature of its own list.
        writeFile(site + QStringLiteral("/dbupdatelist.xml.sig"), "structure signature\n");
        writeFile(site + QStringLiteral("/updatelist/5.1.xml.sig"), "client signature\n");
        QCOMPARE(get(QStringLiteral("dbupdatelist?db=neb&sig=1")).body, QByteArray("structure signature\n"));
        QCOMPARE(get(QStringLiteral("updatelist?dbversion=5.1&sig=1")).body,
                 QByteArray("client signature\n"));
        QCOMPARE(get(QStringLiteral("dbupdatelist?db=neb")).body,
                 readFile(site + QStringLiteral("/dbupdatelist.xml")));
        // Only the value 1 selects the signature; with 2 the list itself comes back.
        QCOMPARE(get(QStringLiteral("updatelist?dbversion=5.1&sig=2")).body,
                 readFile(site + QStringLiteral("/updatelist/5.1.xml")));
        // Version 5.2 has no signature file here.
        QCOMPARE(get(QStringLiteral("updatelist?dbversion=5.2&sig=1")).status, 404);
        // Puts the shared site back as it was, and sets up the last check: without a signature
        // file the answer must be 404 and not the list in its place.
        QFile::remove(site + QStringLiteral("/dbupdatelist.xml.sig"));
        QFile::remove(site + QStringLiteral("/updatelist/5.1.xml.sig"));
        QCOMPARE(get(QStringLiteral("dbupdatelist?db=neb&sig=1")).status, 404);
    }

    // The publisher's keys and a signed site: a statement for each list that the public key accepts
    // and that names the list, the SHA-256 of every client file in its list, a serial that grows with
    // every publication, and no statement left when published unsigned.
    void signedSite()
    {
        QTemporaryDir dir;
        const QString secretFile = dir.filePath(QStringLiteral("neb.key"));
        const QString publicFile = dir.filePath(QStringLiteral("neb.pub"));
        // Writes both files and returns the public key as text, the form in which the ".pub" file
        // holds it.
        const Result<QString> publicText = writeKeyPair(secretFile, publicFile);
        QVERIFY2(publicText, qPrintable(publicText.error()));
        // Masks out the owner's rights and requires the rest to be empty: neither the group nor
        // others may read or write the secret key.
        QCOMPARE(QFile::permissions(secretFile) & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                   QFileDevice::WriteGroup | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        QCOMPARE(readFile(publicFile), publicText->toLatin1() + '\n');
        // An existing key is never overwritten.
        const QByteArray secretBytes = readFile(secretFile);
        // The second file name is new, so the existing secret key alone must cause the refusal.
        QVERIFY(!writeKeyPair(secretFile, dir.filePath(QStringLiteral("other.pub"))));
        QCOMPARE(readFile(secretFile), secretBytes);
        QVERIFY(!readSecretKey(publicFile)); // a public key is no secret key
        const Result<QByteArray> secret = readSecretKey(secretFile);
        QVERIFY2(secret, qPrintable(secret.error()));
        const Result<QByteArray> publicKey = signing::publicKeyFromText(*publicText);
        QVERIFY(publicKey);

        const QString site = dir.filePath(QStringLiteral("site"));
        // One second of slack, because published times are whole seconds. Published at 12:00:05.7,
        // a statement says 12:00:05.0, which is earlier than the true start but not earlier than
        // 12:00:04.7.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        // The 7 is the number of days the statements stay valid; the check of first.expires below
        // relies on it.
        const PublishResult first = publishSite(FService.sourceFolder(), site, *secret, 7);
        QVERIFY(first.ok);
        // The same content again, at once: a new serial all the same.
        const PublishResult second = publishSite(FService.sourceFolder(), site, *secret);
        QVERIFY(second.ok);
        // Both publications can fall into the same second, so the clock alone is not enough: if
        // the first serial is 1000 and the clock still reads 1000, the second must be at least
        // 1001.
        QVERIFY2(second.serial > first.serial, qPrintable(QString::number(second.serial)));
        // On a new site the serial starts from the clock, in seconds since 1970.
        QVERIFY(first.serial >= before.toSecsSinceEpoch());
        // The two signed lists with what their statements must say. The structure list belongs to
        // no version, so its version is empty.
        const struct
        {
            const char *file;
            signing::ListKind kind;
            QString version;
        } lists[] = {{"/dbupdatelist.xml", signing::ListKind::Structure, QString()},
                     {"/updatelist/5.1.xml", signing::ListKind::Client, QStringLiteral("5.1")}};
        for (const auto &list : lists) {
            const QByteArray document = readFile(site + QLatin1String(list.file));
            // A statement lies next to its list, under the list's name with ".sig" added.
            const QByteArray signature = readFile(site + QLatin1String(list.file) + QStringLiteral(".sig"));
            const Result<signing::ListStatement> statement = signing::readStatement(signature, *publicKey);
            QVERIFY2(statement, qPrintable(statement.error()));
            QCOMPARE(statement->kind, list.kind);
            QCOMPARE(statement->version, list.version);
            // The second publication has replaced the statements of the first.
            QCOMPARE(statement->serial, second.serial);
            // The second call gave no validity, so this is the default of 30 days.
            QCOMPARE(statement->expires, statement->published.addDays(30));
            QVERIFY(statement->published >= before);
            // The third value is the highest serial taken so far. It equals the statement's own,
            // which must be accepted, or a client could not read the same release twice.
            QVERIFY(signing::checkStatement(
                *statement, document,
                {list.kind, list.version, second.serial, QDateTime::currentDateTimeUtc()}));
            // One blank more changes the list's SHA-256. The highest serial is 0 here, so age
            // cannot be the reason for the refusal.
            QVERIFY(!signing::checkStatement(*statement, document + ' ',
                                             {list.kind, list.version, 0, QDateTime::currentDateTimeUtc()}));
            // The public key of a freshly made pair did not sign this and must not accept it.
            QVERIFY(!signing::readStatement(signature, signing::generateKeyPair().publicKey));
        }
        // One release names every list the publication holds, and each version's release-notes link.
        const Result<signing::ReleaseStatement> release = signing::readRelease(
            readFile(site + QStringLiteral("/release.txt")), *publicKey, QStringLiteral("the key"));
        QVERIFY2(release, qPrintable(release.error()));
        // The release and the list statements of one publication carry the same serial.
        QCOMPARE(release->serial, second.serial);
        QCOMPARE(release->key, *publicKey);
        QCOMPARE(release->structureSha256,
                 signing::sha256Text(readFile(site + QStringLiteral("/dbupdatelist.xml"))));
        // Compared as whole lists, so a version missing from the release, or one too many, fails
        // as well as a wrong one.
        QCOMPARE(release->clientSha256.keys(), second.dbVersions);
        QCOMPARE(release->webLinks.keys(), second.dbVersions);
        for (const QString &version : second.dbVersions) {
            QCOMPARE(release->clientSha256.value(version),
                     signing::sha256Text(
                         readFile(site + QStringLiteral("/updatelist/") + version + QStringLiteral(".xml"))));
            QCOMPARE(release->webLinks.value(version).toUtf8(),
                     readFile(site + QStringLiteral("/weblink/") + version + QStringLiteral(".txt")));
        }
        // The loop would also pass if both sides were empty; this fixed text makes sure that a
        // link is really there.
        QCOMPARE(release->webLinks.value(QStringLiteral("5.1")),
                 QStringLiteral("https://example.org/neb/5.1.html"));
        QVERIFY(!signing::readRelease(readFile(site + QStringLiteral("/release.txt")),
                                      signing::generateKeyPair().publicKey, QStringLiteral("the key")));
        // The first serial read as a time gives the moment of publication. With serial 1765713600,
        // seven days of 86400 seconds lead to 1766318400.
        QCOMPARE(first.expires, QDateTime::fromSecsSinceEpoch(first.serial, Qt::UTC).addDays(7));
        MemTable vtUL = loadList(readFile(site + QStringLiteral("/updatelist/5.1.xml")));
        QCOMPARE(checkClientListValues(vtUL, true).error(), QString());
        // Recomputes each hash from the file stored in the site, so the list is checked against
        // what a client would download and not against the source.
        for (vtUL.first(); !vtUL.eof(); vtUL.next())
            QCOMPARE(
                vtUL.text(QStringLiteral("sha256")),
                signing::fileSha256(site + QStringLiteral("/files/") + vtUL.text(QStringLiteral("pk_key"))));

        // Nothing follows the largest serial: the publisher refuses, and the site and its serial stay.
        const QString serialFile = site + QStringLiteral("/serial");
        // This is 9223372036854775807; adding one would overflow, and a serial that wrapped round
        // would look older than all those before it.
        const QByteArray largest = QByteArray::number(std::numeric_limits<qint64>::max()) + '\n';
        writeFile(serialFile, largest);
        // Kept to show that a refused publication has not signed anything anew.
        const QByteArray statementBefore = readFile(site + QStringLiteral("/updatelist/5.1.xml.sig"));
        const PublishResult refused = publishSite(FService.sourceFolder(), site, *secret);
        QVERIFY(!refused.ok);
        QVERIFY2(refused.error.contains(QStringLiteral("the last serial is the largest there is")),
                 qPrintable(refused.error));
        QCOMPARE(readFile(serialFile), largest);
        QCOMPARE(readFile(site + QStringLiteral("/updatelist/5.1.xml.sig")), statementBefore);
        // The client files must still be there too: the refusal may not come after the old files
        // were cleared away.
        QVERIFY(!QDir(site + QStringLiteral("/files")).isEmpty());

        // Without a key no serial is needed, so this succeeds although the serial file still holds
        // the largest number. The old statements must go, because they would describe lists that
        // have been written again.
        QVERIFY(publishSite(FService.sourceFolder(), site).ok);
        QVERIFY(!QFileInfo::exists(site + QStringLiteral("/release.txt")));
        QVERIFY(!QFileInfo::exists(site + QStringLiteral("/dbupdatelist.xml.sig")));
        QVERIFY(!QFileInfo::exists(site + QStringLiteral("/updatelist/5.1.xml.sig")));
    }

    // The publisher moves a site to a new key only from the key it is signed with: the rotation is
    // signed by both, the release signed anew by the new key with serials counted anew, and the old key
    // can no longer publish. A rotation whose old key did not sign it leads nowhere.
    void keyRotation()
    {
        QTemporaryDir dir;
        const QString site = dir.filePath(QStringLiteral("site"));
        // k1 signs the site first, k2 takes over from it, and "stranger" is a valid key that the
        // site has never known.
        const signing::KeyPair k1 = signing::generateKeyPair(), k2 = signing::generateKeyPair(),
                               stranger = signing::generateKeyPair();
        // The site folder does not exist yet, so there is no release whose key could be handed
        // over.
        QVERIFY(!rotateSiteKey(site, k1.secretKey, k2.secretKey)); // nothing signed yet
        QVERIFY(publishSite(FService.sourceFolder(), site, k1.secretKey).ok);
        const QString chainFile = site + QStringLiteral("/keychain.txt");
        const QString releaseFile = site + QStringLiteral("/release.txt");
        // Serves twice: to show that the refused attempts change nothing, and later to compare the
        // release's content before and after the rotation.
        const QByteArray releaseBefore = readFile(releaseFile);

        const Result<qint64> fromStranger = rotateSiteKey(site, stranger.secretKey, k2.secretKey);
        QVERIFY(!fromStranger);
        QVERIFY2(fromStranger.error().contains(QStringLiteral("not with the old key given")),
                 qPrintable(fromStranger.error()));
        // The refusal must come before anything is written, so there is no key chain yet.
        QVERIFY(!QFileInfo::exists(chainFile));
        QCOMPARE(readFile(releaseFile), releaseBefore);
        // A valid new key is not enough by itself. Clients that know only k1 could not follow such
        // a release, so the error names the command that has to come first.
        const PublishResult unrotated = publishSite(FService.sourceFolder(), site, k2.secretKey);
        QVERIFY(!unrotated.ok);
        QVERIFY2(unrotated.error.contains(QStringLiteral("neb-publish rotate-key")),
                 qPrintable(unrotated.error));
        QCOMPARE(readFile(releaseFile), releaseBefore);

        // A serial gone far too high under the old key: the new key starts its own.
        writeFile(site + QStringLiteral("/serial"), "9000000000000000000\n");
        // The serial file now says 9000000000000000000, which still fits into 64 bits. Rotation
        // must not count on from there, as the next check shows.
        const Result<qint64> rotated = rotateSiteKey(site, k1.secretKey, k2.secretKey);
        QVERIFY2(rotated, qPrintable(rotated.error()));
        QVERIFY(*rotated < 9000000000000000000LL);
        const QList<signing::KeyRotation> rotations = signing::readRotations(readFile(chainFile));
        QCOMPARE(rotations.size(), 1);
        // Starting from the key a client has pinned, the chain lists the keys in order, the pinned
        // one included. The last is the key now in use.
        QCOMPARE(signing::followKeyChain(rotations, k1.publicKey),
                 (QList<QByteArray>{k1.publicKey, k2.publicKey}));
        // The release must now verify with k2; reading it with this key checks the signature too.
        const Result<signing::ReleaseStatement> resigned =
            signing::readRelease(readFile(releaseFile), k2.publicKey, QStringLiteral("the key"));
        QVERIFY2(resigned, qPrintable(resigned.error()));
        QCOMPARE(resigned->serial, *rotated);
        const Result<signing::ReleaseStatement> before =
            signing::readRelease(releaseBefore, k1.publicKey, QStringLiteral("the key"));
        // Only the signature, key and serial may differ: rotation publishes no new content, so the
        // hashes of the lists stay.
        QCOMPARE(resigned->structureSha256, before->structureSha256);
        QCOMPARE(resigned->clientSha256, before->clientSha256);
        // Once the site is handed over, k1 is refused and k2 publishes without further steps.
        QVERIFY(!publishSite(FService.sourceFolder(), site, k1.secretKey).ok);
        QVERIFY(publishSite(FService.sourceFolder(), site, k2.secretKey).ok);

        // A hand-over the old key did not sign (another key's signature in its place), or that does not
        // start at the pinned key, is no link of the chain.
        const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
        // Claims to hand over from k2 to the stranger, but the signature that should be k2's is
        // the stranger's.
        const QByteArray forged = signing::rotationDocument({k2.publicKey, stranger.publicKey, now},
                                                            stranger.secretKey, stranger.secretKey);
        // Correctly signed by both of its keys, but it starts at the stranger, a key that the
        // chain from k1 never reaches.
        const QByteArray elsewhere = signing::rotationDocument({stranger.publicKey, k1.publicKey, now},
                                                               stranger.secretKey, k1.secretKey);
        // Three hand-overs go in and two come out: the forged one is dropped while reading. The
        // one from the stranger is read, since its signatures are right, but followKeyChain() has
        // no use for it.
        const QList<signing::KeyRotation> read =
            signing::readRotations(readFile(chainFile) + forged + elsewhere);
        QCOMPARE(read.size(), 2);
        QCOMPARE(signing::followKeyChain(read, k1.publicKey),
                 (QList<QByteArray>{k1.publicKey, k2.publicKey}));
    }

    // A statement vouches for one list: its kind and version, its bytes, not expired (beyond a few
    // minutes of clock drift), and not older than what was taken before. Any other text is refused
    // before anything of it is read.
    void statementRules_data()
    {
        // The first word picks what statementRules() changes, and a second word, where there is
        // one, is its value.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("refused"); // empty: taken
        QTest::newRow("as published") << QString() << QString();
        // The test takes 100 as the highest serial seen, so this is the border case that is still
        // accepted.
        QTest::newRow("same serial as before") << QStringLiteral("serial 100") << QString();
        QTest::newRow("lower serial than before")
            << QStringLiteral("serial 99")
            << QStringLiteral(
                   "older than the release already installed (serial 99, taken before: serial 100)");
        // 240 seconds, or 4 minutes, after expiry is accepted and 360 seconds is refused, so the
        // allowance lies between the two.
        QTest::newRow("expired within the clock allowance") << QStringLiteral("expired 240") << QString();
        QTest::newRow("expired beyond it")
            << QStringLiteral("expired 360")
            << QStringLiteral("the signed statement expired on 2026-12-31 12:00 UTC");
        QTest::newRow("published ahead within the clock allowance")
            << QStringLiteral("ahead 240") << QString();
        // 31536000 seconds are 365 days: the checking clock is set to a year before the
        // publication, far outside the allowance.
        QTest::newRow("published a year ahead")
            << QStringLiteral("ahead 31536000")
            << QStringLiteral(
                   "the signed statement was published in the future (2026-12-01 12:00 UTC): check "
                   "this PC's clock or the publisher's");
        QTest::newRow("structure statement")
            << QStringLiteral("kind structure")
            << QStringLiteral("the signed statement is for another list (the structure-update list)");
        QTest::newRow("other version")
            << QStringLiteral("version 5.0")
            << QStringLiteral("the signed statement is for another list (the client list of version 5.0)");
        QTest::newRow("other list bytes")
            << QStringLiteral("sha")
            << QStringLiteral("the list differs from the SHA-256 its signed statement names");
        QTest::newRow("another key")
            << QStringLiteral("key")
            << QStringLiteral("the signature is not valid for the pinned key (\"UpdateServicePublicKey\")");
        QTest::newRow("a line added after signing")
            << QStringLiteral("line") << QStringLiteral("the signature is not valid for the pinned key");
        // The bare signature of the list in Base64, with none of the lines a statement has.
        QTest::newRow("the old detached signature")
            << QStringLiteral("detached")
            << QStringLiteral("the signature document is not a signed list statement");
        // The signature is genuine here; only the lines for hash, serial and dates are missing. A
        // valid signature alone must not be enough.
        QTest::newRow("a signed text of another shape")
            << QStringLiteral("shape")
            << QStringLiteral("the signature document is not a signed list statement");
        QTest::newRow("empty") << QStringLiteral("empty")
                               << QStringLiteral("the signature document is not a signed list statement");
    }
    // Builds a valid statement, applies the row's change before or after signing, and then reads
    // and checks it as a client would.
    void statementRules()
    {
        QFETCH(QString, change);
        QFETCH(QString, refused);
        const signing::KeyPair key = signing::generateKeyPair();
        const QByteArray list = "<xml>the client list</xml>";
        signing::ListStatement s;
        s.kind = signing::ListKind::Client;
        s.version = QStringLiteral("5.1");
        s.sha256 = signing::sha256Text(list);
        s.serial = 100;
        // Fixed dates, with the time of checking passed in, keep the result independent of the
        // clock. They also make the dates in the messages predictable: 30 days after 1 December
        // 12:00 is 31 December 12:00.
        s.published = QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);
        s.expires = s.published.addDays(30);
        // Highest serial 0 means that nothing was taken before, and the time of checking is a day
        // after publication, well inside the validity.
        signing::ListExpectation expected{signing::ListKind::Client, QStringLiteral("5.1"), 0,
                                          s.published.addDays(1)};
        // Splitting an empty text still gives one empty word, so words[0] exists for the unchanged
        // row and matches none of the branches.
        const QStringList words = change.split(u' ');
        QByteArray secret = key.secretKey;
        if (words[0] == QLatin1String("serial")) {
            s.serial = words[1].toLongLong();
            // Set only for these rows; elsewhere the statement's serial of 100 is above the
            // highest of 0.
            expected.highestSerial = 100;
        } else if (words[0] == QLatin1String("expired")) {
            expected.now = s.expires.addSecs(words[1].toInt());
        } else if (words[0] == QLatin1String("ahead")) {
            // A negative offset, so the clock stands before the time of publication.
            expected.now = s.published.addSecs(-words[1].toInt());
        } else if (words[0] == QLatin1String("kind")) {
            s.kind = signing::ListKind::Structure;
            // A structure statement names no version.
            s.version.clear();
        } else if (words[0] == QLatin1String("version")) {
            s.version = words[1];
        } else if (words[0] == QLatin1String("sha")) {
            s.sha256 = signing::sha256Text(list + ' ');
        } else if (words[0] == QLatin1String("key")) {
            // Replaces only the signing key; reading still uses the first pair's public key.
            secret = signing::generateKeyPair().secretKey;
        }
        // The changes above are part of the signed text. Those below alter or replace the document
        // after signing, so they test the signature and the shape of the document.
        QByteArray document = signing::statementDocument(s, secret);
        if (change == QLatin1String("line"))
            document.replace("serial: 100\n", "serial: 100\nserial: 900\n");
        else if (change == QLatin1String("detached"))
            document = signing::sign(list, key.secretKey).toBase64() + '\n';
        else if (change == QLatin1String("shape")) {
            const QByteArray lines = "kind: client\nversion: 5.1\n";
            document = lines + "signature: " + signing::sign(lines, key.secretKey).toBase64() + '\n';
        } else if (change == QLatin1String("empty"))
            document.clear();

        // Reading proves who signed the statement and that it is complete; checkStatement() then
        // compares it with the list, the serial and the clock.
        const Result<signing::ListStatement> read = signing::readStatement(document, key.publicKey);
        // A statement that could not be read is not checked further; its error is carried over, so
        // both stages end in one result.
        const Status taken =
            read ? signing::checkStatement(*read, list, expected) : Status(Failure{read.error()});
        if (refused.isEmpty()) {
            QVERIFY2(taken, qPrintable(taken.error()));
            QCOMPARE(read->serial, s.serial);
            QCOMPARE(read->published, s.published);
            QCOMPARE(read->expires, s.expires);
        } else {
            QVERIFY(!taken);
            QVERIFY2(taken.error().startsWith(refused), qPrintable(taken.error()));
        }
    }

    // "UpdateServicePublicKey": set, lists must be signed; a value that is no key demands signatures
    // all the same (nothing is then taken) and is reported.
    void publicKeySetting_data()
    {
        // "verify" tells whether signatures are demanded, "keyBytes" how long the key is that was
        // read; 0 means that no usable key is there.
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("verify");
        QTest::addColumn<int>("keyBytes");
        QTest::addColumn<QString>("problem");
        const QByteArray key = signing::keyText(signing::generateKeyPair().publicKey).toLatin1();
        // The entry is present but has no value, which counts as not set: no signatures are
        // demanded and nothing is reported.
        QTest::newRow("not set") << QByteArray() << false << 0 << QString();
        QTest::newRow("a key") << key << true << 32 << QString();
        QTest::newRow("a key with blanks") << "  " + key + " " << true << 32 << QString();
        // A key is 32 bytes, and these first 20 characters cannot hold that many. Signatures stay
        // demanded with no key to check them, so a typing error cannot switch the check off.
        QTest::newRow("too short") << key.left(20) << true << 0
                                   << QStringLiteral("is not an Ed25519 public key");
        QTest::newRow("not base64") << QByteArray("my-key!") << true << 0
                                    << QStringLiteral("no list is taken");
    }
    void publicKeySetting()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("neb.ini"));
        writeFile(ini, "[Updater]\r\nUpdateServicePublicKey=" + value + "\r\n");
        const ServiceSettingsRead read = readServiceSettings(ini, dir.path());
        QTEST(read.settings.trust.verify, "verify");
        QTEST(int(read.settings.trust.publicKey.size()), "keyBytes");
        // Exactly one problem for a bad value and none for a good or missing one, so other
        // settings missing from this file must not be reported either.
        QCOMPARE(read.problems.size(), problem.isEmpty() ? 0 : 1);
        if (!problem.isEmpty())
            QVERIFY2(read.problems.first().contains(problem), qPrintable(read.problems.first()));
    }

    // "UpdateSources": https addresses and folders in their order; an entry that is neither is left
    // out and reported; the first https source is the service when "UpdateServiceUrl" names none.
    void sourcesSetting_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QStringList>("sources"); // "F:<folder below the test's>" or the URL
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("problem");
        // Taken from the code under test, so these rows stay right if the default address changes.
        const QString fallback = defaultServiceUrl();
        QTest::newRow("not set: the service alone")
            << QByteArray("UpdateServiceUrl=https://a.example/nebupdate/\r\n")
            << QStringList{QStringLiteral("https://a.example/nebupdate/")}
            << QStringLiteral("https://a.example/nebupdate/") << QString();
        // The second source lacks the final slash that the service address has; both must read as
        // the same address. Blanks around the semicolon do not count.
        QTest::newRow("a folder, then the service")
            << QByteArray("UpdateServiceUrl=https://a.example/nebupdate/\r\nUpdateSources=mirror ; "
                          "https://a.example/nebupdate\r\n")
            << QStringList{QStringLiteral("F:mirror/"), QStringLiteral("https://a.example/nebupdate/")}
            << QStringLiteral("https://a.example/nebupdate/") << QString();
        QTest::newRow("the first https source is the service")
            << QByteArray("UpdateSources=share/nebupdate;https://b.example/x/;https://c.example/y/\r\n")
            << QStringList{QStringLiteral("F:share/nebupdate/"), QStringLiteral("https://b.example/x/"),
                           QStringLiteral("https://c.example/y/")}
            << QStringLiteral("https://b.example/x/") << QString();
        // Four entries give two sources: the empty one is skipped and the repeated "one" dropped,
        // neither being reported as a problem.
        QTest::newRow("folders only: the default service takes the reports")
            << QByteArray("UpdateSources=one;;two;one\r\n")
            << QStringList{QStringLiteral("F:one/"), QStringLiteral("F:two/")} << fallback << QString();
        // The bad entry is reported, but the folder after it still counts. No https source
        // remains, so the service is the default one.
        QTest::newRow("plain http is no source")
            << QByteArray("UpdateSources=http://a.example/nebupdate/;mirror\r\n")
            << QStringList{QStringLiteral("F:mirror/")} << fallback
            << QStringLiteral("names a source that is not an https address");
    }
    void sourcesSetting()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QStringList, sources);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("neb.ini"));
        writeFile(ini, "[Updater]\r\n" + lines);
        const ServiceSettingsRead read = readServiceSettings(ini, dir.path());
        QStringList shown;
        // The temporary folder has a new name on each run, so folders are shown relative to it.
        // This also proves that relative entries are resolved against the folder passed to
        // readServiceSettings().
        for (const UpdateSource &source : read.settings.sources)
            shown << (source.isFolder()
                          ? QStringLiteral("F:") + QDir(dir.path()).relativeFilePath(source.location) + u'/'
                          : source.location);
        QCOMPARE(shown, sources);
        QTEST(read.settings.baseUrl, "service");
        QCOMPARE(read.problems.size(), problem.isEmpty() ? 0 : 1);
        if (!problem.isEmpty())
            QVERIFY2(read.problems.first().contains(problem), qPrintable(read.problems.first()));
    }

    // A delta statement counts only signed by the release's key and for the release's serial; a
    // damaged one names none.
    void deltaStatementRules_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("refusal"); // empty: taken
        QTest::newRow("as published") << QString() << QString();
        // The statement is signed after its serial was changed, so the signature is right and only
        // the serial can be refused. Otherwise a delta list from an earlier release could be
        // passed off as the current one.
        QTest::newRow("another release")
            << QStringLiteral("serial") << QStringLiteral("belongs to release 41, not to release 42");
        QTest::newRow("another key") << QStringLiteral("key") << QStringLiteral("signature is not valid");
        QTest::newRow("a line changed") << QStringLiteral("line") << QStringLiteral("signature is not valid");
        // Signed with the same key and carrying the same serial 42; only the kind of document is
        // wrong.
        QTest::newRow("a release statement")
            << QStringLiteral("release") << QStringLiteral("not a signed delta statement");
    }
    void deltaStatementRules()
    {
        QFETCH(QString, change);
        QFETCH(QString, refusal);
        const signing::KeyPair key = signing::generateKeyPair();
        signing::DeltaStatement statement{key.publicKey, 42, {}};
        // Hashes of three one-letter texts serve as distinct values. The entry is filed under a,
        // with b as the hash of the old file and c as that of the delta.
        const QString a = signing::sha256Text("a"), b = signing::sha256Text("b"),
                      c = signing::sha256Text("c");
        statement.deltas.insert(a, signing::Delta{b, c, 17});
        if (change == QLatin1String("serial"))
            statement.serial = 41;
        QByteArray document = signing::deltaDocument(
            statement, change == QLatin1String("key") ? signing::generateKeyPair().secretKey : key.secretKey);
        // Changes the listed size from 17 to 18 after signing.
        if (change == QLatin1String("line"))
            document.replace(" 17\n", " 18\n");
        if (change == QLatin1String("release")) {
            signing::ReleaseStatement release;
            release.key = key.publicKey;
            release.serial = 42;
            release.published = QDateTime::fromSecsSinceEpoch(1765713600, Qt::UTC);
            release.expires = release.published.addDays(30);
            release.structureSha256 = a;
            document = signing::releaseDocument(release, key.secretKey);
        }
        // The caller passes the serial of the release it already trusts, here 42, and the
        // statement has to match it.
        const Result<signing::DeltaStatement> read = signing::readDeltas(document, key.publicKey, 42);
        if (refusal.isEmpty()) {
            QVERIFY2(read, qPrintable(read.error()));
            QCOMPARE(read->deltas.value(a).oldSha256, b);
            QCOMPARE(read->deltas.value(a).deltaSha256, c);
            QCOMPARE(read->deltas.value(a).size, qint64(17));
        } else {
            QVERIFY(!read);
            QVERIFY2(read.error().contains(refusal), qPrintable(read.error()));
        }
    }

    // A delta makes the new file from the old one, or fails: against another file, damaged, cut short,
    // with bytes after it, or making more or fewer bytes than listed.
    void deltaApply_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error"); // empty: the result is the new file
        QTest::newRow("applied") << QString() << QString();
        QTest::newRow("another old file")
            << QStringLiteral("other old") << QStringLiteral("cannot be applied");
        QTest::newRow("damaged") << QStringLiteral("damaged") << QStringLiteral("cannot be applied");
        QTest::newRow("cut short") << QStringLiteral("short") << QStringLiteral("ends before its frame does");
        QTest::newRow("bytes after the frame")
            << QStringLiteral("trailing") << QStringLiteral("after its frame");
        QTest::newRow("more than listed")
            << QStringLiteral("listed smaller") << QStringLiteral("more bytes than the listed size");
        QTest::newRow("fewer than listed")
            << QStringLiteral("listed larger") << QStringLiteral("not the listed");
    }
    // Makes one delta, then spoils the delta, the old file or the listed size according to the
    // row, and applies it.
    void deltaApply()
    {
        QFETCH(QString, fault);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QByteArray old(600000, Qt::Uninitialized);
        QRandomGenerator random(3);
        // 600000 bytes are filled as 150000 words of 4 bytes, so none stays uninitialised. The
        // fixed seed gives the same data on each run.
        random.fillRange(reinterpret_cast<quint32 *>(old.data()), old.size() / 4);
        QByteArray next = old;
        next[100] = 'x';
        // The new file is 605000 bytes long. The inserted block shifts everything behind it, so a
        // delta that compared equal positions only would find nothing in common there.
        next.insert(300000, QByteArray(5000, 'z'));
        const QString oldFile = dir.filePath(QStringLiteral("old")),
                      newFile = dir.filePath(QStringLiteral("new"));
        writeFile(oldFile, old);
        writeFile(newFile, next);
        Result<QByteArray> made = delta::make(oldFile, newFile, 3);
        QVERIFY2(made, qPrintable(made.error()));
        // Random bytes hardly compress. A result this small for 605000 bytes is possible only if
        // the delta refers to the old file for the unchanged parts.
        QVERIFY(made->size() < 8000);
        QByteArray patch = *made;
        qint64 listed = next.size();
        // Each fault touches one input. The other old file keeps its length and differs in the
        // first 4 bytes; the damage flips a single bit in the middle of the delta; the listed
        // sizes are 604999 and 605001 against a true 605000.
        if (fault == QLatin1String("other old"))
            writeFile(oldFile, QByteArray(old).replace(0, 4, "abcd"));
        else if (fault == QLatin1String("damaged"))
            patch[patch.size() / 2] = char(patch.at(patch.size() / 2) ^ 0x10);
        else if (fault == QLatin1String("short"))
            patch.chop(10);
        else if (fault == QLatin1String("trailing"))
            patch += "more";
        else if (fault == QLatin1String("listed smaller"))
            listed -= 1;
        else if (fault == QLatin1String("listed larger"))
            listed += 1;
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QByteArray seen;
        // The callback receives each piece of the result as it is produced, which lets a caller
        // hash the file without reading it again.
        const Status applied =
            delta::apply(oldFile, patch, out, listed, [&](const QByteArray &piece) { seen += piece; });
        if (error.isEmpty()) {
            QVERIFY2(applied, qPrintable(applied.error()));
            QCOMPARE(out.data(), next);
            // The pieces put together must be the same bytes as the output, in the same order and
            // with nothing left out.
            QCOMPARE(seen, next);
        } else {
            QVERIFY(!applied);
            QVERIFY2(applied.error().contains(error), qPrintable(applied.error()));
        }
    }

    void requestsOutsideTheSiteAreRefused_data()
    {
        // A request that is malformed or asks for another database is answered with 400, a
        // well-formed one for something that does not exist with 404.
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("status");
        QTest::newRow("file key with a path") << "getfile?id=../dbupdatelist.xml" << 400;
        // %2F is an encoded slash; the key must be refused in this form just like the plain one in
        // the row before.
        QTest::newRow("encoded path in the key") << "getfile?id=..%2Fdbupdatelist.xml" << 400;
        QTest::newRow("absolute path in the key") << "getfile?id=/etc/passwd" << 400;
        QTest::newRow("version with a path") << "updatelist?dbversion=..%2F..%2Fetc%2Fpasswd" << 400;
        QTest::newRow("empty version") << "updatelist?dbversion=" << 400;
        QTest::newRow("link of a version with a path") << "getweblink?dbversion=../x" << 400;
        QTest::newRow("other database") << "dbupdatelist?db=other" << 400;
        QTest::newRow("unknown version") << "updatelist?dbversion=9.9" << 404;
        QTest::newRow("unknown file") << "getfile?id=nothere" << 404;
        QTest::newRow("the site's own folders") << "files/" << 404;
        // The list exists under this name in the site, but it can be fetched only through
        // "dbupdatelist?db=neb".
        QTest::newRow("the site's own files") << "dbupdatelist.xml" << 404;
    }
    void requestsOutsideTheSiteAreRefused()
    {
        QFETCH(QString, request);
        QTEST(get(request).status, "status");
    }

    void certificateIsVerified()
    {
        FNet.clearConnectionCache(); // a new connection, so the handshake happens again
        // The same request succeeds in structureList(); the only difference is that the test's
        // authority is not trusted here.
        const Answer a = get(QStringLiteral("dbupdatelist?db=neb"), false);
        QCOMPARE(a.error, QNetworkReply::SslHandshakeFailedError);
        // The handshake failed before any content could be sent, so nothing may have arrived.
        QVERIFY(a.body.isEmpty());
    }
};

// Creates a core application without a GUI, which is enough for the event loops and the network.
// The class with Q_OBJECT is defined in this source file, so its generated code has to be included
// below.
QTEST_GUILESS_MAIN(TstUpdateService)
#include "tst_updateservice.moc"
