#include "publish/Publisher.h"

#include "db/SqlRoutines.h"
#include "net/ListSignature.h"
#include "net/UpdateLists.h"
#include "net/ZstdDelta.h"
#include "table/AdoXml.h"
#include "util/Digest.h"
#include "util/FileUtils.h"
#include "util/IniFile.h"
#include "util/TextEncoding.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <QtNumeric>

#include <algorithm>

#include <zlib.h>
#include <zstd.h>

namespace {

// One subfolder of structure/: the settings come from entry.ini, while before, main and after hold
// the text of the SQL files of those names.
struct StructureEntry
{
    qint64 id = 0;
    QString type, schema, description, before, main, after;
    QDateTime released;
};

// One file below client/<version>. The list row and the copy in files/ are both made from this
// record, so they agree on the key.
struct ClientFile
{
    QString id;     // the name relative to the client folder, subfolders separated by "\"
    QString source; // the file in the source folder
    // Name of the copy in the site's files folder, made by clientFileKey from the version and the
    // id.
    QString key;
    // Last modification time, cut to whole seconds.
    QDateTime datum;
    // MD5 as 32 hex digits; readClient refuses a file for which it gets any other length.
    QString hash;
    QString sha256;
    qint64 size = 0;
};

// Sets *ok to false only when the file cannot be opened, so callers can tell a missing file from
// an empty one.
QString readText(const QString &path, bool *ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? decodeText(file.readAll()).text : QString();
}

// The service's validators (ETag, Last-Modified) are a file's time in seconds and its size: a new
// version written within the same second as the one before, at the same size, gets a later time, so
// that no client takes it for the version it keeps.
void moveTimePast(const QString &path, const QDateTime &before)
{
    // An invalid time means there was no earlier file, so nothing can be confused. The comparison
    // is in whole seconds: 12:00:05.200 followed by 12:00:05.900 counts as equal, and the new file
    // is set to 12:00:06. A clock that was set back is covered in the same way.
    if (!before.isValid() || QFileInfo(path).lastModified().toSecsSinceEpoch() > before.toSecsSinceEpoch())
        return;
    QFile file(path);
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime::fromSecsSinceEpoch(before.toSecsSinceEpoch() + 1),
                         QFileDevice::FileModificationTime);
}

// A copy that saves less than this share of the bytes is not worth the service's choosing.
constexpr double kWorthwhileRatio = 0.9;
constexpr qint64 kSampleBytes = 1024 * 1024;

// Size after zlib compression at level 6, the level writeGzipCopy also uses. On failure it returns
// the input size, a ratio of 1.0, which the caller treats as not worth compressing.
qint64 compressedSize(const QByteArray &bytes)
{
    uLongf size = compressBound(uLong(bytes.size()));
    QByteArray packed(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(packed.data()), &size,
                  reinterpret_cast<const Bytef *>(bytes.data()), uLong(bytes.size()), 6) != Z_OK)
        return bytes.size();
    return qint64(size);
}

// The compressed copies beside a site file, which the service hands to clients that ask for them.
// zstd is asked for first (it unpacks many times faster, and its copy is smaller); gzip serves the
// clients that know only that.
const QStringList kCopySuffixes{QStringLiteral(".gz"), QStringLiteral(".zst")};
// A copy is written once and fetched by every PC, and unpacks as fast at any level: the lists, which
// every check fetches, get the smallest copy (level 19 writes about 40 MB of a list a second); client
// files, a gigabyte and more of programs, one that is quick to write (level 9: about ten times faster
// on programs, for a copy about a tenth larger).
constexpr int kDocumentZstdLevel = 19;
constexpr int kFileZstdLevel = 9;

