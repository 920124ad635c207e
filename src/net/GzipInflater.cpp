/*
 * Wraps zlib's streaming inflate: each piece fed in is inflated through one reused buffer and
 * handed to the caller's function, while the zlib state carries over to the next piece. Once the
 * stream's end is seen, further bytes are an error, even a second gzip member.
 */
#include "GzipInflater.h"

#include <QByteArray>

#include <zlib.h>

namespace {
// Output in pieces of this size: large enough for few calls, small enough to stay in the cache.
constexpr uInt kOutputBytes = 256 * 1024;
} // namespace

struct GzipInflater::Stream
{
    // Zeroed, so zlib uses its own allocators. Its state points back to this struct, which must
    // therefore stay at one address.
    z_stream z{};
    bool open = false;
    QByteArray output;
};

GzipInflater::GzipInflater() : FStream(std::make_unique<Stream>())
{
    // 16 + 15: a gzip header and trailer around the largest window.
    FStream->open = inflateInit2(&FStream->z, 16 + MAX_WBITS) == Z_OK;
    if (!FStream->open)
        FError = QStringLiteral("the decompressor could not be started");
    FStream->output.resize(kOutputBytes);
}

GzipInflater::~GzipInflater()
{
    if (FStream->open)
        inflateEnd(&FStream->z);
}

GzipInflater::Fed GzipInflater::feed(const char *data, qint64 size, const Output &output)
{
    if (!FStream->open)
        return Fed::Bad;
    z_stream &z = FStream->z;
    while (size > 0) {
        if (FFinished) {
            FError = QStringLiteral("the compressed body goes on after its end");
            return Fed::Bad;
        }
        // zlib counts input in a 32-bit uInt, so a larger piece goes in by steps of at most 1 GiB.
        const uInt step = uInt(std::min<qint64>(size, 1 << 30));
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        z.avail_in = step;
        do {
            z.next_out = reinterpret_cast<Bytef *>(FStream->output.data());
            z.avail_out = kOutputBytes;
            const int result = inflate(&z, Z_NO_FLUSH);
            // Z_BUF_ERROR only means that no progress was possible, so it is not fatal.
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                FError = QStringLiteral("the compressed body cannot be read (%1)")
                             .arg(QString::fromLatin1(z.msg ? z.msg : "zlib error"));
                return Fed::Bad;
            }
            const qint64 produced = kOutputBytes - z.avail_out;
            if (produced > 0 && !output(FStream->output.constData(), produced))
                return Fed::Stopped;
            if (result == Z_STREAM_END) {
                FFinished = true;
                break;
            }
            // A full buffer may hide more output, so the loop asks again even without input. If a
            // piece gives exactly 512 KiB, the third call produces nothing and ends here.
            if (result == Z_BUF_ERROR && z.avail_in == 0)
                break;
        } while (z.avail_in > 0 || z.avail_out == 0);
        const qint64 used = step - z.avail_in;
        data += used;
        size -= used;
        if (FFinished && size > 0) {
            FError = QStringLiteral("the compressed body goes on after its end");
            return Fed::Bad;
        }
    }
    return Fed::More;
}
