#include "client/Mirror.h"

#include "net/HttpTransport.h"
#include "net/ListSignature.h"
#include "net/SourceReader.h"
#include "net/UpdateLists.h"
#include "net/UpdateService.h"
#include "platform/Platform.h"
#include "table/AdoXml.h"
#include "util/FileUtils.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

namespace {

// What the mirror reads back of its own folder: a release statement, and lists and delta statements
// (bounded as the service's lists are by default).
constexpr qint64 kReleaseBytes = 64 * 1024;
constexpr qint64 kMaxListBytes = HttpTransport::kDefaultMaxBodyBytes;

using folderLayout::deltaName;
using folderLayout::deltaStatementName;
using folderLayout::fileName;
using folderLayout::kKeyChain;
using folderLayout::kRelease;
using folderLayout::listName;

// A client file a list names.
struct ListedFile
{
    QString id;
    QString key;
    QString sha256;
    qint64 size = 0;
};

Result<QList<ListedFile>> filesOf(const QByteArray &document)
{
    MemTable list;
    if (const Status read = AdoXml::read(document, list); !read)
        return Failure{read.error()};
    if (const Status checked = checkClientListValues(list, true); !checked)
        return Failure{checked.error()};
    QList<ListedFile> files;
    for (list.first(); !list.eof(); list.next())
        files << ListedFile{list.text(QStringLiteral("id")), list.text(QStringLiteral("pk_key")),
                            list.text(QStringLiteral("sha256")).toLower(),
                            list.integer(QStringLiteral("groesse"))};
    return files;
}

// The bytes of a file of the folder; empty when it is missing, unreadable or larger than maxBytes.
QByteArray folderBytes(const QString &path, qint64 maxBytes)
{
    return SourceReader::readFolderFile(path, maxBytes).body;
}

// What the release document the folder serves names there (its lists, files, deltas and statements),
// as far as the folder holds them: what the mirror keeps of the release it served before.
QSet<QString> namesOfFolderRelease(const QString &folder, const QByteArray &document)
{
    QSet<QString> names;
    const QByteArray signer = signing::releaseSigner(document);
    const Result<signing::ReleaseStatement> release = signing::readRelease(document, signer, QString());
    if (!release)
        return names;
    names << listName(release->structureSha256);
    for (const QString &sha256 : release->clientSha256) {
        names << listName(sha256);
        if (const Result<QList<ListedFile>> files =
                filesOf(folderBytes(folder + listName(sha256), kMaxListBytes)))
            for (const ListedFile &f : *files)
                names << fileName(f.sha256);
    }
    names << deltaStatementName(release->serial);
    if (const Result<signing::DeltaStatement> read =
            signing::readDeltas(folderBytes(folder + deltaStatementName(release->serial), kMaxListBytes),
                                release->key, release->serial))
        for (const signing::Delta &d : read->deltas)
            names << deltaName(d.deltaSha256);
    return names;
}

class Mirror
{
public:
    Mirror(HttpTransport &http, const QString &baseUrl, const QString &folder,
           const std::function<void(const QString &)> &say)
        : FHttp(http), FBaseUrl(baseUrl),
          FService(http, UpdateSource{UpdateSource::Kind::Service, baseUrl, false}), FFolder(folder),
          FSay(say)
    {
    }

    SourceReader &service() { return FService; }
    MirrorReport report;
    QSet<QString> names; // of the new release

    // Whether the folder holds the content under its name already; the name belongs to the new
    // release either way.
    bool alreadyThere(const QString &name, qint64 size, const QString &sha256)
    {
        names << name;
        const QString path = FFolder + name;
        const QFileInfo info(path);
        if (!info.isFile() || info.size() != size || signing::fileSha256(path) != sha256)
            return false;
        ++report.kept;
        return true;
    }