// Writes <path>.gz and <path>.zst when the file compresses to at most 90% (judged on its first MiB);
// else removes old ones, which would no longer match. Streams the file: a large client file is never
// held whole.
Status writeCompressedCopies(const QString &path, int zstdLevel)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return Failure{path + QStringLiteral(": ") + in.errorString()};
    const QByteArray sample = in.read(kSampleBytes);
    if (sample.isEmpty() || double(compressedSize(sample)) > kWorthwhileRatio * double(sample.size())) {
        for (const QString &suffix : kCopySuffixes)
            QFile::remove(path + suffix);
        return {};
    }
    in.seek(0);
    const QString gzipPath = path + QStringLiteral(".gz");
    const QString zstdPath = path + QStringLiteral(".zst");
    const QDateTime gzipBefore = QFileInfo(gzipPath).lastModified();
    const QDateTime zstdBefore = QFileInfo(zstdPath).lastModified();
    QSaveFile gzipOut(gzipPath);
    QSaveFile zstdOut(zstdPath);
    if (!gzipOut.open(QIODevice::WriteOnly))
        return Failure{gzipPath + QStringLiteral(": ") + gzipOut.errorString()};
    if (!zstdOut.open(QIODevice::WriteOnly))
        return Failure{zstdPath + QStringLiteral(": ") + zstdOut.errorString()};
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return Failure{gzipPath + QStringLiteral(": the compressor could not be started")};
    const auto zEnd = qScopeGuard([&z] { deflateEnd(&z); });
    const std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx *)> zstd(ZSTD_createCCtx(), ZSTD_freeCCtx);
    if (!zstd || ZSTD_isError(ZSTD_CCtx_setParameter(zstd.get(), ZSTD_c_compressionLevel, zstdLevel)) ||
        ZSTD_isError(ZSTD_CCtx_setParameter(zstd.get(), ZSTD_c_checksumFlag, 1)) ||
        ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(zstd.get(), quint64(in.size()))))
        return Failure{zstdPath + QStringLiteral(": the compressor could not be started")};
    QByteArray input;
    QByteArray output(256 * 1024, Qt::Uninitialized);
    bool ok = true;
    bool last = false;
    while (ok && !last) {
        input = in.read(1024 * 1024);
        last = input.isEmpty() || in.atEnd();
        z.next_in = reinterpret_cast<Bytef *>(input.data());
        z.avail_in = uInt(input.size());
        do {
            z.next_out = reinterpret_cast<Bytef *>(output.data());
            z.avail_out = uInt(output.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            const qint64 produced = output.size() - z.avail_out;
            ok = gzipOut.write(output.constData(), produced) == produced;
        } while (ok && z.avail_out == 0);
        ZSTD_inBuffer from{input.constData(), size_t(input.size()), 0};
        for (bool done = false; ok && !done;) {
            ZSTD_outBuffer to{output.data(), size_t(output.size()), 0};
            const size_t left =
                ZSTD_compressStream2(zstd.get(), &to, &from, last ? ZSTD_e_end : ZSTD_e_continue);
            ok = !ZSTD_isError(left) && zstdOut.write(output.constData(), qint64(to.pos)) == qint64(to.pos);
            done = last ? left == 0 : from.pos == from.size;
        }
    }
    if (!ok || in.error() != QFileDevice::NoError || !gzipOut.commit() || !zstdOut.commit())
        return Failure{path + QStringLiteral(": the compressed copies could not be written")};
    moveTimePast(gzipPath, gzipBefore);
    moveTimePast(zstdPath, zstdBefore);
    return {};
}

// Writes a list document, and its signed statement when there is a key (else removes an old one).
Status writeList(const QString &path, const QByteArray &document, const QByteArray &secretKey,
                 signing::ListStatement statement)
{
    // The statement arrives by value with serial, times, kind and version already set by the
    // caller; only the hash of this document is filled in here.
    if (const Status written = writeSiteFile(path, document); !written)
        return written;
    const QString signature = path + QStringLiteral(".sig");
    if (secretKey.isEmpty()) {
        QFile::remove(signature);
        return {};
    }
    statement.sha256 = signing::sha256Text(document);
    return WriteWholeFile(signature, signing::statementDocument(statement, secretKey));
}

