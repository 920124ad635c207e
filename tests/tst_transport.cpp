// The HTTP client against the update service on loopback (nginx, and tinyproxy as a forward proxy):
// the request as the server receives it, certificate checks, error statuses, redirects, time-outs,
// progress, how an answer marks the end of its body, the connection kept for the next request, the
// service's addresses and settings, and the action reports.
#include "ForwardProxyFixture.h"
#include "RunAside.h"
#include "TestFiles.h"
#include "TestServers.h"
#include "UpdateServiceFixture.h"
#include "sampledb/NebSampleDatabase.h"

#include "db/DbConnection.h"
#include "db/SqlRoutines.h"
#include "net/ActionReport.h"
#include "net/HttpFailure.h"
#include "net/HttpTransport.h"
#include "net/ListSignature.h"
#include "net/UpdateService.h"
#include "structure/StructureUpdater.h"

#include "RecordingHost.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

namespace {

QStringList lines(const QString &file)
{
    return QString::fromUtf8(readFile(file)).split(u'\n', Qt::SkipEmptyParts);
}

// The query of the last reported action, as nginx logged it, with every value decoded.
QMap<QString, QString> lastReport(const QString &actionsLog)
{
    const QStringList all = lines(actionsLog);
    QMap<QString, QString> values;
    if (all.isEmpty())
        return values;
    const QString args = all.last().section(u' ', 2);
    for (const QString &pair : args.split(u'&')) {
        const qsizetype eq = pair.indexOf(u'=');
        values.insert(pair.left(eq), QUrl::fromPercentEncoding(pair.mid(eq + 1).toUtf8()));
    }
    return values;
}

// A plain HTTP server on loopback that gives scripted answers, one per request, in order, and
// counts the connections it accepted. An answer with close set ends its connection after it.
class ScriptedServer : public QObject
{
public:
    struct Answer
    {
        QByteArray bytes;
        bool close = false;
    };

    explicit ScriptedServer(QList<Answer> answers) : FAnswers(std::move(answers))
    {
        FServer.listen(QHostAddress::LocalHost);
        connect(&FServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = FServer.nextPendingConnection()) {
                ++connections;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
            }
        });
    }

    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(FServer.serverPort()).arg(path);
    }
    // Closes every open connection, as a server does with one that waited too long.
    void closeIdle()
    {
        for (QTcpSocket *socket : FServer.findChildren<QTcpSocket *>())
            socket->disconnectFromHost();
    }
    bool allClosed() const
    {
        for (const QTcpSocket *socket : FServer.findChildren<QTcpSocket *>())
            if (socket->state() != QAbstractSocket::UnconnectedState)
                return false;
        return true;
    }

    int connections = 0;
    QStringList requestLines;

private:
    void serve(QTcpSocket *socket)
    {
        QByteArray &pending = FPending[socket];
        pending += socket->readAll();
        qsizetype end;
        while ((end = pending.indexOf("\r\n\r\n")) >= 0) {
            requestLines << QString::fromLatin1(pending.left(pending.indexOf("\r\n")));
            pending.remove(0, end + 4);
            const Answer answer = FAnswers.value(requestLines.size() - 1);
            socket->write(answer.bytes);
            socket->flush();
            if (answer.close) {
                socket->disconnectFromHost();
                return;
            }
        }
    }

    QTcpServer FServer;
    QList<Answer> FAnswers;
    QHash<QTcpSocket *, QByteArray> FPending;
};

// The compressed copy the publisher would write of bytes (suffix ".gz" or ".zst").
QByteArray copyOf(const QByteArray &bytes, const QString &suffix)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    if (!writeSiteFile(path, bytes))
        return {};
    return readFile(path + suffix);
}

} // namespace

class TstTransport : public QObject
{
    Q_OBJECT

    UpdateServiceFixture FService;

    // A transport that trusts the fixture's CA.
    std::unique_ptr<HttpTransport> trusting()
    {
        auto http = std::make_unique<HttpTransport>();
        if (const Status trusted = http->setExtraCaFile(FService.caFile()); !trusted)
            qWarning("%s", qPrintable(trusted.error()));
        return http;
    }

    // The service settings of an INI file in the folder whose section "Updater" holds the lines.
    static ServiceSettingsRead readUpdaterSection(const QByteArray &updater, const QString &folder)
    {
        const QString ini = folder + QStringLiteral("/neb.ini");
        writeFile(ini, "[Updater]\r\n" + updater);
        return readServiceSettings(ini, folder);
    }

    // One request answered by a scripted server; viaProxy: the server is the proxy of an HTTPS
    // request, and the answer is its answer to CONNECT.
    static HttpResponse scriptedGet(const QByteArray &answer, bool viaProxy)
    {
        ScriptedServer server({{answer}});
        HttpTransport http;
        QUrl url(server.url(QStringLiteral("scripted")));
        if (viaProxy) {
            http.setProxy(ProxySettings{QStringLiteral("127.0.0.1"), url.port(), {}, {}});
            url = QUrl(QStringLiteral("https://update.invalid/nebupdate/dbupdatelist?db=neb"));
        }
        return runAside([&] { return http.get(url); });
    }

private Q_SLOTS:
    void initTestCase()
    {
        FService.addLocations("location = /nebupdate/broken { return 500; }\n"
                              "location = /nebupdate/moved { return 302 /nebupdate/dbupdatelist?db=neb; }\n"
                              "location = /nebupdate/nocontent { return 204; }\n"
                              "location = /nebupdate/partial { return 206 \"part of a list\"; }\n");
        QString error;
        QVERIFY2(FService.start(&error), qPrintable(error));
    }

