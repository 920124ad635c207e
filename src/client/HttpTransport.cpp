#include "HttpTransport.h"

#include "client/HttpConnection.h"
#include "platform/Platform.h"
#include "util/TextEncoding.h"
#include "util/TextUtils.h"

#include <QDir>
#include <QFile>
#include <QSslError>
#include <QSslSocket>
#include <QStringDecoder>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

const QByteArray HttpTransport::kAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
const QByteArray HttpTransport::kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";

namespace {

constexpr qint64 kReserveLimit = 1024LL * 1024 * 1024;
// The most of a file's body that waits for its sink before the network waits.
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

// --- the worker ------------------------------------------------------------------------------------------

namespace {

// One request as both threads see it. The caller's thread fills in the request; the worker runs it
// and hands over what arrives, under the lock.
struct Job
{
    HttpRequest request;
    bool toSink = false;
    QIODevice *file = nullptr; // where a file's body is written on the worker's thread
    qint64 maxBodyBytes = 0;
    qint64 exactBytes = -1; // the size the body must have; -1: any up to maxBodyBytes
    std::atomic<bool> cancel{false};

    std::mutex lock;
    std::condition_variable changed; // the caller took pieces, or the worker finished
    // Under the lock:
    std::optional<HttpHead> head;
    QList<QByteArray> pieces; // a file's body, waiting for its sink
    qint64 waitingBytes = 0;
    qint64 received = 0;
    bool finished = false;
    bool unsent = false; // ended without a request: the one queued before it failed
    HttpOutcome outcome;
    bool tooLarge = false; // a document over its maximum
    QString wrongSize;     // why a body does not have its exact size
    bool writeFailed = false;
    bool wakePending = false; // news for the caller that it has not taken yet
    // Only the worker writes it until finished; then only the caller.
    QByteArray body;
};

// Tells the caller that there is news (it waits on the job's condition); under the job's lock.
void wake(Job &job)
{
    job.wakePending = true;
    job.changed.notify_all();
}

} // namespace

// A thread with one connection that runs its jobs one at a time, in the order queued.
class HttpWorker
{
public:
    HttpWorker()
    {
        FThread.reset(QThread::create([this] { run(); }));
        FThread->setObjectName(QStringLiteral("HTTP"));
        FThread->start();
    }

    ~HttpWorker()
    {
        {
            const std::lock_guard<std::mutex> hold(FLock);
            FQuit = true;
        }
        FHasJob.notify_one();
        FThread->wait();
    }

    // The jobs given and not yet done with; only the caller's thread uses it.
    int outstanding = 0;

    void enqueue(Job *job)
    {
        ++outstanding;
        {
            const std::lock_guard<std::mutex> hold(FLock);
            FQueue.push_back(job);
        }
        FHasJob.notify_one();
    }

    // Takes a job out of the queue before it starts; false when it has started.
    bool withdraw(Job *job)
    {
        const std::lock_guard<std::mutex> hold(FLock);
        const auto found = std::find(FQueue.begin(), FQueue.end(), job);
        if (found == FQueue.end())
            return false;
        FQueue.erase(found);
        return true;
    }

    void done() { --outstanding; }

private:
    void run()
    {
        HttpConnection connection;
        for (;;) {
            Job *job = nullptr;
            {
                std::unique_lock<std::mutex> hold(FLock);
                FHasJob.wait(hold, [this] { return FQuit || !FQueue.empty(); });
                if (FQuit)
                    return;
                job = FQueue.front();
                FQueue.pop_front();
            }
            runJob(connection, *job);
        }
    }

    // What was queued behind a failed download is not sent: its caller stops there. Done before the
    // failed job counts as finished, so that a job queued after it was seen is sent.
    void dropQueued()
    {
        const std::lock_guard<std::mutex> hold(FLock);
        for (Job *behind : std::exchange(FQueue, {}))
            endUnsent(*behind);
    }

    static void endUnsent(Job &job)
    {
        const std::lock_guard<std::mutex> hold(job.lock);
        job.unsent = true;
        job.outcome.end = HttpOutcome::End::Cancelled;
        job.finished = true;
        wake(job);
        job.changed.notify_all();
    }

