// Binary deltas between two versions of a file: a zstd frame compressed with the old file as its
// reference ("patch-from"), with long-distance matching and a window that spans the larger of the two
// files, so that a small change of a large program costs a small delta. The frame carries zstd's
// checksum of the result, and the caller compares the result with the SHA-256 it expects as well.
#pragma once

#include "util/Result.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <functional>

namespace delta {

// The largest file a delta is made for or applied to: the window must span it, and 2 GiB is the
// largest window every decoder takes.
inline constexpr qint64 kMaxFileBytes = qint64(1) << 31;

// The delta that turns oldFile into newFile, at the compression level (1 to 19).
Result<QByteArray> make(const QString &oldFile, const QString &newFile, int level = 19);

// Writes what the delta makes of oldFile to out (open for writing), piece by piece, each piece also
// given to sink. The result must have exactly resultBytes bytes: a delta that makes more or fewer
// fails, and so does one made against another file (zstd's checksum) or a damaged one.
Status apply(const QString &oldFile, const QByteArray &delta, QIODevice &out, qint64 resultBytes,
             const std::function<void(const QByteArray &piece)> &sink = {});

} // namespace delta