// The serial of a new publication, kept in the site folder before anything is signed with it, so that
// no two publications share one.
Result<qint64> nextSerial(const QDir &site, const QDateTime &now)
{
    const QString file = site.filePath(QStringLiteral("serial"));
    qint64 last = 0;
    if (QFile stored(file); stored.exists()) {
        bool ok = false;
        // A 64-bit number has at most 19 digits, so 32 bytes hold it with its line end. A file
        // that cannot be opened leaves ok false and is refused like an unreadable number, rather
        // than counting as a first publication.
        last = stored.open(QIODevice::ReadOnly) ? stored.read(32).trimmed().toLongLong(&ok) : 0;
        if (!ok || last <= 0)
            return Failure{file +
                           QStringLiteral(": not the serial of the last publication; remove it only when "
                                          "the site was never signed")};
    }
    // The serials only grow: when the last one is the largest there is, nothing can follow it.
    qint64 following = 0;
    if (qAddOverflow(last, qint64(1), &following))
        return Failure{file + QStringLiteral(": the last serial is the largest there is (") +
                       QString::number(last) +
                       QStringLiteral("); no later publication can follow it (see the README on serials "
                                      "that are too high)")};
    // Normally the current time in seconds, but always at least one above the last serial. With
    // 1000 stored and a clock at 990 the result is 1001; with a clock at 2000 it is 2000. Without
    // a stored file, following is 1 and the clock decides.
    const qint64 serial = std::max(now.toSecsSinceEpoch(), following);
    if (const Status kept = WriteWholeFile(file, QByteArray::number(serial) + '\n'); !kept)
        return Failure{kept.error()};
    return serial;
}

// The public half of an Ed25519 secret key.
QByteArray publicKeyOf(const QByteArray &secretKey)
{
    return secretKey.right(signing::kPublicKeyBytes);
}

QString shortKey(const QByteArray &publicKey)
{
    return QStringLiteral("\"") + signing::keyText(publicKey) + u'"';
}

// The key the site's lists are signed with now: where the site has rotated its key, the last key of
// its chain; else the key its release statement names; empty for a site never signed.
QByteArray currentSiteKey(const QDir &site)
{
    QFile chain(site.filePath(QStringLiteral("keychain.txt")));
    const QList<signing::KeyRotation> rotations = chain.open(QIODevice::ReadOnly)
                                                      ? signing::readRotations(chain.readAll())
                                                      : QList<signing::KeyRotation>();
    if (!rotations.isEmpty())
        return signing::followKeyChain(rotations, rotations.first().oldKey).last();
    QFile release(site.filePath(QStringLiteral("release.txt")));
    return release.open(QIODevice::ReadOnly) ? signing::releaseSigner(release.read(64 * 1024)) : QByteArray();
}

