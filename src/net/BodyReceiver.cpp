/*
 * Checks an answer's head, then takes its body piece by piece into memory or towards a sink,
 * unpacking it on the way when it is compressed. head() decides whether the body is wanted, room()
 * gives the buffer for the next bytes, and took() passes on what arrived, either straight to
 * handOver() or through the decompressor to takeUnpacked(). Reasons for a refusal are kept in the
 * job under its lock. takenWhole() comes last and judges from them whether the body is complete.
 */
#include "net/BodyReceiver.h"

#include "platform/Platform.h"
#include "util/TextUtils.h"

#include <QFileDevice>

#include <algorithm>
#include <utility>

namespace transport {

namespace {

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
    // For offset 100 and a file of 500 bytes only "bytes 100-499/500" passes: last is 500 - 1, and
    // a Content-Length, when given, must be 400.
    if (!firstOk || !lastOk || !totalOk || first != offset || last != total - 1 ||
        (exactBytes >= 0 && total != exactBytes) ||
        (head.contentLength >= 0 && head.contentLength != total - offset))
        return problem;
    return {};
}

} // namespace

// The callbacks hold a bare pointer to this object, so it must outlive their use by the
// connection.
HttpConnection::Receiver BodyReceiver::callbacks()
{
    HttpConnection::Receiver receiver;
    receiver.head = [this](const HttpHead &head) { return this->head(head); };
    receiver.room = [this](qint64 size) { return room(size); };
    receiver.took = [this](qint64 count) { return took(count); };
    return receiver;
}

