// The one HTTP client of the program. Every request to the update service is a GET that blocks its
// caller (the session's thread) until the answer is complete. The request itself runs on a thread of
// the transport's own, over a connection it keeps open for the next request (HttpConnection); the
// caller takes the body and the progress as they arrive. Downloads of many files can be started
// ahead (start): the next one is then on its way while the caller still checks the last.
#pragma once

#include "net/ProxySettings.h"
#include "util/Result.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The answer to one request: a failure for transport failures (name resolution, connection, refused
// certificate, time-out) and for every status but 200 (including redirects, which are never
// followed); error() then says what happened, with the status when there was one.
struct [[nodiscard]] HttpResponse : Status
{
    int status = 0; // HTTP status; 0 when no answer arrived
    QByteArray body;
    QByteArray contentType;
    // The document's validators as the server sent them (for a later conditional request).
    QByteArray etag;
    QByteArray lastModified;
    // A conditional request (HttpGetOptions) that the server answered 304: the caller's copy is
    // current, and the body is empty.
    bool notModified = false;
    // Where the body continued a partial file (HttpGetOptions::resumeFrom); 0 when it is whole.
    qint64 resumedFrom = 0;
    // The transfer of an accepted body broke off (connection lost, time-out, too slow, cancelled): what
    // reached the file is good as far as it goes, and can be continued (HttpGetOptions::resumeFrom).
    bool brokenOff = false;
    // The body came compressed (its validators are then those of the compressed copy).
    bool compressed = false;
    // The bytes that came over the wire for the body (compressed, or only the rest of a file), against
    // the document's own size.
    qint64 wireBytes = 0;

    // The body as text, decoded with the character set the answer names. Without one (or with one
    // we do not know) it is read as UTF-8 when it is valid UTF-8, else as Windows-1252.
    QString text() const;
};

// What a request may ask beyond the plain GET.
struct HttpGetOptions
{
    // The validators of a copy the caller keeps: the server may answer 304 (HttpResponse::notModified).
    QByteArray ifNoneMatch;
    QByteArray ifModifiedSince;
    // The rest of a partial file from this offset (a Range request). With ifRange (the partial's ETag or
    // Last-Modified) the server sends the whole file instead when it has changed; so does a server that
    // does not take ranges: the file given to the request is then emptied and written from the start.
    qint64 resumeFrom = 0;
    QByteArray ifRange;
    // Told on the caller's thread before the sink gets the first piece: true when the body continues at
    // resumeFrom, false when it starts from zero.
    std::function<void(bool resumed)> bodyStarts;
};

class HttpWorker;

// A download started with HttpTransport::start; HttpTransport::finish waits for its answer. Dropping
// one that has not finished cancels it (a file it was writing is the caller's to remove). It must not
// outlive its transport.
class PendingGet
{
public:
    PendingGet();
    PendingGet(PendingGet &&other) noexcept;
    PendingGet &operator=(PendingGet &&other) noexcept;
    ~PendingGet();

private:
    friend class HttpTransport;
    struct Work;
    std::unique_ptr<Work> FWork;
};

class HttpTransport : public QObject
{
    Q_OBJECT
public:
    static const QByteArray kAccept;
    static const QByteArray kUserAgent;
    static constexpr int kDefaultTimeoutSeconds = 30;
    // The largest list taken by default: the largest real structure list (20,000 entries) is 46 MB,
    // so this leaves it room to grow to nearly three times that, and no server makes the program
    // hold more.
    static constexpr qint64 kDefaultMaxBodyBytes = 128LL * 1024 * 1024;
    // The least rate by default: fewer than 1 KiB in 60 seconds of waiting ends a request.
    static constexpr qint64 kDefaultMinRateBytes = 1024;
    static constexpr int kDefaultMinRateSeconds = 60;

    explicit HttpTransport(QObject *parent = nullptr);
    ~HttpTransport() override;

    // An empty host means direct connections. Takes effect with the next request.
    void setProxy(const ProxySettings &proxy);
    ProxySettings proxy() const { return FProxy; }

    // Certificates trusted beside the system's: a PEM file for a privately run service. An empty
    // name trusts the system's certificates only. A failure, with the reason, when the file cannot be
    // read or holds no certificate; the transport then trusts the system's certificates only.
    Status setExtraCaFile(const QString &fileName);

    // A request fails when the server has not sent anything for this long: no connection, no answer,
    // or a transfer that stalls.
    void setTimeoutSeconds(int seconds);
    int timeoutSeconds() const { return FTimeoutSeconds; }

    // The least rate: fewer than bytes received while waiting seconds for the server ends a request
    // (a server that sends a byte now and then is never silent for the time-out). 0 seconds: none.
    void setMinRate(qint64 bytes, int seconds);
    qint64 minRateBytes() const { return FMinRateBytes; }
    int minRateSeconds() const { return FMinRateSeconds; }

