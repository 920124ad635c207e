// The client update end to end: a client list and files served by nginx, a real client folder in a
// temporary directory, the file check, the downloads, the replacement and the swap batch.
#include "RunAside.h"
#include "TestFiles.h"
#include "UpdateServiceFixture.h"

#include "client/ClientFileNames.h"
#include "client/ClientUpdater.h"
#include "db/SqlRoutines.h"
#include "net/HttpTransport.h"
#include "net/UpdateLists.h"
#include "publish/Publisher.h"
#include "table/AdoXml.h"

#include "RecordingHost.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace {

const QDateTime kListed(QDate(2024, 3, 1), QTime(10, 15));

struct Served
{
    Served(const QString &id, const QByteArray &content, const QDateTime &datum = kListed,
           const QString &hash = QString())
        : id(id), content(content), datum(datum), hash(hash)
    {
    }
    QString id;
    QByteArray content;
    QDateTime datum;
    QString hash; // the content's MD5 when empty
};

QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

void setModified(const QString &path, const QDateTime &when)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
}

// Every file below the folder, relative, sorted.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace

class TstClient : public QObject
{
    Q_OBJECT

    UpdateServiceFixture FService;
    QTemporaryDir FTemp;
    QByteArray FOldTmp;
    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<HttpTransport> http;
    std::unique_ptr<RecordingHost> host;
    UpdateContext context;
    std::unique_ptr<ClientUpdater> engine;

    QString client(const QString &name = QString()) const
    {
        return FDir->filePath(QStringLiteral("client/")) + name;
    }

    // Publishes a client list for version 5.1 with the files (keys k0, k1, ...).
    void publish(const QList<Served> &files, QList<FieldDef> fields = clientListFields())
    {
        MemTable t;
        t.setFields(fields);
        for (int i = 0; i < files.size(); ++i) {
            const Served &f = files.at(i);
            const QString key = QStringLiteral("k") + QString::number(i);
            writeFile(FService.siteFolder() + QStringLiteral("/files/") + key, f.content);
            const QVariantMap values{{QStringLiteral("id"), f.id},
                                     {QStringLiteral("pk_key"), key},
                                     {QStringLiteral("datum"), f.datum},
                                     {QStringLiteral("hash"), f.hash.isEmpty() ? md5Of(f.content) : f.hash},
                                     {QStringLiteral("groesse"), qint64(f.content.size())},
                                     {QStringLiteral("dbversion"), QStringLiteral("5.1")}};
            MemTable::Row row(fields.size());
            for (int c = 0; c < fields.size(); ++c)
                row[c] = values.value(fields.at(c).name);
            t.appendRow(row);
        }
        QByteArray document;
        QCOMPARE(AdoXml::write(t, &document).error(), QString());
        replaceSiteFile(FService.siteFolder() + QStringLiteral("/updatelist/5.1.xml"), document);
    }

    // A local file with content and last-write time.
    void local(const QString &id, const QByteArray &content, const QDateTime &modified)
    {
        const QString path = ClientFilePath(client(), id);
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path, content);
        setModified(path, modified);
    }

    // A folder where the file belongs, with a file in it: nothing can be renamed over it.
    void blockTarget(const QString &id)
    {
        QVERIFY(QDir().mkpath(client(id)));
        local(id + QStringLiteral("/in the way"), "x", kListed);
    }

    // Serves NEB.exe (key k0) of the given content from a server on the loopback that records each
    // request's head and answers it with answer(head, how many requests came so far), closing the
    // connection after each answer when asked to. The server answers on this thread: the engine must
    // ask from another (runAside).
    void serveNebExe(QTcpServer &server, QList<QByteArray> &heads, const QByteArray &content,
                     const std::function<QByteArray(const QByteArray &head, qsizetype n)> &answer, bool close)
    {
        QVERIFY(server.listen(QHostAddress::LocalHost));
        connect(&server, &QTcpServer::newConnection, this, [&server, &heads, answer, close] {
            QTcpSocket *socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [&heads, answer, close, socket] {
                heads << socket->readAll();
                socket->write(answer(heads.last(), heads.size()));
                socket->flush();
                if (close)
                    socket->disconnectFromHost();
            });
        });
        MemTable list;
        list.setFields(clientListFields());
        list.appendRow({QStringLiteral("NEB.exe"), QStringLiteral("k0"), kListed, md5Of(content),
                        qint64(content.size()), QStringLiteral("5.1")});
        list.open();
        engine->setClientList(list);
        context.baseUrl = QStringLiteral("http://127.0.0.1:%1/nebupdate/").arg(server.serverPort());
    }

    QList<ClientFileRow> check()
    {
        const Result<ClientCheck> checked = engine->CheckClientFiles();
        return checked ? checked->files : QList<ClientFileRow>();
    }