    void requestAsTheServerReceivesIt()
    {
        const auto http = trusting();
        const HttpResponse r = http->get(structureListUrl(FService.baseUrl()));
        QVERIFY2(r.ok(), qPrintable(r.error()));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, readFile(FService.siteFolder() + QStringLiteral("/dbupdatelist.xml")));
        QTRY_VERIFY(!lines(FService.accessLog()).isEmpty());
        const QString logged = lines(FService.accessLog()).last();
        QVERIFY2(logged.contains(QStringLiteral("\"GET /nebupdate/dbupdatelist?db=neb HTTP/1.1\" 200")),
                 qPrintable(logged));
        QVERIFY2(logged.endsWith(QStringLiteral("\"text/html,application/xhtml+xml,application/xml;q=0.9,*/*;"
                                                "q=0.8\" \"Mozilla/3.0 (compatible; Indy Library)\"")),
                 qPrintable(logged));
    }

    void textIsDecodedWithTheCharset_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::newRow("utf-8") << QByteArray("text/plain; charset=utf-8") << QByteArray("M\xc3\xbcller")
                               << QStringLiteral("Müller");
        QTest::newRow("quoted, upper case") << QByteArray("text/plain;Charset=\"UTF-8\"")
                                            << QByteArray("M\xc3\xbcller") << QStringLiteral("Müller");
        QTest::newRow("latin-1") << QByteArray("text/plain; charset=ISO-8859-1") << QByteArray("M\xfcller")
                                 << QStringLiteral("Müller");
        QTest::newRow("windows-1252, bytes also valid UTF-8")
            << QByteArray("text/plain; charset=windows-1252") << QByteArray("\x80 \xc3\xbc")
            << QStringLiteral("€ Ã¼");
        QTest::newRow("none, UTF-8 bytes")
            << QByteArray("text/plain") << QByteArray("M\xc3\xbcller") << QStringLiteral("Müller");
        QTest::newRow("none, other bytes")
            << QByteArray() << QByteArray("M\xfcller") << QStringLiteral("Müller");
        QTest::newRow("unknown charset")
            << QByteArray("text/plain; charset=x-none") << QByteArray("abc") << QStringLiteral("abc");
    }
    void textIsDecodedWithTheCharset()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        HttpResponse r;
        r.contentType = contentType;
        r.body = body;
        QTEST(r.text(), "text");
    }

    void webLinkAsText()
    {
        const HttpResponse r = trusting()->get(webLinkUrl(FService.baseUrl(), QStringLiteral("5.1")));
        QVERIFY2(r.ok(), qPrintable(r.error()));
        QCOMPARE(r.text(), QStringLiteral("https://example.org/neb/5.1.html"));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("not found") << "getfile?id=nothere" << 404 << "HTTP 404 Not Found";
        QTest::newRow("server error") << "broken" << 500 << "HTTP 500 Internal Server Error";
        QTest::newRow("redirect") << "moved" << 302 << "HTTP 302 Moved Temporarily";
        // Only a 200 carries the document; another success would pass for an empty or partial one.
        QTest::newRow("no content") << "nocontent" << 204 << "HTTP 204 No Content";
        QTest::newRow("partial content") << "partial" << 206 << "HTTP 206 Partial Content";
    }
    void failures()
    {
        QFETCH(QString, request);
        QFETCH(int, status);
        QFETCH(QString, message);
        const qsizetype before = lines(FService.accessLog()).size();
        const QUrl url(FService.baseUrl() + request);
        const HttpResponse r = trusting()->get(url);
        QVERIFY(!r.ok());
        QCOMPARE(r.status, status);
        QVERIFY2(r.error().contains(message), qPrintable(r.error()));
        QVERIFY2(r.error().contains(url.toString()), qPrintable(r.error()));
        QVERIFY(r.body.isEmpty());
        // One request reached the server: a redirect is not followed.
        QTRY_COMPARE(lines(FService.accessLog()).size(), before + 1);
        QTest::qWait(100);
        QCOMPARE(lines(FService.accessLog()).size(), before + 1);
    }

    // Every way a request can end has one text, and the transport's own refusals come before how the
    // exchange ended, which comes before the status.
    void failureText_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("text"); // empty: the request brought what was asked for
        const QString url = QStringLiteral("https://h/nebupdate/x");
        QTest::newRow("200") << QString() << QString();
        QTest::newRow("304 to a conditional request") << QStringLiteral("304") << QString();
        QTest::newRow("the sink refused a piece")
            << QStringLiteral("sink") << QStringLiteral("The download was not taken");
        QTest::newRow("the sink's refusal before a cancel")
            << QStringLiteral("sink cancelled") << QStringLiteral("The download was not taken");
        QTest::newRow("a file not written")
            << QStringLiteral("write")
            << QStringLiteral("The download could not be written to C:\\NEB\\a.upd: No space left");
        QTest::newRow("a body not written, no file name")
            << QStringLiteral("write nameless")
            << QStringLiteral("The download could not be written: No space left");
        QTest::newRow("a body that cannot be taken")
            << QStringLiteral("bad body") << QStringLiteral("Bad body: ") + url;
        QTest::newRow("a file of another size")
            << QStringLiteral("size") << QStringLiteral("Wrong size: ") + url;
        QTest::newRow("larger than the request allows")
            << QStringLiteral("large 4096")
            << QStringLiteral("The answer is larger than the 4096 bytes expected: ") + url;
        QTest::newRow("larger than a list may be")
            << QStringLiteral("large list")
            << QStringLiteral(
                   "The document is larger than the 128 MiB a list may have (\"UpdateListMaxMB\"): ") +
                   url;
        QTest::newRow("not sent") << QStringLiteral("unsent")
                                  << QStringLiteral(
                                         "The request was not sent, as the one before it failed: ") +
                                         url;
        QTest::newRow("cancelled") << QStringLiteral("cancelled")
                                   << QStringLiteral("The request was cancelled: ") + url;
        QTest::newRow("timed out") << QStringLiteral("timed out")
                                   << QStringLiteral(
                                          "The update service did not answer within 30 seconds: ") +
                                          url;
        QTest::newRow("too slow") << QStringLiteral("too slow")
                                  << QStringLiteral(
                                         "The update service sent fewer than 1024 bytes in 60 seconds "
                                         "(\"MinRateBytes\", \"MinRateSeconds\"): ") +
                                         url;
        QTest::newRow("certificate, each reason once")
            << QStringLiteral("certificate")
            << QStringLiteral("The server's certificate was refused (expired; self-signed): ") + url;
        QTest::newRow("404") << QStringLiteral("404")
                             << QStringLiteral("The update service answered HTTP 404 Not Found: ") + url;
        QTest::newRow("204 is no document")
            << QStringLiteral("204")
            << QStringLiteral("The update service answered HTTP 204 No Content: ") + url;
        QTest::newRow("a redirect is not followed")
            << QStringLiteral("302")
            << QStringLiteral("The update service answered HTTP 302 Found: ") + url +
                   QStringLiteral(" (redirected to https://elsewhere/x, not followed)");
        QTest::newRow("the connection failed")
            << QStringLiteral("failed") << QStringLiteral("Connection refused: ") + url;
        QTest::newRow("no answer") << QStringLiteral("no answer")
                                   << QStringLiteral("The update service sent no HTTP answer: ") + url;
    }
    void failureText()
    {
        QFETCH(QString, change);
        RequestFacts f;
        f.url = QStringLiteral("https://h/nebupdate/x");
        f.status = 200;
        f.accepted = true;
        f.reason = QStringLiteral("OK");
        f.maxBodyBytes = f.listMaxBytes = 128LL * 1024 * 1024;
        f.timeoutSeconds = 30;
        f.minRateBytes = 1024;
        f.minRateSeconds = 60;
        const auto status = [&](int code, const char *reason, bool accepted) {
            f.status = code;
            f.reason = QString::fromLatin1(reason);
            f.accepted = accepted;
        };
        using End = HttpOutcome::End;
        if (change == QLatin1String("304"))
            status(304, "Not Modified", true);
        if (change.startsWith(QLatin1String("sink")))
            f.sinkError = QStringLiteral("The download was not taken");
        if (change.endsWith(QLatin1String("cancelled")))
            f.end = End::Cancelled;
        if (change.startsWith(QLatin1String("write"))) {
            f.writeFailed = true;
            f.writeError = QStringLiteral("No space left");
            if (change == QLatin1String("write"))
                f.writeTarget = QStringLiteral("C:\\NEB\\a.upd");
        }
        if (change == QLatin1String("bad body"))
            f.badBody = QStringLiteral("Bad body");
        if (change == QLatin1String("size"))
            f.wrongSize = QStringLiteral("Wrong size");
        if (change.startsWith(QLatin1String("large"))) {
            f.tooLarge = true;
            if (change == QLatin1String("large 4096"))
                f.maxBodyBytes = 4096;
        }
        if (change == QLatin1String("unsent")) {
            f.unsent = true;
            f.end = End::Cancelled;
        }
        if (change == QLatin1String("timed out"))
            f.end = End::TimedOut;
        if (change == QLatin1String("too slow"))
            f.end = End::TooSlow;
        if (change == QLatin1String("certificate")) {
            f.end = End::Certificate;
            status(0, "", false);
            f.certificateReasons = {QStringLiteral("expired"), QStringLiteral("self-signed"),
                                    QStringLiteral("expired")};
        }
        if (change == QLatin1String("404"))
            status(404, "Not Found", false);
        if (change == QLatin1String("204"))
            status(204, "No Content", false);
        if (change == QLatin1String("302")) {
            status(302, "Found", false);
            f.redirectTarget = QStringLiteral("https://elsewhere/x");
        }
        if (change == QLatin1String("failed")) {
            f.end = End::Failed;
            f.transportError = QStringLiteral("Connection refused");
            status(0, "", false);
        }
        if (change == QLatin1String("no answer"))
            status(0, "", false);
        QTEST(RequestFailureText(f), "text");
    }

    void certificates_data()
    {
        QTest::addColumn<UpdateServiceFixture::Certificate>("certificate");
        QTest::addColumn<bool>("trustTestCa");
        QTest::addColumn<QString>("refusal"); // empty: accepted
        QTest::newRow("fixture CA as the extra CA file")
            << UpdateServiceFixture::Certificate::Valid << true << QString();
        QTest::newRow("unknown CA")
            << UpdateServiceFixture::Certificate::Valid << false
            << "The issuer certificate of a locally looked up certificate could not be found";
        QTest::newRow("another host name") << UpdateServiceFixture::Certificate::OtherHost << true
                                           << "The host name did not match any of the valid hosts";
        QTest::newRow("expired") << UpdateServiceFixture::Certificate::Expired << true
                                 << "The certificate has expired";
    }
    void certificates()
    {
        QFETCH(UpdateServiceFixture::Certificate, certificate);
        QFETCH(bool, trustTestCa);
        QFETCH(QString, refusal);
        UpdateServiceFixture service;
        service.setCertificate(certificate);
        QString error;
        QVERIFY2(service.start(&error), qPrintable(error));
        HttpTransport http;
        if (trustTestCa)
            QVERIFY2(http.setExtraCaFile(service.caFile()).ok(), "the fixture's CA file is read");
        const HttpResponse r = http.get(structureListUrl(service.baseUrl()));
        if (refusal.isEmpty()) {
            QVERIFY2(r.ok(), qPrintable(r.error()));
            return;
        }
        QVERIFY(!r.ok());
        QCOMPARE(r.status, 0);
        QVERIFY2(r.error().startsWith(QStringLiteral("The server's certificate was refused")),
                 qPrintable(r.error()));
        QVERIFY2(r.error().contains(refusal), qPrintable(r.error()));
        QVERIFY(r.body.isEmpty());
        // The request never reached the service.
        QVERIFY(lines(service.accessLog()).isEmpty());
    }

    void extraCaFileProblems_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: the file does not exist
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << QByteArray() << "cannot be read";
        QTest::newRow("no certificate") << QByteArray("not a certificate\n") << "holds no PEM certificate";
    }
    void extraCaFileProblems()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("extra-ca.pem"));
        if (!content.isEmpty())
            writeFile(file, content);
        HttpTransport http;
        const Status trusted = http.setExtraCaFile(file);
        QVERIFY(!trusted);
        const QString error = trusted.error();
        QVERIFY2(error.contains(message) && error.contains(file), qPrintable(error));
        // Without the extra CA the fixture's certificate is not trusted.
        QVERIFY(!http.get(structureListUrl(FService.baseUrl())).ok());
    }

    void stalledServerTimesOut()
    {
        QTcpServer silent; // accepts connections and never says a word
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        HttpTransport http;
        http.setTimeoutSeconds(1);
        const QUrl url(
            QStringLiteral("https://127.0.0.1:%1/nebupdate/dbupdatelist?db=neb").arg(silent.serverPort()));
        const HttpResponse r = runAside([&] { return http.get(url); });
        QVERIFY(!r.ok());
        QCOMPARE(r.error(),
                 QStringLiteral("The update service did not answer within 1 seconds: ") + url.toString());
        QVERIFY(silent.hasPendingConnections());
    }

    // A stop asked for from another thread (the window closing during a run) ends a waiting request
    // at once, not at its time-out, and every request after it until the transport resumes; then it
    // serves again.
    void cancelEndsTheRequest()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        HttpTransport http;
        http.setTimeoutSeconds(60);
        const QUrl url(
            QStringLiteral("https://127.0.0.1:%1/nebupdate/dbupdatelist?db=neb").arg(silent.serverPort()));
        QTimer::singleShot(200, this, [&http] { http.cancel(); });
        QElapsedTimer waited;
        waited.start();
        const HttpResponse r = runAside([&] { return http.get(url); });
        QVERIFY(!r.ok());
        QCOMPARE(r.error(), QStringLiteral("The request was cancelled: ") + url.toString());
        QVERIFY2(waited.elapsed() < 30000, "the request ended before its time-out");
        QVERIFY(http.setExtraCaFile(FService.caFile()).ok());
        const QUrl served = structureListUrl(FService.baseUrl());
        const HttpResponse stopped = http.get(served);
        QCOMPARE(stopped.error(), QStringLiteral("The request was cancelled: ") + served.toString());
        http.resume();
        const HttpResponse again = http.get(served);
        QVERIFY2(again.ok(), qPrintable(again.error()));
    }

    void throughForwardProxy()
    {
        ForwardProxyFixture proxy;
        QString error;
        QVERIFY2(proxy.start(&error), qPrintable(error));
        const auto http = trusting();
        http->setProxy(ProxySettings{QStringLiteral("127.0.0.1"), proxy.port(), {}, {}});
        const HttpResponse r = http->get(structureListUrl(FService.baseUrl()));
        QVERIFY2(r.ok(), qPrintable(r.error()));
        QVERIFY2(proxy.log().contains(QStringLiteral("CONNECT 127.0.0.1:%1 HTTP/1.1").arg(FService.port())),
                 qPrintable(proxy.log()));

        // Back to direct connections: the proxy sees nothing more.
        const qsizetype seen = proxy.log().count(QStringLiteral("CONNECT "));
        http->setProxy({});
        QVERIFY(http->get(structureListUrl(FService.baseUrl())).ok());
        QCOMPARE(proxy.log().count(QStringLiteral("CONNECT ")), seen);
    }

    // The ways an answer may mark the end of its body; each gives the whole body, and the connection
    // serves the next request when the answer allows it.
    void bodyFramings_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << false
                                << QByteArray("hello");
        QTest::newRow("chunks, an extension and a trailer")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "5;name=x\r\nhello\r\n0A\r\n, chunked!\r\n0\r\nX-Trailer: 1\r\n\r\n")
            << false << QByteArray("hello, chunked!");
        QTest::newRow("until the server closes")
            << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nto the end") << true
            << QByteArray("to the end");
        QTest::newRow("HTTP/1.0 without keep-alive")
            << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nold") << true << QByteArray("old");
        QTest::newRow("an interim answer first")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
            << false << QByteArray("ok");
    }
    void bodyFramings()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, closes);
        QFETCH(QByteArray, body);
        const QByteArray second = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecond";
        ScriptedServer server({{answer, closes}, {second}});
        HttpTransport http;
        const HttpResponse first = runAside([&] { return http.get(QUrl(server.url(QStringLiteral("a")))); });
        QVERIFY2(first.ok(), qPrintable(first.error()));
        QCOMPARE(first.body, body);
        // A file goes to its sink the same way.
        QByteArray sunk;
        const HttpResponse next = runAside([&] {
            return http.get(QUrl(server.url(QStringLiteral("b"))), [&](const QByteArray &piece) -> Status {
                sunk += piece;
                return {};
            });
        });
        QVERIFY2(next.ok(), qPrintable(next.error()));
        QCOMPARE(sunk, QByteArray("second"));
        QCOMPARE(server.requestLines,
                 (QStringList{QStringLiteral("GET /a HTTP/1.1"), QStringLiteral("GET /b HTTP/1.1")}));
        QCOMPARE(server.connections, closes ? 2 : 1);
    }

    // Started downloads go out in order over one connection, each once the one before has arrived; one
    // that fails ends those behind it unsent, and the next download after that is sent again.
    void startedDownloadsQueue()
    {
        const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        ScriptedServer server({{ok}, {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}, {ok}});
        HttpTransport http;
        http.setDownloadConnections(1);
        QTemporaryDir dir;
        QList<std::shared_ptr<QFile>> files;
        QStringList sunk;
        const auto start = [&](const QString &name) {
            files << std::make_shared<QFile>(dir.filePath(name));
            files.constLast()->open(QIODevice::WriteOnly);
            return http.start(QUrl(server.url(name)), files.constLast().get(),
                              [&sunk, name](const QByteArray &piece) -> Status {
                                  sunk << name + u':' + QString::fromLatin1(piece);
                                  return {};
                              });
        };
        // The server answers only while this thread runs events: all three are queued before any answer.
        PendingGet first = start(QStringLiteral("a"));
        PendingGet missing = start(QStringLiteral("missing"));
        PendingGet behind = start(QStringLiteral("b"));
        const HttpResponse a = runAside([&] { return http.finish(first); });
        QVERIFY2(a.ok(), qPrintable(a.error()));
        QCOMPARE(runAside([&] { return http.finish(missing); }).status, 404);
        const HttpResponse b = runAside([&] { return http.finish(behind); });
        QVERIFY(!b.ok());
        QCOMPARE(b.error(), QStringLiteral("The request was not sent, as the one before it failed: ") +
                                server.url(QStringLiteral("b")));
        PendingGet later = start(QStringLiteral("c"));
        QVERIFY(runAside([&] { return http.finish(later); }).ok());
        QCOMPARE(sunk, (QStringList{QStringLiteral("a:ok"), QStringLiteral("c:ok")}));
        QCOMPARE(server.requestLines,
                 (QStringList{QStringLiteral("GET /a HTTP/1.1"), QStringLiteral("GET /missing HTTP/1.1"),
                              QStringLiteral("GET /c HTTP/1.1")}));
        // The refused answer's body is not read: its connection ends, and the next one opens anew.
        QCOMPARE(server.connections, 2);
        files.at(0)->close();
        QCOMPARE(readFile(files.at(0)->fileName()), QByteArray("ok"));
    }

    // Started downloads spread over the set number of connections, each used again once it is free;
    // every download gets its own answer whatever order the answers arrive in.
    void startedDownloadsShareConnections()
    {
        QList<ScriptedServer::Answer> answers;
        for (int i = 0; i < 7; ++i)
            answers << ScriptedServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n" +
                                              QByteArray::number(i)};
        ScriptedServer server(answers);
        HttpTransport http;
        http.setDownloadConnections(3);
        QCOMPARE(http.downloadConnections(), 3);
        QTemporaryDir dir;
        std::vector<std::unique_ptr<QFile>> files;
        std::vector<PendingGet> pending;
        for (int i = 0; i < 7; ++i) {
            files.push_back(std::make_unique<QFile>(dir.filePath(QString::number(i))));
            files.back()->open(QIODevice::WriteOnly);
            pending.push_back(http.start(QUrl(server.url(QString::number(i))), files.back().get(),
                                         [](const QByteArray &) { return Status(); }));
        }
        QStringList bodies;
        for (PendingGet &get : pending) {
            const HttpResponse r = runAside([&] { return http.finish(get); });
            QVERIFY2(r.ok(), qPrintable(r.error()));
        }
        for (const std::unique_ptr<QFile> &file : files) {
            file->close();
            bodies << QString::fromLatin1(readFile(file->fileName()));
        }
        QCOMPARE(server.connections, 3);
        QCOMPARE(bodies.size(), 7);
        // The scripted server answers in the order requests reach it; each file holds the answer to its
        // own request.
        for (int i = 0; i < 7; ++i)
            QCOMPARE(bodies.at(i),
                     QString::number(server.requestLines.indexOf(QStringLiteral("GET /%1 HTTP/1.1").arg(i))));
    }

    // Requests one after the other share one connection; one the server closed while it waited is
    // opened anew without the caller noticing; an answer that breaks off is a failure.
    // --- a hostile or broken server ----------------------------------------------------------------

    // Everything an answer sends besides its body is paid from one budget of 64 KiB: a server (or a
    // proxy answering CONNECT) that floods it is refused, whatever valid answer would follow.
    void headFloods_data()
    {
        QTest::addColumn<QByteArray>("flood");
        QTest::addColumn<bool>("viaProxy");
        const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        const QByteArray lines = QByteArray(600 * 1024, '\n');
        QByteArray interim;
        while (interim.size() < 600 * 1024)
            interim += "HTTP/1.1 100 Continue\r\n\r\n";
        QByteArray headers = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
        while (headers.size() < 600 * 1024)
            headers += "X-Filler: 0123456789012345678901234567890123456789\r\n";
        QByteArray trailer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n";
        while (trailer.size() < 600 * 1024)
            trailer += "X-Trailer: 0123456789012345678901234567890123456789\r\n";
        QByteArray extensions = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        while (extensions.size() < 600 * 1024)
            extensions += "1;" + QByteArray(200, 'e') + "\r\nx\r\n";
        QTest::newRow("empty lines before the status line") << lines + ok << false;
        QTest::newRow("endless interim answers") << interim + ok << false;
        QTest::newRow("endless headers") << headers + "\r\nok" << false;
        QTest::newRow("endless trailer") << trailer + "\r\n" << false;
        QTest::newRow("endless chunk extensions") << extensions + "0\r\n\r\n" << false;
        const QByteArray connected = "HTTP/1.1 200 Connection established\r\n\r\n";
        QTest::newRow("proxy: empty lines") << lines + connected << true;
        QTest::newRow("proxy: endless interim answers") << interim + connected << true;
        QTest::newRow("proxy: endless headers") << headers + "\r\n" << true;
    }
    void headFloods()
    {
        QFETCH(QByteArray, flood);
        QFETCH(bool, viaProxy);
        const HttpResponse r = scriptedGet(flood, viaProxy);
        QVERIFY(!r.ok());
        const QString peer =
            viaProxy ? QStringLiteral("The proxy server 127.0.0.1") : QStringLiteral("The update service");
        QVERIFY2(r.error().startsWith(peer + QStringLiteral(" sent more than 64 KiB of headers")),
                 qPrintable(r.error()));
    }

    // One Content-Length or exactly chunked, and numbers written plainly: anything else is refused
    // before the body is taken, as two readers of it could see two different bodies.
    void strictFraming_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("problem"); // empty: taken, with the body "hello"
        QTest::newRow("two different lengths")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!")
            << "sent two different Content-Length values";
        QTest::newRow("the same length twice")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello")
            << QString();
        QTest::newRow("a list of lengths")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5, 5\r\n\r\nhello")
            << "sent a bad Content-Length";
        QTest::newRow("a length with a sign")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\nhello")
            << "sent a bad Content-Length";
        QTest::newRow("length and chunked")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "5\r\nhello\r\n0\r\n\r\n")
            << "sent both a Content-Length and chunked framing";
        QTest::newRow("chunked as part of a word")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: xchunked-not\r\n\r\nhello")
            << "sent a Transfer-Encoding other than chunked: xchunked-not";
        QTest::newRow("another coding before chunked")
            << QByteArray(
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")
            << "sent a Transfer-Encoding other than chunked";
        QTest::newRow("chunked, any letter case")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")
            << QString();
        QTest::newRow("a chunk size with 0x")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0x5\r\nhello\r\n0\r\n\r\n")
            << "sent a bad chunk";
        QTest::newRow("a chunk size with a sign")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n+5\r\nhello\r\n0\r\n\r\n")
            << "sent a bad chunk";
        QTest::newRow("a chunk size with a blank in front")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n 5\r\nhello\r\n0\r\n\r\n")
            << "sent a bad chunk";
        QTest::newRow("a chunk longer than its size")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello!\r\n0\r\n\r\n")
            << "sent a bad chunk";
    }
    void strictFraming()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, problem);
        ScriptedServer server({{answer}});
        HttpTransport http;
        const HttpResponse r =
            runAside([&] { return http.get(QUrl(server.url(QStringLiteral("framing")))); });
        if (problem.isEmpty()) {
            QVERIFY2(r.ok(), qPrintable(r.error()));
            QCOMPARE(r.body, QByteArray("hello"));
        } else {
            QVERIFY(!r.ok());
            QVERIFY2(r.error().startsWith(QStringLiteral("The update service ") + problem),
                     qPrintable(r.error()));
            QVERIFY(r.body.isEmpty());
        }
    }

    // Bytes a server sends after an answer belong to no request: the connection is closed, and the
    // next request gets its own answer on a new one.
    void leftoverBytesCloseTheConnection()
    {
        const QByteArray forged = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nforged";
        ScriptedServer server({{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello" + forged},
                               {"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecond"}});
        HttpTransport http;
        const HttpResponse first = runAside([&] { return http.get(QUrl(server.url(QStringLiteral("a")))); });
        QVERIFY2(first.ok(), qPrintable(first.error()));
        QCOMPARE(first.body, QByteArray("hello"));
        const HttpResponse second = runAside([&] { return http.get(QUrl(server.url(QStringLiteral("b")))); });
        QVERIFY2(second.ok(), qPrintable(second.error()));
        QCOMPARE(second.body, QByteArray("second"));
        QCOMPARE(server.connections, 2);
    }

    // What a server writes reaches no message without its control characters: no escape sequence,
    // no bare carriage return.
    void serverTextsWithoutControlCharacters_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("viaProxy");
        QTest::newRow("reason phrase") << QByteArray("HTTP/1.1 404 Not\x1b[2J\x1b]0;owned\x07 Found\rX\r\n"
                                                     "Content-Length: 0\r\n\r\n")
                                       << false;
        QTest::newRow("redirect target")
            << QByteArray("HTTP/1.1 302 Found\r\nLocation: /x\x1b[31mred\r\nContent-Length: 0\r\n\r\n")
            << false;
        QTest::newRow("proxy status line")
            << QByteArray("HTTP/1.1 403 Go\x1b[1m away\rnow\r\nContent-Length: 0\r\n\r\n") << true;
    }
    void serverTextsWithoutControlCharacters()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, viaProxy);
        const HttpResponse r = scriptedGet(answer, viaProxy);
        QVERIFY(!r.ok());
        for (const QChar c : r.error())
            QVERIFY2(c.unicode() >= 0x20 && (c.unicode() < 0x7f || c.unicode() >= 0xa0),
                     qPrintable(r.error()));
    }

    // A server that sends a byte now and then is never silent for the time-out; the least rate ends
    // it. A slow but steady one passes.
    void leastRate_data()
    {
        QTest::addColumn<int>("bytesPerTick"); // every 50 ms
        QTest::addColumn<bool>("passes");
        QTest::newRow("a byte now and then") << 1 << false;
        QTest::newRow("slow but steady") << 400 << true;
    }
    void leastRate()
    {
        QFETCH(int, bytesPerTick);
        QFETCH(bool, passes);
        constexpr int kBody = 8000;
        QTcpServer dripping;
        QVERIFY(dripping.listen(QHostAddress::LocalHost));
        QTimer tick;
        QList<QTcpSocket *> sockets;
        connect(&dripping, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *socket = dripping.nextPendingConnection())
                sockets << socket;
        });
        QByteArray pending = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(kBody) + "\r\n\r\n" +
                             QByteArray(kBody, 'd');
        connect(&tick, &QTimer::timeout, this, [&] {
            for (QTcpSocket *socket : std::as_const(sockets))
                if (socket->bytesAvailable() || socket->property("asked").toBool()) {
                    socket->setProperty("asked", true);
                    socket->readAll();
                    socket->write(pending.left(bytesPerTick));
                    pending.remove(0, bytesPerTick);
                }
        });
        tick.start(50);
        HttpTransport http;
        http.setTimeoutSeconds(30);
        http.setMinRate(1000, 1); // 1000 bytes a second; the drip gives 20, the steady server 8000
        QElapsedTimer took;
        took.start();
        const HttpResponse r = runAside([&] {
            return http.get(QUrl(QStringLiteral("http://127.0.0.1:%1/slow").arg(dripping.serverPort())));
        });
        if (passes) {
            QVERIFY2(r.ok(), qPrintable(r.error()));
            QCOMPARE(r.body.size(), kBody);
        } else {
            QVERIFY(!r.ok());
            QVERIFY2(r.error().startsWith(QStringLiteral("The update service sent fewer than 1000 bytes in 1 "
                                                         "seconds (\"MinRateBytes\", \"MinRateSeconds\")")),
                     qPrintable(r.error()));
            QVERIFY2(took.elapsed() < 20000, "ended by the least rate, not by the time-out");
        }
    }

    void leastRateSettings_data()
    {
        QTest::addColumn<QByteArray>("updater");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("problem");
        QTest::newRow("defaults") << QByteArray() << qint64(1024) << 60 << QString();
        QTest::newRow("set") << QByteArray("MinRateBytes=100\r\nMinRateSeconds=10\r\n") << qint64(100) << 10
                             << QString();
        QTest::newRow("switched off") << QByteArray("MinRateSeconds=0\r\n") << qint64(1024) << 0 << QString();
        QTest::newRow("not a number") << QByteArray("MinRateBytes=slow\r\n") << qint64(1024) << 60
                                      << "\"MinRateBytes\" in section \"Updater\"";
        QTest::newRow("negative") << QByteArray("MinRateSeconds=-1\r\n") << qint64(1024) << 60
                                  << "is not a number of seconds from 0 to 3600";
    }
    void leastRateSettings()
    {
        QFETCH(QByteArray, updater);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const ServiceSettingsRead read = readUpdaterSection(updater, dir.path());
        QTEST(read.settings.minRateBytes, "bytes");
        QTEST(read.settings.minRateSeconds, "seconds");
        if (problem.isEmpty())
            QCOMPARE(read.problems, QStringList());
        else
            QVERIFY2(read.problems.value(0).contains(problem), qPrintable(read.problems.join(u'\n')));
    }

    // A proxy that asks for a Basic login gets the one of "ProxyUser" and "ProxyPassword"; without
    // one, or with a wrong one, the message says so and names the proxy.
    void proxyLogin_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("problem"); // empty: the list arrives
        QTest::newRow("right login") << "neb"
                                     << "geheim" << QString();
        QTest::newRow("no login")
            << QString() << QString()
            << "The proxy server 127.0.0.1 wants a login (Basic): set \"ProxyUser\" and "
               "\"ProxyPassword\" in section \"Updater\"";
        QTest::newRow("wrong password") << "neb"
                                        << "falsch"
                                        << "The proxy server 127.0.0.1 refused the login of \"neb\"";
    }
    void proxyLogin()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, problem);
        ForwardProxyFixture proxy;
        QString error;
        QVERIFY2(proxy.start(&error, QStringLiteral("neb"), QStringLiteral("geheim")), qPrintable(error));
        const auto http = trusting();
        http->setProxy(ProxySettings{QStringLiteral("127.0.0.1"), proxy.port(), user, password});
        for (int i = 0; i < 2; ++i) { // the second request gives the login at once
            const HttpResponse r = http->get(structureListUrl(FService.baseUrl()));
            if (problem.isEmpty()) {
                QVERIFY2(r.ok(), qPrintable(r.error()));
                QCOMPARE(r.body, readFile(FService.siteFolder() + QStringLiteral("/dbupdatelist.xml")));
            } else {
                QVERIFY(!r.ok());
                QVERIFY2(r.error().startsWith(problem), qPrintable(r.error()));
                QVERIFY2(!r.error().contains(password) || password.isEmpty(), "the password is never shown");
            }
        }
    }

    // A proxy that wants a login by another scheme is named with it.
    void proxyLoginByAnotherScheme()
    {
        ScriptedServer proxy({{"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM\r\n"
                               "Proxy-Authenticate: Negotiate\r\nContent-Length: 0\r\n\r\n"}});
        HttpTransport http;
        http.setProxy(ProxySettings{QStringLiteral("127.0.0.1"), QUrl(proxy.url(QString())).port(),
                                    QStringLiteral("neb"), QStringLiteral("secret")});
        const HttpResponse r = runAside([&] {
            return http.get(QUrl(QStringLiteral("https://update.invalid/nebupdate/dbupdatelist?db=neb")));
        });
        QVERIFY(!r.ok());
        QVERIFY2(r.error().startsWith(
                     QStringLiteral("The proxy server 127.0.0.1 wants a login by NTLM, Negotiate, "
                                    "which the updater cannot give (only Basic)")),
                 qPrintable(r.error()));
        QCOMPARE(proxy.requestLines.size(), 1);
    }

    void connectionKeptOpen()
    {
        const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        ScriptedServer server(
            {{ok}, {ok}, {ok}, {ok}, {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", true}});
        HttpTransport http;
        for (int i = 0; i < 3; ++i)
            QVERIFY(runAside([&] { return http.get(QUrl(server.url(QStringLiteral("k")))); }).ok());
        QCOMPARE(server.connections, 1);
        server.closeIdle();
        QTRY_VERIFY(server.allClosed());
        const HttpResponse again = runAside([&] { return http.get(QUrl(server.url(QStringLiteral("k")))); });
        QVERIFY2(again.ok(), qPrintable(again.error()));
        QCOMPARE(server.connections, 2);
        const HttpResponse broken = runAside([&] { return http.get(QUrl(server.url(QStringLiteral("k")))); });
        QVERIFY(!broken.ok());
        QCOMPARE(broken.status, 200);
        QVERIFY2(broken.error().contains(QStringLiteral("closed before the whole answer")),
                 qPrintable(broken.error()));
        QVERIFY(broken.body.isEmpty());
    }

    // A request made while another waits (from its progress handler) gets a connection of its own;
    // both answers are whole.
    void requestWhileAnotherWaits()
    {
        const auto http = trusting();
        const QUrl list = structureListUrl(FService.baseUrl());
        HttpResponse inner;
        bool asked = false;
        connect(http.get(), &HttpTransport::work, this, [&] {
            if (std::exchange(asked, true))
                return;
            inner = http->get(webLinkUrl(FService.baseUrl(), QStringLiteral("5.1")));
        });
        const HttpResponse outer = http->get(list);
        QVERIFY2(outer.ok(), qPrintable(outer.error()));
        QCOMPARE(outer.body, readFile(FService.siteFolder() + QStringLiteral("/dbupdatelist.xml")));
        QVERIFY2(inner.ok(), qPrintable(inner.error()));
        QCOMPARE(inner.text(), QStringLiteral("https://example.org/neb/5.1.html"));
    }

    // A proxy that cannot be reached is named as the cause, not the service behind it.
    void deadProxyIsNamed()
    {
        HttpTransport http;
        const quint16 port = freeLoopbackPort();
        http.setProxy(ProxySettings{QStringLiteral("127.0.0.1"), port, {}, {}});
        const HttpResponse r = http.get(structureListUrl(FService.baseUrl()));
        QVERIFY(!r.ok());
        QVERIFY2(r.error().startsWith(
                     QStringLiteral("The proxy server 127.0.0.1:%1 cannot be reached: ").arg(port)),
                 qPrintable(r.error()));
    }

    void proxyWithoutPortFails()
    {
        HttpTransport http;
        http.setProxy(ProxySettings{QStringLiteral("proxy.local"), 0, {}, {}});
        const HttpResponse r = http.get(structureListUrl(FService.baseUrl()));
        QVERIFY(!r.ok());
        QVERIFY2(r.error().contains(QStringLiteral("proxy.local")) &&
                     r.error().contains(QStringLiteral("ProxyPort")),
                 qPrintable(r.error()));
    }

    void progressOnALargeFile()
    {
        const qint64 size = 48LL * 1024 * 1024;
        QByteArray bytes(size, '\0');
        for (qint64 i = 0; i < size; i += 4096)
            bytes[i] = char(i / 4096);
        writeFile(FService.siteFolder() + QStringLiteral("/files/large.bin"), bytes);

        const auto http = trusting();
        QStringList events;
        QList<qint64> counts;
        connect(http.get(), &HttpTransport::workBegin, this, [&] { events << QStringLiteral("begin"); });
        connect(http.get(), &HttpTransport::work, this, [&](qint64 n) {
            if (events.isEmpty() || events.last() != QLatin1String("work"))
                events << QStringLiteral("work");
            counts << n;
        });
        connect(http.get(), &HttpTransport::workEnd, this, [&] { events << QStringLiteral("end"); });
        // The request blocks the thread that asks (the session's); the signals reach a window's thread
        // as queued calls while the request goes on, and that thread keeps running.
        int ticks = 0;
        QTimer other;
        connect(&other, &QTimer::timeout, this, [&] { ++ticks; });
        other.start(0);
        const HttpResponse r = runAside(
            [&] { return http->get(clientFileUrl(FService.baseUrl(), QStringLiteral("large.bin"))); });
        other.stop();
        QVERIFY(ticks > 0);
        QVERIFY2(r.ok(), qPrintable(r.error()));
        QVERIFY(r.body == bytes);
        QTRY_COMPARE(events,
                     (QStringList{QStringLiteral("begin"), QStringLiteral("work"), QStringLiteral("end")}));
        QVERIFY2(counts.size() > 2, "the transfer reports along the way, not only at its end");
        QVERIFY(std::is_sorted(counts.begin(), counts.end()));
        QCOMPARE(counts.last(), size);
    }

    // A list document over the maximum is refused by its announced length, nothing of it kept; a
    // file going to a sink is not held in memory and has no such limit.
    void documentOverTheMaximum()
    {
        writeFile(FService.siteFolder() + QStringLiteral("/files/big.xml"),
                  QByteArray(2 * 1024 * 1024 + 1, 'x'));
        const auto http = trusting();
        http->setMaxBodyBytes(2 * 1024 * 1024);
        const QUrl url = clientFileUrl(FService.baseUrl(), QStringLiteral("big.xml"));
        const HttpResponse refused = http->get(url);
        QVERIFY(!refused.ok());
        QVERIFY2(refused.error().startsWith(QStringLiteral(
                     "The document is larger than the 2 MiB a list may have (\"UpdateListMaxMB\")")),
                 qPrintable(refused.error()));
        QVERIFY(refused.body.isEmpty());
        qint64 streamed = 0;
        const HttpResponse toSink = http->get(url, [&](const QByteArray &piece) -> Status {
            streamed += piece.size();
            return {};
        });
        // A body handed on as it arrives has the same bound unless it has a size of its own.
        QVERIFY(!toSink.ok());
        QVERIFY2(toSink.error().startsWith(QStringLiteral("The document is larger than the 2 MiB")),
                 qPrintable(toSink.error()));
        QVERIFY(streamed <= 2 * 1024 * 1024);
        QCOMPARE(HttpTransport::kDefaultMaxBodyBytes, qint64(128) * 1024 * 1024);
    }

    // A body the service keeps a compressed copy of comes compressed (zstd where it has a zstd copy,
    // which is asked for first, else gzip) and is unpacked as it arrives: a document, and a file going
    // to disk with the size its list names, are the stored bytes. A copy that unpacks past what may
    // be taken (a bomb) is refused as soon as it passes, long before its compressed bytes are all
    // read; a damaged or cut-off copy, or one with bytes after its end, is refused.
    void compressedBodies_data()
    {
        QTest::addColumn<QString>("suffix"); // the copy the service has
        QTest::addColumn<bool>("toFile");    // else a document held in memory
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("copy");
        QTest::addColumn<QString>("refusal"); // empty: taken
        QByteArray text;
        for (int i = 0; text.size() < 1024 * 1024; ++i)
            text += "<z:row ID=\"" + QByteArray::number(i) + "\" Type=\"T\" sqlText=\"create table t" +
                    QByteArray::number(i % 97) + " (id int)\"/>\r\n";
        for (const QString &suffix : {QStringLiteral(".gz"), QStringLiteral(".zst")}) {
            const QByteArray copy = copyOf(text, suffix);
            const QByteArray bomb = copyOf(QByteArray(64 * 1024 * 1024, '\0'), suffix);
            const auto row = [&](const char *name) {
                return &(QTest::newRow(qPrintable(suffix + u' ' + QLatin1String(name))) << suffix);
            };
            *row("document") << false << text << copy << QString();
            *row("file with its listed size") << true << text << copy << QString();
            *row("bomb as a document") << false << QByteArray("<xml/>") << bomb
                                       << QStringLiteral("The document is larger than the 4 MiB");
            *row("bomb as a listed file")
                << true << QByteArray("<xml/>") << bomb << QStringLiteral("than the 6 bytes the list names");
            *row("damaged copy") << false << text << QByteArray("this is no compressed stream")
                                 << QStringLiteral("compressed body that cannot be used");
            *row("cut-off copy") << false << text << copy.left(copy.size() / 2)
                                 << QStringLiteral("compressed body that ends early");
            *row("bytes after its end")
                << false << text << copy + "more" << QStringLiteral("goes on after its end");
        }
    }
    void compressedBodies()
    {
        QFETCH(QString, suffix);
        QFETCH(bool, toFile);
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, copy);
        QFETCH(QString, refusal);
        const QString path = FService.siteFolder() + QStringLiteral("/files/packed.xml");
        writeFile(path, stored);
        QFile::remove(path + QStringLiteral(".gz"));
        QFile::remove(path + QStringLiteral(".zst"));
        writeFile(path + suffix, copy);
        const auto http = trusting();
        http->setMaxBodyBytes(4 * 1024 * 1024);
        const QUrl url = clientFileUrl(FService.baseUrl(), QStringLiteral("packed.xml"));
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("download")));
        QByteArray handedOn;
        HttpResponse r;
        if (toFile) {
            QVERIFY(file.open(QIODevice::WriteOnly));
            PendingGet pending = http->start(
                url, &file,
                [&](const QByteArray &piece) {
                    handedOn += piece;
                    return Status();
                },
                stored.size());
            r = http->finish(pending);
            file.close();
        } else {
            r = http->get(url);
        }
        QVERIFY(r.compressed);
        QVERIFY2(r.wireBytes <= copy.size(), "no more than the compressed copy crossed the wire");
        QVERIFY(r.wireBytes < 1024 * 1024);
        if (!refusal.isEmpty()) {
            QVERIFY(!r.ok());
            QVERIFY2(r.error().contains(refusal), qPrintable(r.error()));
            QVERIFY(r.body.isEmpty());
            QVERIFY(handedOn.size() <= stored.size());
            return;
        }
        QVERIFY2(r.ok(), qPrintable(r.error()));
        QVERIFY(r.wireBytes < stored.size() / 4);
        if (toFile) {
            QVERIFY(handedOn == stored);
            QVERIFY(readFile(file.fileName()) == stored);
        } else {
            QVERIFY(r.body == stored);
        }
    }

    // Where the service has both copies, the zstd one is asked for and comes. Written again with
    // bytes that do not compress, the file loses both copies, and comes as it stands.
    void zstdCopyComesFirst()
    {
        QByteArray text;
        for (int i = 0; text.size() < 256 * 1024; ++i)
            text += "<z:row ID=\"" + QByteArray::number(i) + "\"/>\r\n";
        const QString path = FService.siteFolder() + QStringLiteral("/files/both.xml");
        QVERIFY(writeSiteFile(path, text));
        const qint64 zstdSize = QFileInfo(path + QStringLiteral(".zst")).size();
        QVERIFY(zstdSize > 0 && QFileInfo::exists(path + QStringLiteral(".gz")));
        const HttpResponse r = trusting()->get(clientFileUrl(FService.baseUrl(), QStringLiteral("both.xml")));
        QVERIFY2(r.ok(), qPrintable(r.error()));
        QVERIFY(r.compressed);
        QCOMPARE(r.wireBytes, zstdSize);
        QVERIFY(r.body == text);

        QByteArray noise(64 * 1024, '\0');
        QRandomGenerator random(57);
        random.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
        QVERIFY(writeSiteFile(path, noise));
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".zst")));
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".gz")));
        const HttpResponse plain =
            trusting()->get(clientFileUrl(FService.baseUrl(), QStringLiteral("both.xml")));
        QVERIFY2(plain.ok(), qPrintable(plain.error()));
        QVERIFY(!plain.compressed);
        QVERIFY(plain.body == noise);
    }

    // The rest of a partial file from the service: with the validator the service gave, only the rest
    // comes (206) and continues the file; with one that no longer matches, the whole file comes and
    // replaces what the partial held. Either way the sink learns first which it is.
    void partialFileContinued_data()
    {
        QTest::addColumn<bool>("sameValidator");
        QTest::newRow("the file is unchanged") << true;
        QTest::newRow("the file changed since") << false;
    }
    void partialFileContinued()
    {
        QFETCH(bool, sameValidator);
        QByteArray bytes(1024 * 1024 + 17, '\0');
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 131) ^ (i >> 9));
        writeFile(FService.siteFolder() + QStringLiteral("/files/ranged.bin"), bytes);
        const auto http = trusting();
        const QUrl url = clientFileUrl(FService.baseUrl(), QStringLiteral("ranged.bin"));
        const HttpResponse whole = http->get(url);
        QVERIFY2(whole.ok() && !whole.etag.isEmpty(), qPrintable(whole.error()));
        const qint64 kept = 300000;
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("partial")));
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.write(bytes.left(kept));
        HttpGetOptions options;
        options.resumeFrom = kept;
        options.ifRange = sameValidator ? whole.etag : QByteArray("\"stale\"");
        QList<bool> told;
        options.bodyStarts = [&](bool resumed) { told << resumed; };
        QByteArray handedOn;
        PendingGet pending = http->start(
            url, &file,
            [&](const QByteArray &piece) {
                handedOn += piece;
                return Status();
            },
            bytes.size(), options);
        const HttpResponse r = http->finish(pending);
        file.close();
        QVERIFY2(r.ok(), qPrintable(r.error()));
        QCOMPARE(told, QList<bool>{sameValidator});
        QCOMPARE(r.resumedFrom, sameValidator ? kept : 0);
        QCOMPARE(r.wireBytes, sameValidator ? bytes.size() - kept : bytes.size());
        QVERIFY(handedOn == (sameValidator ? bytes.mid(kept) : bytes));
        QVERIFY(readFile(file.fileName()) == bytes);
    }

    // A list unchanged since its copy was kept is not fetched again: from a signed site no request
    // for the list goes out when the statement names the copy's SHA-256; from an unsigned one a
    // conditional request is answered 304. A copy that no longer has its SHA-256 is removed and the
    // list fetched whole; a changed list is fetched whole.
    void unchangedListFromTheCopy_data()
    {
        QTest::addColumn<bool>("isSigned");
        QTest::newRow("signed site") << true;
        QTest::newRow("unsigned site") << false;
    }
    void unchangedListFromTheCopy()
    {
        QFETCH(bool, isSigned);
        UpdateServiceFixture service;
        const signing::KeyPair key = signing::generateKeyPair();
        if (isSigned)
            service.setSigningKey(key.secretKey);
        QString error;
        QVERIFY2(service.start(&error), qPrintable(error));
        const auto http = std::make_unique<HttpTransport>();
        QVERIFY(http->setExtraCaFile(service.caFile()));
        ListTrust trust;
        trust.verify = isSigned;
        trust.publicKey = key.publicKey;
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("dbupdatelist.xml"));
        const QString list = service.siteFolder() + QStringLiteral("/dbupdatelist.xml");
        // Each fetch: what it gave, and how the service answered the list's requests meanwhile.
        struct Fetched
        {
            bool fromCopy = false;
            QStringList answers;
        };
        const auto fetch = [&]() -> Fetched {
            const qsizetype before = lines(service.accessLog()).size();
            const Result<ListDownload> got =
                FetchList(*http, trust, service.baseUrl(), signing::ListKind::Structure, QString(), copy,
                          [](const ListDownload &) { return Status(); });
            if (!got) {
                qWarning("%s", qPrintable(got.error()));
                return {};
            }
            if (got->document != readFile(list))
                qWarning("the document differs from the list on the service");
            if (!got->fromCopy)
                writeFile(copy, got->document);
            const Status kept =
                RememberListCopy(copy, service.baseUrl(), signing::ListKind::Structure, QString(), *got);
            if (!kept)
                qWarning("the copy was not kept: %s", qPrintable(kept.error()));
            Fetched result{got->fromCopy, {}};
            QTest::qWait(50); // nginx writes its log line after the answer
            for (const QString &line : lines(service.accessLog()).mid(before))
                if (line.contains(QStringLiteral("\"GET /nebupdate/dbupdatelist?db=neb HTTP/1.1\"")))
                    result.answers << line.section(u'"', 2, 2).trimmed().section(u' ', 0, 0);
            return result;
        };
        const Fetched first = fetch();
        QCOMPARE(first.fromCopy, false);
        QCOMPARE(first.answers, QStringList{QStringLiteral("200")});
        const Fetched unchanged = fetch();
        QCOMPARE(unchanged.fromCopy, true);
        QCOMPARE(unchanged.answers, isSigned ? QStringList() : QStringList{QStringLiteral("304")});

        writeFile(copy, readFile(copy).replace("Umlaut-Test", "Umlaut-Tost"));
        const Fetched damaged = fetch();
        QCOMPARE(damaged.fromCopy, false);
        QCOMPARE(damaged.answers, isSigned ? QStringList{QStringLiteral("200")}
                                           : (QStringList{QStringLiteral("304"), QStringLiteral("200")}));

        writeFile(
            service.sourceFolder() + QStringLiteral("/structure/1/entry.ini"),
            "[entry]\r\ntype=D\r\nschema=dbo\r\ndescription=Umlaut-Test 2\r\nreleased=2024-03-01 10:00\r\n");
        QVERIFY(
            publishSite(service.sourceFolder(), service.siteFolder(), isSigned ? key.secretKey : QByteArray())
                .ok);
        const Fetched changed = fetch();
        QCOMPARE(changed.fromCopy, false);
        QCOMPARE(changed.answers, QStringList{QStringLiteral("200")});
        QCOMPARE(fetch().fromCopy, true);

        // A copy its reader refuses is removed, and the list is fetched whole and read again.
        int reads = 0;
        const Result<ListDownload> reread =
            FetchList(*http, trust, service.baseUrl(), signing::ListKind::Structure, QString(), copy,
                      [&reads](const ListDownload &list) {
                          ++reads;
                          return list.fromCopy ? Status(Failure{QStringLiteral("not a list")}) : Status();
                      });
        QVERIFY2(reread, qPrintable(reread.error()));
        QVERIFY(!reread->fromCopy);
        QCOMPARE(reads, 2);
        QVERIFY(reread->document == readFile(list));
        QVERIFY(!QFileInfo::exists(copy));
    }

    // A body handed on as it arrives: every byte once, in order; an error page never reaches the
    // sink; a sink that refuses ends the request with its reason.
    void bodyToASink()
    {
        QByteArray bytes(3 * 1024 * 1024, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 7);
        writeFile(FService.siteFolder() + QStringLiteral("/files/sink.bin"), bytes);
        const auto http = trusting();

        QByteArray received;
        int pieces = 0;
        const HttpTransport::BodySink collect = [&](const QByteArray &piece) -> Status {
            received += piece;
            ++pieces;
            return {};
        };
        HttpResponse r = http->get(clientFileUrl(FService.baseUrl(), QStringLiteral("sink.bin")), collect);
        QVERIFY2(r.ok(), qPrintable(r.error()));
        QVERIFY(r.body.isEmpty());
        QVERIFY(received == bytes);
        QVERIFY(pieces > 1);

        received.clear();
        r = http->get(clientFileUrl(FService.baseUrl(), QStringLiteral("missing.bin")), collect);
        QVERIFY(!r.ok());
        QCOMPARE(r.status, 404);
        QVERIFY(received.isEmpty());

        r = http->get(clientFileUrl(FService.baseUrl(), QStringLiteral("sink.bin")),
                      [](const QByteArray &) { return Status(Failure{QStringLiteral("disk full")}); });
        QVERIFY(!r.ok());
        QCOMPARE(r.error(), QStringLiteral("disk full"));

        // Written to a file on the way: the same bytes; a write that fails ends the request before
        // the sink sees the piece.
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("sink.bin")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        received.clear();
        r = http->get(clientFileUrl(FService.baseUrl(), QStringLiteral("sink.bin")), &file, collect);
        file.close();
        QVERIFY2(r.ok(), qPrintable(r.error()));
        QVERIFY(received == bytes);
        QVERIFY(readFile(file.fileName()) == bytes);
        QFile full(QStringLiteral("/dev/full"));
        QVERIFY(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        received.clear();
        r = http->get(clientFileUrl(FService.baseUrl(), QStringLiteral("sink.bin")), &full, collect);
        QVERIFY(!r.ok());
        QVERIFY2(r.error().startsWith(QStringLiteral("The download could not be written to /dev/full: ")),
                 qPrintable(r.error()));
        QVERIFY(received.isEmpty());
    }

    // A sink slower than the time-out is no stalled server: the time-out counts only while the
    // transport waits for the server.
    void slowSinkIsNoStall()
    {
        const QByteArray bytes(6 * 1024 * 1024, 'x');
        writeFile(FService.siteFolder() + QStringLiteral("/files/slow.bin"), bytes);
        const auto http = trusting();
        http->setTimeoutSeconds(1);
        qint64 received = 0;
        const HttpResponse r =
            http->get(clientFileUrl(FService.baseUrl(), QStringLiteral("slow.bin")),
                      [&](const QByteArray &piece) -> Status {
                          if (received == 0)
                              QThread::msleep(1500); // the network meanwhile fills what may wait for the sink
                          received += piece.size();
                          return {};
                      });
        QVERIFY2(r.ok(), qPrintable(r.error()));
        QCOMPARE(received, bytes.size());
    }

    // --- the service's addresses and settings ------------------------------------------------------

    void requestUrls_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("expected");
        const QString base = QStringLiteral("https://svc.example/nebupdate/");
        QTest::newRow("structure list")
            << structureListUrl(base) << base + QStringLiteral("dbupdatelist?db=neb");
        QTest::newRow("client list") << clientListUrl(base, QStringLiteral("5.1"))
                                     << base + QStringLiteral("updatelist?dbversion=5.1");
        QTest::newRow("web link") << webLinkUrl(base, QStringLiteral("5.1"))
                                  << base + QStringLiteral("getweblink?dbversion=5.1");
        QTest::newRow("file") << clientFileUrl(base, QStringLiteral("a1-b2_c3.d4"))
                              << base + QStringLiteral("getfile?id=a1-b2_c3.d4");
        QTest::newRow("report") << actionReportUrl(base, QStringLiteral("sql01\\NEB"), QStringLiteral("neb"),
                                                   QStringLiteral("CheckSQLUpdate"), QStringLiteral("7.3"),
                                                   QStringLiteral("Werk-Nord"))
                                << base + QStringLiteral("logaction?sqlserver=sql01%5CNEB&sqldb=neb&action="
                                                         "CheckSQLUpdate&dbversion=7.3&instanz=Werk-Nord");
        QTest::newRow("values that would change the query")
            << actionReportUrl(base, QStringLiteral("a&b=c"), QStringLiteral("x#y"), QStringLiteral("+%"),
                               QString(), QStringLiteral("Grüße"))
            << base + QStringLiteral("logaction?sqlserver=a%26b%3Dc&sqldb=x%23y&action=%2B%25&dbversion=&"
                                     "instanz=Gr%C3%BC%C3%9Fe");
        QTest::newRow("version with a path") << clientListUrl(base, QStringLiteral("../x y"))
                                             << base + QStringLiteral("updatelist?dbversion=..%2Fx%20y");
    }
    void requestUrls()
    {
        QFETCH(QUrl, url);
        QTEST(url.toString(QUrl::FullyEncoded), "expected");
    }

    void serviceSettings_data()
    {
        QTest::addColumn<QByteArray>("updater");
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("caFile"); // relative to the program folder
        QTest::addColumn<int>("timeout");
        QTest::addColumn<QString>("problem"); // part of the one message; empty: none
        QTest::addColumn<int>("maxListMiB");
        QTest::newRow("nothing set") << QByteArray() << defaultServiceUrl() << QString() << 30 << QString()
                                     << 128;
        QTest::newRow("all set") << QByteArray(
                                        "UpdateServiceUrl=https://updates.local:8443/nebupdate/\r\n"
                                        "UpdateServiceCaFile=certs/ca.pem\r\nUpdateServiceTimeout=5\r\n")
                                 << "https://updates.local:8443/nebupdate/"
                                 << "certs/ca.pem" << 5 << QString() << 128;
        QTest::newRow("trailing slash added")
            << QByteArray("UpdateServiceUrl=https://updates.local/nebupdate\r\n")
            << "https://updates.local/nebupdate/" << QString() << 30 << QString() << 128;
        QTest::newRow("plain http refused")
            << QByteArray("UpdateServiceUrl=http://updates.local/nebupdate/\r\n") << defaultServiceUrl()
            << QString() << 30 << "\"UpdateServiceUrl\" in section \"Updater\"" << 128;
        QTest::newRow("password in the address")
            << QByteArray("UpdateServiceUrl=https://neb:secret@updates.local/nebupdate/\r\n")
            << defaultServiceUrl() << QString() << 30 << "\"UpdateServiceUrl\"" << 128;
        QTest::newRow("not an address") << QByteArray("UpdateServiceUrl=updates\r\n") << defaultServiceUrl()
                                        << QString() << 30 << "is not an https address: \"updates\"" << 128;
        QTest::newRow("time-out not a number")
            << QByteArray("UpdateServiceTimeout=soon\r\n") << defaultServiceUrl() << QString() << 30
            << "\"UpdateServiceTimeout\" in section \"Updater\"" << 128;
        QTest::newRow("time-out zero") << QByteArray("UpdateServiceTimeout=0\r\n") << defaultServiceUrl()
                                       << QString() << 30 << "\"0\"" << 128;
        QTest::newRow("list maximum") << QByteArray("UpdateListMaxMB=64\r\n") << defaultServiceUrl()
                                      << QString() << 30 << QString() << 64;
        QTest::newRow("list maximum zero") << QByteArray("UpdateListMaxMB=0\r\n") << defaultServiceUrl()
                                           << QString() << 30 << "\"UpdateListMaxMB\"" << 128;
        QTest::newRow("list maximum not a number")
            << QByteArray("UpdateListMaxMB=lots\r\n") << defaultServiceUrl() << QString() << 30
            << "is not a number of MiB" << 128;
    }
    void serviceSettings()
    {
        QFETCH(QByteArray, updater);
        QFETCH(QString, caFile);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const ServiceSettingsRead read = readUpdaterSection(updater, dir.path());
        QTEST(read.settings.baseUrl, "baseUrl");
        QCOMPARE(read.settings.caFile, caFile.isEmpty() ? QString() : dir.filePath(caFile));
        QTEST(read.settings.timeoutSeconds, "timeout");
        QFETCH(int, maxListMiB);
        QCOMPARE(read.settings.maxListBytes, qint64(maxListMiB) * 1024 * 1024);
        if (problem.isEmpty()) {
            QCOMPARE(read.problems, QStringList());
        } else {
            QCOMPARE(read.problems.size(), 1);
            QVERIFY2(read.problems.first().contains(problem), qPrintable(read.problems.first()));
        }
    }

    // --- action reports --------------------------------------------------------------------------

    void instanceName_data()
    {
        QTest::addColumn<QString>("change"); // a statement run on the sample database first
        QTest::addColumn<QString>("name");
        QTest::newRow("three words") << "update SetGeneral set InstanzName = 'Werk Nord Halle'"
                                     << "Werk-Nord-Halle";
        QTest::newRow("blanks around") << "update SetGeneral set InstanzName = '  Zentrale  '"
                                       << "Zentrale";
        QTest::newRow("null") << "update SetGeneral set InstanzName = null"
                              << "";
        QTest::newRow("no row 1") << "update SetGeneral set id = 2"
                                  << "";
        QTest::newRow("query fails") << "drop table SetGeneral"
                                     << "NoInstanzName";
    }
    void instanceName()
    {
        QFETCH(QString, change);
        QTemporaryDir dir;
        QString error;
        QVERIFY2(NebSampleDatabase::create(dir.path(), {}, &error), qPrintable(error));
        DbConnection cn;
        QVERIFY2(cn.open(NebSampleDatabase::profile(dir.path(), false)), qPrintable(cn.lastError()));
        QVERIFY(SQLExec(cn, change));
        QTEST(GetInstanceName(cn), "name");
    }

    void reportReachesTheService()
    {
        QTemporaryDir dir;
        QString error;
        NebDatabaseOptions options;
        options.instanceName = QStringLiteral("Werk Nord & Süd");
        QVERIFY2(NebSampleDatabase::create(dir.path(), options, &error), qPrintable(error));
        DbConnection cn;
        QVERIFY2(cn.open(NebSampleDatabase::profile(dir.path(), false)), qPrintable(cn.lastError()));

        const auto http = trusting();
        RecordingHost host;
        const qsizetype before = lines(FService.actionsLog()).size();
        QVERIFY(LogOnServer(*http, FService.baseUrl(), InstallationOf(cn, QStringLiteral("7.3")),
                            kActionCheckSqlUpdate, host));
        // nginx writes its log line once the answer is out, so it may come a moment later.
        QTRY_COMPARE(lines(FService.actionsLog()).size(), before + 1);
        const QMap<QString, QString> sent = lastReport(FService.actionsLog());
        QCOMPARE(sent.keys(), (QStringList{QStringLiteral("action"), QStringLiteral("dbversion"),
                                           QStringLiteral("instanz"), QStringLiteral("sqldb"),
                                           QStringLiteral("sqlserver")}));
        QCOMPARE(sent.value(QStringLiteral("sqlserver")), cn.profile().server);
        QCOMPARE(sent.value(QStringLiteral("sqldb")), cn.profile().database);
        QCOMPARE(sent.value(QStringLiteral("action")), QStringLiteral("CheckSQLUpdate"));
        QCOMPARE(sent.value(QStringLiteral("dbversion")), QStringLiteral("7.3"));
        QCOMPARE(sent.value(QStringLiteral("instanz")), QStringLiteral("Werk-Nord-&-Süd"));
        QCOMPARE(host.log, QStringList());
    }

    void reportWithoutConnection()
    {
        DbConnection cn; // no profile was ever loaded
        RecordingHost host;
        const qsizetype before = lines(FService.actionsLog()).size();
        QVERIFY(LogOnServer(*trusting(), FService.baseUrl(), InstallationOf(cn, QString()),
                            kActionStartSqlUpdate, host));
        QTRY_COMPARE(lines(FService.actionsLog()).size(), before + 1);
        const QMap<QString, QString> sent = lastReport(FService.actionsLog());
        QCOMPARE(sent.value(QStringLiteral("sqlserver")), QString());
        QCOMPARE(sent.value(QStringLiteral("sqldb")), QString());
        QCOMPARE(sent.value(QStringLiteral("action")), QStringLiteral("StartSQLUpdate"));
        QCOMPARE(sent.value(QStringLiteral("dbversion")), QString());
        QCOMPARE(sent.value(QStringLiteral("instanz")), QStringLiteral("NoInstanzName"));
        QCOMPARE(host.log, QStringList());
    }

    void failingReportLeavesOneLogLine()
    {
        DbConnection cn;
        RecordingHost host;
        const QString base =
            FService.baseUrl().replace(QStringLiteral("/nebupdate/"), QStringLiteral("/gone/"));
        const qsizetype before = lines(FService.actionsLog()).size();
        QVERIFY(!LogOnServer(*trusting(), base, InstallationOf(cn, QStringLiteral("7.3")),
                             kActionCheckSqlUpdate, host));
        QCOMPARE(host.log, QStringList{QStringLiteral("ERROR: LogOnServer: ") + base +
                                       QStringLiteral("logaction?sqlserver=&sqldb=&action=CheckSQLUpdate"
                                                      "&dbversion=7.3&instanz=NoInstanzName")});
        QVERIFY(host.messages.isEmpty());
        QVERIFY(host.memo.isEmpty());
        QVERIFY(host.statuses.isEmpty());
        QTest::qWait(100);
        QCOMPARE(lines(FService.actionsLog()).size(), before);
    }
};

QTEST_GUILESS_MAIN(TstTransport)
#include "tst_transport.moc"