    // Bytes fetched and verified under the name, unless the folder has them already; sha256 is theirs
    // when the caller has verified them by it (else it is made here).
    Status put(const QString &name, const QByteArray &bytes, const QString &what, const QString &sha256 = {})
    {
        if (alreadyThere(name, bytes.size(), sha256.isEmpty() ? signing::sha256Text(bytes) : sha256))
            return {};
        return write(name, bytes, what);
    }

    // Writes the bytes under the name (through a new file and a rename; WriteWholeFile makes the folder).
    Status write(const QString &name, const QByteArray &bytes, const QString &what)
    {
        if (const Status written = WriteWholeFile(FFolder + name, bytes); !written)
            return written;
        copied(name, what, bytes.size());
        return {};
    }

    // A client file, unless the folder has its bytes already: downloaded beside its name and verified.
    Status putFile(const ListedFile &f)
    {
        const QString name = fileName(f.sha256);
        const QString path = FFolder + name;
        if (alreadyThere(name, f.size, f.sha256))
            return {};
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            return Failure{QDir::toNativeSeparators(path) + QStringLiteral(": ") + out.errorString()};
        signing::Sha256 sha256;
        // Exactly the listed size: a file is not bounded by the size a list may have.
        PendingGet download = FHttp.start(
            clientFileUrl(FBaseUrl, f.key), &out,
            [&](const QByteArray &piece) {
                sha256.addData(piece);
                return Status();
            },
            f.size);
        const HttpResponse response = FHttp.finish(download);
        if (!response.ok()) {
            out.cancelWriting();
            return Failure{QDir::toNativeSeparators(f.id) + QStringLiteral(": ") + response.error()};
        }
        if (out.size() != f.size || sha256.hexResult() != f.sha256) {
            out.cancelWriting();
            return Failure{
                QDir::toNativeSeparators(f.id) +
                QStringLiteral(": the service's file differs from the SHA-256 of the signed list")};
        }
        if (!out.commit())
            return Failure{QDir::toNativeSeparators(path) + QStringLiteral(": ") + out.errorString()};
        copied(name, QDir::toNativeSeparators(f.id), f.size);
        return {};
    }

    void copied(const QString &name, const QString &what, qint64 bytes)
    {
        ++report.copied;
        report.copiedBytes += bytes;
        FSay(QStringLiteral("Copied %1 (%2, %3 bytes)").arg(QDir::toNativeSeparators(name), what).arg(bytes));
        platform::testStopPoint("mirrored");
    }

private:
    HttpTransport &FHttp;
    QString FBaseUrl;
    SourceReader FService;
    QString FFolder;
    std::function<void(const QString &)> FSay;
};

} // namespace

