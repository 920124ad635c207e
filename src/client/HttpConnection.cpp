/*
 * Runs one GET at a time over a blocking socket: exchange keeps the open socket or has open make a
 * new one, then send writes the request and feeds the answer to the receiver piece by piece. A
 * step that ends other than Done ends the steps above it too, up to exchange, which closes the
 * socket. Waits are cut into short slices with the cancel flag read between them. FReusable is
 * false from the moment a request is written until its answer has been read to a known end, so
 * that no request meets the rest of an older answer.
 */
#include "HttpConnection.h"

#include <QDeadlineTimer>
#include <QSslConfiguration>
#include <QSslSocket>

namespace {

// How long one wait for the socket lasts at most, so that a cancel is seen soon.
constexpr int kWaitSliceMs = 50;
// The most a status line with its headers may take.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;
// The most of the body read in one piece.
constexpr qint64 kMaxPieceBytes = 1024 * 1024;
// The most the socket decrypts and holds before we read it: the body goes to its place in pieces of
// this size (a read-ahead four times as large saved nothing measurable).
constexpr qint64 kReadAheadBytes = 64 * 1024;

HttpOutcome failed(const QString &error)
{
    return HttpOutcome{HttpOutcome::End::Failed, error, {}};
}

// A default HttpOutcome has the end Done, so a plain "return {}" in the methods below means
// success.
bool isDone(const HttpOutcome &outcome)
{
    return outcome.end == HttpOutcome::End::Done;
}

int defaultPort(const QString &scheme)
{
    return scheme == QLatin1String("https") ? 443 : 80;
}

// "host" or "host:port" when the port is not the scheme's own; IPv6 addresses in brackets.
QByteArray hostAndPort(const QUrl &url, bool alwaysPort)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // QUrl gives an IPv6 host without brackets, so a colon in it marks one: "::1" with port 8080
    // becomes "[::1]:8080".
    if (host.contains(':'))
        host = '[' + host + ']';
    const int port = url.port(defaultPort(url.scheme()));
    if (alwaysPort || port != defaultPort(url.scheme()))
        host += ':' + QByteArray::number(port);
    return host;
}

// The status line "HTTP/1.1 200 OK": the status and the reason, or status 0 when it is none.
void parseStatusLine(const QByteArray &line, HttpHead *head, bool *http10)
{
    // Each early return leaves the status as the caller set it; both callers pass a fresh head, so
    // it stays 0.
    if (!line.startsWith("HTTP/"))
        return;
    const qsizetype space = line.indexOf(' ');
    if (space < 0)
        return;
    *http10 = line.left(space) == "HTTP/1.0";
    const qsizetype second = line.indexOf(' ', space + 1);
    bool ok = false;
    // In "HTTP/1.1 404 Not Found" the spaces are at 8 and 12, so this takes 3 characters from 9,
    // "404". Without a second space, as in "HTTP/1.1 200", the length -1 takes the rest and the
    // reason stays empty.
    const int status = line.mid(space + 1, second < 0 ? -1 : second - space - 1).toInt(&ok);
    if (!ok || status < 100 || status > 999)
        return;
    head->status = status;
    head->reason = second < 0 ? QByteArray() : line.mid(second + 1).trimmed();
}

} // namespace

HttpRoute HttpRoute::to(const QUrl &url, const ProxySettings &proxy, const QList<QSslCertificate> &extraCa,
                        quint64 generation)
{
    const QString scheme = url.scheme().toLower();
    return HttpRoute{scheme, url.host(), url.port(defaultPort(scheme)), proxy, extraCa, generation};
}

bool HttpRoute::operator==(const HttpRoute &other) const
{
    // Of the proxy only host and port count. The generation tells apart routes that are otherwise
    // equal, so raising it is enough to keep an open connection from being used again.
    return scheme == other.scheme && host == other.host && port == other.port &&
           proxy.host == other.proxy.host && proxy.port == other.proxy.port && extraCa == other.extraCa &&
           generation == other.generation;
}

HttpConnection::HttpConnection() = default;

HttpConnection::~HttpConnection()
{
    close();
}

void HttpConnection::close()
{
    // Drops the connection at once, without waiting for unsent data or for the other side.
    if (FSocket)
        FSocket->abort();
    FSocket.reset();
    FReusable = false;
}

