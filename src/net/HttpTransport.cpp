#include "HttpTransport.h"

#include "net/GzipInflater.h"
#include "net/HttpConnection.h"
#include "platform/Platform.h"
#include "util/TextEncoding.h"
#include "util/TextUtils.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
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

// --- the worker ------------------------------------------------------------------------------------------

namespace {

// One request as both threads see it. The caller's thread fills in the request; the worker runs it
// and hands over what arrives, under the lock.
struct Job
{
    HttpRequest request;
    HttpGetOptions options;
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
    QString badBody;          // why the body as sent cannot be taken (its encoding, its range)
    qint64 resumedFrom = 0;   // a partial answer continues the file from here
    bool wakePending = false; // news for the caller that it has not taken yet
    // Only the worker writes these until finished; then only the caller.
    QByteArray body;
    qint64 wireBytes = 0; // the body's bytes as they came over the wire
    std::unique_ptr<GzipInflater> inflater;
    QByteArray raw; // compressed bytes waiting to be inflated

    bool conditional() const { return !options.ifNoneMatch.isEmpty() || !options.ifModifiedSince.isEmpty(); }
    // The answers that carry what was asked for: the document, the rest of a partial file, or "your
    // copy is current".
    bool accepted(int status) const
    {
        return status == 200 || (status == 206 && resumedFrom > 0) || (status == 304 && conditional());
    }
};

// Why a partial answer does not continue the file at offset, or empty when it does: it must hold the
// rest exactly ("bytes offset-(total-1)/total"), of the size the list names when it names one.
QString wrongRange(const HttpHead &head, qint64 offset, qint64 exactBytes)
{
    const QByteArray range = head.contentRange.trimmed();
    const QString problem = QStringLiteral("The update service sent another part of the file than asked for "
                                           "(from byte %1; Content-Range \"%2\")")
                                .arg(offset)
                                .arg(PrintableText(QString::fromLatin1(range.left(80))));
    if (!range.startsWith("bytes "))
        return problem;
    const QByteArray span = range.mid(6); // "first-last/total"
    const qsizetype dash = span.indexOf('-');
    const qsizetype slash = span.indexOf('/');
    if (dash <= 0 || slash <= dash)
        return problem;
    bool firstOk = false, lastOk = false, totalOk = false;
    const qint64 first = span.left(dash).toLongLong(&firstOk);
    const qint64 last = span.mid(dash + 1, slash - dash - 1).toLongLong(&lastOk);
    const qint64 total = span.mid(slash + 1).toLongLong(&totalOk);
    if (!firstOk || !lastOk || !totalOk || first != offset || last != total - 1 ||
        (exactBytes >= 0 && total != exactBytes) ||
        (head.contentLength >= 0 && head.contentLength != total - offset))
        return problem;
    return {};
}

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

