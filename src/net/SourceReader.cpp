/*
 * Answers each request for a part of a publication with an HTTP GET or from a folder on disk, as
 * FSource.isFolder() decides. For a folder, a method builds relative names in order of preference,
 * and fromFolder tries them through readFolderFile until one gives something other than 404. Names
 * are appended directly to FSource.location, so a folder's location has to end with its separator.
 * Bytes are handed on as read: signatures and hashes are left to the caller.
 */
#include "net/SourceReader.h"

#include "net/UpdateLists.h"
#include "net/UpdateService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Names that go into a folder's paths: the service's plain names, and never "." or "..".
bool isPlainName(const QString &name)
{
    // The service's character test lets dots through, so "." and ".." would pass it; as a path
    // part they mean the folder itself or its parent.
    return isPlainServiceName(name) && name != QLatin1String(".") && name != QLatin1String("..");
}

// The release statement and the key chain are a few lines each.
constexpr qint64 kStatementBytes = 64 * 1024;
constexpr qint64 kChainBytes = 1024 * 1024;
// Far larger than the limit of a release, because a delta statement carries one line per delta.
constexpr qint64 kDeltaStatementBytes = 16 * 1024 * 1024;

} // namespace

HttpResponse SourceReader::readFolderFile(const QString &path, qint64 maxBytes)
{
    HttpResponse response;
    const QString shown = QDir::toNativeSeparators(path);
    QFile file(path);
    // A directory of that name counts as missing too. The 404 set here is the signal on which
    // fromFolder goes on to its next name; the failures below do not set it.
    if (!QFileInfo(path).isFile()) {
        response.status = 404;
        response.fail(shown + QStringLiteral(": not found"));
        return response;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        response.fail(shown + QStringLiteral(": ") + file.errorString());
        return response;
    }
    // Tested before the read, so an oversized file is never loaded into memory; a file of exactly
    // maxBytes is still taken.
    if (file.size() > maxBytes) {
        response.fail(shown + QStringLiteral(": larger than the %1 bytes taken").arg(maxBytes));
        return response;
    }
    response.body = file.readAll();
    // readAll has no error result of its own and may return part of the file, so the error state
    // is asked afterwards and the partial body dropped.
    if (file.error() != QFileDevice::NoError) {
        response.body.clear();
        response.fail(shown + QStringLiteral(": ") + file.errorString());
        return response;
    }
    response.status = 200;
    response.wireBytes = response.body.size();
    return response;
}

HttpResponse SourceReader::fromFolder(const QStringList &names, qint64 maxBytes) const
{
    HttpResponse response;
    // Only a missing file leads to the next name: one that exists but is too large or unreadable
    // ends the search with its own failure. When all are missing, the answer is the 404 of the
    // last name; with no names it is a default HttpResponse.
    for (const QString &name : names) {
        response = readFolderFile(FSource.location + name, maxBytes);
        if (response.status != 404)
            return response;
    }
    return response;
}

HttpResponse SourceReader::release()
{
    if (FSource.isFolder())
        return fromFolder({folderLayout::kRelease}, kStatementBytes);
    return FHttp.get(releaseUrl(FSource.location), kStatementBytes);
}

HttpResponse SourceReader::keyChain()
{
    if (FSource.isFolder())
        return fromFolder({folderLayout::kKeyChain}, kChainBytes);
    return FHttp.get(keyChainUrl(FSource.location), kChainBytes);
}

namespace {

// The version goes into the path unchecked, so list() tests it with isPlainName before it reads by
// this name. Version "5.1" gives "updatelist/5.1.xml".
QString siteListName(signing::ListKind kind, const QString &version)
{
    return kind == signing::ListKind::Structure
               ? QStringLiteral("dbupdatelist.xml")
               : QStringLiteral("updatelist/") + version + QStringLiteral(".xml");
}

} // namespace

HttpResponse SourceReader::list(signing::ListKind kind, const QString &version, const QString &sha256,
                                const HttpGetOptions &conditions, const HttpTransport::BodySink &sink)
{
    if (!FSource.isFolder())
        return FHttp.get(listUrl(FSource.location, kind, version), conditions, sink);
    QStringList names;
    if (signing::isSha256Text(sha256))
        names << folderLayout::listName(sha256);
    // The structure list has a fixed name that ignores the version, so only a client list's
    // version needs the test.
    if (kind == signing::ListKind::Structure || isPlainName(version))
        names << siteListName(kind, version);
    return fromFolder(names, FHttp.maxBodyBytes());
}

QUrl SourceReader::listAddress(signing::ListKind kind, const QString &version, const QString &sha256) const
{
    if (!FSource.isFolder())
        return listUrl(FSource.location, kind, version);
    const QString byContent = folderLayout::listName(sha256);
    // Follows the order of list(): the name by content when that file exists, else the site's
    // name, whose existence is not tested.
    const QString name = signing::isSha256Text(sha256) && QFileInfo::exists(FSource.location + byContent)
                             ? byContent
                             : siteListName(kind, version);
    return QUrl::fromLocalFile(FSource.location + name);
}

HttpResponse SourceReader::webLink(const QString &version)
{
    if (!FSource.isFolder())
        return FHttp.get(webLinkUrl(FSource.location, version));
    if (!isPlainName(version))
        return fromFolder({}, 0);
    return fromFolder({QStringLiteral("weblink/") + version + QStringLiteral(".txt")}, kStatementBytes);
}

HttpResponse SourceReader::deltaStatement(qint64 serial)
{
    if (!FSource.isFolder())
        return FHttp.get(deltaStatementUrl(FSource.location), kDeltaStatementBytes);
    // For serial 1765713600 this tries "deltas/release-1765713600.txt" and then "deltas.txt".
    return fromFolder({folderLayout::deltaStatementName(serial), QStringLiteral("deltas.txt")},
                      kDeltaStatementBytes);
}

HttpResponse SourceReader::delta(const QString &sha256, qint64 maxBytes)
{
    // Checked ahead of both branches, since the text becomes part of a URL or of a file path.
    if (!signing::isSha256Text(sha256)) {
        HttpResponse refused;
        refused.fail(QStringLiteral("not the SHA-256 of a delta: ") + sha256);
        return refused;
    }
    if (!FSource.isFolder())
        return FHttp.get(deltaUrl(FSource.location, sha256.toLower()), maxBytes);
    return fromFolder({folderLayout::deltaName(sha256)}, maxBytes);
}

QStringList SourceReader::fileCandidates(const QString &key, const QString &sha256) const
{
    QStringList paths;
    if (!FSource.isFolder())
        return paths;
    if (signing::isSha256Text(sha256))
        paths << FSource.location + folderLayout::fileName(sha256);
    // The paths are only built, not tested for existence; with both a valid SHA-256 and a plain
    // key there are two, the one by content first.
    if (isPlainName(key))
        paths << FSource.location + QStringLiteral("files/") + key;
    return paths;
}