HttpOutcome HttpConnection::exchange(const HttpRequest &request, const Receiver &receiver)
{
    // The state is only what the socket has noticed so far: a server that closed while the
    // connection was idle may still show as connected, hence the second try below.
    bool reuse = FSocket && FReusable && FRoute == request.route &&
                 FSocket->state() == QAbstractSocket::ConnectedState;
    for (;;) {
        if (!reuse) {
            close();
            if (HttpOutcome opened = open(request); !isDone(opened)) {
                close();
                return opened;
            }
        }
        bool answered = false;
        HttpOutcome outcome = send(request, receiver, &answered);
        // The server may have closed a connection that waited for the next request: once more, anew.
        if (reuse && !answered && outcome.end == HttpOutcome::End::Failed) {
            // With reuse false the next round opens a new socket and cannot come back here, so a
            // request is written twice at most. The receiver sees nothing twice, as send calls it
            // only after answered is set.
            reuse = false;
            continue;
        }
        // After a stop, a cancel or an error, part of the answer may still be on its way; the next
        // request would read it as its own status line.
        if (!isDone(outcome))
            close();
        return outcome;
    }
}

HttpOutcome HttpConnection::open(const HttpRequest &request)
{
    const HttpRoute &route = request.route;
    const bool tls = route.scheme == QLatin1String("https");
    FRoute = route;
    FSocket = std::make_unique<QSslSocket>();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_2OrLater);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // These are added to the default certificates and do not replace them.
    if (!route.extraCa.isEmpty())
        config.addCaCertificates(route.extraCa);
    FSocket->setSslConfiguration(config);
    // Through a proxy the socket is connected to the proxy's host, but the certificate inside the
    // tunnel is the server's and must match the server's name.
    FSocket->setPeerVerifyName(route.host);
    // What the socket reads ahead of us stays small: the body goes straight to its place.
    FSocket->setReadBufferSize(kReadAheadBytes);

    // One deadline for both waits below: behind a proxy, the time taken by the connect and the
    // CONNECT answer also counts against the TLS handshake.
    QDeadlineTimer stall(request.stallMilliseconds);
    const bool viaProxy = !route.proxy.host.isEmpty();
    if (viaProxy)
        FSocket->connectToHost(route.proxy.host, quint16(route.proxy.port));
    else if (tls)
        FSocket->connectToHostEncrypted(route.host, quint16(route.port));
    else
        FSocket->connectToHost(route.host, quint16(route.port));

    // Connected (and, straight to an HTTPS server, encrypted), or why not.
    const auto await = [&](bool encrypted) -> HttpOutcome {
        for (;;) {
            // Tested before cancel and deadline, so a connection that came up in the last slice
            // still counts.
            const bool ready =
                encrypted ? FSocket->isEncrypted() : FSocket->state() == QAbstractSocket::ConnectedState;
            if (ready)
                return {};
            if (request.cancel && request.cancel->load())
                return HttpOutcome{HttpOutcome::End::Cancelled, {}, {}};
            if (stall.hasExpired())
                return HttpOutcome{HttpOutcome::End::TimedOut, {}, {}};
            // With 300 ms left this waits 50, with 20 left 20. The lower bound of 1 covers a
            // deadline that passes just after the check above.
            const int slice = int(qMin<qint64>(kWaitSliceMs, qMax<qint64>(1, stall.remainingTime())));
            if (encrypted)
                FSocket->waitForEncrypted(slice);
            else
                FSocket->waitForConnected(slice);
            // Looked at before the state: a refused certificate also ends the connection, and
            // would otherwise be reported as a plain socket failure without its reasons.
            if (!FSocket->sslHandshakeErrors().isEmpty())
                return HttpOutcome{HttpOutcome::End::Certificate, {}, FSocket->sslHandshakeErrors()};
            if (FSocket->state() == QAbstractSocket::UnconnectedState)
                return socketFailure();
        }
    };
    // With a proxy this waits only for the plain connection, even for HTTPS, since TLS starts
    // after the tunnel stands.
    if (HttpOutcome connected = await(tls && !viaProxy); !isDone(connected))
        return connected;
    if (viaProxy && tls) {
        // A tunnel through the proxy to the server, then TLS with the server inside it.
        const QByteArray target = hostAndPort(request.url, true);
        FSocket->write("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
        FSocket->flush();
        QList<QByteArray> lines;
        if (HttpOutcome read = readHead(request, &lines); !isDone(read))
            return read;
        HttpHead head;
        bool http10 = false;
        parseStatusLine(lines.value(0), &head, &http10);
        // Any 2xx opens the tunnel. Status 0, from an answer that is not HTTP, is refused here as
        // well.
        if (head.status < 200 || head.status > 299)
            return failed(QStringLiteral("The proxy server %1 refused the tunnel (%2)")
                              .arg(route.proxy.host, QString::fromLatin1(lines.value(0))));
        // From here on the proxy only passes bytes along, so the handshake is with the server
        // itself.
        FSocket->startClientEncryption();
        if (HttpOutcome encrypted = await(true); !isDone(encrypted))
            return encrypted;
    }
    return {};
}