    // The jobs given and not yet done with, and whether they are started downloads; only the caller's
    // thread uses them.
    int outstanding = 0;
    bool downloads = false;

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
            if (job->cancel.load())
                endCancelled(*job); // asked for after a stop: never sent
            else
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
        endCancelledLocked(job);
    }

    static void endCancelled(Job &job)
    {
        const std::lock_guard<std::mutex> hold(job.lock);
        endCancelledLocked(job);
    }

    static void endCancelledLocked(Job &job)
    {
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
            const qint64 offset = job.options.resumeFrom;
            if (head.status == 206 && offset > 0) {
                job.badBody = wrongRange(head, offset, job.exactBytes);
                if (!job.badBody.isEmpty())
                    return false;
                job.resumedFrom = offset;
                job.received = offset;
            } else if (head.status == 200 && offset > 0 && job.file) {
                // The whole file instead of its rest: what the partial held goes.
                auto *file = qobject_cast<QFileDevice *>(job.file);
                if (!file || !file->resize(0) || !file->seek(0)) {
                    job.writeFailed = true;
                    return false;
                }
            }
            // Only these carry what was asked for; the rest is not read. A 304 has no body.
            if (!job.accepted(head.status))
                return false;
            if (head.status == 304)
                return true;
            if (head.contentEncoding == "gzip" || head.contentEncoding == "x-gzip") {
                job.inflater = std::make_unique<GzipInflater>();
            } else if (!head.contentEncoding.isEmpty() && head.contentEncoding != "identity") {
                job.badBody = QStringLiteral("The update service sent the body encoded as \"%1\", which was "
                                             "not asked for")
                                  .arg(PrintableText(QString::fromLatin1(head.contentEncoding.left(40))));
                return false;
            }
            // A compressed body's length says nothing of the document's size; its bytes are counted as
            // they are inflated.
            if (job.inflater)
                return true;
            if (job.exactBytes >= 0 && head.contentLength >= 0 &&
                job.resumedFrom + head.contentLength != job.exactBytes) {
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
        // Whether count more bytes of the document stay within its size: the one the list names for a
        // file, else the most a body may have. larger starts the text for a file that passes its size.
        const auto withinSize = [&](qint64 count, const QString &larger) {
            if (job.exactBytes >= 0 && job.received + count > job.exactBytes) {
                const std::lock_guard<std::mutex> hold(job.lock);
                job.wrongSize = larger + QStringLiteral(" the %1 bytes the list names").arg(job.exactBytes);
                return false;
            }
            if (job.exactBytes < 0 && job.received + count > job.maxBodyBytes) {
                const std::lock_guard<std::mutex> hold(job.lock);
                job.tooLarge = true;
                return false;
            }
            return true;
        };
        receiver.room = [&](qint64 size) -> char * {
            if (job.inflater) {
                // The compressed bytes are bounded too: never more than the document may have, with room
                // for gzip's framing of bytes that do not compress.
                const qint64 limit = job.exactBytes >= 0 ? job.exactBytes : job.maxBodyBytes;
                if (job.wireBytes + size > limit + limit / 256 + 4096) {
                    const std::lock_guard<std::mutex> hold(job.lock);
                    if (job.exactBytes >= 0)
                        job.wrongSize = QStringLiteral("The compressed download is larger than the %1 bytes "
                                                       "the list names")
                                            .arg(job.exactBytes);
                    else
                        job.tooLarge = true;
                    return nullptr;
                }
                job.raw.resize(size);
                return job.raw.data();
            }
            // Nothing past the size is taken: a body that would pass it ends here.
            if (!withinSize(size, QStringLiteral("The download is larger than")))
                return nullptr;
            if (job.toSink) {
                piece.resize(size);
                return piece.data();
            }
            const qsizetype before = job.body.size();
            job.body.resize(before + size);
            return job.body.data() + before;
        };
        // count bytes of the document in piece (a sink's) or at the end of the body.
        const auto handOver = [&](qint64 count) {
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
        // An inflated piece of a compressed body: the same limits, then where the body goes.
        const auto takeInflated = [&](const char *data, qint64 count) {
            if (!withinSize(count, QStringLiteral("The download inflates to more than")))
                return false;
            if (job.toSink) {
                piece = QByteArray(data, count);
                return handOver(count);
            }
            const std::lock_guard<std::mutex> hold(job.lock);
            job.body.append(data, count);
            job.received += count;
            wake(job);
            return !job.cancel.load();
        };
        receiver.took = [&](qint64 count) {
            job.wireBytes += count;
            if (!job.inflater)
                return handOver(count);
            const GzipInflater::Fed fed = job.inflater->feed(job.raw.constData(), count, takeInflated);
            if (fed == GzipInflater::Fed::Bad) {
                const std::lock_guard<std::mutex> hold(job.lock);
                job.badBody =
                    QStringLiteral("The update service sent a compressed body that cannot be used: ") +
                    job.inflater->error();
                return false;
            }
            return fed == GzipInflater::Fed::More && !job.cancel;
        };
        HttpOutcome outcome = connection.exchange(job.request, receiver);
        bool whole = false;
        {
            const std::lock_guard<std::mutex> hold(job.lock);
            whole = outcome.end == HttpOutcome::End::Done && job.head && job.accepted(job.head->status) &&
                    !job.writeFailed && !job.tooLarge && job.wrongSize.isEmpty() && job.badBody.isEmpty();
            if (whole && job.inflater && !job.inflater->finished()) {
                job.badBody = QStringLiteral("The update service sent a compressed body that ends early");
                whole = false;
            }
            if (whole && job.exactBytes >= 0 && job.head->status != 304 && job.received != job.exactBytes) {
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

    Job &job = work.job;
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
        // Sizes, sums and limits are those of the inflated bytes.
        job.request.headerLines += "Accept-Encoding: gzip\r\n";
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
    const Job &job = work.job;
    const std::optional<HttpHead> &head = work.head;
    const HttpOutcome &outcome = job.outcome;
    const QUrl &url = work.url;
    const QString shownUrl = url.toString(QUrl::FullyEncoded);
    response.status = head ? head->status : 0;
    response.contentType = head ? head->contentType : QByteArray();
    response.etag = head ? head->etag : QByteArray();
    response.lastModified = head ? head->lastModified : QByteArray();
    response.wireBytes = job.wireBytes;
    response.compressed = job.inflater != nullptr;
    QString error;
    if (!work.sinkError.isEmpty()) {
        error = work.sinkError;
    } else if (job.writeFailed) {
        const auto *file = qobject_cast<const QFile *>(job.file);
        error = QStringLiteral("The download could not be written") +
                (file ? QStringLiteral(" to ") + QDir::toNativeSeparators(file->fileName()) : QString()) +
                QStringLiteral(": ") + job.file->errorString();
    } else if (!job.badBody.isEmpty()) {
        error = job.badBody + QStringLiteral(": ") + shownUrl;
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
    } else if (outcome.end == HttpOutcome::End::Done && job.accepted(response.status) &&
               response.status != 200) {
        response.notModified = response.status == 304;
        response.resumedFrom = job.resumedFrom;
        response.body = std::move(work.job.body);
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