    void runJob(HttpConnection &connection, Job &job)
    {
        HttpConnection::Receiver receiver;
        QByteArray piece; // a file's next piece
        receiver.head = [&](const HttpHead &head) {
            const std::lock_guard<std::mutex> hold(job.lock);
            job.head = head;
            // Only a 200 carries the document; the rest is not read.
            if (head.status != 200)
                return false;
            if (job.exactBytes >= 0 && head.contentLength >= 0 && head.contentLength != job.exactBytes) {
                job.wrongSize =
                    QStringLiteral("The update service announced %1 bytes where the list names %2")
                        .arg(head.contentLength)
                        .arg(job.exactBytes);
                return false;
            }
            if (job.exactBytes < 0 && head.contentLength > job.maxBodyBytes) {
                job.tooLarge = true;
                return false;
            }
            // Room for the announced size at once (up to a sane limit): no regrowing.
            if (!job.toSink && head.contentLength > 0 && head.contentLength <= kReserveLimit) {
                job.body.reserve(head.contentLength);
                platform::preferLargePages(job.body.data(), size_t(job.body.capacity()));
            }
            return true;
        };
        receiver.room = [&](qint64 size) -> char * {
            // Nothing past the size is taken: a body that would pass it ends here.
            if (job.exactBytes >= 0 && job.received + size > job.exactBytes) {
                const std::lock_guard<std::mutex> hold(job.lock);
                job.wrongSize = QStringLiteral("The download is larger than the %1 bytes the list names")
                                    .arg(job.exactBytes);
                return nullptr;
            }
            if (job.exactBytes < 0 && job.received + size > job.maxBodyBytes) {
                const std::lock_guard<std::mutex> hold(job.lock);
                job.tooLarge = true;
                return nullptr;
            }
            if (job.toSink) {
                piece.resize(size);
                return piece.data();
            }
            const qsizetype before = job.body.size();
            job.body.resize(before + size);
            return job.body.data() + before;
        };
        receiver.took = [&](qint64 count) {
            bool written = true;
            if (job.file) {
                qint64 done = job.file->write(piece.constData(), count);
                // A short write (a full disk) leaves no reason; writing the rest again fails with it.
                if (done >= 0 && done < count)
                    done += std::max<qint64>(0, job.file->write(piece.constData() + done, count - done));
                written = done == count;
            }
            std::unique_lock<std::mutex> hold(job.lock);
            job.received += count;
            if (!written) {
                job.writeFailed = true;
                return false;
            }
            if (job.toSink) {
                piece.resize(count);
                job.waitingBytes += count;
                job.pieces.append(std::exchange(piece, QByteArray()));
                wake(job);
                // However slow the sink, no more than the bound waits for it.
                job.changed.wait(hold, [&] { return job.waitingBytes < kReadBufferBytes || job.cancel; });
            } else {
                job.body.resize(job.received);
                wake(job);
            }
            return !job.cancel;
        };
        HttpOutcome outcome = connection.exchange(job.request, receiver);
        bool whole = false;
        {
            const std::lock_guard<std::mutex> hold(job.lock);
            whole = outcome.end == HttpOutcome::End::Done && job.head && job.head->status == 200 &&
                    !job.writeFailed && !job.tooLarge && job.wrongSize.isEmpty();
            if (whole && job.exactBytes >= 0 && job.received != job.exactBytes) {
                job.wrongSize = QStringLiteral("The download has %1 bytes where the list names %2")
                                    .arg(job.received)
                                    .arg(job.exactBytes);
                whole = false;
            }
        }
        if (!whole)
            dropQueued();
        const std::lock_guard<std::mutex> hold(job.lock);
        job.outcome = std::move(outcome);
        job.finished = true;
        wake(job);
        job.changed.notify_all();
    }

    std::unique_ptr<QThread> FThread;
    std::mutex FLock;
    std::condition_variable FHasJob;
    std::deque<Job *> FQueue;
    bool FQuit = false;
};

// --- a request on the caller's side ----------------------------------------------------------------------

struct PendingGet::Work
{
    HttpTransport *transport = nullptr;
    HttpWorker *worker = nullptr; // null once the worker is done with the job
    Job job;
    QUrl url;
    qint64 maxBodyBytes = 0;
    std::optional<HttpResponse> refused; // a request that was never started
    HttpTransport::BodySink sink;
    QString sinkError;
    qint64 reported = 0;
    bool finished = false; // seen on this thread
    bool awaited = false;  // finish waits for it: its progress is shown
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
        {
            const std::lock_guard<std::mutex> hold(job.lock);
            job.wakePending = false;
            pieces.swap(job.pieces);
            job.waitingBytes = 0;
            received = job.received;
            finished = job.finished;
            head = job.head;
        }
        job.changed.notify_all();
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
    if (queued && FQueueWorker && FQueueWorker->outstanding > 0)
        return *FQueueWorker;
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
    // The worker serves started downloads until it takes a request of another kind.
    if (queued)
        FQueueWorker = idle;
    else if (FQueueWorker == idle)
        FQueueWorker = nullptr;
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

HttpResponse HttpTransport::get(const QUrl &url, qint64 maxBodyBytes)
{
    return request(url, {}, nullptr, maxBodyBytes);
}

HttpResponse HttpTransport::get(const QUrl &url, const BodySink &sink)
{
    return request(url, sink, nullptr, FMaxBodyBytes);
}

HttpResponse HttpTransport::get(const QUrl &url, QIODevice *file, const BodySink &sink)
{
    return request(url, sink, file, FMaxBodyBytes);
}

HttpResponse HttpTransport::request(const QUrl &url, const BodySink &sink, QIODevice *file,
                                    qint64 maxBodyBytes)
{
    PendingGet pending = begin(url, sink, file, maxBodyBytes, -1, false);
    return finish(pending);
}

PendingGet HttpTransport::start(const QUrl &url, QIODevice *file, const BodySink &sink, qint64 exactBytes)
{
    return begin(url, sink, file, FMaxBodyBytes, exactBytes, true);
}

PendingGet HttpTransport::begin(const QUrl &url, const BodySink &sink, QIODevice *file, qint64 maxBodyBytes,
                                qint64 exactBytes, bool queued)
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
    if (!FProxy.host.isEmpty() && FProxy.port == 0) {
        work.refused.emplace().fail(QStringLiteral("The proxy server %1 has no port (ProxyPort is 0): %2")
                                        .arg(FProxy.host, shownUrl));
        return pending;
    }

