// The client update without a window: the client update list of the database version, the check of
// the local files against it, the download and replacement of the files that differ, and the swap
// batch for those that cannot be replaced while the updater runs.
#pragma once

#include "db/MemTable.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

class EngineHost;
class HttpTransport;

// One file the check lists: the caption and the seven sub-items of its list row.
struct ClientFileRow
{
    QString id;
    bool locked = false;
    QString localTime;  // "yyyy.mm.dd hh:nn"; empty when the file is missing
    QString serverTime; // the list's date, same format
    QString dbVersion;
    QString size;      // "###,##0"
    qint64 bytes = 0;  // the same as a number
    QString localHash; // empty when the file is missing
    QString listHash;
    QString key; // pk_key: how the update finds the record again

    QString caption() const { return locked ? id + QStringLiteral(" (locked)") : id; }
    QStringList subItems() const
    {
        return {localTime, serverTime, dbVersion, size, localHash, listHash, key};
    }
};

// The freshness rule: the local file is older than the list's date, to the minute, and it is missing
// or its content differs.
bool IsClientFileOutdated(const QDateTime &local, const QDateTime &listed, bool exists,
                          const QString &localHash, const QString &listHash);

class ClientUpdater
{
public:
    ClientUpdater(HttpTransport &http, EngineHost &host);

    // Where the service is, which version's files, and the client folder (with a trailing "/").
    QString baseUrl;
    QString dbVersion;
    QString clientFolder;

    // --- the list and the release notes ---
    MemTable vtUL;
    QString FWebInfoLink;
    void GetHTTPUpdateList();
    void GetHTTPWebLink();
    // The page ShowReleaseNotes opens: the fetched link when it is an http or https address, else the
    // default page on the update service's host (a refused link leaves a line in the activity log).
    QString ReleaseNotesPage();

    // --- the check ---
    // Fetches the list and returns the files to update. noRecords is set when the list has no
    // records (the memo says so and the caller leaves its state as it was).
    QList<ClientFileRow> CheckClientFiles(bool *noRecords);
    qint64 FSumSize = 0; // bytes of the listed files
    // Called for every file as it is listed.
    std::function<void(const ClientFileRow &row)> onFileListed;

    // --- the update ---
    enum class FileOutcome
    {
        Replaced,     // the new file is in place
        Queued,       // downloaded and checked, left to the swap batch
        HashMismatch, // the download differs from the list; nothing was replaced
        NoRecord,     // no usable record with that key
        Failed        // the download failed; the run stops
    };
    // Downloads the listed file with the key to "<id>.upd", checks it and replaces the file by
    // renames; what cannot be replaced goes to the swap batch.
    FileOutcome UpdateClientFile(const QString &key, QString *error);
    qint64 FSizeDone = 0; // bytes of this run's downloads that matched the list

    // Downloads the file into target as the bytes arrive and gives it the date. Returns the MD5 of
    // the bytes (32 upper-case hex digits), or an empty text with the error.
    QString DownloadClientFile(const QString &key, const QString &target, const QDateTime &date,
                               QString *error);

    // --- the swap batch ---
    QStringList FslBatch;
    void InitUpdateBatch();
    void AddFileToUpdateBatch(const QString &id);
    QString UpdateBatchFile() const;
    bool SaveUpdateBatch(QString *error);
    // Starts the saved batch; false when it could not be started here (the activity log says so).
    bool RunUpdateBatch();

    // Starts the client program (a file in the client folder; empty: none) with the instance name.
    void StartClientApp(const QString &program, const QString &instance);

private:
    HttpTransport &FHttp;
    EngineHost &FHost;
};
