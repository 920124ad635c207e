// How the body of one request is taken as the connection reads it: which answers are taken, the
// sizes it may have (the one a list names for a file, or the most a document may have, also for a
// compressed body and what it unpacks to), gzip and zstd, the rest of a partial file, and where the bytes go
// (the job's body, or the file and then the sink, which the worker waits for beyond a bound).
#pragma once

#include "net/HttpJob.h"

namespace transport {

class BodyReceiver
{
public:
    explicit BodyReceiver(Job &job) : job(job) {}
    BodyReceiver(const BodyReceiver &) = delete;
    BodyReceiver &operator=(const BodyReceiver &) = delete;

    // The connection's callbacks, bound to this receiver (which must outlive the exchange).
    HttpConnection::Receiver callbacks();
    // After the exchange: whether the body was taken whole; when not, the job says why (or the
    // outcome does).
    bool takenWhole(const HttpOutcome &outcome);

private:
    bool head(const HttpHead &head);
    // Whether count more bytes of the document stay within its size: the one the list names for a
    // file, else the most a body may have. larger starts the text for a file that passes its size.
    bool withinSize(qint64 count, const QString &larger);
    char *room(qint64 size);
    // count bytes of the document in piece (a sink's) or at the end of the body.
    bool handOver(qint64 count);
    // An unpacked piece of a compressed body: the same limits, then where the body goes.
    bool takeUnpacked(const char *data, qint64 count);
    bool took(qint64 count);

    Job &job;
    QByteArray piece; // a file's next piece
};

} // namespace transport
