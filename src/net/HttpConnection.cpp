#include "HttpConnection.h"

#include "util/TextUtils.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QSslSocket>

namespace {

// How long one wait for the socket lasts at most, so that a cancel is seen soon.
constexpr int kWaitSliceMs = 50;
// The most one answer may spend on everything but its body: empty lines before the status line,
// interim answers, the status line and headers, chunk extensions and the trailer.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;
// What a chunk's size line may take without paying from that budget ("1000\r\n" needs six).
constexpr qsizetype kFreeChunkLineBytes = 32;
// The longest Content-Length and chunk size read (beyond them a number no longer fits).
constexpr qsizetype kMaxLengthDigits = 18;
constexpr qsizetype kMaxChunkSizeDigits = 15;
// The most of the body read in one piece.
constexpr qint64 kMaxPieceBytes = 1024 * 1024;
// The most the socket decrypts and holds before we read it: the body goes to its place in pieces of
// this size (a read-ahead four times as large saved nothing measurable).
constexpr qint64 kReadAheadBytes = 64 * 1024;

HttpOutcome failed(const QString &error)
{
    return HttpOutcome{HttpOutcome::End::Failed, error, {}};
}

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
    if (host.contains(':'))
        host = '[' + host + ']';
    const int port = url.port(defaultPort(url.scheme()));
    if (alwaysPort || port != defaultPort(url.scheme()))
        host += ':' + QByteArray::number(port);
    return host;
}

// A server's text as it may be shown: Latin-1, control characters replaced.
QString shown(const QByteArray &text)
{
    return PrintableText(QString::fromLatin1(text));
}

bool isDigits(const QByteArray &text, bool hex)
{
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [hex](char c) {
        return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    });
}

// The schemes a proxy's Proxy-Authenticate values offer ("Basic", "NTLM", ...), each once.
QStringList challengeSchemes(const QList<QByteArray> &challenges)
{
    QStringList schemes;
    for (const QByteArray &challenge : challenges) {
        // Several challenges may share a line; a scheme is a lone first word, parameters hold a "=".
        for (const QByteArray &part : challenge.split(',')) {
            const QByteArray word = part.trimmed().split(' ').value(0);
            if (!word.isEmpty() && !word.contains('=') && !word.contains('"'))
                schemes << shown(word);
        }
    }
    schemes.removeDuplicates();
    return schemes;
}

QString proxyKey(const ProxySettings &proxy)
{
    return proxy.host + u':' + QString::number(proxy.port) + u'\n' + proxy.user + u'\n' + proxy.password;
}

// The status line "HTTP/1.1 200 OK": the status and the reason, or status 0 when it is none.
void parseStatusLine(const QByteArray &line, HttpHead *head, bool *http10)
{
    if (!line.startsWith("HTTP/"))
        return;
    const qsizetype space = line.indexOf(' ');
    if (space < 0)
        return;
    *http10 = line.left(space) == "HTTP/1.0";
    const qsizetype second = line.indexOf(' ', space + 1);
    bool ok = false;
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
    return scheme == other.scheme && host == other.host && port == other.port &&
           proxyKey(proxy) == proxyKey(other.proxy) && extraCa == other.extraCa &&
           generation == other.generation;
}

HttpConnection::HttpConnection() = default;

HttpConnection::~HttpConnection()
{
    close();
}

void HttpConnection::close()
{
    if (FSocket)
        FSocket->abort();
    FSocket.reset();
    FReusable = false;
}

