#include "client/ClientUpdater.h"

#include "client/ClientFileNames.h"
#include "client/ClientFileRule.h"
#include "net/HttpTransport.h"
#include "net/ListSignature.h"
#include "net/SourceReader.h"
#include "net/UpdateLists.h"
#include "net/UpdateService.h"
#include "net/ZstdDelta.h"
#include "platform/Platform.h"
#include "table/AdoXml.h"
#include "util/Clock.h"
#include "util/DateKey.h"
#include "util/Digest.h"
#include "util/EngineHost.h"
#include "util/FileUtils.h"
#include "util/TextUtils.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace {

const QString kListCopy = QStringLiteral("nebclientUpdate.xml");
const QString kTableCopy = QStringLiteral("nebclientUpdateXX.xml");
const QString kBatchName = QStringLiteral("_update.bat");
const QString kHashError = QStringLiteral("Hash Error");

} // namespace

ClientUpdater::ClientUpdater(HttpTransport &http, EngineHost &host, const UpdateContext &context)
    : FHttp(http), FHost(host), FContext(context)
{
    FPlacer.setMaxThreadCount(1);
}

// --- the list and the release notes ------------------------------------------------------------------

Status ClientUpdater::GetHTTPUpdateList()
{
    const QUrl url = ListAddressOf(FContext, signing::ListKind::Client, FContext.dbVersion);
    FDeltas.reset();
    FDeltasAsked = false;
    // The copies live in the updater's private folder only; where none can be made the list is used
    // without them.
    QString noCopy;
    const Result<QString> privateFolder = ListCopyFolder(&noCopy);
    const QString folder = privateFolder.valueOr(QString());
    QString error = privateFolder.error();
    const QString copyFile = folder.isEmpty() ? QString() : folder + kListCopy;
    Result<ListDownload> download = Failure{error};
    if (error.isEmpty())
        download =
            FetchList(FHttp, FContext.trust, SourcesOf(FContext), signing::ListKind::Client,
                      FContext.dbVersion, copyFile, [&](const ListDownload &list) -> Status {
                          if (!list.fromCopy && !copyFile.isEmpty())
                              if (const Status copied = WriteWholeFile(copyFile, list.document); !copied)
                                  noCopy = copied.error();
                          // The document is loaded from the bytes in hand, not read back from
                          // the copy.
                          QString refused = AdoXml::read(list.document, vtUL).error();
                          if (refused.isEmpty())
                              refused = checkClientListValues(vtUL, FContext.trust.verify).error();
                          // A list of another release (an old one served again, or a mirror's
                          // mistake) would put another release's files in place.
                          if (refused.isEmpty())
                              refused = checkClientListVersion(vtUL, FContext.dbVersion).error();
                          if (refused.isEmpty())
                              return {};
                          vtUL.clear(); // nothing of a refused list is used
                          return Failure{refused};
                      });
    error = download.error(); // nothing of a refused list is kept
    if (download && noCopy.isEmpty()) {
        QBuffer table;
        table.open(QIODevice::WriteOnly);
        error = vtUL.save(&table).error();
        if (error.isEmpty())
            noCopy = WriteWholeFile(folder + kTableCopy, table.data()).error();
    }
    if (download && error.isEmpty()) {
        FRelease = download->release;
        FListSource = download->source;
        ListTaken(FHost, FContext.baseUrl, signing::ListKind::Client, FContext.dbVersion, *download, copyFile,
                  noCopy);
        vtUL.first();
    }
    FHost.SetStatus(QString());
    if (error.isEmpty())
        return {};
    const QString text = ListLoadFailure(signing::ListKind::Client, url, error);
    FHost.AddLog(QStringLiteral("ERROR: ") + text);
    return Failure{text};
}

void ClientUpdater::GetHTTPWebLink()
{
    // With signed lists the link is the one the signed release names: the service's plain answer is
    // not signed. The first source that gives it counts.
    QStringList failures;
    for (const UpdateSource &source : SourcesOf(FContext)) {
        SourceReader reader(FHttp, source);
        const QString shown =
            source.isFolder() ? source.shown()
            : FContext.trust.verify
                ? releaseUrl(source.location).toString(QUrl::FullyEncoded)
                : webLinkUrl(source.location, FContext.dbVersion).toString(QUrl::FullyEncoded);
        FHost.AddLog(QStringLiteral("GetHTTPWebLink: ") + shown);
        if (const QString refused = FolderRefusal(source, FContext.trust); !refused.isEmpty()) {
            failures << shown + QStringLiteral(": ") + refused;
            continue;
        }
        if (FContext.trust.verify) {
            const Result<TakenRelease> release = FetchRelease(reader, FContext.trust);
            if (release) {
                FWebInfoLink = release->statement.webLinks.value(FContext.dbVersion);
                failures.clear();
                break;
            }
            failures << shown + QStringLiteral(": ") + release.error();
            continue;
        }
        const HttpResponse response = reader.webLink(FContext.dbVersion);
        if (response.ok()) {
            FWebInfoLink = response.text();
            failures.clear();
            break;
        }
        failures << response.error();
    }
    for (const QString &failure : std::as_const(failures))
        FHost.AddLog(QStringLiteral("ERROR: GetHTTPWebLink: ") + failure);
    FHost.SetStatus(QString());
}

QString ClientUpdater::ReleaseNotesPage()
{
    return ReleaseNotesPageFor(FWebInfoLink, FContext.baseUrl, FHost);
}

