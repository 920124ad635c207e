// What one source of a publication answers: the update service over HTTP, or a folder laid out as
// its site, read from the disk. A folder's answer is a response too: status 200 with the bytes, or 404
// with "<file>: not found", so that the readers above handle both alike.
//
// A folder holds (the mirror writes it so; a folder the publisher writes holds the site's names):
//   release.txt                     the signed release statement in force (written last)
//   keychain.txt                    the key rotations, when there are any
//   lists/<sha256>                  each list the release names, by its SHA-256
//                                   (else the site's dbupdatelist.xml and updatelist/<version>.xml)
//   files/<sha256>                  each client file the lists name, by its SHA-256
//                                   (else the site's files/<key>)
//   deltas/<sha256>                 each delta the delta statement names
//   deltas/release-<serial>.txt     the delta statement of that release (else the site's deltas.txt)
//   weblink/<version>.txt           the release-notes link (read from unsigned folders only)
// Names of content never change their bytes, so a PC reading the folder while the mirror writes a new
// release sees the old release or the new one whole.
#pragma once

#include "model/UpdateTypes.h"
#include "net/HttpTransport.h"
#include "net/ListSignature.h"

#include <QString>
#include <QStringList>
#include <QUrl>

// The names of that layout, relative to the folder (SHA-256 in lower case); the mirror writes them.
namespace folderLayout {
inline const QString kRelease = QStringLiteral("release.txt");
inline const QString kKeyChain = QStringLiteral("keychain.txt");
inline QString listName(const QString &sha256)
{
    return QStringLiteral("lists/") + sha256.toLower();
}
inline QString fileName(const QString &sha256)
{
    return QStringLiteral("files/") + sha256.toLower();
}
inline QString deltaName(const QString &sha256)
{
    return QStringLiteral("deltas/") + sha256.toLower();
}
inline QString deltaStatementName(qint64 serial)
{
    return QStringLiteral("deltas/release-%1.txt").arg(serial);
}
} // namespace folderLayout

class SourceReader
{
public:
    SourceReader(HttpTransport &http, const UpdateSource &source) : FHttp(http), FSource(source) {}

    const UpdateSource &source() const { return FSource; }

    HttpResponse release();
    HttpResponse keyChain();
    // The list (kind, version); a folder takes the one named by its SHA-256 first. A service is asked
    // with the conditions (the validators of a kept copy); with a sink, its body goes there as it
    // arrives (a folder's is in the answer).
    HttpResponse list(signing::ListKind kind, const QString &version, const QString &sha256,
                      const HttpGetOptions &conditions = {}, const HttpTransport::BodySink &sink = {});
    HttpResponse webLink(const QString &version);
    // The delta statement of the release with that serial.
    HttpResponse deltaStatement(qint64 serial);
    // A delta by its SHA-256; at most maxBytes.
    HttpResponse delta(const QString &sha256, qint64 maxBytes);
    // The address a list is asked at (a folder: the file it is read from, as a file: URL), for
    // messages and for what is kept beside a list's copy.
    QUrl listAddress(signing::ListKind kind, const QString &version, const QString &sha256) const;

    // A folder's files that may hold a client file, in the order to try them: by its SHA-256 (when it
    // has one), then by its key. Empty for a service, and for a key that is not a plain name.
    QStringList fileCandidates(const QString &key, const QString &sha256) const;

    // Reads a folder's file as an answer: 404 when it is missing, a failure when it is larger than
    // maxBytes or cannot be read.
    static HttpResponse readFolderFile(const QString &path, qint64 maxBytes);

private:
    HttpResponse fromFolder(const QStringList &names, qint64 maxBytes) const;

    HttpTransport &FHttp;
    UpdateSource FSource;
};