HttpOutcome HttpConnection::exchange(const HttpRequest &request, const Receiver &receiver)
{
    bool reuse = FSocket && FReusable && FRoute == request.route &&
                 FSocket->state() == QAbstractSocket::ConnectedState;
    if (reuse) {
        // Bytes that came after the last answer belong to no request: such a connection is not used.
        FSocket->waitForReadyRead(0);
        reuse = FSocket->state() == QAbstractSocket::ConnectedState && FSocket->bytesAvailable() == 0;
    }
    bool loginTried = false;
    for (;;) {
        if (!reuse) {
            close();
            if (HttpOutcome opened = open(request); !isDone(opened)) {
                close();
                return opened;
            }
        }
        bool answered = false;
        bool loginAsked = false;
        HttpOutcome outcome = send(request, receiver, &answered, &loginAsked);
        // A proxy that wants the login: once more, anew, with it.
        if (loginAsked && !loginTried) {
            loginTried = true;
            reuse = false;
            continue;
        }
        // The server may have closed a connection that waited for the next request: once more, anew.
        if (reuse && !answered && outcome.end == HttpOutcome::End::Failed) {
            reuse = false;
            continue;
        }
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
    if (!route.extraCa.isEmpty())
        config.addCaCertificates(route.extraCa);
    FSocket->setSslConfiguration(config);
    FSocket->setPeerVerifyName(route.host);
    // What the socket reads ahead of us stays small: the body goes straight to its place.
    FSocket->setReadBufferSize(kReadAheadBytes);

    // The connection, a proxy's tunnel and the TLS handshake share one stall deadline.
    const QDeadlineTimer stall(request.stallMilliseconds);
    const bool viaProxy = !route.proxy.host.isEmpty();
    if (viaProxy)
        FSocket->connectToHost(route.proxy.host, quint16(route.proxy.port));
    else if (tls)
        FSocket->connectToHostEncrypted(route.host, quint16(route.port));
    else
        FSocket->connectToHost(route.host, quint16(route.port));
    if (HttpOutcome connected = awaitSocket(request, tls && !viaProxy, stall); !isDone(connected)) {
        // A proxy that cannot be reached is named, not the service behind it.
        if (viaProxy &&
            (connected.end == HttpOutcome::End::Failed || connected.end == HttpOutcome::End::TimedOut))
            return failed(QStringLiteral("The proxy server %1:%2 cannot be reached: %3")
                              .arg(route.proxy.host)
                              .arg(route.proxy.port)
                              .arg(connected.end == HttpOutcome::End::TimedOut
                                       ? QStringLiteral("no connection within %1 seconds")
                                             .arg(request.stallMilliseconds / 1000)
                                       : connected.error));
        return connected;
    }
    if (viaProxy && tls)
        return openTunnel(request, stall);
    return {};
}

HttpOutcome HttpConnection::awaitSocket(const HttpRequest &request, bool encrypted,
                                        const QDeadlineTimer &stall)
{
    for (;;) {
        const bool ready =
            encrypted ? FSocket->isEncrypted() : FSocket->state() == QAbstractSocket::ConnectedState;
        if (ready)
            return {};
        if (request.cancel && request.cancel->load())
            return HttpOutcome{HttpOutcome::End::Cancelled, {}, {}};
        if (stall.hasExpired())
            return HttpOutcome{HttpOutcome::End::TimedOut, {}, {}};
        const int slice = int(qMin<qint64>(kWaitSliceMs, qMax<qint64>(1, stall.remainingTime())));
        if (encrypted)
            FSocket->waitForEncrypted(slice);
        else
            FSocket->waitForConnected(slice);
        if (!FSocket->sslHandshakeErrors().isEmpty())
            return HttpOutcome{HttpOutcome::End::Certificate, {}, FSocket->sslHandshakeErrors()};
        if (FSocket->state() == QAbstractSocket::UnconnectedState)
            return socketFailure();
    }
}

HttpOutcome HttpConnection::openTunnel(const HttpRequest &request, const QDeadlineTimer &stall)
{
    // A tunnel through the proxy to the server, then TLS with the server inside it.
    const HttpRoute &route = request.route;
    const QString peer = QStringLiteral("The proxy server ") + route.proxy.host;
    const QByteArray target = hostAndPort(request.url, true);
    const QByteArray login = proxyAuthorization(route);
    startAnswer();
    FSocket->write("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n" + login + "\r\n");
    FSocket->flush();
    HttpHead head;
    Framing framing;
    if (HttpOutcome read = readAnswerHead(request, peer, &head, &framing); !isDone(read))
        return read;
    // Some proxies answer a login they refuse with 401 instead of 407; behind CONNECT it is theirs.
    if (head.status == 407 || (head.status == 401 && !login.isEmpty())) {
        const QString problem = proxyLoginProblem(route, framing.proxyChallenges, !login.isEmpty());
        if (!problem.isEmpty())
            return failed(problem);
        // Once more on a new connection, with the login (the proxy's answer is not read on).
        FBasicProxy = proxyKey(route.proxy);
        close();
        return open(request);
    }
    if (head.status < 200 || head.status > 299)
        return failed(QStringLiteral("%1 refused the tunnel (%2 %3)")
                          .arg(peer)
                          .arg(head.status)
                          .arg(shown(head.reason)));
    // Whatever came after the proxy's answer is not the server's: TLS must start on a clean line.
    if (FSocket->bytesAvailable() > 0)
        return failed(peer + QStringLiteral(" sent more than its answer to CONNECT"));
    FSocket->startClientEncryption();
    return awaitSocket(request, true, stall);
}

QByteArray HttpConnection::proxyAuthorization(const HttpRoute &route) const
{
    if (route.proxy.host.isEmpty() || route.proxy.user.isEmpty() || FBasicProxy != proxyKey(route.proxy))
        return {};
    return "Proxy-Authorization: Basic " +
           (route.proxy.user + u':' + route.proxy.password).toUtf8().toBase64() + "\r\n";
}

QString HttpConnection::proxyLoginProblem(const HttpRoute &route, const QList<QByteArray> &challenges,
                                          bool loginSent) const
{
    const QString &proxy = route.proxy.host;
    if (loginSent)
        return QStringLiteral("The proxy server %1 refused the login of \"%2\" (\"ProxyUser\", "
                              "\"ProxyPassword\")")
            .arg(proxy, PrintableText(route.proxy.user));
    const QStringList schemes = challengeSchemes(challenges);
    const bool basic = std::any_of(schemes.cbegin(), schemes.cend(), [](const QString &scheme) {
        return scheme.compare(QLatin1String("Basic"), Qt::CaseInsensitive) == 0;
    });
    if (basic && !route.proxy.user.isEmpty())
        return {};
    if (basic)
        return QStringLiteral("The proxy server %1 wants a login (Basic): set \"ProxyUser\" and "
                              "\"ProxyPassword\" in section \"Updater\"")
            .arg(proxy);
    if (schemes.isEmpty())
        return QStringLiteral("The proxy server %1 wants a login (HTTP 407) and names no way to give it")
            .arg(proxy);
    return QStringLiteral(
               "The proxy server %1 wants a login by %2, which the updater cannot give (only Basic)")
        .arg(proxy, schemes.join(QStringLiteral(", ")));
}

HttpOutcome HttpConnection::send(const HttpRequest &request, const Receiver &receiver, bool *answered,
                                 bool *loginAsked)
{
    *answered = false;
    *loginAsked = false;
    const bool plainViaProxy =
        !request.route.proxy.host.isEmpty() && request.route.scheme != QLatin1String("https");
    // Through a proxy without a tunnel the request names the whole address; else path and query.
    QByteArray target =
        plainViaProxy
            ? request.url.toEncoded(QUrl::RemoveFragment | QUrl::RemoveUserInfo)
            : request.url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty())
        target = "/";
    const QByteArray login = plainViaProxy ? proxyAuthorization(request.route) : QByteArray();
    startAnswer();
    FSocket->write("GET " + target + " HTTP/1.1\r\nHost: " + hostAndPort(request.url, false) + "\r\n" +
                   request.headerLines + login + "Connection: keep-alive\r\n\r\n");
    FSocket->flush();
    FReusable = false;

    HttpHead head;
    Framing framing;
    const HttpOutcome read = readAnswerHead(request, QStringLiteral("The update service"), &head, &framing);
    *answered = FAnswerBytes > 0;
    if (!isDone(read))
        return read;
    if (plainViaProxy && head.status == 407) {
        const QString problem = proxyLoginProblem(request.route, framing.proxyChallenges, !login.isEmpty());
        if (!problem.isEmpty())
            return failed(problem);
        FBasicProxy = proxyKey(request.route.proxy);
        *loginAsked = true;
        return failed(QStringLiteral("The proxy server wants a login"));
    }
    if (!receiver.head(head))
        return HttpOutcome{HttpOutcome::End::Stopped, {}, {}};
    const bool noBody = head.status == 204 || head.status == 304;
    if (!noBody) {
        if (HttpOutcome body = readBody(request, receiver, head, framing.chunked); !isDone(body))
            return body;
    }
    // Without a length the body ended with the connection, which cannot serve again; nor can one
    // that sent more than its answer.
    FReusable = framing.keepAlive && (noBody || framing.chunked || head.contentLength >= 0) &&
                FSocket->bytesAvailable() == 0;
    return {};
}