Result<MirrorReport> MirrorRelease(HttpTransport &http, const ListTrust &trust, const QString &baseUrl,
                                   const QString &target, const std::function<void(const QString &line)> &say)
{
    if (!trust.verify)
        return Failure{QStringLiteral("a mirror holds signed releases only: set \"UpdateServicePublicKey\"")};
    QString folder = QDir::cleanPath(QDir::fromNativeSeparators(target));
    if (!folder.endsWith(u'/'))
        folder += u'/';
    if (!QDir().mkpath(folder))
        return Failure{QDir::toNativeSeparators(folder) + QStringLiteral(": cannot be made")};
    Mirror mirror(http, baseUrl, folder, say);
    SourceReader &service = mirror.service();
    const Result<TakenRelease> taken = FetchRelease(service, trust);
    if (!taken)
        return Failure{QStringLiteral("the service's release: ") + taken.error()};
    const signing::ReleaseStatement &release = taken->statement;
    const QByteArray &releaseDocument = taken->document;
    const QByteArray before = folderBytes(folder + kRelease, kReleaseBytes);
    const QSet<QString> previous = namesOfFolderRelease(folder, before);

    // The key chain first: a release signed by a key the pinned one was rotated to needs it.
    const HttpResponse chain = service.keyChain();
    if (chain.ok()) {
        if (const Status put = mirror.put(kKeyChain, chain.body, QStringLiteral("key rotations")); !put)
            return Failure{put.error()};
    } else if (chain.status != 404) {
        return Failure{QStringLiteral("the key rotations: ") + chain.error()};
    }

    const auto putList = [&](signing::ListKind kind, const QString &version,
                             const QString &sha256) -> Result<QByteArray> {
        const HttpResponse list = service.list(kind, version, sha256);
        if (!list.ok())
            return Failure{listCaption(kind) + QStringLiteral(": ") + list.error()};
        if (signing::sha256Text(list.body) != sha256)
            return Failure{listCaption(kind) +
                           QStringLiteral(": the list differs from the SHA-256 the signed release names")};
        const QString what = kind == signing::ListKind::Structure
                                 ? QStringLiteral("the structure-update list")
                                 : QStringLiteral("the client list of ") + version;
        if (const Status put = mirror.put(listName(sha256), list.body, what, sha256); !put)
            return Failure{put.error()};
        return list.body;
    };
    if (const Result<QByteArray> list =
            putList(signing::ListKind::Structure, QString(), release.structureSha256);
        !list)
        return Failure{list.error()};
    for (auto it = release.clientSha256.cbegin(); it != release.clientSha256.cend(); ++it) {
        const Result<QByteArray> list = putList(signing::ListKind::Client, it.key(), it.value());
        if (!list)
            return Failure{list.error()};
        const Result<QList<ListedFile>> files = filesOf(*list);
        if (!files)
            return Failure{QStringLiteral("the client list of ") + it.key() + QStringLiteral(": ") +
                           files.error()};
        for (const ListedFile &f : *files)
            if (const Status put = mirror.putFile(f); !put)
                return Failure{put.error()};
    }

    // The deltas, when the publication has them; a statement that does not verify leaves them out (PCs
    // then take whole files).
    const HttpResponse deltas = service.deltaStatement(release.serial);
    if (deltas.ok()) {
        const Result<signing::DeltaStatement> read =
            signing::readDeltas(deltas.body, release.key, release.serial);
        if (!read) {
            say(QStringLiteral("WARNING: the deltas are left out: ") + read.error());
        } else {
            for (const signing::Delta &d : read->deltas) {
                const QString name = deltaName(d.deltaSha256);
                if (mirror.alreadyThere(name, d.size, d.deltaSha256))
                    continue;
                const HttpResponse bytes = service.delta(d.deltaSha256, d.size);
                if (!bytes.ok())
                    return Failure{QStringLiteral("a delta: ") + bytes.error()};
                if (signing::sha256Text(bytes.body) != d.deltaSha256)
                    return Failure{QStringLiteral("a delta differs from its signed SHA-256")};
                if (const Status put = mirror.write(name, bytes.body, QStringLiteral("a delta")); !put)
                    return Failure{put.error()};
            }
            if (const Status put = mirror.put(deltaStatementName(release.serial), deltas.body,
                                              QStringLiteral("the delta statement"));
                !put)
                return Failure{put.error()};
        }
    } else if (deltas.status != 404) {
        return Failure{QStringLiteral("the delta statement: ") + deltas.error()};
    }

    // The release last: from now on PCs read the new one.
    mirror.report.serial = release.serial;
    mirror.report.unchanged = mirror.report.copied == 0 && before == releaseDocument;
    if (const Status put = mirror.put(kRelease, releaseDocument, QStringLiteral("the release statement"));
        !put)
        return Failure{put.error()};

    // What neither this release nor the one before names, and what a run that broke off left.
    for (const QString &sub : {QStringLiteral("lists"), QStringLiteral("files"), QStringLiteral("deltas")}) {
        QDirIterator it(folder + sub, QDir::Files | QDir::Hidden);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString name = sub + u'/' + it.fileName();
            if (mirror.names.contains(name) || previous.contains(name))
                continue;
            if (QFile::remove(path)) {
                ++mirror.report.removed;
                say(QStringLiteral("Removed ") + QDir::toNativeSeparators(name));
            }
        }
    }
    return mirror.report;
}