// Tries the longest format first; fromString must match the whole text, so "14:30" as the time
// part fails the first two formats and fits the third. An invalid result means that none fitted.
QDateTime parseReleased(const QString &text)
{
    for (const char *format : {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm"}) {
        const QDateTime when = QDateTime::fromString(text.trimmed(), QLatin1String(format));
        if (when.isValid())
            return when;
    }
    return {};
}

// Appends the entries in folder name order and stops at the first problem, whose text it returns.
// By then *entries may already hold the earlier ones, so the caller must not use it after an
// error.
QString readStructure(const QString &folder, QList<StructureEntry> *entries)
{
    const QDir dir(folder);
    if (!dir.exists())
        return QString(); // a site without structure entries
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    const QStringList kTypes{QStringLiteral("1"), QStringLiteral("F"), QStringLiteral("T"),
                             QStringLiteral("V"), QStringLiteral("P"), QStringLiteral("D")};
    for (const QString &name : names) {
        const QString where = QStringLiteral("structure/") + name + QStringLiteral(": ");
        StructureEntry e;
        bool ok = false;
        e.id = name.toLongLong(&ok);
        // The upper limit is the largest signed 32-bit number. The names are compared as text when
        // listed, so "10" comes before "2"; structureTable sets the final order.
        if (!ok || e.id <= 0 || e.id > 2147483647)
            return where + QStringLiteral("the folder name must be the entry's ID, a whole number above 0");
        const QString ini = dir.filePath(name + QStringLiteral("/entry.ini"));
        if (!QFileInfo::exists(ini))
            return where + QStringLiteral("entry.ini is missing");
        const QString section = QStringLiteral("entry");
        e.type = IniReadString(ini, section, QStringLiteral("type"), QString()).trimmed();
        e.schema = IniReadString(ini, section, QStringLiteral("schema"), QStringLiteral("dbo")).trimmed();
        e.description = IniReadString(ini, section, QStringLiteral("description"), QString()).trimmed();
        e.released = parseReleased(IniReadString(ini, section, QStringLiteral("released"), QString()));
        if (!kTypes.contains(e.type))
            return where + QStringLiteral("type must be one of 1, F, T, V, P, D");
        if (e.schema.isEmpty() || e.schema.size() > 10)
            return where + QStringLiteral("schema must have 1 to 10 characters");
        if (e.description.size() > 500)
            return where + QStringLiteral("description is longer than 500 characters");
        if (!e.released.isValid())
            return where + QStringLiteral("released must be a date and time (yyyy-MM-dd hh:mm[:ss])");
        // The file has to exist, but an empty one is accepted.
        e.main = readText(dir.filePath(name + QStringLiteral("/main.sql")), &ok);
        if (!ok)
            return where + QStringLiteral("main.sql is missing");
        // ok is deliberately not checked for these two: a missing before.sql or after.sql simply
        // gives an empty text.
        e.before = readText(dir.filePath(name + QStringLiteral("/before.sql")), &ok);
        e.after = readText(dir.filePath(name + QStringLiteral("/after.sql")), &ok);
        // size() counts UTF-16 units, so a character outside the basic plane counts as two. The
        // same holds for the schema and description limits.
        if (e.before.size() > 1000 || e.after.size() > 1000)
            return where + QStringLiteral("before.sql and after.sql may have at most 1000 characters");
        entries->append(e);
    }
    return QString();
}

// Fills one map entry per version folder and returns the first problem as text, or an empty text.
// Each file is read completely for its hashes, before anything in the site changes.
QString readClient(const QString &folder, QMap<QString, QList<ClientFile>> *versions)
{
    const QDir dir(folder);
    if (!dir.exists())
        return QString();
    for (const QString &version : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!isPlainServiceName(version))
            return QStringLiteral("client/") + version +
                   QStringLiteral(
                       ": a database version may hold only letters, digits, dot, hyphen and underscore");
        // operator[] creates the entry even when the folder holds no files, so an empty version
        // still gets its list and link file.
        QList<ClientFile> &files = (*versions)[version];
        // Absolute, so that an id is the file's path below the release folder whatever form the
        // source folder was given in (a relative base would leave the whole relative path in it).
        const QDir base(dir.absoluteFilePath(version));
        QDirIterator it(base.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            ClientFile f;
            f.source = path;
            // "bin/sub/a.dll" becomes "bin\sub\a.dll". The key is computed from this form, so the
            // replacement has to come first.
            f.id = base.relativeFilePath(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
            f.key = clientFileKey(version, f.id);
            const QFileInfo info(path);
            f.datum = info.lastModified();
            // Drops the milliseconds: 14:05:09.730 becomes 14:05:09.
            f.datum.setTime(QTime(f.datum.time().hour(), f.datum.time().minute(), f.datum.time().second()));
            f.size = info.size();
            f.hash = FileMD5Hex(path, QString());
            f.sha256 = signing::fileSha256(path);
            if (f.hash.size() != 32 || f.sha256.isEmpty())
                return QStringLiteral("client/") + version + u'/' + f.id + QStringLiteral(": cannot be read");
            files.append(f);
        }
        // QDirIterator promises no order; sorting by id gives the same list for the same files.
        std::sort(files.begin(), files.end(),
                  [](const ClientFile &a, const ClientFile &b) { return a.id < b.id; });
    }
    return QString();
}

// The client files of a previous release by database version and name (lower case): from its source
// folder, or from its site through its client lists.
Result<QMap<QString, QMap<QString, QString>>> previousFiles(const QString &folder)
{
    QMap<QString, QMap<QString, QString>> files;
    const QDir dir(folder);
    if (QDir(dir.filePath(QStringLiteral("client"))).exists()) {
        QMap<QString, QList<ClientFile>> versions;
        if (const QString error = readClient(dir.filePath(QStringLiteral("client")), &versions);
            !error.isEmpty())
            return Failure{QStringLiteral("the previous release: ") + error};
        for (auto it = versions.cbegin(); it != versions.cend(); ++it)
            for (const ClientFile &f : it.value())
                files[it.key()].insert(f.id.toLower(), f.source);
        return files;
    }
    const QDir lists(dir.filePath(QStringLiteral("updatelist")));
    if (!lists.exists())
        return Failure{folder +
                       QStringLiteral(": neither a source folder (client/) nor a site (updatelist/)")};
    for (const QString &name : lists.entryList({QStringLiteral("*.xml")}, QDir::Files)) {
        QFile file(lists.filePath(name));
        MemTable list;
        if (!file.open(QIODevice::ReadOnly) || !AdoXml::read(file.readAll(), list))
            return Failure{lists.filePath(name) + QStringLiteral(": not a client list")};
        const QString version = name.chopped(4);
        for (list.first(); !list.eof(); list.next()) {
            const QString key = list.text(QStringLiteral("pk_key"));
            if (isPlainServiceName(key))
                files[version].insert(list.text(QStringLiteral("id")).toLower(),
                                      dir.filePath(QStringLiteral("files/") + key));
        }
    }
    return files;
}

// The previous file of the same name: in the same version, else in the highest version that has one.
QString previousFileOf(const QMap<QString, QMap<QString, QString>> &previous, const QString &version,
                       const QString &id)
{
    const QString name = id.toLower();
    if (const auto same = previous.constFind(version); same != previous.cend() && same->contains(name))
        return same->value(name);
    const QStringList versions = previous.keys();
    for (auto it = versions.crbegin(); it != versions.crend(); ++it)
        if (previous.value(*it).contains(name))
            return previous.value(*it).value(name);
    return QString();
}

// Takes the entries by value because it sorts its own copy: by release time, then by ID where the
// times are equal.
MemTable structureTable(QList<StructureEntry> entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const StructureEntry &a, const StructureEntry &b) {
        return a.released != b.released ? a.released < b.released : a.id < b.id;
    });
    MemTable t;
    t.setFields(structureListFields());
    for (const StructureEntry &e : entries)
        t.appendRow({e.id, 0, e.released, structureEntryHash(e.type, e.schema, e.before, e.main, e.after),
                     e.type, e.schema, e.description, e.main, e.before, e.after, 1});
    t.open();
    return t;
}

