#include "HttpTransport.h"

#include "platform/Platform.h"
#include "util/TextEncoding.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>
#include <QStringDecoder>
#include <QTimer>

#include <memory>

const QByteArray HttpTransport::kAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
const QByteArray HttpTransport::kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";

namespace {

constexpr qint64 kReserveLimit = 1024LL * 1024 * 1024;
// The most of an answer the reply holds for us before the network waits.
constexpr qint64 kReadBufferBytes = 4 * 1024 * 1024;

// The "charset" parameter of a Content-Type value, lower case; empty when there is none.
QByteArray charsetOf(const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        const qsizetype eq = part.indexOf('=');
        if (eq < 0 || part.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = part.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value.toLower();
    }
    return {};
}

} // namespace

QString HttpResponse::text() const
{
    const QByteArray charset = charsetOf(contentType);
    // As browsers do, the Latin-1 names stand for Windows-1252, its superset.
    static const QList<QByteArray> western{"windows-1252", "cp1252", "iso-8859-1", "latin1", "us-ascii"};
    if (western.contains(charset))
        return decodeWindows1252(body);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData(), QStringConverter::Flag::Stateless);
        if (decoder.isValid())
            return decoder.decode(body);
    }
    return decodeText(body).text;
}

HttpTransport::HttpTransport(QObject *parent) : QObject(parent)
{
    // Requests go exactly where the settings say: no system proxy, no cookies, no redirects.
    FManager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    FManager.setCookieJar(nullptr);
    FManager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

void HttpTransport::setProxy(const ProxySettings &proxy)
{
    FProxy = proxy;
    FManager.setProxy(proxy.host.isEmpty()
                          ? QNetworkProxy(QNetworkProxy::NoProxy)
                          : QNetworkProxy(QNetworkProxy::HttpProxy, proxy.host, quint16(proxy.port)));
    // Open connections went the old way; the next request must take the new one.
    FManager.clearConnectionCache();
}

Status HttpTransport::setExtraCaFile(const QString &fileName)
{
    FExtraCa.clear();
    // A connection verified under the old trust must not be reused under the new one.
    FManager.clearConnectionCache();
    if (fileName.isEmpty())
        return {};
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return Failure{
            QStringLiteral("The certificate file %1 cannot be read: %2").arg(fileName, file.errorString())};
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (certificates.isEmpty())
        return Failure{QStringLiteral("The certificate file %1 holds no PEM certificate").arg(fileName)};
    FExtraCa = certificates;
    return {};
}

void HttpTransport::setTimeoutSeconds(int seconds)
{
    FTimeoutSeconds = seconds > 0 ? seconds : kDefaultTimeoutSeconds;
}

HttpResponse HttpTransport::get(const QUrl &url)
{
    return request(url, {}, FMaxBodyBytes);
}

HttpResponse HttpTransport::get(const QUrl &url, qint64 maxBodyBytes)
{
    return request(url, {}, maxBodyBytes);
}

HttpResponse HttpTransport::get(const QUrl &url, const BodySink &sink)
{
    return request(url, sink, FMaxBodyBytes);
}

HttpResponse HttpTransport::request(const QUrl &url, const BodySink &sink, qint64 maxBodyBytes)
{
    HttpResponse response;
    const QString shownUrl = url.toString(QUrl::FullyEncoded);
    if (!url.isValid() || url.host().isEmpty()) {
        response.fail(QStringLiteral("Not a valid address: ") + shownUrl);
        return response;
    }
    if (!FProxy.host.isEmpty() && FProxy.port == 0) {
        response.fail(QStringLiteral("The proxy server %1 has no port (ProxyPort is 0): %2")
                          .arg(FProxy.host, shownUrl));
        return response;
    }

    QNetworkRequest request(url);
    request.setRawHeader("Accept", kAccept);
    request.setRawHeader("User-Agent", kUserAgent);
    // The body arrives as it is stored, so byte counts match the listed sizes.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!FExtraCa.isEmpty())
        tls.addCaCertificates(FExtraCa);
    request.setSslConfiguration(tls);

    Q_EMIT workBegin();
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        FManager.get(request), [](QNetworkReply *r) { r->deleteLater(); });
    QEventLoop loop;
    QTimer stall;
    stall.setSingleShot(true);
    stall.setInterval(FTimeoutSeconds * 1000);
    bool timedOut = false;
    QList<QSslError> refused;
    connect(&stall, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    connect(reply.get(), &QNetworkReply::sslErrors, &loop,
            [&](const QList<QSslError> &errors) { refused += errors; });
    // The body moves out of the reply as it arrives, so it is held once, not twice.
    QByteArray body;
    // A file goes to its sink through a bounded buffer: however slow the disk, the network waits
    // instead of piling up a copy. A document is moved out at once as it arrives and has its size
    // limit, so it needs no bound. Without one, the two threads need not tell each other of every
    // piece read (half of the wake-ups of a download).
    reply->setReadBufferSize(sink ? kReadBufferBytes : 0);
    bool success = false; // the answer is a 200: its body is the document
    qint64 received = 0;
    QString sinkError;
    const auto tooLarge = [&] {
        if (maxBodyBytes != FMaxBodyBytes)
            return QStringLiteral("The answer is larger than the %1 bytes expected: %2")
                .arg(maxBodyBytes)
                .arg(shownUrl);
        return QStringLiteral(
                   "The document is larger than the %1 MiB a list may have (\"UpdateListMaxMB\"): %2")
            .arg(FMaxBodyBytes / (1024 * 1024))
            .arg(shownUrl);
    };
    connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        success = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
        if (!sink && success && length > maxBodyBytes) {
            sinkError = tooLarge();
            reply->abort();
            return;
        }
        // Room for the announced size at once (up to a sane limit): no regrowing, no second copy.
        if (!sink && success && length > 0 && length <= kReserveLimit) {
            body.reserve(length);
            platform::preferLargePages(body.data(), size_t(body.capacity()));
        }
        // A file no larger than the bound fits in the buffer anyway.
        if (sink && length > 0 && length <= kReadBufferBytes)
            reply->setReadBufferSize(0);
    });
    // Every piece counts as progress (the reply's own progress signal comes at most every 100 ms).
    const auto take = [&] {
        if (sink || !sinkError.isEmpty()) {
            const QByteArray piece = reply->readAll();
            received += piece.size();
            if (sink && success && sinkError.isEmpty() && !sink(piece, &sinkError))
                reply->abort();
            return;
        }
        // Into the body straight from the reply, with no piece in between.
        const qint64 available = reply->bytesAvailable();
        if (available <= 0)
            return;
        received += available;
        if (received > maxBodyBytes) {
            sinkError = tooLarge();
            body.clear();
            reply->abort();
            return;
        }
        const qsizetype before = body.size();
        body.resize(before + available);
        body.resize(before + qMax<qint64>(reply->read(body.data() + before, available), 0));
    };
    connect(reply.get(), &QIODevice::readyRead, &loop, [&] {
        take();
        stall.start();
        Q_EMIT work(received);
    });
    connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    stall.start();
    if (!reply->isFinished())
        loop.exec();
    stall.stop();
    // The program is quitting: every event loop, this one too, was told to end.
    const bool cancelled = !reply->isFinished();
    if (cancelled)
        reply->abort();

    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    QString error;
    if (!sinkError.isEmpty()) {
        error = sinkError;
    } else if (cancelled) {
        error = QStringLiteral("The request was cancelled: ") + shownUrl;
    } else if (timedOut) {
        error = QStringLiteral("The update service did not answer within %1 seconds: %2")
                    .arg(FTimeoutSeconds)
                    .arg(shownUrl);
    } else if (!refused.isEmpty()) {
        QStringList reasons;
        for (const QSslError &e : std::as_const(refused))
            reasons << e.errorString();
        reasons.removeDuplicates();
        error = QStringLiteral("The server's certificate was refused (%1): %2")
                    .arg(reasons.join(QStringLiteral("; ")), shownUrl);
    } else if (response.status > 200) {
        // Only a 200 carries the document: another success (204 No Content, 206 Partial Content, ...)
        // would pass for an empty or partial one.
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        error = QStringLiteral("The update service answered HTTP %1 %2: %3")
                    .arg(response.status)
                    .arg(reason, shownUrl);
        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (response.status >= 300 && response.status < 400 && target.isValid())
            error += QStringLiteral(" (redirected to %1, not followed)").arg(target.toString());
    } else if (reply->error() != QNetworkReply::NoError) {
        error = reply->errorString() + QStringLiteral(": ") + shownUrl;
    } else if (response.status < 200) {
        error = QStringLiteral("The update service sent no HTTP answer: ") + shownUrl;
    } else {
        take();
        error = sinkError;
        response.body = std::move(body);
    }
    if (!error.isEmpty())
        response.fail(error);
    Q_EMIT workEnd();
    return response;
}