void HttpConnection::startAnswer()
{
    FRateBytes = 0;
    FRateWaited = 0;
    FAnswerBytes = 0;
    FHeadLeft = kMaxHeadBytes;
}

HttpOutcome HttpConnection::received(const HttpRequest &request, qint64 count)
{
    FRateBytes += count;
    FAnswerBytes += count;
    return checkRate(request);
}

HttpOutcome HttpConnection::checkRate(const HttpRequest &request)
{
    if (request.minRateMilliseconds <= 0 || FRateWaited < request.minRateMilliseconds)
        return {};
    if (FRateBytes < request.minRateBytes)
        return HttpOutcome{HttpOutcome::End::TooSlow, {}, {}};
    FRateBytes = 0;
    FRateWaited = 0;
    return {};
}

HttpOutcome HttpConnection::waitForBytes(const HttpRequest &request)
{
    // The stall time counts from here: however long the caller took with what came before. So does
    // the least rate: only the time spent waiting for the server counts against it.
    const QDeadlineTimer stall(request.stallMilliseconds);
    QElapsedTimer waited;
    waited.start();
    while (FSocket->bytesAvailable() == 0) {
        if (request.cancel && request.cancel->load())
            return HttpOutcome{HttpOutcome::End::Cancelled, {}, {}};
        if (FSocket->state() != QAbstractSocket::ConnectedState)
            return socketFailure();
        if (stall.hasExpired())
            return HttpOutcome{HttpOutcome::End::TimedOut, {}, {}};
        FRateWaited += waited.restart();
        if (HttpOutcome rate = checkRate(request); !isDone(rate))
            return rate;
        FSocket->waitForReadyRead(int(qMin<qint64>(kWaitSliceMs, qMax<qint64>(1, stall.remainingTime()))));
    }
    FRateWaited += waited.elapsed();
    return {};
}