// Rows keep the order readClient sorted them into, and their values must follow the order of
// clientListFields().
MemTable clientTable(const QString &version, const QList<ClientFile> &files)
{
    MemTable t;
    t.setFields(clientListFields());
    for (const ClientFile &f : files)
        t.appendRow({f.id, f.key, f.datum, f.hash, f.size, version, f.sha256});
    t.open();
    return t;
}

} // namespace

Status writeSiteFile(const QString &path, const QByteArray &bytes)
{
    const QDateTime before = QFileInfo(path).lastModified();
    if (const Status written = WriteWholeFile(path, bytes); !written)
        return written;
    moveTimePast(path, before);
    return writeCompressedCopies(path, kDocumentZstdLevel);
}

void removeSiteFile(const QString &path)
{
    QFile::remove(path);
    for (const QString &suffix : kCopySuffixes)
        QFile::remove(path + suffix);
}

// MD5 in upper-case hex over the parts, each preceded by its length in UTF-8 bytes: type "T" and
// schema "dbo" enter as "1:T3:dbo". Without the lengths, "ab" + "c" and "a" + "bc" would give the
// same hash. Description and release time are not included, so changing them leaves the hash as it
// is.
QString structureEntryHash(const QString &type, const QString &schema, const QString &before,
                           const QString &main, const QString &after)
{
    QCryptographicHash md5(QCryptographicHash::Md5);
    for (const QString &part : {type, schema, before, main, after}) {
        const QByteArray bytes = part.toUtf8();
        md5.addData(QByteArray(QByteArray::number(bytes.size()) + ':')); // lengths keep the parts apart
        md5.addData(bytes);
    }
    return QString::fromLatin1(md5.result().toHex().toUpper());
}

// The version, an underscore and the first 20 hex digits of an MD5, giving a flat file name
// whatever the depth of the path. The id is lowered first, so "A.dll" and "a.dll" get the same key
// within a version.
QString clientFileKey(const QString &dbVersion, const QString &fileId)
{
    const QByteArray digest =
        QCryptographicHash::hash((dbVersion + u'|' + fileId.toLower()).toUtf8(), QCryptographicHash::Md5)
            .toHex();
    return dbVersion + u'_' + QString::fromLatin1(digest.left(20));
}