    // A body larger than this fails the request (a list document held in memory, and a body that goes
    // to a sink without a size of its own): by its announced length before anything is read, else
    // when the bytes received pass it.
    void setMaxBodyBytes(qint64 bytes) { FMaxBodyBytes = bytes; }
    qint64 maxBodyBytes() const { return FMaxBodyBytes; }

    // How many connections started downloads share (at least 1). Over a slow link each request waits
    // a round trip after the answer before it; so many connections side by side make that wait so
    // many times shorter for many small files.
    static constexpr int kDefaultDownloadConnections = 6;
    void setDownloadConnections(int connections) { FDownloadConnections = qMax(1, connections); }
    int downloadConnections() const { return FDownloadConnections; }

    HttpResponse get(const QUrl &url);
    // A document the caller keeps a copy of: with its validators in options, a 304 says it is current.
    HttpResponse get(const QUrl &url, const HttpGetOptions &options);
    // For a small answer (a signature): a body larger than maxBodyBytes fails the request, whatever
    // the list maximum is.
    HttpResponse get(const QUrl &url, qint64 maxBodyBytes);

    // The body of a successful answer goes piece by piece to sink as it arrives instead of into the
    // response; a sink that fails ends the request with its error.
    using BodySink = std::function<Status(const QByteArray &piece)>;
    HttpResponse get(const QUrl &url, const BodySink &sink);
    HttpResponse get(const QUrl &url, const HttpGetOptions &options, const BodySink &sink);
    // As above, and the body is also written to file (open for writing; the caller does not use it
    // until the request returns) on the transport's thread, each piece before the sink sees it, so
    // that writing and what the sink does run side by side. A write that fails ends the request;
    // file's error says why.
    HttpResponse get(const QUrl &url, QIODevice *file, const BodySink &sink);

    // Starts a download as get(url, file, sink) does and returns at once. Downloads started one after
    // another share up to downloadConnections() connections: each goes to an idle one, or queues on
    // the one with the fewest waiting, and is sent as soon as the one before it there has been
    // received; one that fails or is dropped ends those queued behind it on its connection unsent. The file
    // is written as the body arrives; the sink is given the pieces when finish waits for the download (up to
    // 4 MiB wait for it meanwhile); the progress signals follow only the download that finish waits for.
    // exactBytes, when not negative, is the size the body must have (a listed file's): another
    // announced length fails the request before the body is read, a longer body fails it as soon as
    // it passes the size, and a shorter one when it ends; nothing past the size is written.
    // With options.resumeFrom the file must be open for writing at that offset (its end).
    PendingGet start(const QUrl &url, QIODevice *file, const BodySink &sink, qint64 exactBytes = -1,
                     const HttpGetOptions &options = {});
    // The answer of a started download: waits for it as get does. Once per download.
    HttpResponse finish(PendingGet &pending);

    // Ends every request under way or started ahead, from any thread: each fails with "The request
    // was cancelled" (a file it was writing is its caller's to remove). So does every request started
    // after it, until resume(): a workflow that is stopping does not wait for another request.
    void cancel();
    // Requests run again as usual (called when the stopped workflow has ended).
    void resume();
    // Every request fails with cause from now on (empty: none does): the settings it would go by
    // cannot be used.
    void setRefusal(const QString &cause) { FRefusal = cause; }

Q_SIGNALS:
    // A request has started.
    void workBegin();
    // Bytes of the running request's body received so far.
    void work(qint64 bytesReceived);
    // The request has ended, whatever its outcome.
    void workEnd();

private:
    PendingGet begin(const QUrl &url, const BodySink &sink, QIODevice *file, qint64 maxBodyBytes,
                     qint64 exactBytes, bool queued, const HttpGetOptions &options);
    // A request that is waited for at once (every get).
    HttpResponse request(const QUrl &url, const BodySink &sink, QIODevice *file, qint64 maxBodyBytes,
                         const HttpGetOptions &options = {});
    // A worker with no request outstanding; a request made while another waits (from an event the
    // waiting loop runs) gets a worker and a connection of its own. Started downloads share up to
    // FDownloadConnections workers.
    HttpWorker &workerFor(bool queued);

    std::vector<std::unique_ptr<HttpWorker>> FWorkers;
    std::mutex FActiveLock; // guards FActive and FCancelled, which cancel() sets from another thread
    std::vector<PendingGet::Work *> FActive;
    QString FRefusal;
    bool FCancelled = false;
    int FDownloadConnections = kDefaultDownloadConnections;
    quint64 FGeneration = 0; // raised when open connections must not serve again
    ProxySettings FProxy;
    QList<QSslCertificate> FExtraCa;
    int FTimeoutSeconds = kDefaultTimeoutSeconds;
    qint64 FMaxBodyBytes = kDefaultMaxBodyBytes;
    qint64 FMinRateBytes = kDefaultMinRateBytes;
    int FMinRateSeconds = kDefaultMinRateSeconds;
};
