// The structure-update list as the service publishes it: downloaded (or taken from the copy of the
// last check when it is unchanged), checked against its signed release, and looked up by ID.
#pragma once

#include "model/UpdateTypes.h"
#include "net/ActionReport.h"
#include "net/UpdateService.h"
#include "table/MemTable.h"
#include "util/Result.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

class EngineHost;
class HttpTransport;

class StructureList
{
public:
    // The context is the session's: its service is read at each request.
    StructureList(HttpTransport &http, EngineHost &host, const UpdateContext &context);

    // Downloads and reads the list, reporting the check for the installation first; a failure
    // (logged) names the list, its address and the cause.
    Status load(const ReportedInstallation &installation);
    bool loaded() const { return vtStruc.isActive(); }
    // Why the list could not be loaded the last time it was tried; empty once it was loaded.
    const QString &error() const { return FError; }
    // The list's table; the check filters and sorts it.
    MemTable &table() { return vtStruc; }
    const MemTable &table() const { return vtStruc; }
    // The signed release the list was taken with; serial 0 when it was taken unverified.
    const TakenRelease &release() const { return FRelease; }
    // The next use asks the service again.
    void forget();
    // Takes a list read elsewhere, as if it had been downloaded.
    void take(MemTable list);
    // Where the copy of the last list taken is kept.
    QString copyFile();
    // The latest release date of any entry, as a date key (the zero date's when there is none).
    QString latestRelease() const;
    // Whether the whole list (whatever its filter) has an entry with the ID.
    bool contains(qint64 id);
    // The hash of each ID the whole list has (the first entry of an ID counts); none when the list is
    // not loaded.
    QHash<qint64, QString> hashes(const QList<qint64> &ids) const;

private:
    HttpTransport &FHttp;
    EngineHost &FHost;
    const UpdateContext &FContext;
    MemTable vtStruc; // closed until a download succeeded
    TakenRelease FRelease;
    QString FError;
    QString FCopyFile;
    QSet<qint64> FStrucIds; // IDs of the whole list, gathered on first use
    bool FStrucIdsBuilt = false;
};