PublishResult publishSite(const QString &sourceFolder, const QString &siteFolder, const QByteArray &secretKey,
                          int expiresDays, const PreviousRelease &previousRelease)
{
    PublishResult result;
    const QDir source(sourceFolder);
    if (!source.exists()) {
        result.error = QStringLiteral("Source folder not found: ") + sourceFolder;
        return result;
    }
    QList<StructureEntry> entries;
    QMap<QString, QList<ClientFile>> versions;
    result.error = readStructure(source.filePath(QStringLiteral("structure")), &entries);
    if (result.error.isEmpty())
        result.error = readClient(source.filePath(QStringLiteral("client")), &versions);
    if (!result.error.isEmpty())
        return result;
    QMap<QString, QMap<QString, QString>> previous;
    if (!previousRelease.folder.isEmpty()) {
        if (secretKey.isEmpty()) {
            result.error =
                QStringLiteral("deltas are named by a signed statement: publish with a signing key");
            return result;
        }
        Result<QMap<QString, QMap<QString, QString>>> files = previousFiles(previousRelease.folder);
        if (!files) {
            result.error = files.error();
            return result;
        }
        previous = std::move(*files);
    }
    QMap<QString, QString> links;
    const QString notes = source.filePath(QStringLiteral("releasenotes.ini"));
    for (const QString &version : versions.keys()) {
        const QString link = IniReadString(notes, QStringLiteral("links"), version, QString()).trimmed();
        // The link goes into one line of the signed release.
        if (std::any_of(link.cbegin(), link.cend(), [](QChar c) { return c.unicode() < 0x20; })) {
            result.error = QStringLiteral("releasenotes.ini: the link of ") + version +
                           QStringLiteral(" holds a control character");
            return result;
        }
        links.insert(version, link);
    }

    // The serial is taken before the site is touched: a publication refused for it leaves the site as
    // it was.
    const QDir site(siteFolder);
    QDir().mkpath(siteFolder);
    signing::ListStatement statement;
    signing::ReleaseStatement release;
    signing::DeltaStatement deltas;
    if (!secretKey.isEmpty()) {
        // Updaters take only the key their pinned key leads to: another one needs a rotation first.
        const QByteArray current = currentSiteKey(site);
        if (!current.isEmpty() && current != publicKeyOf(secretKey)) {
            result.error = QStringLiteral("the site is signed with the key ") + shortKey(current) +
                           QStringLiteral(", not with this one: sign with that key, or move to this one with "
                                          "\"neb-publish rotate-key\"");
            return result;
        }
        const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
        const Result<qint64> serial = nextSerial(site, now);
        if (!serial) {
            result.error = serial.error();
            return result;
        }
        statement.serial = result.serial = *serial;
        statement.published = now;
        statement.expires = result.expires = now.addDays(expiresDays);
        release.key = publicKeyOf(secretKey);
        release.serial = statement.serial;
        release.published = statement.published;
        release.expires = statement.expires;
        release.webLinks = links;
        deltas.key = release.key;
        deltas.serial = release.serial;
    }

    // Everything is known to be good: write the site. The previous release's files, when they are this
    // site's own, are set aside first: the site's files are written anew.
    const QString setAside = site.filePath(QStringLiteral(".previous-files"));
    QDir(setAside).removeRecursively();
    const QString siteFiles = QFileInfo(site.filePath(QStringLiteral("files"))).canonicalFilePath();
    if (!previous.isEmpty() && !siteFiles.isEmpty() &&
        QFileInfo(previousRelease.folder + QStringLiteral("/files")).canonicalFilePath() == siteFiles) {
        if (!QDir().rename(siteFiles, setAside)) {
            result.error = siteFiles + QStringLiteral(": cannot be set aside for the deltas");
            return result;
        }
        for (QMap<QString, QString> &version : previous)
            for (QString &path : version)
                path = setAside + u'/' + QFileInfo(path).fileName();
    }
    const auto setAsideGone = qScopeGuard([&] { QDir(setAside).removeRecursively(); });
    for (const QString &sub : {QStringLiteral("updatelist"), QStringLiteral("weblink"),
                               QStringLiteral("files"), QStringLiteral("deltas")}) {
        QDir(site.filePath(sub)).removeRecursively();
        site.mkpath(sub);
    }
    QByteArray document;
    result.error = AdoXml::write(structureTable(entries), &document).error();
    statement.kind = signing::ListKind::Structure;
    if (result.error.isEmpty())
        result.error =
            writeList(site.filePath(QStringLiteral("dbupdatelist.xml")), document, secretKey, statement)
                .error();
    release.structureSha256 = signing::sha256Text(document);
    if (!result.error.isEmpty())
        return result;
    for (auto it = versions.cbegin(); result.error.isEmpty() && it != versions.cend(); ++it) {
        result.error = AdoXml::write(clientTable(it.key(), it.value()), &document).error();
        if (!result.error.isEmpty())
            break;
        statement.kind = signing::ListKind::Client;
        statement.version = it.key();
        result.error =
            writeList(site.filePath(QStringLiteral("updatelist/") + it.key() + QStringLiteral(".xml")),
                      document, secretKey, statement)
                .error();
        release.clientSha256.insert(it.key(), signing::sha256Text(document));
        if (result.error.isEmpty())
            result.error =
                WriteWholeFile(site.filePath(QStringLiteral("weblink/") + it.key() + QStringLiteral(".txt")),
                               links.value(it.key()).toUtf8())
                    .error();
        if (!result.error.isEmpty())
            break;
        for (const ClientFile &f : it.value()) {
            const QString target = site.filePath(QStringLiteral("files/") + f.key);
            if (!QFile::copy(f.source, target)) {
                result.error = target + QStringLiteral(": the file could not be copied");
                break;
            }
            if (const Status compressed = writeCompressedCopies(target, kFileZstdLevel); !compressed) {
                result.error = compressed.error();
                break;
            }
            ++result.clientFiles;
            const QString before = previousFileOf(previous, it.key(), f.id);
            const QString beforeSha256 = before.isEmpty() ? QString() : signing::fileSha256(before);
            if (beforeSha256.isEmpty() || beforeSha256 == f.sha256 || f.size > delta::kMaxFileBytes ||
                deltas.deltas.contains(f.sha256))
                continue;
            Result<QByteArray> made = delta::make(before, f.source, previousRelease.level);
            if (!made) {
                result.error = made.error();
                break;
            }
            // Worth it only when it is smaller than what the service sends otherwise (the smaller
            // copy, which a client that asks for zstd gets).
            const QFileInfo zstdCopy(target + QStringLiteral(".zst"));
            if (made->size() >= (zstdCopy.exists() ? zstdCopy.size() : f.size))
                continue;
            const QString deltaSha256 = signing::sha256Text(*made);
            if (const Status written =
                    WriteWholeFile(site.filePath(QStringLiteral("deltas/") + deltaSha256), *made);
                !written) {
                result.error = written.error();
                break;
            }
            deltas.deltas.insert(f.sha256, signing::Delta{beforeSha256, deltaSha256, made->size()});
            ++result.deltas;
            result.deltaBytes += made->size();
            result.deltaFileBytes += f.size;
        }
        result.dbVersions << it.key();
    }
    // The deltas' statement before the release it belongs to.
    const QString deltasFile = site.filePath(QStringLiteral("deltas.txt"));
    if (result.error.isEmpty() && !deltas.deltas.isEmpty())
        result.error = writeSiteFile(deltasFile, signing::deltaDocument(deltas, secretKey)).error();
    else if (result.error.isEmpty())
        removeSiteFile(deltasFile);
    // The release last: a PC reading the site meanwhile finds the lists of another release refused,
    // never a mix taken.
    const QString releaseFile = site.filePath(QStringLiteral("release.txt"));
    if (result.error.isEmpty() && !secretKey.isEmpty())
        result.error = WriteWholeFile(releaseFile, signing::releaseDocument(release, secretKey)).error();
    else if (result.error.isEmpty())
        QFile::remove(releaseFile);
    result.structureEntries = int(entries.size());
    result.ok = result.error.isEmpty();
    return result;
}