HttpOutcome HttpConnection::send(const HttpRequest &request, const Receiver &receiver, bool *answered)
{
    *answered = false;
    const bool plainViaProxy =
        !request.route.proxy.host.isEmpty() && request.route.scheme != QLatin1String("https");
    // Through a proxy without a tunnel the request names the whole address; else path and query.
    QByteArray target =
        plainViaProxy
            ? request.url.toEncoded(QUrl::RemoveFragment | QUrl::RemoveUserInfo)
            : request.url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty())
        target = "/";
    FSocket->write("GET " + target + " HTTP/1.1\r\nHost: " + hostAndPort(request.url, false) + "\r\n" +
                   request.headerLines + "Connection: keep-alive\r\n\r\n");
    FSocket->flush();
    // Stays false through every early return below; only an answer read to its end sets it again.
    FReusable = false;

    HttpHead head;
    bool http10 = false;
    QList<QByteArray> lines;
    // Interim answers (100 Continue and the like) come before the real one.
    do {
        // readHead takes an empty line as the end of the head only when the list already has
        // lines, so those of an interim answer must go first.
        lines.clear();
        if (HttpOutcome read = readHead(request, &lines); !isDone(read))
            return read;
        *answered = true;
        head = HttpHead{};
        parseStatusLine(lines.value(0), &head, &http10);
        if (head.status == 0)
            return failed(QStringLiteral("The update service sent no HTTP answer"));
    } while (head.status < 200);

    bool chunked = false;
    // HTTP/1.1 keeps the connection open unless told otherwise, HTTP/1.0 closes it; a Connection
    // header below overrides either.
    bool keepAlive = !http10;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        // Skips lines without a colon or without a name before it.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            head.contentLength = value.toLongLong(&ok);
            if (!ok || head.contentLength < 0)
                return failed(QStringLiteral("The update service sent a bad Content-Length"));
        } else if (name == "content-type") {
            head.contentType = value;
        } else if (name == "location") {
            head.location = value;
        } else if (name == "transfer-encoding") {
            chunked = value.toLower().contains("chunked");
        } else if (name == "connection") {
            const QByteArray lower = value.toLower();
            if (lower.contains("close"))
                keepAlive = false;
            else if (lower.contains("keep-alive"))
                keepAlive = true;
        }
    }
    // Chunks carry their own sizes, so a Content-Length sent beside them counts for nothing, and
    // the receiver is not shown one.
    if (chunked)
        head.contentLength = -1;
    if (!receiver.head(head))
        return HttpOutcome{HttpOutcome::End::Stopped, {}, {}};
    // These two have no body whatever their headers say; waiting for one would last until the
    // stall time ran out.
    const bool noBody = head.status == 204 || head.status == 304;
    if (!noBody) {
        if (HttpOutcome body = readBody(request, receiver, head, chunked); !isDone(body))
            return body;
    }
    // Without a length the body ended with the connection, which cannot serve again.
    FReusable = keepAlive && (noBody || chunked || head.contentLength >= 0);
    return {};
}

HttpOutcome HttpConnection::waitForBytes(const HttpRequest &request)
{
    // The stall time counts from here: however long the caller took with what came before.
    const QDeadlineTimer stall(request.stallMilliseconds);
    // Buffered bytes come before the state check, so what arrived before the server closed is
    // still read.
    while (FSocket->bytesAvailable() == 0) {
        if (request.cancel && request.cancel->load())
            return HttpOutcome{HttpOutcome::End::Cancelled, {}, {}};
        if (FSocket->state() != QAbstractSocket::ConnectedState)
            return socketFailure();
        if (stall.hasExpired())
            return HttpOutcome{HttpOutcome::End::TimedOut, {}, {}};
        // The result is not needed: the loop looks again at bytes, cancel flag, state and
        // deadline.
        FSocket->waitForReadyRead(int(qMin<qint64>(kWaitSliceMs, qMax<qint64>(1, stall.remainingTime()))));
    }
    return {};
}

HttpOutcome HttpConnection::readLine(const HttpRequest &request, QByteArray *line)
{
    line->clear();
    for (;;) {
        if (FSocket->canReadLine()) {
            *line += FSocket->readLine(kMaxHeadBytes);
            break;
        }
        // Takes the unfinished line out of the socket. Left there, it would make waitForBytes
        // return at once and this loop spin, and a full read buffer would let no more in.
        if (FSocket->bytesAvailable() > 0)
            *line += FSocket->read(FSocket->bytesAvailable());
        if (line->size() > kMaxHeadBytes)
            return failed(QStringLiteral("The update service sent a header line that is too long"));
        if (line->endsWith('\n'))
            break;
        if (HttpOutcome waited = waitForBytes(request); !isDone(waited))
            return waited;
    }
    // Accepts "\r\n" as well as a bare "\n"; a line that held nothing else comes out empty, which
    // the callers read as a separator.
    while (line->endsWith('\n') || line->endsWith('\r'))
        line->chop(1);
    return {};
}