    Job &job = work.job;
    job.request.route = HttpRoute::to(url, FProxy, FExtraCa, FGeneration);
    job.request.url = url;
    job.request.headerLines = "Accept: " + kAccept + "\r\nUser-Agent: " + kUserAgent +
                              // The body arrives as it is stored, so byte counts match the listed sizes.
                              "\r\nAccept-Encoding: identity\r\n";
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
    for (PendingGet::Work *work : FActive)
        work->stop();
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
    const Job &job = work.job;
    const std::optional<HttpHead> &head = work.head;
    const HttpOutcome &outcome = job.outcome;
    const QUrl &url = work.url;
    const QString shownUrl = url.toString(QUrl::FullyEncoded);
    response.status = head ? head->status : 0;
    response.contentType = head ? head->contentType : QByteArray();
    QString error;
    if (!work.sinkError.isEmpty()) {
        error = work.sinkError;
    } else if (job.writeFailed) {
        const auto *file = qobject_cast<const QFile *>(job.file);
        error = QStringLiteral("The download could not be written") +
                (file ? QStringLiteral(" to ") + QDir::toNativeSeparators(file->fileName()) : QString()) +
                QStringLiteral(": ") + job.file->errorString();
    } else if (!job.wrongSize.isEmpty()) {
        error = job.wrongSize + QStringLiteral(": ") + shownUrl;
    } else if (job.tooLarge) {
        error = work.maxBodyBytes != FMaxBodyBytes
                    ? QStringLiteral("The answer is larger than the %1 bytes expected: %2")
                          .arg(work.maxBodyBytes)
                          .arg(shownUrl)
                    : QStringLiteral("The document is larger than the %1 MiB a list may have "
                                     "(\"UpdateListMaxMB\"): %2")
                          .arg(FMaxBodyBytes / (1024 * 1024))
                          .arg(shownUrl);
    } else if (job.unsent) {
        error = QStringLiteral("The request was not sent, as the one before it failed: ") + shownUrl;
    } else if (outcome.end == HttpOutcome::End::Cancelled) {
        error = QStringLiteral("The request was cancelled: ") + shownUrl;
    } else if (outcome.end == HttpOutcome::End::TimedOut) {
        error = QStringLiteral("The update service did not answer within %1 seconds: %2")
                    .arg(FTimeoutSeconds)
                    .arg(shownUrl);
    } else if (outcome.end == HttpOutcome::End::TooSlow) {
        error = QStringLiteral("The update service sent fewer than %1 bytes in %2 seconds "
                               "(\"MinRateBytes\", \"MinRateSeconds\"): %3")
                    .arg(FMinRateBytes)
                    .arg(FMinRateSeconds)
                    .arg(shownUrl);
    } else if (outcome.end == HttpOutcome::End::Certificate) {
        QStringList reasons;
        for (const QSslError &e : outcome.certificateErrors)
            reasons << e.errorString();
        reasons.removeDuplicates();
        error = QStringLiteral("The server's certificate was refused (%1): %2")
                    .arg(reasons.join(QStringLiteral("; ")), shownUrl);
    } else if (response.status > 200) {
        // Only a 200 carries the document: another success (204 No Content, 206 Partial Content, ...)
        // would pass for an empty or partial one.
        error = QStringLiteral("The update service answered HTTP %1 %2: %3")
                    .arg(response.status)
                    .arg(PrintableText(QString::fromLatin1(head->reason)), shownUrl);
        const QUrl target = url.resolved(QUrl::fromEncoded(head->location));
        if (response.status >= 300 && response.status < 400 && !head->location.isEmpty() && target.isValid())
            error +=
                QStringLiteral(" (redirected to %1, not followed)").arg(PrintableText(target.toString()));
    } else if (outcome.end != HttpOutcome::End::Done) {
        error = outcome.error + QStringLiteral(": ") + shownUrl;
    } else if (response.status < 200) {
        error = QStringLiteral("The update service sent no HTTP answer: ") + shownUrl;
    } else {
        response.body = std::move(work.job.body);
    }
    if (!error.isEmpty())
        response.fail(error);
    Q_EMIT workEnd();
    return response;
}