Result<qint64> rotateSiteKey(const QString &siteFolder, const QByteArray &oldSecretKey,
                             const QByteArray &newSecretKey)
{
    const QDir site(siteFolder);
    const QByteArray oldKey = publicKeyOf(oldSecretKey), newKey = publicKeyOf(newSecretKey);
    if (oldKey == newKey)
        return Failure{QStringLiteral("the old and the new key are the same")};
    const QByteArray current = currentSiteKey(site);
    const QString releaseFile = site.filePath(QStringLiteral("release.txt"));
    QFile releaseIn(releaseFile);
    if (current.isEmpty() || !releaseIn.open(QIODevice::ReadOnly))
        return Failure{siteFolder + QStringLiteral(": the site holds no signed release to hand over")};
    // Only the key the site is signed with can hand over: a rotation from any other would not be
    // followed by updaters, and would let a key that is not the publisher's name its successor.
    if (current != oldKey)
        return Failure{QStringLiteral("the site is signed with the key ") + shortKey(current) +
                       QStringLiteral(", not with the old key given (") + shortKey(oldKey) + u')'};
    Result<signing::ReleaseStatement> release =
        signing::readRelease(releaseIn.read(64 * 1024), oldKey, QStringLiteral("the old key"));
    if (!release)
        return Failure{releaseFile + QStringLiteral(": ") + release.error()};

    const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    const QString chainFile = site.filePath(QStringLiteral("keychain.txt"));
    QFile chainIn(chainFile);
    QByteArray chain = chainIn.open(QIODevice::ReadOnly) ? chainIn.readAll() : QByteArray();
    chain += signing::rotationDocument({oldKey, newKey, now}, oldSecretKey, newSecretKey);
    // The new key counts its serials anew: a rotation is also the way past a serial that went too high.
    const QString serialFile = site.filePath(QStringLiteral("serial"));
    const QString keptSerial = serialFile + QStringLiteral(".old-key");
    QFile::remove(keptSerial);
    if (QFileInfo::exists(serialFile) && !QFile::rename(serialFile, keptSerial))
        return Failure{serialFile + QStringLiteral(": cannot be set aside for the new key")};
    const Result<qint64> serial = nextSerial(site, now);
    if (!serial) {
        QFile::rename(keptSerial, serialFile);
        return Failure{serial.error()};
    }
    if (const Status written = writeSiteFile(chainFile, chain); !written)
        return Failure{written.error()};
    // The current release signed anew by the new key, so that the site never serves a release of the
    // key that handed over.
    release->key = newKey;
    const qint64 lifetime = release->published.secsTo(release->expires);
    release->serial = *serial;
    release->published = now;
    release->expires = now.addSecs(lifetime);
    if (const Status written = WriteWholeFile(releaseFile, signing::releaseDocument(*release, newSecretKey));
        !written)
        return Failure{written.error()};
    QFile::remove(keptSerial);
    return *serial;
}

