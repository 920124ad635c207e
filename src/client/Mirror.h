// A folder that PCs take a publication from instead of the service: the mirror brings it to the
// service's current signed release. Everything it fetches is verified (the release by the pinned key,
// each list by the SHA-256 the release names, each file by the SHA-256 its signed list names, each
// delta by its signed statement); new content goes under names of its own first and the release
// statement last, so a PC reading the folder meanwhile sees the old release or the new one whole. The
// files of the release the folder served before stay until the next run; older ones go.
// The folder's layout is the one SourceReader reads (net/SourceReader.h).
#pragma once

#include "model/UpdateTypes.h"
#include "util/Result.h"

#include <QString>
#include <QStringList>

#include <functional>

class HttpTransport;

struct MirrorReport
{
    qint64 serial = 0;      // of the release the folder serves now
    bool unchanged = false; // the folder served that release already, whole
    int copied = 0;         // lists, files, deltas and statements written
    qint64 copiedBytes = 0;
    int kept = 0;    // already there with the right bytes
    int removed = 0; // of releases before the previous one
};

// Brings folder to the current release of the service at baseUrl. say is told each thing copied and
// removed, as a line. A failure leaves the folder serving the release it served before.
Result<MirrorReport> MirrorRelease(HttpTransport &http, const ListTrust &trust, const QString &baseUrl,
                                   const QString &folder,
                                   const std::function<void(const QString &line)> &say);
