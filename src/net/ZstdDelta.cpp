#include "net/ZstdDelta.h"

#include <QFile>

#include <zstd.h>

#include <memory>

namespace delta {

namespace {

// The window zstd is told to use: it must reach from any byte of the result back over the whole
// reference, so it spans the larger file (and is at least zstd's usual 8 MiB).
int windowLogFor(qint64 bytes)
{
    int log = 23;
    while (log < 31 && (qint64(1) << log) < bytes)
        ++log;
    return log;
}

QString zstdError(size_t code)
{
    return QString::fromLatin1(ZSTD_getErrorName(code));
}

// The old file mapped into memory (read whole where it cannot be mapped).
struct Reference
{
    QFile file;
    QByteArray read;
    const uchar *data = nullptr;
    qint64 size = 0;

    Status open(const QString &path)
    {
        file.setFileName(path);
        if (!file.open(QIODevice::ReadOnly))
            return Failure{path + QStringLiteral(": ") + file.errorString()};
        size = file.size();
        if (size > kMaxFileBytes)
            return Failure{path + QStringLiteral(": too large for a delta")};
        if (size == 0)
            return {};
        data = file.map(0, size);
        if (!data) {
            read = file.readAll();
            if (read.size() != size)
                return Failure{path + QStringLiteral(": ") + file.errorString()};
            data = reinterpret_cast<const uchar *>(read.constData());
        }
        return {};
    }
};

} // namespace

Result<QByteArray> make(const QString &oldFile, const QString &newFile, int level)
{
    Reference reference, target;
    if (const Status opened = reference.open(oldFile); !opened)
        return Failure{opened.error()};
    if (const Status opened = target.open(newFile); !opened)
        return Failure{opened.error()};
    const std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx *)> cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
    if (!cctx)
        return Failure{QStringLiteral("the compressor could not be started")};
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog, windowLogFor(std::max(reference.size, target.size)));
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_enableLongDistanceMatching, 1);
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1);
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_nbWorkers, 0);
    if (reference.size > 0)
        ZSTD_CCtx_refPrefix(cctx.get(), reference.data, size_t(reference.size));
    QByteArray out(qsizetype(ZSTD_compressBound(size_t(target.size))), Qt::Uninitialized);
    const size_t made =
        ZSTD_compress2(cctx.get(), out.data(), size_t(out.size()), target.data, size_t(target.size));
    if (ZSTD_isError(made))
        return Failure{newFile + QStringLiteral(": no delta: ") + zstdError(made)};
    out.truncate(qsizetype(made));
    return out;
}

Status apply(const QString &oldFile, const QByteArray &delta, QIODevice &out, qint64 resultBytes,
             const std::function<void(const QByteArray &piece)> &sink)
{
    if (resultBytes < 0 || resultBytes > kMaxFileBytes)
        return Failure{QStringLiteral("the file is too large for a delta")};
    Reference reference;
    if (const Status opened = reference.open(oldFile); !opened)
        return opened;
    const std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx *)> dctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (!dctx)
        return Failure{QStringLiteral("the decompressor could not be started")};
    // No window beyond what the two files need: a delta asking for more is not one of them.
    ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax,
                           windowLogFor(std::max(reference.size, resultBytes)));
    if (reference.size > 0)
        ZSTD_DCtx_refPrefix(dctx.get(), reference.data, size_t(reference.size));
    QByteArray piece(qsizetype(ZSTD_DStreamOutSize()) * 4, Qt::Uninitialized);
    ZSTD_inBuffer in{delta.constData(), size_t(delta.size()), 0};
    qint64 written = 0;
    size_t left = 1;
    while (true) {
        ZSTD_outBuffer buffer{piece.data(), size_t(piece.size()), 0};
        left = ZSTD_decompressStream(dctx.get(), &buffer, &in);
        if (ZSTD_isError(left))
            return Failure{QStringLiteral("the delta cannot be applied: ") + zstdError(left)};
        if (buffer.pos > 0) {
            written += qint64(buffer.pos);
            if (written > resultBytes)
                return Failure{QStringLiteral("the delta makes more bytes than the listed size")};
            const QByteArray bytes = QByteArray::fromRawData(piece.constData(), qsizetype(buffer.pos));
            if (out.write(bytes) != bytes.size())
                return Failure{QStringLiteral("the result cannot be written: ") + out.errorString()};
            if (sink)
                sink(bytes);
        }
        if (left == 0 && in.pos == in.size)
            break; // the frame is complete, and nothing follows it
        if (in.pos == in.size && buffer.pos < buffer.size)
            return Failure{QStringLiteral("the delta ends before its frame does")};
        if (left == 0 && buffer.pos < buffer.size)
            return Failure{QStringLiteral("the delta holds bytes after its frame")};
    }
    if (written != resultBytes)
        return Failure{
            QStringLiteral("the delta makes %1 bytes, not the listed %2").arg(written).arg(resultBytes)};
    return {};
}

} // namespace delta
