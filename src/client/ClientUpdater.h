// The client update without a window: the client update list of the database version, the check of
// the local files against it, the download and replacement of the files that differ, and the swap
// batch for those that cannot be replaced while the updater runs.
#pragma once

#include "model/UpdateTypes.h"
#include "net/HttpTransport.h"
#include "net/ListSignature.h"
#include "net/UpdateService.h"
#include "platform/Platform.h"
#include "table/MemTable.h"
#include "util/Digest.h"
#include "util/Result.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

class EngineHost;

// The page the release notes open: the link when it is an http or https address, else the default page
// on the update service's host. A link that is refused leaves a line in the activity log.
QString ReleaseNotesPageFor(const QString &link, const QString &baseUrl, EngineHost &host);

class ClientUpdater
{
public:
    // The context is the session's: service, database version and client folder.
    ClientUpdater(HttpTransport &http, EngineHost &host, const UpdateContext &context);

    using FileOutcome = ::FileOutcome;

    // --- the list and the release notes ---
    const MemTable &clientList() const { return vtUL; }
    // The signed statement the client list was taken with; serial 0 when it was taken unverified or
    // not taken in this run.
    const TakenRelease &listRelease() const { return FRelease; }
    // Takes a list read elsewhere, as if it had been fetched (tools, and tests that serve files
    // without a service).
    void setClientList(MemTable list) { vtUL = std::move(list); }
    // Loads the client list of the database version; a failure names the list, its address and the cause.
    Status GetHTTPUpdateList();
    void GetHTTPWebLink();
    const QString &webInfoLink() const { return FWebInfoLink; }
    // The page ShowReleaseNotes opens: the fetched link when it is an http or https address, else the
    // default page on the update service's host (a refused link leaves a line in the activity log).
    QString ReleaseNotesPage();

    // --- the check ---
    // Fetches the list and returns the files to update. A list without records is no failure: the
    // memo says so and the check says noRecords. A list that cannot be fetched or read has been shown.
    Result<ClientCheck> CheckClientFiles();
    qint64 sumSize() const { return FSumSize; } // bytes of the files the latest check listed
    // The MD5 of every listed file the check compares by content (there and older than the list), by
    // path, computed on all cores at once; the rows are then made in the list's order as before.
    QHash<QString, QString> HashOlderFiles();

    // --- the update ---
    // Updates the files, in the order given: each file's download is on its way while the one before
    // it is checked, and the fetched files are put in place a group at a time (PlaceFetchedFiles), on
    // a thread of their own while the next files download.
    // take is given every file's result in that order, with the file's index, and returns false to
    // end the run there; stop is asked between files. Files after the end have no result, and nothing
    // of theirs stays behind.
    using TakeResult = std::function<bool(qsizetype index, const ClientFileResult &result)>;
    void UpdateFiles(const QList<ClientFileRow> &files, const TakeResult &take,
                     const std::function<bool()> &stop);

    // A file's download under way. Dropping it unfinished cancels the download and removes what it
    // wrote.
    struct Fetch;
    // Starts downloading the listed file with the key to its download name beside it; it is sent
    // behind a download started before and not yet received. A download of the same listed file that
    // broke off before is continued where it stopped.
    std::unique_ptr<Fetch> StartFetch(const QString &key);
    // Waits for the download and checks it. A file that matches the list waits beside its target to
    // be put in place (PlaceFetchedFiles) and gives no result yet; anything else (no record, a
    // differing download, a failed one) is the file's result. The disk starts writing a fetched file
    // at once.
    std::optional<ClientFileResult> FinishFetch(std::unique_ptr<Fetch> fetch);
    // The two at once, with nothing started ahead.
    std::optional<ClientFileResult> FetchClientFile(const QString &key);
    // Whether the fetched files should be put in place now: enough of them wait, by count, by bytes
    // or by time, that a run killed now would lose more than a moment's downloads.
    bool placeDue() const;
    // Puts every fetched file in place, in the order fetched, each in one step (the old file kept as
    // "<id>.bak"; a file in use (Windows) becomes "<id>.upd" and goes to the swap batch). Every file's
    // content reaches the disk before it replaces its target, and each folder is flushed once at the
    // end instead of once per file. A failure ends the placing: the files fetched after it are
    // removed and have no result, as a run that stops there would never have fetched them.
    QList<ClientFileResult> PlaceFetchedFiles();
    // One file fetched and put in place, with nothing else waiting.
    ClientFileResult UpdateClientFile(const QString &key);
    // The name a file is downloaded to: "<target>.nebupd-<list sum>-<list date>", where the sum is the
    // first 16 hex digits of the SHA-256 the signed list names (else of its MD5). It stays the same
    // across runs for the same listed file, so a download that broke off can be continued; the file
    // "<download name>.range" beside it then says so, with the validator the service gave.
    static QString DownloadName(const QString &target, const QString &listSum, const QDateTime &date);
    // Before a run, with the folder lock held: what runs that ended early left in the client folder.
    // Downloads of this updater are removed, or put in place when their target is missing and they
    // match the list (a download that broke off and can be continued for the list in force stays); where the
    // swap batch cannot run, so are "<id>.upd" files, and the batch goes. One line per file handled, for the
    // activity log.
    QStringList CleanLeftovers();
    // Bytes of this run's downloads that matched the list; a run starts it at 0.
    qint64 sizeDone() const { return FSizeDone; }
    void setSizeDone(qint64 bytes) { FSizeDone = bytes; }

