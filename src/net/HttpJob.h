// One request of the transport as its two threads see it: the caller's thread fills it in, a worker
// runs it (HttpWorker) and takes its body (BodyReceiver), and the caller reads what came of it.
// The transport's own header: nothing outside src/net includes it.
#pragma once

#include "net/BodyDecompressor.h"
#include "net/HttpConnection.h"
#include "net/HttpTransport.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace transport {

// Room reserved at once for an announced body up to this size: no regrowing.
inline constexpr qint64 kReserveLimit = 1024LL * 1024 * 1024;
// The most of a file's body that waits for its sink before the network waits.
inline constexpr qint64 kReadBufferBytes = 4 * 1024 * 1024;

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
    std::unique_ptr<BodyDecompressor> decompressor;
    QByteArray raw; // compressed bytes waiting to be unpacked

    bool conditional() const { return !options.ifNoneMatch.isEmpty() || !options.ifModifiedSince.isEmpty(); }
    // The answers that carry what was asked for: the document, the rest of a partial file, or "your
    // copy is current".
    bool accepted(int status) const
    {
        return status == 200 || (status == 206 && resumedFrom > 0) || (status == 304 && conditional());
    }
};

inline // Tells the caller that there is news (it waits on the job's condition); under the job's lock.
    void
    wake(Job &job)
{
    job.wakePending = true;
    job.changed.notify_all();
}

} // namespace transport