HttpOutcome HttpConnection::readLine(const HttpRequest &request, QByteArray *line, qsizetype limit,
                                     qsizetype *used, const QString &tooLong)
{
    line->clear();
    for (;;) {
        const qint64 available = FSocket->bytesAvailable();
        if (available == 0) {
            if (HttpOutcome waited = waitForBytes(request); !isDone(waited))
                return waited;
            continue;
        }
        // Up to the line end, and never more than one byte past the limit.
        const QByteArray seen = FSocket->peek(qMin<qint64>(available, limit - line->size() + 1));
        const qsizetype end = seen.indexOf('\n');
        const QByteArray part = FSocket->read(end >= 0 ? end + 1 : seen.size());
        *line += part;
        if (HttpOutcome counted = received(request, part.size()); !isDone(counted))
            return counted;
        if (line->size() > limit)
            return failed(tooLong);
        if (end >= 0)
            break;
    }
    *used = line->size();
    while (line->endsWith('\n') || line->endsWith('\r'))
        line->chop(1);
    return {};
}

HttpOutcome HttpConnection::readHeadLine(const HttpRequest &request, QByteArray *line, const QString &peer,
                                         qsizetype freeBytes)
{
    qsizetype used = 0;
    const HttpOutcome read =
        readLine(request, line, freeBytes + FHeadLeft, &used,
                 peer + QStringLiteral(" sent more than %1 KiB of headers").arg(kMaxHeadBytes / 1024));
    FHeadLeft -= qMax<qsizetype>(0, used - freeBytes);
    return read;
}

HttpOutcome HttpConnection::readHead(const HttpRequest &request, const QString &peer,
                                     QList<QByteArray> *lines)
{
    for (;;) {
        QByteArray line;
        if (HttpOutcome read = readHeadLine(request, &line, peer); !isDone(read))
            return read;
        if (!line.isEmpty())
            lines->append(line);
        else if (!lines->isEmpty())
            return {};
    }
}

HttpOutcome HttpConnection::readAnswerHead(const HttpRequest &request, const QString &peer, HttpHead *head,
                                           Framing *framing)
{
    bool http10 = false;
    QList<QByteArray> lines;
    // Interim answers (100 Continue and the like) come before the real one, paid from the same budget.
    do {
        lines.clear();
        if (HttpOutcome read = readHead(request, peer, &lines); !isDone(read))
            return read;
        *head = HttpHead{};
        parseStatusLine(lines.value(0), head, &http10);
        if (head->status == 0)
            return failed(peer + QStringLiteral(" sent no HTTP answer"));
    } while (head->status < 200);

    *framing = Framing{};
    framing->keepAlive = !http10;
    bool lengthSeen = false;
    bool encodingSeen = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            // Digits only: no sign, no list, no second value that differs.
            if (!isDigits(value, false) || value.size() > kMaxLengthDigits)
                return failed(peer + QStringLiteral(" sent a bad Content-Length"));
            const qint64 length = value.toLongLong();
            if (lengthSeen && length != head->contentLength)
                return failed(peer + QStringLiteral(" sent two different Content-Length values"));
            lengthSeen = true;
            head->contentLength = length;
        } else if (name == "content-type") {
            head->contentType = value;
        } else if (name == "location") {
            head->location = value;
        } else if (name == "content-encoding") {
            head->contentEncoding = value.toLower();
        } else if (name == "etag") {
            head->etag = value;
        } else if (name == "last-modified") {
            head->lastModified = value;
        } else if (name == "content-range") {
            head->contentRange = value;
        } else if (name == "transfer-encoding") {
            if (encodingSeen || value.toLower() != "chunked")
                return failed(peer + QStringLiteral(" sent a Transfer-Encoding other than chunked: ") +
                              shown(value));
            encodingSeen = true;
            framing->chunked = true;
        } else if (name == "connection") {
            const QByteArray lower = value.toLower();
            if (lower.contains("close"))
                framing->keepAlive = false;
            else if (lower.contains("keep-alive"))
                framing->keepAlive = true;
        } else if (name == "proxy-authenticate") {
            framing->proxyChallenges << value;
        }
    }
    if (framing->chunked && lengthSeen)
        return failed(peer + QStringLiteral(" sent both a Content-Length and chunked framing"));
    if (framing->chunked)
        head->contentLength = -1;
    return {};
}