    // --- the swap batch ---
    const QStringList &batchLines() const { return FslBatch; }
    void InitUpdateBatch();
    void AddFileToUpdateBatch(const QString &id);
    QString UpdateBatchFile() const;
    // No one is at the screen (an unattended run): held files are queued whatever their names (see
    // UpdateSession's queue for the next start of Windows).
    void setNoOneAtTheScreen(bool noOne) { FNoOneAtTheScreen = noOne; }
    // The batch for these files only, for a run with no one at the screen: it waits for no key.
    void InitUnattendedBatch(const QStringList &ids);
    Status SaveUpdateBatch();
    // Starts the saved batch; false when it could not be started here (the activity log says so).
    bool RunUpdateBatch();

    // Starts the client program (a file in the client folder; empty: none) with the instance name.
    void StartClientApp(const QString &program, const QString &instance);

    struct Fetch
    {
        ~Fetch();
        std::optional<ClientFileResult> early; // the file's result before any download
        QString id;
        QString target;
        QString download; // the file the bytes go to, beside the target
        QString listHash;
        QString listSha256;
        QDateTime date;
        qint64 size = 0;
        QFile out;             // open while the download runs
        qint64 resumeFrom = 0; // the bytes kept of a download that broke off, continued from here
        QByteArray ifRange;    // and the service's validator kept with them
        // The sums come from the bytes as they are written: the file is not read a second time.
        Digest md5{Digest::Algorithm::Md5};
        Digest sha256{Digest::Algorithm::Sha256};
        PendingGet get;
        // Written without the service (a delta applied to the file in place, or a folder's copy): the
        // download is whole, with these sums, and nothing is asked of the service.
        bool filled = false;
        QString filledMd5;
        QString filledSha256;
    };

private:
    // A file downloaded and checked, waiting beside its target.
    struct FetchedFile
    {
        QString id;
        QString download;
        QString target;
    };
    // Puts a group in place as PlaceFetchedFiles describes; on any thread, as it touches only files.
    // noOneAtTheScreen: a held file waits for the next start of Windows, which takes any name, rather
    // than for the window's batch, which must be able to name it.
    static QList<ClientFileResult> PlaceGroup(const QList<FetchedFile> &group, bool noOneAtTheScreen);
    static ClientFileResult PlaceFile(const FetchedFile &file, platform::Flush flush, bool noOneAtTheScreen);
    // Writes the listed file into the download without the service: from the delta the release names
    // for it, when the file in place is the one the delta is made against, else from a folder source.
    // False, with the download empty again, when neither gave the listed bytes; the activity log says
    // which was used, or why not.
    bool FillWithoutService(Fetch &fetch, const QString &key);
    Status FillFromDelta(Fetch &fetch, const signing::Delta &delta);
    Status ApplyDelta(Fetch &fetch, const signing::Delta &delta); // FillFromDelta but the old file's check
    Status FillFromFolder(Fetch &fetch, const QString &file);
    // The delta statement of the release the list was taken with (fetched once per list); null when
    // there is none.
    const signing::DeltaStatement *Deltas();
    // The sources a file of the list is taken from: the list's own and the ones after it.
    QList<UpdateSource> FileSources() const;
    // What follows a placed group here: the swap batch's lines, the trace of a failure.
    void Placed(const QList<FetchedFile> &group, const QList<ClientFileResult> &results);
    QList<FetchedFile> TakeFetchedFiles();
    void DropFetchedFiles(); // removes the waiting downloads

    HttpTransport &FHttp;
    EngineHost &FHost;
    const UpdateContext &FContext;
    MemTable vtUL;
    TakenRelease FRelease;     // of the list taken, with signed lists
    qsizetype FListSource = 0; // the index of the source the list came from
    std::optional<signing::DeltaStatement> FDeltas;
    bool FDeltasAsked = false;
    QString FWebInfoLink;
    qint64 FSumSize = 0;
    qint64 FSizeDone = 0;
    QStringList FslBatch;
    QList<FetchedFile> FFetched;
    qint64 FFetchedBytes = 0;
    QElapsedTimer FFetchedSince; // since the first of the waiting files was fetched
    bool FNoOneAtTheScreen = false;
    QThreadPool FPlacer; // one thread that puts groups in place while the next files download
};
