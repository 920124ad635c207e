#include "HttpTransport.h"

#include "net/HttpFailure.h"
#include "net/HttpWorker.h"
#include "util/TextEncoding.h"
#include "util/TextUtils.h"

#include <QDir>
#include <QFile>
#include <QSslError>
#include <QSslSocket>
#include <QStringDecoder>

#include <algorithm>
#include <mutex>

const QByteArray HttpTransport::kAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
const QByteArray HttpTransport::kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";

namespace {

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

// A value the server gave, sent back in a header: no line ends, nothing unprintable.
QByteArray headerValue(const QByteArray &value)
{
    QByteArray clean;
    for (const char c : value)
        if (uchar(c) >= 0x20 && uchar(c) != 0x7f)
            clean += c;
    return clean.left(512);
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

// --- a request on the caller's side ----------------------------------------------------------------------

struct PendingGet::Work
{
    HttpTransport *transport = nullptr;
    HttpWorker *worker = nullptr; // null once the worker is done with the job
    transport::Job job;
    QUrl url;
    qint64 maxBodyBytes = 0;
    std::optional<HttpResponse> refused; // a request that was never started
    HttpTransport::BodySink sink;
    QString sinkError;
    qint64 reported = 0;
    bool finished = false; // seen on this thread
    bool awaited = false;  // finish waits for it: its progress is shown
    bool bodyStartTold = false;
    std::optional<HttpHead> head;
    std::function<void()> onRelease; // the transport stops tracking it

    ~Work()
    {
        if (!worker)
            return;
        // Dropped unfinished: taken out of the queue, or stopped where it runs.
        if (!worker->withdraw(&job))
            stopAndWait();
        release();
    }

    void stop()
    {
        {
            const std::lock_guard<std::mutex> hold(job.lock);
            job.cancel = true;
        }
        job.changed.notify_all();
    }

    void stopAndWait()
    {
        stop();
        std::unique_lock<std::mutex> hold(job.lock);
        job.changed.wait(hold, [this] { return job.finished; });
        head = job.head;
    }

    void release()
    {
        if (worker)
            worker->done();
        worker = nullptr;
        if (onRelease)
            std::exchange(onRelease, {})();
    }

    // The worker's news: the pieces go to the sink, the count to the progress.
    void takeNews()
    {
        QList<QByteArray> pieces;
        qint64 received = 0;
        bool resumed = false;
        {
            const std::lock_guard<std::mutex> hold(job.lock);
            resumed = job.resumedFrom > 0;
            job.wakePending = false;
            pieces.swap(job.pieces);
            job.waitingBytes = 0;
            received = job.received;
            finished = job.finished;
            head = job.head;
        }
        job.changed.notify_all();
        if (!pieces.isEmpty() && !bodyStartTold) {
            bodyStartTold = true;
            if (job.options.bodyStarts)
                job.options.bodyStarts(resumed);
        }
        for (const QByteArray &piece : std::as_const(pieces)) {
            if (!sinkError.isEmpty())
                break;
            if (const Status taken = sink(piece); !taken) {
                sinkError =
                    taken.error().isEmpty() ? QStringLiteral("The download was not taken") : taken.error();
                stop();
            }
        }
        if (awaited && received != reported) {
            reported = received;
            Q_EMIT transport->work(received);
        }
    }

    // Takes the news as it comes until the request has ended: the caller's thread blocks here, the
    // worker's thread does the network.
    void awaitEnd()
    {
        for (;;) {
            takeNews();
            if (finished)
                return;
            std::unique_lock<std::mutex> hold(job.lock);
            job.changed.wait(hold, [this] { return job.wakePending || job.finished; });
        }
    }
};

PendingGet::PendingGet() = default;
PendingGet::PendingGet(PendingGet &&other) noexcept = default;
PendingGet &PendingGet::operator=(PendingGet &&other) noexcept = default;
PendingGet::~PendingGet() = default;

// --- the transport ---------------------------------------------------------------------------------------

HttpTransport::HttpTransport(QObject *parent) : QObject(parent)
{
    // The TLS backend is loaded here, on the thread that makes the transport and outlives its
    // workers: a Windows process whose backend a worker thread had loaded, and which then ended, did
    // not end itself (it hung in its exit).
    QSslSocket::supportsSsl();
}

HttpTransport::~HttpTransport() = default;

HttpWorker &HttpTransport::workerFor(bool queued)
{
    if (queued) {
        // Started downloads take a connection of their own while fewer than the set number are busy
        // with them, else queue on the one with the fewest.
        int busy = 0;
        HttpWorker *leastBusy = nullptr;
        for (const std::unique_ptr<HttpWorker> &worker : FWorkers)
            if (worker->downloads && worker->outstanding > 0) {
                ++busy;
                if (!leastBusy || worker->outstanding < leastBusy->outstanding)
                    leastBusy = worker.get();
            }
        if (leastBusy && busy >= FDownloadConnections)
            return *leastBusy;
    }
    HttpWorker *idle = nullptr;
    for (const std::unique_ptr<HttpWorker> &worker : FWorkers)
        if (worker->outstanding == 0) {
            idle = worker.get();
            break;
        }
    if (!idle) {
        FWorkers.push_back(std::make_unique<HttpWorker>());
        idle = FWorkers.back().get();
    }
    idle->downloads = queued;
    return *idle;
}

void HttpTransport::setProxy(const ProxySettings &proxy)
{
    FProxy = proxy;
    // Open connections went the old way; the next request must take the new one.
    ++FGeneration;
}

Status HttpTransport::setExtraCaFile(const QString &fileName)
{
    FExtraCa.clear();
    // A connection verified under the old trust must not be reused under the new one.
    ++FGeneration;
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

void HttpTransport::setMinRate(qint64 bytes, int seconds)
{
    FMinRateBytes = qMax<qint64>(0, bytes);
    FMinRateSeconds = qMax(0, seconds);
}

void HttpTransport::setTimeoutSeconds(int seconds)
{
    FTimeoutSeconds = seconds > 0 ? seconds : kDefaultTimeoutSeconds;
}

HttpResponse HttpTransport::get(const QUrl &url)
{
    return request(url, {}, nullptr, FMaxBodyBytes);
}

HttpResponse HttpTransport::get(const QUrl &url, const HttpGetOptions &options)
{
    return request(url, {}, nullptr, FMaxBodyBytes, options);
}

HttpResponse HttpTransport::get(const QUrl &url, qint64 maxBodyBytes)
{
    return request(url, {}, nullptr, maxBodyBytes);
}

HttpResponse HttpTransport::get(const QUrl &url, const BodySink &sink)
{
    return request(url, sink, nullptr, FMaxBodyBytes);
}

HttpResponse HttpTransport::get(const QUrl &url, const HttpGetOptions &options, const BodySink &sink)
{
    return request(url, sink, nullptr, FMaxBodyBytes, options);
}

HttpResponse HttpTransport::get(const QUrl &url, QIODevice *file, const BodySink &sink)
{
    return request(url, sink, file, FMaxBodyBytes);
}

HttpResponse HttpTransport::request(const QUrl &url, const BodySink &sink, QIODevice *file,
                                    qint64 maxBodyBytes, const HttpGetOptions &options)
{
    PendingGet pending = begin(url, sink, file, maxBodyBytes, -1, false, options);
    return finish(pending);
}

PendingGet HttpTransport::start(const QUrl &url, QIODevice *file, const BodySink &sink, qint64 exactBytes,
                                const HttpGetOptions &options)
{
    return begin(url, sink, file, FMaxBodyBytes, exactBytes, true, options);
}

PendingGet HttpTransport::begin(const QUrl &url, const BodySink &sink, QIODevice *file, qint64 maxBodyBytes,
                                qint64 exactBytes, bool queued, const HttpGetOptions &options)
{
    PendingGet pending;
    pending.FWork = std::make_unique<PendingGet::Work>();
    PendingGet::Work &work = *pending.FWork;
    work.transport = this;
    work.url = url;
    work.maxBodyBytes = maxBodyBytes;
    work.sink = sink;

    const QString shownUrl = url.toString(QUrl::FullyEncoded);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        work.refused.emplace().fail(QStringLiteral("Not a valid address: ") + shownUrl);
        return pending;
    }
    if (!FRefusal.isEmpty()) {
        work.refused.emplace().fail(FRefusal);
        return pending;
    }
    if (!FProxy.host.isEmpty() && FProxy.port == 0) {
        work.refused.emplace().fail(QStringLiteral("The proxy server %1 has no port (ProxyPort is 0): %2")
                                        .arg(FProxy.host, shownUrl));
        return pending;
    }

    transport::Job &job = work.job;
    job.request.route = HttpRoute::to(url, FProxy, FExtraCa, FGeneration);
    job.request.url = url;
    job.options = options;
    job.request.headerLines = "Accept: " + kAccept + "\r\nUser-Agent: " + kUserAgent + "\r\n";
    if (options.resumeFrom > 0) {
        // The rest of the stored bytes: a range of a compressed copy would be a range of other bytes.
        job.request.headerLines +=
            "Accept-Encoding: identity\r\nRange: bytes=" + QByteArray::number(options.resumeFrom) + "-\r\n";
        if (!options.ifRange.isEmpty())
            job.request.headerLines += "If-Range: " + headerValue(options.ifRange) + "\r\n";
    } else {
        // Sizes, sums and limits are those of the unpacked bytes. zstd first: it unpacks many times
        // faster (a list of tens of megabytes is unpacked as it arrives, on the way to being read).
        job.request.headerLines += "Accept-Encoding: zstd, gzip\r\n";
    }
    if (!options.ifNoneMatch.isEmpty())
        job.request.headerLines += "If-None-Match: " + headerValue(options.ifNoneMatch) + "\r\n";
    if (!options.ifModifiedSince.isEmpty())
        job.request.headerLines += "If-Modified-Since: " + headerValue(options.ifModifiedSince) + "\r\n";
    job.request.stallMilliseconds = FTimeoutSeconds * 1000;
    job.request.minRateBytes = FMinRateBytes;
    job.request.minRateMilliseconds = FMinRateSeconds * 1000;
    job.request.cancel = &job.cancel;
    job.toSink = bool(sink);
    job.file = file;
    job.maxBodyBytes = maxBodyBytes;
    job.exactBytes = exactBytes;
    work.worker = &workerFor(queued);
    {
        const std::lock_guard<std::mutex> hold(FActiveLock);
        FActive.push_back(&work);
        job.cancel = FCancelled; // before the worker sees the job, so no lock of its own is needed
    }
    work.onRelease = [this, w = &work] {
        const std::lock_guard<std::mutex> hold(FActiveLock);
        FActive.erase(std::remove(FActive.begin(), FActive.end(), w), FActive.end());
    };
    work.worker->enqueue(&job);
    return pending;
}

void HttpTransport::cancel()
{
    const std::lock_guard<std::mutex> hold(FActiveLock);
    FCancelled = true;
    for (PendingGet::Work *work : FActive)
        work->stop();
}

void HttpTransport::resume()
{
    const std::lock_guard<std::mutex> hold(FActiveLock);
    FCancelled = false;
}

HttpResponse HttpTransport::finish(PendingGet &pending)
{
    PendingGet::Work &work = *pending.FWork;
    if (work.refused)
        return *work.refused;

    Q_EMIT workBegin();
    work.awaited = true;
    work.awaitEnd();
    work.release();

    HttpResponse response;
    const transport::Job &job = work.job;
    const std::optional<HttpHead> &head = work.head;
    const HttpOutcome &outcome = job.outcome;
    const QUrl &url = work.url;
    const QString shownUrl = url.toString(QUrl::FullyEncoded);
    response.status = head ? head->status : 0;
    response.contentType = head ? head->contentType : QByteArray();
    response.etag = head ? head->etag : QByteArray();
    response.lastModified = head ? head->lastModified : QByteArray();
    response.wireBytes = job.wireBytes;
    response.compressed = job.decompressor != nullptr;
    RequestFacts facts;
    facts.url = shownUrl;
    facts.end = outcome.end;
    facts.transportError = outcome.error;
    for (const QSslError &e : outcome.certificateErrors)
        facts.certificateReasons << e.errorString();
    facts.status = response.status;
    facts.accepted = job.accepted(response.status);
    if (head) {
        facts.reason = PrintableText(QString::fromLatin1(head->reason));
        const QUrl target = url.resolved(QUrl::fromEncoded(head->location));
        if (!head->location.isEmpty() && target.isValid())
            facts.redirectTarget = PrintableText(target.toString());
    }
    facts.sinkError = work.sinkError;
    facts.writeFailed = job.writeFailed;
    if (job.writeFailed) {
        if (const auto *file = qobject_cast<const QFile *>(job.file))
            facts.writeTarget = QDir::toNativeSeparators(file->fileName());
        facts.writeError = job.file->errorString();
    }
    facts.badBody = job.badBody;
    facts.wrongSize = job.wrongSize;
    facts.tooLarge = job.tooLarge;
    facts.maxBodyBytes = work.maxBodyBytes;
    facts.listMaxBytes = FMaxBodyBytes;
    facts.unsent = job.unsent;
    facts.timeoutSeconds = FTimeoutSeconds;
    facts.minRateBytes = FMinRateBytes;
    facts.minRateSeconds = FMinRateSeconds;
    const QString error = RequestFailureText(facts);
    if (error.isEmpty()) {
        // The document, the rest of a partial file, or "your copy is current" (no body).
        response.notModified = response.status == 304;
        response.resumedFrom = job.resumedFrom;
        response.body = std::move(work.job.body);
    }
    if (!error.isEmpty()) {
        response.fail(error);
        const bool transferEnded =
            outcome.end == HttpOutcome::End::Failed || outcome.end == HttpOutcome::End::TimedOut ||
            outcome.end == HttpOutcome::End::TooSlow || outcome.end == HttpOutcome::End::Cancelled;
        response.brokenOff = transferEnded && head && job.accepted(head->status) && head->status != 304 &&
                             work.sinkError.isEmpty() && !job.writeFailed && job.wrongSize.isEmpty() &&
                             !job.tooLarge && job.badBody.isEmpty() && !job.unsent;
    }
    Q_EMIT workEnd();
    return response;
}