private Q_SLOTS:
    void initTestCase()
    {
        FOldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", FTemp.path().toUtf8());
        QString error;
        QVERIFY2(FService.start(&error), qPrintable(error));
    }

    void cleanupTestCase() { qputenv("TMPDIR", FOldTmp); }

    void init()
    {
        FDir = std::make_unique<QTemporaryDir>();
        QDir().mkpath(client());
        http = std::make_unique<HttpTransport>();
        QString error;
        QVERIFY2(http->setExtraCaFile(FService.caFile()).ok(), "the fixture's CA file is read");
        host = std::make_unique<RecordingHost>();
        context = {FService.baseUrl(), QStringLiteral("5.1"), client(), {}, {}};
        engine = std::make_unique<ClientUpdater>(*http, *host, context);
        engine->InitUpdateBatch();
    }

    void cleanup()
    {
        engine.reset();
        host.reset();
        http.reset();
        FDir.reset();
    }

    // The list is 10:15; the local file is as the row says.
    void freshness_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QDateTime>("modified");
        QTest::addColumn<bool>("sameContent");
        QTest::addColumn<bool>("listed");
        const QDate day = kListed.date();
        QTest::newRow("same minute, later seconds")
            << true << QDateTime(day, QTime(10, 15, 59)) << false << false;
        QTest::newRow("equal date, other content") << true << kListed << false << false;
        QTest::newRow("older, same content") << true << QDateTime(day, QTime(10, 14, 59)) << true << false;
        QTest::newRow("older, other content") << true << QDateTime(day, QTime(10, 14, 59)) << false << true;
        QTest::newRow("newer, other content") << true << QDateTime(day, QTime(11, 0)) << false << false;
        QTest::newRow("missing") << false << QDateTime() << false << true;
    }

    void freshness()
    {
        QFETCH(bool, exists);
        QFETCH(QDateTime, modified);
        QFETCH(bool, sameContent);
        QFETCH(bool, listed);
        const QByteArray served = "new content";
        publish({{QStringLiteral("NEB.exe"), served}});
        if (exists)
            local(QStringLiteral("NEB.exe"), sameContent ? served : QByteArray("old content"), modified);

        const QList<ClientFileRow> rows = check();
        QCOMPARE(rows.size(), listed ? 1 : 0);
        QCOMPARE(engine->sumSize(), listed ? served.size() : 0);
        if (!listed)
            return;
        const ClientFileRow &row = rows.first();
        QCOMPARE(row.caption(), QStringLiteral("NEB.exe"));
        QCOMPARE(row.serverTime, QStringLiteral("2024.03.01 10:15"));
        QCOMPARE(row.listHash, md5Of(served));
        QCOMPARE(row.key, QStringLiteral("k0"));
        QCOMPARE(row.dbVersion, QStringLiteral("5.1"));
        QCOMPARE(row.localTime, exists ? QStringLiteral("2024.03.01 10:14") : QString());
        QCOMPARE(row.localHash, exists ? md5Of("old content") : QString());
        QVERIFY(host->log.contains(QStringLiteral("Adding to list: NEB.exe")));
        QVERIFY(host->log.contains(QStringLiteral("Filename: ") + client(QStringLiteral("NEB.exe"))));
        QVERIFY(host->log.contains(QStringLiteral("Date server: 2024.03.01 10:15:00")));
    }

    void lockedFiles()
    {
        const QDateTime old = kListed.addDays(-1);
        local(QStringLiteral("Kern.dll"), "old", old);
        local(QStringLiteral("Handbuch.pdf"), "old", old);
        publish({{QStringLiteral("Kern.dll"), "new"},
                 {QStringLiteral("Handbuch.pdf"), "new"},
                 {QStringLiteral("Frei.dll"), "new"}});
        local(QStringLiteral("Frei.dll"), "old", old);
        // Another open file holds an exclusive advisory lock on the first two.
        const int dll = ::open(client(QStringLiteral("Kern.dll")).toUtf8().constData(), O_RDWR);
        const int pdf = ::open(client(QStringLiteral("Handbuch.pdf")).toUtf8().constData(), O_RDWR);
        QVERIFY(dll >= 0 && pdf >= 0);
        QCOMPARE(::flock(dll, LOCK_EX | LOCK_NB), 0);
        QCOMPARE(::flock(pdf, LOCK_EX | LOCK_NB), 0);
        const QList<ClientFileRow> rows = check();
        ::close(dll);
        ::close(pdf);
        QStringList captions;
        for (const ClientFileRow &r : rows)
            captions << r.caption();
        QCOMPARE(captions, (QStringList{QStringLiteral("Kern.dll (locked)"), QStringLiteral("Handbuch.pdf"),
                                        QStringLiteral("Frei.dll")}));
    }

    void listWithoutRecords()
    {
        publish({});
        const Result<ClientCheck> checked = engine->CheckClientFiles();
        QVERIFY(checked);
        QCOMPARE(checked->files.size(), 0);
        QVERIFY(checked->noRecords);
        QCOMPARE(host->memo, QStringList{QStringLiteral("No update records for DB-Version: 5.1")});
        QVERIFY(host->messages.isEmpty());
        // Both copies are there.
        const QString neb = FTemp.filePath(QStringLiteral("neb/"));
        QVERIFY(QFileInfo(neb + QStringLiteral("nebclientUpdate.xml")).size() > 0);
        QVERIFY(QFileInfo(neb + QStringLiteral("nebclientUpdateXX.xml")).size() > 0);
    }

    void listWithoutHashField()
    {
        QList<FieldDef> fields = clientListFields();
        fields.removeIf([](const FieldDef &f) { return f.name == QLatin1String("hash"); });
        publish({{QStringLiteral("NEB.exe"), "x"}}, fields);
        const Result<ClientCheck> checked = engine->CheckClientFiles();
        QVERIFY(!checked);
        QVERIFY2(checked.error().startsWith(QStringLiteral("the client update list: ")) &&
                     checked.error().contains(QStringLiteral("hash")),
                 qPrintable(checked.error()));
        QVERIFY(host->messages.isEmpty()); // the engine shows nothing
    }

    void failedListFetch()
    {
        publish({{QStringLiteral("NEB.exe"), "x"}});
        QCOMPARE(check().size(), 1);
        context.dbVersion = QStringLiteral("9.9"); // the service has no list for it
        const Result<ClientCheck> checked = engine->CheckClientFiles();
        // The check fails with the cause, the address named once; the list loaded before is not
        // checked against in its place.
        QVERIFY(!checked);
        const QString cause = QStringLiteral("the client update list could not be loaded: The update service "
                                             "answered HTTP 404 Not Found: ") +
                              FService.baseUrl() + QStringLiteral("updatelist?dbversion=9.9");
        QCOMPARE(checked.error(), cause);
        QVERIFY(host->log.contains(QStringLiteral("ERROR: ") + cause));
        QVERIFY(host->messages.isEmpty());
    }

    // Every file can be replaced: new files in place with the list's date, old ones as ".bak".
    void updateEveryFile()
    {
        local(QStringLiteral("NEB.exe"), "old exe", kListed.addDays(-2));
        publish({{QStringLiteral("NEB.exe"), "new exe"},
                 {QStringLiteral("Reports\\Kunden.rpt"), "report"},
                 {QStringLiteral("Neue Vorlage.dot"), "template"}});
        const QList<ClientFileRow> rows = check();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(engine->sumSize(), qint64(7 + 6 + 8));
        for (const ClientFileRow &row : rows) {
            QString error;
            QCOMPARE(engine->UpdateClientFile(row.key).outcome, FileOutcome::Replaced);
        }
        QCOMPARE(engine->sizeDone(), engine->sumSize());
        QCOMPARE(filesBelow(client()),
                 (QStringList{QStringLiteral("NEB.exe"), QStringLiteral("NEB.exe.bak"),
                              QStringLiteral("Neue Vorlage.dot"), QStringLiteral("Reports/Kunden.rpt")}));
        QCOMPARE(readFile(client(QStringLiteral("NEB.exe"))), QByteArray("new exe"));
        QCOMPARE(readFile(client(QStringLiteral("NEB.exe.bak"))), QByteArray("old exe"));
        QCOMPARE(readFile(client(QStringLiteral("Reports/Kunden.rpt"))), QByteArray("report"));
        // The date of the list, at the two-second resolution of file dates.
        QVERIFY(qAbs(QFileInfo(client(QStringLiteral("NEB.exe"))).lastModified().secsTo(kListed)) <= 2);
        QCOMPARE(engine->batchLines(), UpdateBatchHeader());
        // A second check finds nothing to do.
        QCOMPARE(check().size(), 0);
    }

    // Fetched files wait beside their targets until they are placed, in the order fetched. A file
    // that cannot take its place ends the placing: those before it are in place, those after it are
    // removed and have no result.
    void fetchedFilesArePlacedInOrder()
    {
        local(QStringLiteral("a.dll"), "old a", kListed.addDays(-2));
        publish({{QStringLiteral("a.dll"), "new a"},
                 {QStringLiteral("b.dll"), "new b"},
                 {QStringLiteral("c.dll"), "new c"}});
        const QList<ClientFileRow> rows = check();
        QCOMPARE(rows.size(), 3);
        blockTarget(QStringLiteral("b.dll"));
        for (const ClientFileRow &row : rows)
            QVERIFY(!engine->FetchClientFile(row.key).has_value());
        // Nothing is in place yet; the downloads wait beside their targets.
        QCOMPARE(readFile(client(QStringLiteral("a.dll"))), QByteArray("old a"));
        QVERIFY(!QFileInfo::exists(client(QStringLiteral("c.dll"))));
        QCOMPARE(filesBelow(client()).size(), 5);
        QCOMPARE(engine->sizeDone(), engine->sumSize());

        const QList<ClientFileResult> placed = engine->PlaceFetchedFiles();
        QCOMPARE(placed.size(), 2);
        QCOMPARE(placed.at(0).file, QStringLiteral("a.dll"));
        QCOMPARE(placed.at(0).outcome, FileOutcome::Replaced);
        QCOMPARE(placed.at(1).file, QStringLiteral("b.dll"));
        QCOMPARE(placed.at(1).outcome, FileOutcome::Failed);
        QVERIFY2(placed.at(1).error.contains(QStringLiteral("b.dll")), qPrintable(placed.at(1).error));
        QCOMPARE(filesBelow(client()), (QStringList{QStringLiteral("a.dll"), QStringLiteral("a.dll.bak"),
                                                    QStringLiteral("b.dll/in the way")}));
        QCOMPARE(readFile(client(QStringLiteral("a.dll"))), QByteArray("new a"));
        // Nothing waits any more.
        QVERIFY(engine->PlaceFetchedFiles().isEmpty());
        QVERIFY(!engine->placeDue());
    }

    // A run of many files: every result in the files' order; a file that cannot take its place ends
    // the run there, and the files downloaded after it (the one started ahead too) leave nothing behind.
    // A file listed twice is downloaded twice, the later download last in place.
    void updateFilesRun()
    {
        local(QStringLiteral("a.dll"), "old a", kListed.addDays(-2));
        publish({{QStringLiteral("a.dll"), "new a"},
                 {QStringLiteral("twice.dll"), "first"},
                 {QStringLiteral("twice.dll"), "second"},
                 {QStringLiteral("b.dll"), "new b"},
                 {QStringLiteral("c.dll"), "new c"},
                 {QStringLiteral("d.dll"), "new d"}});
        const QList<ClientFileRow> rows = check();
        QCOMPARE(rows.size(), 6);
        blockTarget(QStringLiteral("b.dll"));
        QStringList said;
        const auto say = [&](const QString &id, const ClientFileResult &result) {
            said << id + (result.outcome == FileOutcome::Replaced ? QStringLiteral(" replaced")
                          : result.outcome == FileOutcome::Failed ? QStringLiteral(" failed")
                                                                  : QStringLiteral(" other"));
            return result.outcome != FileOutcome::Failed;
        };
        engine->UpdateFiles(
            rows,
            [&](qsizetype index, const ClientFileResult &result) { return say(rows.at(index).id, result); },
            [] { return false; });
        QCOMPARE(said, (QStringList{QStringLiteral("a.dll replaced"), QStringLiteral("twice.dll replaced"),
                                    QStringLiteral("twice.dll replaced"), QStringLiteral("b.dll failed")}));
        QCOMPARE(readFile(client(QStringLiteral("twice.dll"))), QByteArray("second"));
        QCOMPARE(filesBelow(client()),
                 (QStringList{QStringLiteral("a.dll"), QStringLiteral("a.dll.bak"),
                              QStringLiteral("b.dll/in the way"), QStringLiteral("twice.dll"),
                              QStringLiteral("twice.dll.bak")}));

        // A stop between files: what was fetched before it is in place, nothing after it is asked for.
        QVERIFY(QDir(client(QStringLiteral("b.dll"))).removeRecursively());
        const QList<ClientFileRow> again = check();
        QCOMPARE(again.size(), 3); // b, c and d
        said.clear();
        int asked = 0;
        engine->UpdateFiles(
            again,
            [&](qsizetype index, const ClientFileResult &result) { return say(again.at(index).id, result); },
            [&] { return ++asked > 2; });
        QCOMPARE(said, (QStringList{QStringLiteral("b.dll replaced"), QStringLiteral("c.dll replaced")}));
        QVERIFY(!QFileInfo::exists(client(QStringLiteral("d.dll"))));
        QCOMPARE(filesBelow(client()).filter(QStringLiteral(".nebupd-")), QStringList());
    }

    // The second release of a file: the ".bak" an earlier run kept does not stand in the way; the file
    // is replaced at once and the backup holds the release before.
    void earlierBackupDoesNotBlock()
    {
        local(QStringLiteral("NEB.exe"), "old exe", kListed.addDays(-2));
        local(QStringLiteral("NEB.exe.bak"), "older exe", kListed.addDays(-9));
        publish({{QStringLiteral("NEB.exe"), "new exe"}});
        const QList<ClientFileRow> rows = check();
        QCOMPARE(engine->UpdateClientFile(rows.at(0).key).outcome, FileOutcome::Replaced);
        QCOMPARE(readFile(client(QStringLiteral("NEB.exe"))), QByteArray("new exe"));
        QCOMPARE(readFile(client(QStringLiteral("NEB.exe.bak"))), QByteArray("old exe"));
        QCOMPARE(filesBelow(client()),
                 (QStringList{QStringLiteral("NEB.exe"), QStringLiteral("NEB.exe.bak")}));
        QCOMPARE(engine->batchLines(), UpdateBatchHeader());
    }

    // What runs that ended early left: a whole download whose file is missing is put in place, the
    // rest goes, and so does a swap batch that cannot run here. Only names the updater made go: a
    // ".upd" file the batch does not name is the user's and stays.
    void leftoversOfInterruptedRuns()
    {
        publish({{QStringLiteral("NEB.exe"), "new exe"}, {QStringLiteral("Reports/Kunden.rpt"), "report"}});
        for (const ClientFileRow &row : check())
            engine->AddFileToUpdateBatch(row.id);
        QVERIFY(engine->SaveUpdateBatch());
        local(QStringLiteral("NEB.exe.upd"), "new exe", kListed);
        local(QStringLiteral("Reports/Kunden.rpt"), "report", kListed);
        local(QStringLiteral("Reports/Kunden.rpt.nebupd-4711"), "rep", kListed);
        local(QStringLiteral("Reports/Kunden.rpt.upd"), "report", kListed); // its file is there
        local(QStringLiteral("Other.dll.nebupd-4712"), "not listed", kListed);
        local(QStringLiteral("notes.upd"), "the user's", kListed);
        local(QStringLiteral("Reports/kunden.upd"), "the user's", kListed);
        local(QStringLiteral("Other.dll.upd"), "not listed", kListed);
        const QStringList said = engine->CleanLeftovers();
        QCOMPARE(said.size(), 5);
        QCOMPARE(filesBelow(client()),
                 (QStringList{QStringLiteral("NEB.exe"), QStringLiteral("Other.dll.upd"),
                              QStringLiteral("Reports/Kunden.rpt"), QStringLiteral("Reports/kunden.upd"),
                              QStringLiteral("notes.upd")}));
        QCOMPARE(readFile(client(QStringLiteral("NEB.exe"))), QByteArray("new exe"));
        QVERIFY(said.contains(QStringLiteral("Restored from an interrupted run: ") +
                              QDir::toNativeSeparators(client(QStringLiteral("NEB.exe")))));
    }

    // The swap batch of files that were in use (Windows): written with CR LF, started by the shell.
    void swapBatch()
    {
        engine->AddFileToUpdateBatch(QStringLiteral("NEB.exe"));
        QCOMPARE(engine->batchLines(), UpdateBatchHeader() + UpdateBatchLines(QStringLiteral("NEB.exe")));
        const Status saved = engine->SaveUpdateBatch();
        QVERIFY2(saved, qPrintable(saved.error()));
        const QByteArray batch = readFile(engine->UpdateBatchFile());
        QVERIFY(batch.startsWith(
            "@echo off\r\n@echo ...Kopiervorgang starten?\r\npause\r\nrename NEB.exe NEB.exe.bak\r\n"));
        QVERIFY(batch.endsWith("@echo ...Datei \"NEB.exe\" wurde aktualisiert\r\npause\r\n"));
        QCOMPARE(batch.count("\r\n"), 13);
        engine->RunUpdateBatch(); // nothing to start it with here; it says so
        QVERIFY(host->log.last().startsWith(QStringLiteral("The swap batch was not started: ")));
    }

    void downloadThatDiffersFromTheList()
    {
        local(QStringLiteral("NEB.exe"), "old exe", kListed.addDays(-2));
        publish({{QStringLiteral("NEB.exe"), "tampered", kListed, md5Of("what the list says")}});
        const QList<ClientFileRow> rows = check();
        QString error;
        QCOMPARE(engine->UpdateClientFile(rows.at(0).key).outcome, FileOutcome::HashMismatch);
        QCOMPARE(readFile(client(QStringLiteral("NEB.exe"))), QByteArray("old exe"));
        // The download is gone: nothing of it is left to be taken for the file.
        QCOMPARE(filesBelow(client()), QStringList{QStringLiteral("NEB.exe")});
        QCOMPARE(engine->sizeDone(), 0);
        QCOMPARE(engine->batchLines(), UpdateBatchHeader());
    }

    // Names from the service that would reach outside the client folder, or that Windows or the
    // batch cannot carry, are refused; the others land where they belong.
    void hostileNames()
    {
        const QStringList refused = {
            QStringLiteral("..\\evil.dll"),  QStringLiteral("../evil.dll"),
            QStringLiteral("/tmp/evil.dll"), QStringLiteral("C:\\evil.dll"),
            QStringLiteral("NUL"),           QStringLiteral("a|b.dll"),
            QStringLiteral("a:b.dll"),       QStringLiteral("Reports\\..\\..\\evil.dll")};
        const QStringList accepted = {QStringLiteral("Reports\\Kunden 2024.rpt"), QStringLiteral("100%.txt"),
                                      QStringLiteral("Setup (alt) & more.dll"),
                                      QStringLiteral("M\u00fcller.rpt")};
        QList<Served> served;
        for (const QString &id : refused + accepted)
            served << Served{id, id.toUtf8()};
        publish(served);
        const QStringList outsideBefore = filesBelow(FDir->path());

        const QList<ClientFileRow> rows = check();
        QStringList listed;
        for (const ClientFileRow &r : rows)
            listed << r.id;
        QCOMPARE(listed, accepted);
        for (const QString &id : refused)
            QVERIFY2(
                !host->log.filter(QStringLiteral("ERROR: CheckClientFiles: the file name \"") + id + u'"')
                     .isEmpty(),
                qPrintable(id));
        for (const ClientFileRow &row : rows) {
            QString error;
            QCOMPARE(engine->UpdateClientFile(row.key).outcome, FileOutcome::Replaced);
        }
        // Even a refused record's key does nothing.
        QString error;
        QCOMPARE(engine->UpdateClientFile(QStringLiteral("k0")).outcome, FileOutcome::NoRecord);

        QStringList expected = outsideBefore;
        expected << QStringLiteral("client/100%.txt") << QStringLiteral("client/Reports/Kunden 2024.rpt")
                 << QStringLiteral("client/Setup (alt) & more.dll")
                 << QStringLiteral("client/M\u00fcller.rpt");
        expected.sort();
        QCOMPARE(filesBelow(FDir->path()), expected);
        QCOMPARE(readFile(client(QStringLiteral("Reports/Kunden 2024.rpt"))),
                 QByteArray("Reports\\Kunden 2024.rpt"));
    }

    // The server closes the connection part-way: the old file stays as it was, no ".upd" is left, and
    // what arrived is kept under the file's download name. The next attempt asks for the rest only
    // (Range, If-Range with the validator the first answer gave); a server that sends the whole file
    // instead is taken from the start, and one that sends another part is refused with nothing kept.
    void downloadBrokenOff_data()
    {
        QTest::addColumn<QByteArray>("secondAnswer");
        QTest::addColumn<bool>("updated");
        const QByteArray rest = QByteArray(95000, 'x');
        QTest::newRow("the rest") << QByteArray("HTTP/1.1 206 Partial Content\r\nContent-Length: 95000\r\n"
                                                "Content-Range: bytes 5000-99999/100000\r\n\r\n" +
                                                rest)
                                  << true;
        QTest::newRow("the whole file: the server ignores Range")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + QByteArray(100000, 'x'))
            << true;
        QTest::newRow("another part")
            << QByteArray("HTTP/1.1 206 Partial Content\r\nContent-Length: 95000\r\n"
                          "Content-Range: bytes 4000-98999/100000\r\n\r\n" +
                          rest)
            << false;
    }
    void downloadBrokenOff()
    {
        QFETCH(QByteArray, secondAnswer);
        QFETCH(bool, updated);
        local(QStringLiteral("NEB.exe"), "old exe", kListed.addDays(-2));
        QTcpServer server;
        QList<QByteArray> heads;
        serveNebExe(
            server, heads, QByteArray(100000, 'x'),
            [&](const QByteArray &, qsizetype n) -> QByteArray {
                if (n > 1)
                    return secondAnswer;
                return "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nETag: \"v1\"\r\nContent-Type: "
                       "application/octet-stream\r\n\r\n" +
                       QByteArray(5000, 'x');
            },
            true);
        const QString md5 = md5Of(QByteArray(100000, 'x'));
        ClientFileResult result = runAside([&] { return engine->UpdateClientFile(QStringLiteral("k0")); });
        QCOMPARE(result.outcome, FileOutcome::Failed);
        QVERIFY(!result.error.isEmpty());
        const QString download = ClientUpdater::DownloadName(client(QStringLiteral("NEB.exe")), md5, kListed);
        QCOMPARE(filesBelow(client()),
                 (QStringList{QStringLiteral("NEB.exe"), QFileInfo(download).fileName(),
                              QFileInfo(download).fileName() + QStringLiteral(".range")}));
        QCOMPARE(readFile(client(QStringLiteral("NEB.exe"))), QByteArray("old exe"));
        QCOMPARE(readFile(download), QByteArray(5000, 'x'));
        // A check before the next run leaves it for that run.
        QCOMPARE(engine->CleanLeftovers(), QStringList());

        result = runAside([&] { return engine->UpdateClientFile(QStringLiteral("k0")); });
        QCOMPARE(heads.size(), 2);
        QVERIFY2(heads.at(1).contains("\r\nRange: bytes=5000-\r\n") &&
                     heads.at(1).contains("\r\nIf-Range: \"v1\"\r\n") &&
                     heads.at(1).contains("\r\nAccept-Encoding: identity\r\n"),
                 heads.at(1).constData());
        QCOMPARE(result.outcome, updated ? FileOutcome::Replaced : FileOutcome::Failed);
        if (updated) {
            QCOMPARE(readFile(client(QStringLiteral("NEB.exe"))), QByteArray(100000, 'x'));
        } else {
            QVERIFY2(result.error.contains(QStringLiteral("another part of the file than asked for")),
                     qPrintable(result.error));
            QCOMPARE(readFile(client(QStringLiteral("NEB.exe"))), QByteArray("old exe"));
        }
        QCOMPARE(filesBelow(client()).filter(QStringLiteral(".nebupd-")), QStringList());
    }

    // What is kept of a broken-off download is used only when both names are plain files of the
    // user's: a hard or symbolic link planted at the download's name or at its ".range" is removed and
    // the download started over; the linked file outside the folder is neither written nor sent.
    void linkAtAKeptDownload_data()
    {
        QTest::addColumn<bool>("atRange");
        QTest::addColumn<bool>("symbolic");
        QTest::newRow("hard link at the download") << false << false;
        QTest::newRow("symbolic link at the download") << false << true;
        QTest::newRow("hard link at its .range") << true << false;
        QTest::newRow("symbolic link at its .range") << true << true;
    }
    void linkAtAKeptDownload()
    {
        QFETCH(bool, atRange);
        QFETCH(bool, symbolic);
        local(QStringLiteral("NEB.exe"), "old exe", kListed.addDays(-2));
        const QByteArray listed = QByteArray(5000, 'x') + QByteArray(5000, 'y');
        QTcpServer server;
        QList<QByteArray> heads;
        serveNebExe(
            server, heads, listed,
            [&](const QByteArray &head, qsizetype) -> QByteArray {
                if (head.contains("\r\nRange: bytes=5000-\r\n"))
                    return "HTTP/1.1 206 Partial Content\r\nContent-Length: 5000\r\n"
                           "Content-Range: bytes 5000-9999/10000\r\n\r\n" +
                           listed.mid(5000);
                return "HTTP/1.1 200 OK\r\nContent-Length: 10000\r\nETag: \"v1\"\r\n\r\n" + listed;
            },
            false);

        // The first half of the file kept, and the validator of the answer it came from.
        const QString download =
            ClientUpdater::DownloadName(client(QStringLiteral("NEB.exe")), md5Of(listed), kListed);
        const QString range = download + QStringLiteral(".range");
        const QString outside = FDir->filePath(QStringLiteral("someone else's"));
        const QByteArray theirs = atRange ? QByteArray("\"v1\"") : listed.left(5000);
        writeFile(outside, theirs);
        writeFile(atRange ? download : range, atRange ? listed.left(5000) : QByteArray("\"v1\""));
        const QString linked = atRange ? range : download;
        if (symbolic) {
            QVERIFY(QFile::link(outside, linked));
        } else {
            QCOMPARE(::link(QFile::encodeName(outside).constData(), QFile::encodeName(linked).constData()),
                     0);
        }

        const ClientFileResult result =
            runAside([&] { return engine->UpdateClientFile(QStringLiteral("k0")); });
        QCOMPARE(result.outcome, FileOutcome::Replaced);
        QCOMPARE(heads.size(), 1);
        QVERIFY2(!heads.at(0).contains("Range:"), heads.at(0).constData());
        QCOMPARE(readFile(client(QStringLiteral("NEB.exe"))), listed);
        QCOMPARE(readFile(outside), theirs);
        QVERIFY(!QFileInfo(outside).isSymLink());
        QCOMPARE(filesBelow(client()).filter(QStringLiteral(".nebupd-")), QStringList());
    }

    // A client file is taken only with the size the list names: another announced length is refused
    // before the body is read, a longer body as soon as it passes the size, a shorter one when it
    // ends. Nothing of it stays in the folder, and the old file is as it was.
    void downloadBoundToTheListedSize_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("then");        // 0: keep the connection, 1: close it, 2: chunks without end
        QTest::addColumn<QString>("problem"); // empty: replaced
        const QByteArray listed(39, 'n');
        const auto withLength = [](qint64 length) -> QByteArray {
            return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
        };
        const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        QTest::newRow("the listed size") << withLength(39) + listed << 0 << QString();
        QTest::newRow("shorter, by its length")
            << withLength(20) + listed.left(20) << 0
            << "The update service announced 20 bytes where the list names 39";
        QTest::newRow("200 MiB longer, by its length")
            << withLength(39 + 200LL * 1024 * 1024) + QByteArray(64 * 1024, 'n') << 0
            << "The update service announced 209715239 bytes where the list names 39";
        QTest::newRow("longer, until the server closes")
            << "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + QByteArray(1024 * 1024, 'n') << 1
            << "The download is larger than the 39 bytes the list names";
        QTest::newRow("endless") << chunked << 2 << "The download is larger than the 39 bytes the list names";
        QTest::newRow("shorter, in chunks") << chunked + "14\r\n" + listed.left(20) + "\r\n0\r\n\r\n"
                                            << 0 << "The download has 20 bytes where the list names 39";
    }
    void downloadBoundToTheListedSize()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, then);
        QFETCH(QString, problem);
        local(QStringLiteral("NEB.exe"), "old exe", kListed.addDays(-2));
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        qint64 sent = 0;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                socket->readAll();
                socket->write(answer);
                if (then == 1)
                    socket->disconnectFromHost();
            });
            // Chunks for as long as the client reads them (bounded, so that a fault ends the test).
            connect(socket, &QTcpSocket::bytesWritten, socket, [&, socket] {
                if (then == 2 && socket->bytesToWrite() < 256 * 1024 && sent < 1024LL * 1024 * 1024) {
                    socket->write("10000\r\n" + QByteArray(0x10000, 'n') + "\r\n");
                    sent += 0x10000;
                }
            });
        });
        MemTable list;
        list.setFields(clientListFields());
        const QByteArray listed(39, 'n');
        list.appendRow({QStringLiteral("NEB.exe"), QStringLiteral("k0"), kListed, md5Of(listed), qint64(39),
                        QStringLiteral("5.1")});
        list.open();
        engine->setClientList(list);
        context.baseUrl = QStringLiteral("http://127.0.0.1:%1/nebupdate/").arg(server.serverPort());
        // The server above answers on this thread: the engine asks from another.
        const ClientFileResult result =
            runAside([&] { return engine->UpdateClientFile(QStringLiteral("k0")); });
        if (problem.isEmpty()) {
            QCOMPARE(result.outcome, FileOutcome::Replaced);
            QCOMPARE(readFile(client(QStringLiteral("NEB.exe"))), listed);
            return;
        }
        QCOMPARE(result.outcome, FileOutcome::Failed);
        QVERIFY2(result.error.startsWith(problem), qPrintable(result.error));
        QCOMPARE(filesBelow(client()), QStringList{QStringLiteral("NEB.exe")});
        QCOMPARE(readFile(client(QStringLiteral("NEB.exe"))), QByteArray("old exe"));
        QVERIFY2(sent < 1024LL * 1024 * 1024, "the endless download was ended");
    }

    // A list must belong to the database version it was asked for, every record of it: one that names
    // another is refused whole, before anything is downloaded.
    void listOfAnotherVersion()
    {
        local(QStringLiteral("NEB.exe"), "old exe", kListed.addDays(-2));
        publish({{QStringLiteral("NEB.exe"), "new exe"}, {QStringLiteral("Kern.dll"), "new dll"}});
        const QString listFile = FService.siteFolder() + QStringLiteral("/updatelist/5.1.xml");
        QByteArray document = readFile(listFile);
        const qsizetype last = document.lastIndexOf("dbversion=\"5.1\"");
        QVERIFY(last > 0);
        replaceSiteFile(listFile, document.replace(last, 15, "dbversion=\"5.0\""));
        const Result<ClientCheck> checked = engine->CheckClientFiles();
        QVERIFY(!checked.ok());
        QVERIFY2(checked.error().contains(QStringLiteral(
                     "Record 2 (Kern.dll) belongs to database version \"5.0\", not to the version \"5.1\"")),
                 qPrintable(checked.error()));
        QVERIFY(!engine->clientList().isActive() || engine->clientList().rowCount() == 0);
        QCOMPARE(filesBelow(client()), QStringList{QStringLiteral("NEB.exe")});
    }

    // The list copies live in the updater's private folder: a link planted at a copy's name is
    // replaced, never written through; a folder that others may write to is not used.
    void listCopiesStayPrivate()
    {
        publish({{QStringLiteral("NEB.exe"), "new exe"}});
        const QString folder = FTemp.filePath(QStringLiteral("neb"));
        QVERIFY(QDir().mkpath(folder));
        const QString victim = FDir->filePath(QStringLiteral("someone else's"));
        writeFile(victim, "theirs");
        const QString copy = folder + QStringLiteral("/nebclientUpdate.xml");
        QFile::remove(copy);
        QVERIFY(QFile::link(victim, copy));
        QCOMPARE(check().size(), 1);
        QCOMPARE(readFile(victim), QByteArray("theirs"));
        QVERIFY(!QFileInfo(copy).isSymLink());
        QCOMPARE(readFile(copy), readFile(FService.siteFolder() + QStringLiteral("/updatelist/5.1.xml")));

        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::WriteOther |
                                                  QFileDevice::ReadOther | QFileDevice::ExeOther));
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(folder,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        engine = std::make_unique<ClientUpdater>(*http, *host, context); // no list taken yet
        const Result<ClientCheck> checked = engine->CheckClientFiles();
        QVERIFY(!checked.ok());
        QVERIFY2(checked.error().contains(
                     QStringLiteral("The temporary folder %1 is not used: other users may write to it")
                         .arg(folder)),
                 qPrintable(checked.error()));
    }

    void releaseNotesPage_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://www.example.org/neb/5.1.html" << true;
        QTest::newRow("http, with blanks around") << "  http://www.example.org/notes  \r\n" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("a program") << "calc.exe" << false;
        QTest::newRow("a local file") << "file:///C:/Windows/System32/calc.exe" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("a share") << "\\\\server\\share\\setup.exe" << false;
    }

    void releaseNotesPage()
    {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        const QString page = ReleaseNotesPageFor(link, FService.baseUrl(), *host);
        QCOMPARE(page,
                 opened ? link.trimmed()
                        : QStringLiteral("https://127.0.0.1:%1/neb/neb-releases.html").arg(FService.port()));
        QCOMPARE(host->log.size(), opened || link.isEmpty() ? 0 : 1);
    }

    void webLink()
    {
        engine->GetHTTPWebLink();
        QCOMPARE(engine->webInfoLink(), QStringLiteral("https://example.org/neb/5.1.html"));
        QCOMPARE(host->log.first(), QStringLiteral("GetHTTPWebLink: ") + FService.baseUrl() +
                                        QStringLiteral("getweblink?dbversion=5.1"));
        context.dbVersion = QStringLiteral("9.9");
        engine->GetHTTPWebLink();
        QCOMPARE(engine->webInfoLink(), QStringLiteral("https://example.org/neb/5.1.html")); // kept
        QVERIFY(host->log.last().startsWith(QStringLiteral("ERROR: GetHTTPWebLink: ")));
        QVERIFY(host->messages.isEmpty());

        // With signed lists the link is the one the signed release names: the service's plain answer,
        // which nothing signs, is not asked for.
        const signing::KeyPair key = signing::generateKeyPair();
        const auto unsign = qScopeGuard([&] {
            context.trust = ListTrust();
            QVERIFY(publishSite(FService.sourceFolder(), FService.siteFolder()).ok);
        });
        QVERIFY(publishSite(FService.sourceFolder(), FService.siteFolder(), key.secretKey).ok);
        writeFile(FService.siteFolder() + QStringLiteral("/weblink/5.1.txt"), "https://elsewhere.example/");
        context.dbVersion = QStringLiteral("5.1");
        context.trust.verify = true;
        context.trust.publicKey = key.publicKey;
        host->log.clear();
        engine->GetHTTPWebLink();
        QCOMPARE(engine->webInfoLink(), QStringLiteral("https://example.org/neb/5.1.html"));
        QCOMPARE(host->log, QStringList{QStringLiteral("GetHTTPWebLink: ") + FService.baseUrl() +
                                        QStringLiteral("getrelease")});
    }

    void clientAppStartsOnlyInsideTheFolder()
    {
        engine->StartClientApp(QString(), QStringLiteral("Haupt"));
        engine->StartClientApp(QStringLiteral("missing.exe"), QStringLiteral("Haupt"));
        engine->StartClientApp(QStringLiteral("../../bin/sh"), QStringLiteral("Haupt"));
        QVERIFY(host->log.isEmpty());
        // A program in the folder starts, with the instance as its parameter.
        local(QStringLiteral("neb.sh"), "#!/bin/sh\necho \"$1\" > started.txt\n", kListed);
        QFile(client(QStringLiteral("neb.sh")))
            .setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        engine->StartClientApp(QStringLiteral("neb.sh"), QStringLiteral("Haupt"));
        QTRY_COMPARE(readFile(client(QStringLiteral("started.txt"))), QByteArray("Haupt\n"));
    }
};

QTEST_GUILESS_MAIN(TstClient)
#include "tst_client.moc"