HttpOutcome HttpConnection::readBody(const HttpRequest &request, const Receiver &receiver,
                                     const HttpHead &head, bool chunked)
{
    if (!chunked)
        return readBodyPart(request, receiver, head.contentLength);
    const QString peer = QStringLiteral("The update service");
    const QString badChunk = peer + QStringLiteral(" sent a bad chunk");
    for (;;) {
        // A size line costs nothing up to a few bytes; extensions beyond that pay from the head budget.
        QByteArray line;
        if (HttpOutcome read = readHeadLine(request, &line, peer, kFreeChunkLineBytes); !isDone(read))
            return read;
        const qsizetype extension = line.indexOf(';');
        QByteArray digits = extension < 0 ? line : line.left(extension);
        while (digits.endsWith(' ') || digits.endsWith('\t'))
            digits.chop(1);
        // Hex digits only: no prefix, no sign, no blank in front.
        if (!isDigits(digits, true) || digits.size() > kMaxChunkSizeDigits)
            return failed(badChunk);
        const qint64 size = digits.toLongLong(nullptr, 16);
        if (size == 0) {
            // The trailer: header lines up to an empty one.
            do {
                if (HttpOutcome read = readHeadLine(request, &line, peer); !isDone(read))
                    return read;
            } while (!line.isEmpty());
            return {};
        }
        if (HttpOutcome part = readBodyPart(request, receiver, size); !isDone(part))
            return part;
        qsizetype used = 0;
        if (HttpOutcome read = readLine(request, &line, 2, &used, badChunk); !isDone(read))
            return read;
        if (!line.isEmpty())
            return failed(badChunk);
    }
}

HttpOutcome HttpConnection::readBodyPart(const HttpRequest &request, const Receiver &receiver, qint64 size)
{
    const bool untilClosed = size < 0;
    qint64 left = size;
    while (untilClosed || left > 0) {
        if (FSocket->bytesAvailable() == 0) {
            HttpOutcome waited = waitForBytes(request);
            if (untilClosed && waited.end == HttpOutcome::End::Failed &&
                FSocket->error() == QAbstractSocket::RemoteHostClosedError)
                return {};
            if (!isDone(waited)) {
                if (waited.end == HttpOutcome::End::Failed)
                    waited.error = QStringLiteral("The connection was closed before the whole answer "
                                                  "arrived (%1 bytes missing)")
                                       .arg(left);
                return waited;
            }
        }
        qint64 count = qMin(FSocket->bytesAvailable(), kMaxPieceBytes);
        if (!untilClosed)
            count = qMin(count, left);
        char *room = receiver.room(count);
        if (!room)
            return HttpOutcome{HttpOutcome::End::Stopped, {}, {}};
        const qint64 read = FSocket->read(room, count);
        if (read < 0)
            return socketFailure();
        left -= read;
        if (!receiver.took(read))
            return HttpOutcome{HttpOutcome::End::Stopped, {}, {}};
        if (HttpOutcome rate = received(request, read); !isDone(rate))
            return rate;
    }
    return {};
}

HttpOutcome HttpConnection::socketFailure() const
{
    if (FSocket->error() == QAbstractSocket::RemoteHostClosedError)
        return failed(QStringLiteral("The connection was closed by the server"));
    // The TLS library's own text follows a sentence that says what failed.
    if (FSocket->error() == QAbstractSocket::SslHandshakeFailedError ||
        FSocket->error() == QAbstractSocket::SslInternalError)
        return failed(QStringLiteral("The secure connection (TLS) to the server could not be set up: ") +
                      FSocket->errorString());
    return failed(FSocket->errorString());
}