HttpOutcome HttpConnection::readHead(const HttpRequest &request, QList<QByteArray> *lines)
{
    qsizetype total = 0;
    for (;;) {
        QByteArray line;
        if (HttpOutcome read = readLine(request, &line); !isDone(read))
            return read;
        // Empty lines before the status line are skipped; the first one after it ends the head.
        if (line.isEmpty() && !lines->isEmpty())
            return {};
        // readLine limits a single line, this sum the whole head, counted without line ends.
        total += line.size();
        if (total > kMaxHeadBytes)
            return failed(QStringLiteral("The update service sent more headers than an answer may have"));
        if (!line.isEmpty())
            lines->append(line);
    }
}

HttpOutcome HttpConnection::readBody(const HttpRequest &request, const Receiver &receiver,
                                     const HttpHead &head, bool chunked)
{
    // Without chunks and without an announced length this passes -1, which reads until the server
    // closes.
    if (!chunked)
        return readBodyPart(request, receiver, head.contentLength);
    for (;;) {
        QByteArray line;
        if (HttpOutcome read = readLine(request, &line); !isDone(read))
            return read;
        const qsizetype extension = line.indexOf(';');
        bool ok = false;
        // The size is hexadecimal and may have an extension behind it: "1a;name=x" gives 26.
        const qint64 size = (extension < 0 ? line : line.left(extension)).trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return failed(QStringLiteral("The update service sent a bad chunk"));
        if (size == 0) {
            // The trailer: header lines up to an empty one.
            do {
                // The trailer is read though not used, so that the next answer on this connection
                // begins at its status line.
                if (HttpOutcome read = readLine(request, &line); !isDone(read))
                    return read;
            } while (!line.isEmpty());
            return {};
        }
        if (HttpOutcome part = readBodyPart(request, receiver, size); !isDone(part))
            return part;
        // Each chunk's data is followed by a line end of its own. Anything before it means that
        // the data did not fit the size given.
        if (HttpOutcome read = readLine(request, &line); !isDone(read))
            return read;
        if (!line.isEmpty())
            return failed(QStringLiteral("The update service sent a bad chunk"));
    }
}

HttpOutcome HttpConnection::readBodyPart(const HttpRequest &request, const Receiver &receiver, qint64 size)
{
    const bool untilClosed = size < 0;
    qint64 left = size;
    // A size of 0 returns at once, without waiting for bytes that will not come.
    while (untilClosed || left > 0) {
        if (FSocket->bytesAvailable() == 0) {
            HttpOutcome waited = waitForBytes(request);
            // Without a known size, the server's closing is the regular end of the body, not a
            // failure.
            if (untilClosed && waited.end == HttpOutcome::End::Failed &&
                FSocket->error() == QAbstractSocket::RemoteHostClosedError)
                return {};
            if (!isDone(waited)) {
                // Replaces the general text with the shortfall: of 1000 bytes with 600 read, 400
                // are missing. Cancel and timeout pass as they are.
                if (waited.end == HttpOutcome::End::Failed)
                    waited.error = QStringLiteral("The connection was closed before the whole answer "
                                                  "arrived (%1 bytes missing)")
                                       .arg(left);
                return waited;
            }
        }
        qint64 count = qMin(FSocket->bytesAvailable(), kMaxPieceBytes);
        // Stops at the end of this part: with 65536 bytes buffered and 10000 left it takes 10000,
        // and the rest, a chunk's line end or the next answer, stays in the socket.
        if (!untilClosed)
            count = qMin(count, left);
        char *room = receiver.room(count);
        if (!room)
            return HttpOutcome{HttpOutcome::End::Stopped, {}, {}};
        // Reads straight into the receiver's memory, which must stay valid until took has been
        // called.
        const qint64 read = FSocket->read(room, count);
        if (read < 0)
            return socketFailure();
        left -= read;
        if (!receiver.took(read))
            return HttpOutcome{HttpOutcome::End::Stopped, {}, {}};
    }
    return {};
}

HttpOutcome HttpConnection::socketFailure() const
{
    // A close by the server gets a text of its own, other errors Qt's. readBodyPart asks the
    // socket for the same error code, as the outcome holds only the text.
    if (FSocket->error() == QAbstractSocket::RemoteHostClosedError)
        return failed(QStringLiteral("The connection was closed by the server"));
    return failed(FSocket->errorString());
}