// Returns the public key's text. Either both files are written or the new secret key file is
// removed again, so that a second try is not stopped by NewOnly.
Result<QString> writeKeyPair(const QString &secretKeyFile, const QString &publicKeyFile)
{
    const signing::KeyPair pair = signing::generateKeyPair();
    QFile secret(secretKeyFile);
    // Never over an existing key: whatever it signed could no longer be verified.
    if (!secret.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return Failure{secretKeyFile + QStringLiteral(": ") + secret.errorString()};
    const QByteArray secretText = signing::keyText(pair.secretKey).toLatin1() + '\n';
    // The flush brings a write error to light here, before the public key is written. The error
    // text is taken before remove(), which may change it.
    if (secret.write(secretText) != secretText.size() || !secret.flush()) {
        const QString error = secretKeyFile + QStringLiteral(": ") + secret.errorString();
        secret.remove();
        return Failure{error};
    }
    secret.close();
    const QString publicText = signing::keyText(pair.publicKey);
    if (const Status written = WriteWholeFile(publicKeyFile, publicText.toLatin1() + '\n'); !written) {
        QFile::remove(secretKeyFile);
        return Failure{written.error()};
    }
    return publicText;
}

// Reads at most 1024 bytes and leaves the check of the text to secretKeyFromText; the file name is
// put before its error so that the user sees which file is meant.
Result<QByteArray> readSecretKey(const QString &secretKeyFile)
{
    QFile file(secretKeyFile);
    if (!file.open(QIODevice::ReadOnly))
        return Failure{secretKeyFile + QStringLiteral(": ") + file.errorString()};
    const Result<QByteArray> key = signing::secretKeyFromText(QString::fromLatin1(file.read(1024)));
    if (!key)
        return Failure{secretKeyFile + QStringLiteral(": ") + key.error()};
    return key;
}
