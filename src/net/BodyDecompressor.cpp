#include "BodyDecompressor.h"

#include <QByteArray>

#include <zlib.h>
#include <zstd.h>

namespace {
// Output in pieces of this size: large enough for few calls, small enough to stay in the cache.
constexpr size_t kOutputBytes = 256 * 1024;
} // namespace

struct BodyDecompressor::Stream
{
    Format format = Format::Gzip;
    z_stream z{};
    ZSTD_DStream *zstd = nullptr;
    bool open = false;
    QByteArray output;
};

BodyDecompressor::BodyDecompressor(Format format) : FStream(std::make_unique<Stream>())
{
    FStream->format = format;
    if (format == Format::Gzip) {
        // 16 + 15: a gzip header and trailer around the largest window.
        FStream->open = inflateInit2(&FStream->z, 16 + MAX_WBITS) == Z_OK;
    } else {
        // The library's own limit on the window a frame may ask for (and so on the memory it takes)
        // stands.
        FStream->zstd = ZSTD_createDStream();
        FStream->open = FStream->zstd != nullptr && !ZSTD_isError(ZSTD_initDStream(FStream->zstd));
    }
    if (!FStream->open)
        FError = QStringLiteral("the decompressor could not be started");
    FStream->output.resize(qsizetype(kOutputBytes));
}

BodyDecompressor::~BodyDecompressor()
{
    if (FStream->format == Format::Gzip && FStream->open)
        inflateEnd(&FStream->z);
    if (FStream->zstd)
        ZSTD_freeDStream(FStream->zstd);
}

BodyDecompressor::Fed BodyDecompressor::feed(const char *data, qint64 size, const Output &output)
{
    if (!FStream->open)
        return Fed::Bad;
    return FStream->format == Format::Gzip ? feedGzip(data, size, output) : feedZstd(data, size, output);
}

BodyDecompressor::Fed BodyDecompressor::feedGzip(const char *data, qint64 size, const Output &output)
{
    z_stream &z = FStream->z;
    while (size > 0) {
        if (FFinished) {
            FError = QStringLiteral("the compressed body goes on after its end");
            return Fed::Bad;
        }
        const uInt step = uInt(std::min<qint64>(size, 1 << 30));
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        z.avail_in = step;
        do {
            z.next_out = reinterpret_cast<Bytef *>(FStream->output.data());
            z.avail_out = uInt(kOutputBytes);
            const int result = inflate(&z, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                FError = QStringLiteral("the compressed body cannot be read (%1)")
                             .arg(QString::fromLatin1(z.msg ? z.msg : "zlib error"));
                return Fed::Bad;
            }
            const qint64 produced = qint64(kOutputBytes) - z.avail_out;
            if (produced > 0 && !output(FStream->output.constData(), produced))
                return Fed::Stopped;
            if (result == Z_STREAM_END) {
                FFinished = true;
                break;
            }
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

BodyDecompressor::Fed BodyDecompressor::feedZstd(const char *data, qint64 size, const Output &output)
{
    // One frame: the body ends where it ends (a service writes one frame per copy).
    ZSTD_inBuffer in{data, size_t(size), 0};
    while (in.pos < in.size || !FFinished) {
        if (FFinished) {
            FError = QStringLiteral("the compressed body goes on after its end");
            return Fed::Bad;
        }
        ZSTD_outBuffer out{FStream->output.data(), kOutputBytes, 0};
        const size_t left = ZSTD_decompressStream(FStream->zstd, &out, &in);
        if (ZSTD_isError(left)) {
            FError = QStringLiteral("the compressed body cannot be read (%1)")
                         .arg(QString::fromLatin1(ZSTD_getErrorName(left)));
            return Fed::Bad;
        }
        if (out.pos > 0 && !output(FStream->output.constData(), qint64(out.pos)))
            return Fed::Stopped;
        if (left == 0)
            FFinished = true;
        // All taken, and the output had room to spare: the rest comes with the next piece.
        else if (in.pos == in.size && out.pos < out.size)
            break;
    }
    return Fed::More;
}