bool BodyReceiver::head(const HttpHead &head)
{
    const std::lock_guard<std::mutex> hold(job.lock);
    job.head = head;
    const qint64 offset = job.options.resumeFrom;
    if (head.status == 206 && offset > 0) {
        job.badBody = wrongRange(head, offset, job.exactBytes);
        if (!job.badBody.isEmpty())
            return false;
        job.resumedFrom = offset;
        // Counting starts at the offset, so the later size checks compare the whole file and not
        // just its rest.
        job.received = offset;
    } else if (head.status == 200 && offset > 0 && job.file) {
        // The whole file instead of its rest: what the partial held goes.
        auto *file = qobject_cast<QFileDevice *>(job.file);
        // If the file cannot be emptied, the answer is refused as a failed write; otherwise the
        // whole file would be mixed with the old partial.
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
    // The decompressor made here also sets the route: room() and took() test for it to tell
    // compressed bytes from plain ones.
    if (head.contentEncoding == "gzip" || head.contentEncoding == "x-gzip") {
        job.decompressor = std::make_unique<BodyDecompressor>(BodyDecompressor::Format::Gzip);
    } else if (head.contentEncoding == "zstd") {
        job.decompressor = std::make_unique<BodyDecompressor>(BodyDecompressor::Format::Zstd);
    } else if (!head.contentEncoding.isEmpty() && head.contentEncoding != "identity") {
        job.badBody = QStringLiteral("The update service sent the body encoded as \"%1\", which was "
                                     "not asked for")
                          .arg(PrintableText(QString::fromLatin1(head.contentEncoding.left(40))));
        return false;
    }
    // A compressed body's length says nothing of the document's size; its bytes are counted as
    // they are unpacked.
    if (job.decompressor)
        return true;
    // Resumed at 100 of 500 bytes, an announced length of 400 passes, because 100 + 400 is 500.
    if (job.exactBytes >= 0 && head.contentLength >= 0 &&
        job.resumedFrom + head.contentLength != job.exactBytes) {
        job.wrongSize = QStringLiteral("The update service announced %1 bytes where the list names %2")
                            .arg(head.contentLength)
                            .arg(job.exactBytes);
        return false;
    }
    // A negative length, for an unannounced size, passes here; withinSize() then bounds the body
    // as it arrives.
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
}

// Tests the bytes before they are taken; reaching the limit exactly is allowed. With 400 of 500
// bytes received, 100 more pass and 101 do not. It takes the job's lock itself to record the
// reason, so a caller must not hold it.
bool BodyReceiver::withinSize(qint64 count, const QString &larger)
{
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
}

char *BodyReceiver::room(qint64 size)
{
    if (job.decompressor) {
        // The compressed bytes are bounded too: never more than the document may have, with room
        // for the framing of bytes that do not compress.
        const qint64 limit = job.exactBytes >= 0 ? job.exactBytes : job.maxBodyBytes;
        // For a limit of 1048576 bytes the bound is 1048576 + 4096 + 4096 = 1056768 compressed
        // bytes.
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
    // The body grows by the full size asked for; handOver() cuts it back to what really came.
    const qsizetype before = job.body.size();
    job.body.resize(before + size);
    return job.body.data() + before;
}

bool BodyReceiver::handOver(qint64 count)
{
    bool written = true;
    // The file is written from piece, which is filled only when toSink is set. Writing comes
    // before the lock is taken, so a slow disk does not hold up other threads that need the job.
    if (job.file) {
        qint64 done = job.file->write(piece.constData(), count);
        // A short write (a full disk) leaves no reason; writing the rest again fails with it.
        if (done >= 0 && done < count)
            done += std::max<qint64>(0, job.file->write(piece.constData() + done, count - done));
        // An error result of -1 differs from count as well and so counts as not written.
        written = done == count;
    }
    std::unique_lock<std::mutex> hold(job.lock);
    job.received += count;
    if (!written) {
        job.writeFailed = true;
        return false;
    }
    if (job.toSink) {
        // The buffer may be longer than what arrived, so it is cut first. The exchange then leaves
        // piece empty, and the next room() cannot touch bytes already queued.
        piece.resize(count);
        job.waitingBytes += count;
        job.pieces.append(std::exchange(piece, QByteArray()));
        // The waking must come before the wait below: a sink still asleep would not fetch the
        // piece, and both sides would wait for each other.
        wake(job);
        // However slow the sink, no more than the bound waits for it.
        job.changed.wait(hold, [&] { return job.waitingBytes < kReadBufferBytes || job.cancel; });
    } else {
        // With 100 bytes held and room made for 64, the body is 164 long; if 40 arrive, it is cut
        // to 140.
        job.body.resize(job.received);
        wake(job);
    }
    return !job.cancel;
}

bool BodyReceiver::takeUnpacked(const char *data, qint64 count)
{
    // The limit applies to the unpacked bytes, so a small download that inflates enormously is
    // stopped before the excess is stored.
    if (!withinSize(count, QStringLiteral("The download inflates to more than")))
        return false;
    if (job.toSink) {
        // The data lies in the decompressor's output buffer, which its next round overwrites, so
        // the bytes are copied.
        piece = QByteArray(data, count);
        return handOver(count);
    }
    const std::lock_guard<std::mutex> hold(job.lock);
    job.body.append(data, count);
    job.received += count;
    wake(job);
    return !job.cancel.load();
}

bool BodyReceiver::took(qint64 count)
{
    job.wireBytes += count;
    if (!job.decompressor)
        return handOver(count);
    const BodyDecompressor::Fed fed =
        job.decompressor->feed(job.raw.constData(), count,
                               [this](const char *data, qint64 size) { return takeUnpacked(data, size); });
    // Only this failure needs a reason recorded here. When the unpacking was stopped,
    // takeUnpacked() refused, and the job already holds the cause or the cancel.
    if (fed == BodyDecompressor::Fed::Bad) {
        const std::lock_guard<std::mutex> hold(job.lock);
        job.badBody = QStringLiteral("The update service sent a compressed body that cannot be used: ") +
                      job.decompressor->error();
        return false;
    }
    return fed == BodyDecompressor::Fed::More && !job.cancel;
}

bool BodyReceiver::takenWhole(const HttpOutcome &outcome)
{
    bool whole = false;
    {
        const std::lock_guard<std::mutex> hold(job.lock);
        // A connection that ended normally is not enough, since head() or a later step may have
        // refused the body and left its reason in the job.
        whole = outcome.end == HttpOutcome::End::Done && job.head && job.accepted(job.head->status) &&
                !job.writeFailed && !job.tooLarge && job.wrongSize.isEmpty() && job.badBody.isEmpty();
        // A body cut off inside the compressed stream raises no error while it is fed; only the
        // missing end shows it.
        if (whole && job.decompressor && !job.decompressor->finished()) {
            job.badBody = QStringLiteral("The update service sent a compressed body that ends early");
            whole = false;
        }
        // Catches a body that is too short, such as 480 bytes where the list names 500. A 304
        // brings no body, so its count says nothing.
        if (whole && job.exactBytes >= 0 && job.head->status != 304 && job.received != job.exactBytes) {
            job.wrongSize = QStringLiteral("The download has %1 bytes where the list names %2")
                                .arg(job.received)
                                .arg(job.exactBytes);
            whole = false;
        }
    }
    return whole;
}

} // namespace transport