QString ReleaseNotesPageFor(const QString &webLink, const QString &baseUrl, EngineHost &host)
{
    // A link from the service must not start a program: only web pages are opened.
    const QString link = webLink.trimmed();
    const QUrl url(link, QUrl::StrictMode);
    if (!link.isEmpty() && url.isValid() && !url.host().isEmpty() &&
        (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
        return link;
    if (!link.isEmpty())
        host.AddLog(QStringLiteral("ERROR: ShowReleaseNotes: not a web address, the default page opens: ") +
                    link);
    QUrl page(baseUrl);
    page.setScheme(QStringLiteral("https"));
    page.setUserInfo(QString());
    page.setPath(QStringLiteral("/neb/neb-releases.html"));
    page.setQuery(QString());
    page.setFragment(QString());
    return page.toString();
}

// --- the check -------------------------------------------------------------------------------------

Result<ClientCheck> ClientUpdater::CheckClientFiles()
{
    ClientCheck check;
    QList<ClientFileRow> &rows = check.files;
    FSumSize = 0;
    // A list that could not be loaded now is no reason to check against one loaded before.
    if (const Status loaded = GetHTTPUpdateList(); !loaded)
        return Failure{loaded.error()};
    if (!vtUL.isActive())
        return Failure{QStringLiteral("the client update list is not loaded")};
    vtUL.first();
    const int count = vtUL.recordCount();
    FHost.progressShow(true);
    FHost.progressSetMaximum(count);
    if (count == 0) {
        FHost.MemoAdd(QStringLiteral("No update records for DB-Version: ") + FContext.dbVersion);
        check.noRecords = true;
        return check;
    }
    if (const Status fields = vtUL.requireFields(clientListRequiredFields()); !fields)
        return Failure{QStringLiteral("the client update list: ") + fields.error()};
    FHost.progressSetPosition(0);

    const QLocale locale;
    const QString shown = QStringLiteral("yyyy.mm.dd hh:nn");
    const QString logged = QStringLiteral("yyyy.mm.dd hh:mm:ss");
    const QHash<QString, QString> hashes = HashOlderFiles();
    int done = 0;
    for (vtUL.first(); !vtUL.eof(); vtUL.next()) {
        const QString id = vtUL.text(QStringLiteral("id"));
        const QString refused = RefusedClientFileName(id);
        if (!refused.isEmpty()) {
            FHost.AddLog(QStringLiteral("ERROR: CheckClientFiles: the file name \"") + id +
                         QStringLiteral("\" is refused: ") + refused);
        } else {
            FHost.SetStatus(QStringLiteral("Checking file: ") + id);
            const QString path = ClientFilePath(FContext.clientFolder, id);
            FHost.AddLog(QStringLiteral("Filename: ") + path);
            const bool exists = QFileInfo(path).isFile();
            const QDateTime listed = vtUL.dateTime(QStringLiteral("datum"));
            const QString listHash = vtUL.text(QStringLiteral("hash"));
            const QDateTime local = exists ? GetFileDate(path) : MissingClientFileDate(Clock::now());
            // The content counts only for a file that is older: a newer or equal one is never listed.
            QString localHash;
            if (exists && IsClientFileOlder(local, listed)) {
                localHash = hashes.contains(path) ? hashes.value(path) : FileMD5Hex(path, kHashError);
                FHost.AddLog(QStringLiteral("Hash: ") + localHash);
            }
            // A missing file has no date of its own: the one it is compared with is not shown as one.
            FHost.AddLog(QStringLiteral("Date local: ") +
                         (exists ? FormatDateTimeText(logged, local) : QStringLiteral("missing")));
            FHost.AddLog(QStringLiteral("Date server: ") + FormatDateTimeText(logged, listed));
            if (IsClientFileOutdated(local, listed, exists, localHash, listHash)) {
                const qint64 size = vtUL.integer(QStringLiteral("groesse"));
                FSumSize += size;
                FHost.AddLog(QStringLiteral("Adding to list: ") + id);
                ClientFileRow row;
                row.id = id;
                row.locked = IsFileLocked(path);
                row.localTime = exists ? FormatDateTimeText(shown, local) : QString();
                row.serverTime = FormatDateTimeText(shown, listed);
                row.dbVersion = vtUL.text(QStringLiteral("dbversion"));
                row.size = locale.toString(size);
                row.bytes = size;
                row.localHash = localHash;
                row.listHash = listHash;
                row.key = vtUL.text(QStringLiteral("pk_key"));
                rows << row;
            }
        }
        FHost.progressSetPosition(++done);
    }
    check.totalBytes = FSumSize;
    return check;
}

QHash<QString, QString> ClientUpdater::HashOlderFiles()
{
    QStringList paths;
    for (vtUL.first(); !vtUL.eof(); vtUL.next()) {
        const QString id = vtUL.text(QStringLiteral("id"));
        if (!RefusedClientFileName(id).isEmpty())
            continue;
        const QString path = ClientFilePath(FContext.clientFolder, id);
        if (QFileInfo(path).isFile() &&
            IsClientFileOlder(GetFileDate(path), vtUL.dateTime(QStringLiteral("datum"))))
            paths << path;
    }
    vtUL.first();
    QHash<QString, QString> hashes;
    if (paths.isEmpty())
        return hashes;
    // A pool of its own, one thread per core; the window keeps painting while it works.
    QThreadPool pool;
    pool.setMaxThreadCount(qMax(1, QThread::idealThreadCount()));
    QFuture<QString> summed =
        QtConcurrent::mapped(&pool, paths, [](const QString &path) { return FileMD5Hex(path, kHashError); });
    summed.waitForFinished();
    const QList<QString> sums = summed.results();
    hashes.reserve(paths.size());
    for (qsizetype i = 0; i < paths.size() && i < sums.size(); ++i)
        hashes.insert(paths.at(i), sums.at(i));
    return hashes;
}

// --- the update ------------------------------------------------------------------------------------

void ClientUpdater::UpdateFiles(const QList<ClientFileRow> &files, const TakeResult &take,
                                const std::function<bool()> &stop)
{
    bool goOn = true;
    QList<qsizetype> waiting; // the indexes of the fetched files, in order
    // A group being put in place on the placing thread, while the next files download.
    QList<FetchedFile> placing;
    QList<qsizetype> placingIndexes;
    QFuture<QList<ClientFileResult>> placed;
    // The results of the group on its way, in order. A failure there ends the run, and the files
    // fetched since are removed, as a run that stopped there would never have fetched them.
    const auto collect = [&] {
        if (!placed.isValid())
            return goOn;
        placed.waitForFinished();
        const QList<ClientFileResult> results = placed.result();
        placed = {};
        Placed(placing, results);
        for (qsizetype n = 0; n < results.size() && goOn; ++n)
            goOn = take(placingIndexes.at(n), results.at(n));
        placing.clear();
        placingIndexes.clear();
        if (!goOn) {
            DropFetchedFiles();
            waiting.clear();
        }
        return goOn;
    };
    // The waiting files go to be put in place after the group before them.
    const auto handOver = [&] {
        if (!collect() || FFetched.isEmpty())
            return goOn;
        placing = TakeFetchedFiles();
        placingIndexes = std::exchange(waiting, {});
        placed = QtConcurrent::run(
            &FPlacer, [group = placing, noOne = FNoOneAtTheScreen] { return PlaceGroup(group, noOne); });
        return true;
    };
    const auto placeAll = [&] { return handOver() && collect(); };
    QStringList targets;
    targets.reserve(files.size());
    for (const ClientFileRow &file : files)
        targets << ClientFilePath(FContext.clientFolder, file.id);
    // A file listed twice has one download name: the earlier download is put in place before the
    // later one starts.
    const auto start = [&](qsizetype i) -> std::unique_ptr<Fetch> {
        const QString &target = targets.at(i);
        const auto isTarget = [&](const FetchedFile &file) { return file.target == target; };
        if ((std::any_of(FFetched.cbegin(), FFetched.cend(), isTarget) ||
             std::any_of(placing.cbegin(), placing.cend(), isTarget)) &&
            !placeAll())
            return nullptr;
        return StartFetch(files.at(i).key);
    };
    // The downloads of file i and of the files after it, already asked for: one per connection the
    // transport keeps for them, so that over a slow link many small files do not each wait a round trip.
    const qsizetype window = FHttp.downloadConnections();
    std::deque<std::unique_ptr<Fetch>> onTheirWay;
    qsizetype started = 0; // files [i, started) are on their way
    for (qsizetype i = 0; i < files.size() && goOn && !stop(); ++i) {
        while (started < files.size() && started < i + window) {
            // A file whose target an earlier one on its way shares waits until that one is fetched.
            if (std::find(targets.cbegin() + i, targets.cbegin() + started, targets.at(started)) !=
                targets.cbegin() + started)
                break;
            std::unique_ptr<Fetch> next = start(started);
            if (!next)
                break;
            onTheirWay.push_back(std::move(next));
            ++started;
        }
        if (!goOn || onTheirWay.empty())
            break;
        std::unique_ptr<Fetch> fetch = std::move(onTheirWay.front());
        onTheirWay.pop_front();
        if (std::optional<ClientFileResult> result = FinishFetch(std::move(fetch))) {
            // Every file before it has its result first.
            if (placeAll())
                goOn = take(i, *result);
        } else {
            waiting << i;
            if (placeDue())
                handOver();
        }
    }
    onTheirWay.clear(); // the run ended before them: cancelled, and their downloads removed
    placeAll();         // what was fetched before a stop; nothing waits after a failure
}

namespace {

QString rangeFile(const QString &download)
{
    return download + QStringLiteral(".range");
}

// The If-Range validator kept for a download that broke off, or nothing when it cannot be continued.
// Only a plain file of the user's is read: a link planted at its name would send what it points to.
std::optional<QByteArray> keptValidator(const QString &download)
{
    QFile file;
    if (!OpenOwnPlainFile(file, rangeFile(download), QIODevice::ReadOnly) || file.size() > 1024)
        return std::nullopt;
    return file.read(1024).trimmed();
}

// Drops what is kept of a download.
void removeDownload(const QString &download)
{
    QFile::remove(download);
    QFile::remove(rangeFile(download));
}

} // namespace

ClientUpdater::Fetch::~Fetch()
{
    if (!out.isOpen())
        return;
    get = PendingGet(); // cancelled, and the transport no longer writes to the file
    out.close();
    // What a continued download held before stays for the next attempt (what arrived since continues
    // it); a new one goes.
    if (resumeFrom == 0 || !WriteWholeFile(rangeFile(download), ifRange))
        removeDownload(download);
}

std::unique_ptr<ClientUpdater::Fetch> ClientUpdater::StartFetch(const QString &key)
{
    auto fetch = std::make_unique<Fetch>();
    ClientFileResult result{key, FileOutcome::NoRecord,
                            QStringLiteral("the list has no usable record for it")};
    if (!vtUL.isActive() || !vtUL.locate(QStringLiteral("pk_key"), key)) {
        fetch->early = result;
        return fetch;
    }
    fetch->id = vtUL.text(QStringLiteral("id"));
    if (!RefusedClientFileName(fetch->id).isEmpty()) {
        fetch->early = result;
        return fetch;
    }
    const bool verified = FContext.trust.verify;
    fetch->target = ClientFilePath(FContext.clientFolder, fetch->id);
    fetch->listHash = vtUL.text(QStringLiteral("hash"));
    fetch->listSha256 = vtUL.text(QStringLiteral("sha256"));
    fetch->date = vtUL.dateTime(QStringLiteral("datum"));
    fetch->size = vtUL.integer(QStringLiteral("groesse"));
    fetch->download =
        DownloadName(fetch->target, verified ? fetch->listSha256 : fetch->listHash, fetch->date);
    QDir().mkpath(QFileInfo(fetch->target).absolutePath());
    if (FillWithoutService(*fetch, key))
        return fetch;
    // The service the file is asked of: the first after the folders that did not give it.
    const QList<UpdateSource> sources = FileSources();
    const auto service =
        std::find_if(sources.cbegin(), sources.cend(), [](const UpdateSource &s) { return !s.isFolder(); });
    if (service == sources.cend()) {
        result.file = fetch->id;
        result.outcome = FileOutcome::Failed;
        result.error = QStringLiteral("no source gave the listed file (the activity log says why)");
        fetch->early = result;
        return fetch;
    }
    HttpGetOptions options;
    // A download of this listed file that broke off is continued, unless it is already whole (a run
    // that ended before checking it): that one is fetched anew. What is kept is opened only as a plain
    // file of the user's: a link planted at either name is removed, never written through or read.
    if (const std::optional<QByteArray> validator = keptValidator(fetch->download);
        validator && OpenOwnPlainFile(fetch->out, fetch->download, QIODevice::ReadWrite)) {
        const qint64 kept = fetch->out.size();
        if (kept > 0 && kept < fetch->size && fetch->out.seek(kept)) {
            fetch->resumeFrom = options.resumeFrom = kept;
            fetch->ifRange = options.ifRange = *validator;
            QFile::remove(rangeFile(fetch->download)); // written again if this attempt breaks off too
        } else {
            fetch->out.close();
        }
    }
    if (fetch->resumeFrom == 0) {
        removeDownload(fetch->download); // a leftover that cannot be continued
        fetch->out.setFileName(fetch->download);
    }
    if (fetch->resumeFrom == 0 && !fetch->out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        result.file = fetch->id;
        result.outcome = FileOutcome::Failed;
        result.error = fetch->download + QStringLiteral(": ") + fetch->out.errorString();
        fetch->early = result;
        return fetch;
    }
    Fetch *sums = fetch.get();
    if (fetch->resumeFrom > 0)
        // The sums take the bytes kept before the new ones, when the service sends only the rest.
        options.bodyStarts = [sums](bool resumed) {
            if (!resumed)
                return;
            QFile kept;
            if (!OpenOwnPlainFile(kept, sums->download, QIODevice::ReadOnly))
                return; // the sums then differ from the list's, and the download is refused
            QByteArray block;
            for (qint64 left = sums->resumeFrom; left > 0; left -= block.size()) {
                block = kept.read(std::min<qint64>(left, 1024 * 1024));
                if (block.isEmpty())
                    return;
                sums->md5.addData(block);
                sums->sha256.addData(block);
            }
        };
    // The transport writes the file on its thread while the sums are made here.
    // The download may not pass the listed size: a broken or hostile server cannot fill the disk.
    fetch->get = FHttp.start(
        clientFileUrl(service->location, key), &fetch->out,
        [sums, verified](const QByteArray &piece) {
            sums->md5.addData(piece);
            if (verified)
                sums->sha256.addData(piece);
            return Status();
        },
        fetch->size, options);
    return fetch;
}

std::optional<ClientFileResult> ClientUpdater::FinishFetch(std::unique_ptr<Fetch> fetch)
{
    // Every file a download was tried for shows in the status line.
    if (!fetch->download.isEmpty())
        FHost.SetStatus(QStringLiteral("Loading ") + fetch->id);
    if (fetch->early)
        return fetch->early;
    ClientFileResult result{fetch->id, FileOutcome::Failed, QString()};
    const HttpResponse response = fetch->filled ? HttpResponse() : FHttp.finish(fetch->get);
    const bool flushed = fetch->out.flush();
    fetch->out.close();
    if (!response.ok() || !flushed) {
        // A transfer that broke off is kept for the next attempt with what identifies the service's
        // file; anything else (a refused answer, a full disk) is removed.
        // A compressed answer's validators are those of its compressed copy, which a range request of the
        // stored bytes does not match: the rest is then asked for without one (the sums decide).
        const QByteArray validator = response.compressed       ? QByteArray()
                                     : response.etag.isEmpty() ? response.lastModified
                                                               : response.etag;
        if (!(flushed && response.brokenOff && QFileInfo(fetch->download).size() > 0 &&
              WriteWholeFile(rangeFile(fetch->download), validator)))
            removeDownload(fetch->download);
        result.error = response.ok() || fetch->out.error() != QFileDevice::NoError
                           ? fetch->download + QStringLiteral(": ") + fetch->out.errorString()
                           : response.error();
        return result;
    }
    SetFileDate(fetch->download, fetch->date);
    platform::testStopPoint("downloaded");
    // With a signed list, the SHA-256 it names decides first (an MD5 can be matched on purpose), and a
    // file that differs from it stops the run: the service no longer gives what its publisher signed.
    const QString md5 = fetch->filled ? fetch->filledMd5 : fetch->md5.hexResult();
    if (FContext.trust.verify && (fetch->filled ? fetch->filledSha256 : fetch->sha256.hexResult())
                                         .compare(fetch->listSha256, Qt::CaseInsensitive) != 0) {
        QFile::remove(fetch->download);
        result.error =
            fetch->id +
            QStringLiteral(": the download differs from the SHA-256 of the signed list; the run stops");
        return result;
    }
    if (md5.toUpper() != fetch->listHash) {
        QFile::remove(fetch->download);
        result.outcome = FileOutcome::HashMismatch;
        result.error = QStringLiteral("the download differs from the list's MD5 ") + fetch->listHash;
        return result;
    }
    FSizeDone += fetch->size;
    platform::startWriteBack(fetch->download.toStdString());
    if (FFetched.isEmpty())
        FFetchedSince.start();
    FFetched.append(FetchedFile{fetch->id, fetch->download, fetch->target});
    FFetchedBytes += fetch->size;
    return std::nullopt;
}

QList<UpdateSource> ClientUpdater::FileSources() const
{
    return SourcesOf(FContext).mid(FListSource);
}

const signing::DeltaStatement *ClientUpdater::Deltas()
{
    if (FDeltasAsked)
        return FDeltas ? &*FDeltas : nullptr;
    FDeltasAsked = true;
    const signing::ReleaseStatement &release = FRelease.statement;
    const QList<UpdateSource> sources = SourcesOf(FContext);
    if (!FContext.trust.verify || release.serial <= 0 || FListSource >= sources.size())
        return nullptr;
    SourceReader reader(FHttp, sources.at(FListSource));
    const HttpResponse answer = reader.deltaStatement(release.serial);
    if (answer.status == 404)
        return nullptr; // a publication without deltas
    Result<signing::DeltaStatement> read = answer.ok()
                                               ? signing::readDeltas(answer.body, release.key, release.serial)
                                               : Result<signing::DeltaStatement>(Failure{answer.error()});
    if (!read) {
        FHost.AddLog(QStringLiteral("WARNING: no deltas are used (whole files are): ") + read.error());
        return nullptr;
    }
    FDeltas = std::move(*read);
    return &*FDeltas;
}

bool ClientUpdater::FillWithoutService(Fetch &fetch, const QString &key)
{
    const QList<UpdateSource> sources = FileSources();
    const signing::DeltaStatement *deltas =
        QFileInfo(fetch.target).isFile() && FContext.trust.verify ? Deltas() : nullptr;
    const auto delta = deltas ? deltas->deltas.constFind(fetch.listSha256.toLower())
                              : QMap<QString, signing::Delta>::const_iterator();
    const bool withDelta = deltas && delta != deltas->deltas.cend();
    if (!withDelta && (sources.isEmpty() || !sources.first().isFolder()))
        return false;
    // A fresh download once something is tried: what an earlier attempt over the service kept is not
    // continued then (it stays for the service where nothing here has the file).
    bool opened = false;
    const auto open = [&] {
        opened = true;
        fetch.out.close();
        removeDownload(fetch.download);
        fetch.out.setFileName(fetch.download);
        return fetch.out.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    };
    const QString shown = QDir::toNativeSeparators(fetch.id);
    if (withDelta && open()) {
        if (const Status applied = FillFromDelta(fetch, *delta); applied) {
            FHost.AddLog(QStringLiteral("Delta used for %1: %2 bytes instead of %3")
                             .arg(shown)
                             .arg(delta->size)
                             .arg(fetch.size));
            return true;
        } else {
            FHost.AddLog(QStringLiteral("Whole file for ") + shown + QStringLiteral(": ") + applied.error());
        }
    }
    for (const UpdateSource &source : sources) {
        if (!source.isFolder())
            break;
        SourceReader reader(FHttp, source);
        QStringList why;
        for (const QString &file : reader.fileCandidates(key, fetch.listSha256)) {
            if (!QFileInfo(file).isFile())
                continue;
            if (!open())
                break;
            if (const Status copied = FillFromFolder(fetch, file); copied) {
                FHost.AddLog(QStringLiteral("Taken from ") + QDir::toNativeSeparators(file) +
                             QStringLiteral(": ") + shown);
                return true;
            } else {
                why << copied.error();
            }
        }
        FHost.AddLog(QStringLiteral("Source skipped for ") + shown + QStringLiteral(": ") + source.shown() +
                     QStringLiteral(": ") +
                     (why.isEmpty() ? QStringLiteral("the folder does not hold the file")
                                    : why.join(QStringLiteral("; "))));
    }
    if (opened) {
        fetch.out.close();
        removeDownload(fetch.download);
        fetch.out.setFileName(QString());
    }
    return false;
}

namespace {

// The sums of bytes as they are written: the SHA-256 here, the MD5 (the slower of the two) on a
// thread of its own, so that both keep pace with a delta being applied or a folder's file read.
class Sums
{
public:
    Sums()
        : FWorker([this] {
              std::unique_lock<std::mutex> lock(FLock);
              while (true) {
                  FReady.wait(lock, [this] { return FDone || !FQueue.empty(); });
                  if (FQueue.empty())
                      return;
                  const QByteArray piece = std::move(FQueue.front());
                  FQueue.pop_front();
                  FRoom.notify_one();
                  lock.unlock();
                  FMd5.addData(piece);
                  lock.lock();
              }
          })
    {
    }
    ~Sums() { stop(); }

    void add(const QByteArray &piece)
    {
        FSha256.addData(piece);
        std::unique_lock<std::mutex> lock(FLock);
        // A few pieces ahead at most: the bytes are not held twice.
        FRoom.wait(lock, [this] { return FQueue.size() < 8; });
        FQueue.emplace_back(piece.constData(), piece.size()); // a copy: the caller reuses its buffer
        FReady.notify_one();
    }
    QString sha256() { return FSha256.hexResult(); }
    QString md5()
    {
        stop();
        return FMd5.hexResult();
    }

private:
    void stop()
    {
        {
            const std::lock_guard<std::mutex> lock(FLock);
            FDone = true;
        }
        FReady.notify_one();
        if (FWorker.joinable())
            FWorker.join();
    }

    Digest FSha256{Digest::Algorithm::Sha256};
    Digest FMd5{Digest::Algorithm::Md5};
    std::mutex FLock;
    std::condition_variable FReady, FRoom;
    std::deque<QByteArray> FQueue;
    bool FDone = false;
    std::thread FWorker; // last: it starts once the rest is in place
};

} // namespace

Status ClientUpdater::FillFromDelta(Fetch &fetch, const signing::Delta &delta)
{
    // Whether the file in place is the one the delta is made against is known before the result is
    // used; its sum is made while the delta is fetched and applied (a delta applied to another file
    // fails zstd's checksum, or makes other bytes, and is never placed).
    std::future<QString> inPlace =
        std::async(std::launch::async, [target = fetch.target] { return signing::fileSha256(target); });
    const Status filled = ApplyDelta(fetch, delta);
    if (inPlace.get() != delta.oldSha256) {
        fetch.filled = false;
        return Failure{QStringLiteral("the file in place is not the one the delta is made against")};
    }
    return filled;
}

Status ClientUpdater::ApplyDelta(Fetch &fetch, const signing::Delta &delta)
{
    QStringList failures;
    for (const UpdateSource &source : FileSources()) {
        SourceReader reader(FHttp, source);
        const HttpResponse answer = reader.delta(delta.deltaSha256, delta.size);
        if (!answer.ok()) {
            failures << QStringLiteral("the delta could not be fetched: ") + answer.error();
            continue;
        }
        if (answer.body.size() != delta.size || signing::sha256Text(answer.body) != delta.deltaSha256) {
            failures << source.shown() + QStringLiteral(": the delta differs from its signed SHA-256");
            continue;
        }
        Sums sums;
        const Status applied = delta::apply(fetch.target, answer.body, fetch.out, fetch.size,
                                            [&](const QByteArray &piece) { sums.add(piece); });
        if (!applied)
            return applied;
        if (!fetch.out.flush())
            return Failure{fetch.download + QStringLiteral(": ") + fetch.out.errorString()};
        const QString sha256 = sums.sha256();
        if (sha256.compare(fetch.listSha256, Qt::CaseInsensitive) != 0)
            return Failure{QStringLiteral("the delta makes other bytes than the signed list names")};
        fetch.filled = true;
        fetch.filledMd5 = sums.md5();
        fetch.filledSha256 = sha256;
        return {};
    }
    return Failure{failures.join(QStringLiteral("; "))};
}

Status ClientUpdater::FillFromFolder(Fetch &fetch, const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return Failure{QDir::toNativeSeparators(file) + QStringLiteral(": ") + in.errorString()};
    if (in.size() != fetch.size)
        return Failure{QDir::toNativeSeparators(file) + QStringLiteral(": not the listed size")};
    Sums sums;
    qint64 copied = 0;
    QByteArray block;
    while (!(block = in.read(4 * 1024 * 1024)).isEmpty()) {
        copied += block.size();
        if (copied > fetch.size || fetch.out.write(block) != block.size())
            return Failure{fetch.download + QStringLiteral(": ") + fetch.out.errorString()};
        sums.add(block);
        FHost.progressSetPosition(FSizeDone + copied);
    }
    if (in.error() != QFileDevice::NoError || copied != fetch.size)
        return Failure{QDir::toNativeSeparators(file) + QStringLiteral(": ") + in.errorString()};
    if (!fetch.out.flush())
        return Failure{fetch.download + QStringLiteral(": ") + fetch.out.errorString()};
    const QString sha256 = sums.sha256();
    const QString md5 = sums.md5();
    // A folder is untrusted storage: its file counts only with the signed SHA-256 (an unsigned test
    // folder's, with the list's MD5).
    if (FContext.trust.verify ? sha256.compare(fetch.listSha256, Qt::CaseInsensitive) != 0
                              : md5.compare(fetch.listHash, Qt::CaseInsensitive) != 0)
        return Failure{QDir::toNativeSeparators(file) +
                       (FContext.trust.verify
                            ? QStringLiteral(": differs from the SHA-256 of the signed list")
                            : QStringLiteral(": differs from the list's MD5"))};
    fetch.filled = true;
    fetch.filledMd5 = md5;
    fetch.filledSha256 = sha256;
    return {};
}

std::optional<ClientFileResult> ClientUpdater::FetchClientFile(const QString &key)
{
    return FinishFetch(StartFetch(key));
}

bool ClientUpdater::placeDue() const
{
    // Small enough that a killed run loses little, large enough that the waits for the disk are few.
    constexpr qsizetype kFiles = 64;
    constexpr qint64 kBytes = 64LL * 1024 * 1024;
    constexpr qint64 kMilliseconds = 2000;
    return FFetched.size() >= kFiles || FFetchedBytes >= kBytes ||
           (!FFetched.isEmpty() && FFetchedSince.hasExpired(kMilliseconds));
}

QList<ClientUpdater::FetchedFile> ClientUpdater::TakeFetchedFiles()
{
    FFetchedBytes = 0;
    return std::exchange(FFetched, {});
}

void ClientUpdater::DropFetchedFiles()
{
    for (const FetchedFile &file : TakeFetchedFiles())
        QFile::remove(file.download);
}

QList<ClientFileResult> ClientUpdater::PlaceFetchedFiles()
{
    const QList<FetchedFile> group = TakeFetchedFiles();
    const QList<ClientFileResult> results = PlaceGroup(group, FNoOneAtTheScreen);
    Placed(group, results);
    return results;
}

QList<ClientFileResult> ClientUpdater::PlaceGroup(const QList<FetchedFile> &group, bool noOneAtTheScreen)
{
    QList<ClientFileResult> results;
    // Every download reaches the disk before any of them replaces its target: one wait for all.
    std::vector<std::string> downloads;
    for (const FetchedFile &file : group)
        downloads.push_back(file.download.toStdString());
    // Where that fails, each replacement flushes its own file and says what failed.
    const platform::Flush flush =
        platform::flushFiles(downloads) ? platform::Flush::ByCaller : platform::Flush::Here;
    QStringList folders;
    qsizetype next = 0;
    while (next < group.size()) {
        const FetchedFile &file = group.at(next++);
        results << PlaceFile(file, flush, noOneAtTheScreen);
        if (results.constLast().outcome == FileOutcome::Failed)
            break;
        const QString folder = QFileInfo(file.target).absolutePath();
        if (!folders.contains(folder))
            folders << folder;
    }
    for (; next < group.size(); ++next)
        QFile::remove(group.at(next).download);
    if (flush == platform::Flush::ByCaller)
        for (const QString &folder : std::as_const(folders))
            platform::flushFolder(folder.toStdString());
    return results;
}

void ClientUpdater::Placed(const QList<FetchedFile> &group, const QList<ClientFileResult> &results)
{
    for (qsizetype n = 0; n < results.size(); ++n) {
        if (results.at(n).outcome == FileOutcome::Queued)
            AddFileToUpdateBatch(group.at(n).id);
        else if (results.at(n).outcome == FileOutcome::Failed)
            TraceText(QStringLiteral("ERROR CopyFile: ") + group.at(n).target);
    }
}

ClientFileResult ClientUpdater::PlaceFile(const FetchedFile &file, platform::Flush flush,
                                          bool noOneAtTheScreen)
{
    ClientFileResult result{file.id, FileOutcome::Replaced, QString()};
    const QString backup = file.target + QStringLiteral(".bak");
    // One step that never leaves the target missing; an earlier run's backup does not stand in the way.
    const platform::ReplaceResult replaced = platform::replaceFile(
        file.download.toStdString(), file.target.toStdString(), backup.toStdString(), flush);
    if (replaced.ok)
        return result;
    if (replaced.inUse && platform::canRunBatch() && !noOneAtTheScreen &&
        !BatchCanCarry(file.id, platform::batchCodePage())) {
        QFile::remove(file.download);
        result.outcome = FileOutcome::Failed;
        result.error =
            QStringLiteral("it is held open, and the swap batch cannot name it: the console's code page "
                           "(%1) lacks a character of the name")
                .arg(platform::batchCodePage());
        return result;
    }
    if (replaced.inUse && platform::canRunBatch()) {
        // The batch takes "<id>.upd" and renames the target to "<id>.bak", which must not exist yet.
        QFile::remove(backup);
        if (platform::moveReplacing(file.download.toStdString(),
                                    QString(file.target + QStringLiteral(".upd")).toStdString())) {
            result.outcome = FileOutcome::Queued;
            return result;
        }
    }
    QFile::remove(file.download);
    result.outcome = FileOutcome::Failed;
    result.error = QString::fromStdString(replaced.error);
    return result;
}

ClientFileResult ClientUpdater::UpdateClientFile(const QString &key)
{
    if (std::optional<ClientFileResult> notFetched = FetchClientFile(key))
        return *notFetched;
    return PlaceFetchedFiles().constLast();
}

QString ClientUpdater::DownloadName(const QString &target, const QString &listSum, const QDateTime &date)
{
    return target + QStringLiteral(".nebupd-") + listSum.left(16).toLower() + u'-' +
           date.toString(QStringLiteral("yyyyMMddHHmmss"));
}

QStringList ClientUpdater::CleanLeftovers()
{
    QStringList lines;
    if (FContext.clientFolder.isEmpty() || !QFileInfo(FContext.clientFolder).isDir())
        return lines;
    // The listed files by their path in the folder, with their MD5 (with a signed list, their SHA-256).
    const bool verified = FContext.trust.verify;
    QHash<QString, QString> listed;
    QHash<QString, QString> idOf; // the same paths' ids as the list names them
    QSet<QString> continuable;    // downloads that broke off, of the files the list names now
    if (vtUL.isActive()) {
        const int idField = vtUL.fieldIndex(QStringLiteral("id"));
        const int hashField = vtUL.fieldIndex(verified ? QStringLiteral("sha256") : QStringLiteral("hash"));
        const int dateField = vtUL.fieldIndex(QStringLiteral("datum"));
        for (int r = 0; r < vtUL.rowCount(); ++r) {
            const QString id = vtUL.row(r).value(idField).toString();
            if (!RefusedClientFileName(id).isEmpty())
                continue;
            const QString path = QFileInfo(ClientFilePath(FContext.clientFolder, id)).absoluteFilePath();
            const QString hash = vtUL.row(r).value(hashField).toString();
            listed.insert(path, hash);
            idOf.insert(path, id);
            const QString download = DownloadName(path, hash, vtUL.row(r).value(dateField).toDateTime());
            if (QFileInfo::exists(download) && QFileInfo::exists(rangeFile(download)))
                continuable << download << rangeFile(download);
        }
    }
    const bool batchRuns = platform::canRunBatch();
    QStringList filters{QStringLiteral("*.nebupd-*")};
    // A ".upd" file is ours only when the swap batch we wrote names it (here, where no batch runs);
    // any other file of that name belongs to the user and stays.
    QSet<QString> ourUpd;
    if (!batchRuns) {
        filters << QStringLiteral("*.upd");
        QFile batchFile(UpdateBatchFile());
        const QString batch =
            batchFile.open(QIODevice::ReadOnly) ? QString::fromLatin1(batchFile.readAll()) : QString();
        for (auto entry = idOf.constBegin(); !batch.isEmpty() && entry != idOf.constEnd(); ++entry)
            if (batch.contains(UpdateBatchLines(entry.value()).value(1) + QLatin1String("\r\n")))
                ourUpd.insert(entry.key() + QStringLiteral(".upd"));
    }
    QDirIterator it(FContext.clientFolder, filters, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString leftover = it.next();
        if (listed.contains(QFileInfo(leftover).absoluteFilePath()))
            continue; // a file of the list that happens to carry such a name
        if (continuable.contains(QFileInfo(leftover).absoluteFilePath()))
            continue; // the next download of the file continues it
        if (leftover.endsWith(QLatin1String(".upd")) &&
            !ourUpd.contains(QFileInfo(leftover).absoluteFilePath()))
            continue;
        const qsizetype cut = leftover.endsWith(QLatin1String(".upd"))
                                  ? leftover.size() - 4
                                  : leftover.lastIndexOf(QLatin1String(".nebupd-"));
        const QString target = QFileInfo(leftover.left(cut)).absoluteFilePath();
        const auto entry = listed.constFind(target);
        if (!QFileInfo::exists(target) && entry != listed.constEnd() && !entry.value().isEmpty() &&
            (verified ? signing::fileSha256(leftover) : FileMD5Hex(leftover, QString()))
                    .compare(entry.value(), Qt::CaseInsensitive) == 0 &&
            platform::replaceFile(leftover.toStdString(), target.toStdString(), std::string()).ok) {
            lines << QStringLiteral("Restored from an interrupted run: ") + QDir::toNativeSeparators(target);
            continue;
        }
        if (QFile::remove(leftover))
            lines << QStringLiteral("Removed what an interrupted run left: ") +
                         QDir::toNativeSeparators(leftover);
    }
    // A batch that nothing here will ever run.
    if (!batchRuns && QFile::remove(UpdateBatchFile()))
        lines << QStringLiteral("Removed a swap batch that cannot run here: ") +
                     QDir::toNativeSeparators(UpdateBatchFile());
    return lines;
}

// --- the swap batch --------------------------------------------------------------------------------

void ClientUpdater::InitUpdateBatch()
{
    FslBatch = UpdateBatchHeader();
}

void ClientUpdater::AddFileToUpdateBatch(const QString &id)
{
    FslBatch << UpdateBatchLines(id);
}

QString ClientUpdater::UpdateBatchFile() const
{
    return ClientFilePath(FContext.clientFolder, kBatchName);
}

Status ClientUpdater::SaveUpdateBatch()
{
    // Every name was checked before it was queued (BatchCanCarry).
    const std::optional<QByteArray> text = UpdateBatchText(FslBatch, platform::batchCodePage());
    if (!text)
        return Failure{QDir::toNativeSeparators(UpdateBatchFile()) +
                       QStringLiteral(": a name cannot be written in the console's code page")};
    return WriteWholeFile(UpdateBatchFile(), *text);
}

void ClientUpdater::InitUnattendedBatch(const QStringList &ids)
{
    FslBatch = UpdateBatchHeader(false);
    for (const QString &id : ids)
        FslBatch << UpdateBatchLines(id, false);
}

bool ClientUpdater::RunUpdateBatch()
{
    const bool started = platform::startBatch(QDir::toNativeSeparators(UpdateBatchFile()).toStdString(),
                                              QDir::toNativeSeparators(FContext.clientFolder).toStdString());
    if (!started)
        FHost.AddLog(QStringLiteral("The swap batch was not started: ") + UpdateBatchFile());
    return started;
}

void ClientUpdater::StartClientApp(const QString &program, const QString &instance)
{
    if (program.isEmpty() || !RefusedClientFileName(program).isEmpty())
        return;
    const QString path = ClientFilePath(FContext.clientFolder, program);
    if (!QFileInfo(path).isFile())
        return;
    if (!platform::startProgram(QDir::toNativeSeparators(path).toStdString(), instance.toStdString(),
                                QDir::toNativeSeparators(FContext.clientFolder).toStdString()))
        FHost.AddLog(QStringLiteral("ERROR: StartClientApp: ") + path);
}
