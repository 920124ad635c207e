#include "structure/StructureList.h"

#include "net/HttpTransport.h"
#include "net/UpdateLists.h"
#include "table/AdoXml.h"
#include "util/DateKey.h"
#include "util/EngineHost.h"
#include "util/FileUtils.h"

#include <QSet>

#include <future>

StructureList::StructureList(HttpTransport &http, EngineHost &host, const UpdateContext &context)
    : FHttp(http), FHost(host), FContext(context)
{
}

QString StructureList::copyFile()
{
    if (FCopyFile.isEmpty())
        FCopyFile = PrivateTempFolderPath() + QStringLiteral("dbupdatelist.xml");
    return FCopyFile;
}

Status StructureList::load(const ReportedInstallation &installation)
{
    const QUrl listAddress = ListAddressOf(FContext, signing::ListKind::Structure, QString());
    const QList<UpdateSource> sources = SourcesOf(FContext);
    const QString url = listAddress.isEmpty() ? sources.first().shown() : listAddress.toString();
    FHost.AddLog(QStringLiteral("Start DBUpdateList: ") + url);
    ::LogOnServer(FHttp, FContext.baseUrl, installation, kActionCheckSqlUpdate, FHost);
    FHost.SetStatus(QStringLiteral("Loading structure from ") + url);

    // The copy lives in the updater's private folder only; where none can be made the list is used
    // without one.
    QString noCopy;
    const Result<QString> folder = ListCopyFolder(&noCopy);
    QString error = folder.error();
    const QString copyFile = noCopy.isEmpty() ? this->copyFile() : QString();
    MemTable loaded;
    Result<ListDownload> download = Failure{error};
    if (error.isEmpty())
        download = FetchList(FHttp, FContext.trust, sources, signing::ListKind::Structure, QString(),
                             copyFile, [&](const ListDownload &list) -> Status {
                                 // A new copy is written on a thread of its own while the list is read.
                                 std::future<Status> copy;
                                 if (!list.fromCopy && !copyFile.isEmpty())
                                     copy = std::async(std::launch::async, [&copyFile, &list] {
                                         return WriteWholeFile(copyFile, list.document);
                                     });
                                 loaded = MemTable();
                                 Status read = AdoXml::read(list.document, loaded);
                                 if (copy.valid())
                                     if (const Status copied = copy.get(); !copied)
                                         noCopy = copied.error();
                                 if (read)
                                     read = loaded.requireFields(structureListRequiredFields());
                                 return read;
                             });
    error = download.error(); // nothing of a refused list is kept
    if (download) {
        vtStruc = std::move(loaded);
        vtStruc.open();
        FStrucIdsBuilt = false;
        FRelease = download->release;
        ListTaken(FHost, FContext.baseUrl, signing::ListKind::Structure, QString(), *download, copyFile,
                  noCopy);
        if (download->fromCopy)
            FHost.AddLog(
                QStringLiteral("The structure-update list is unchanged; the copy of the last check is used"));
    }
    FHost.SetStatus(QString());
    if (error.isEmpty()) {
        FError.clear();
        return {};
    }
    FError = ListLoadFailure(signing::ListKind::Structure, listAddress, error);
    FHost.AddLog(QStringLiteral("ERROR: ") + FError);
    return Failure{FError};
}

void StructureList::forget()
{
    vtStruc.clear();
    FStrucIdsBuilt = false;
    FRelease = {};
}

void StructureList::take(MemTable list)
{
    vtStruc = std::move(list);
    vtStruc.open();
    FStrucIdsBuilt = false;
}

QString StructureList::latestRelease() const
{
    // Every row, whatever filter the schema checked last left on the list: one date for the list.
    QDateTime latest = ZeroDateTime();
    const int field = vtStruc.isActive() ? vtStruc.fieldIndex(QStringLiteral("IsDoneOne")) : -1;
    for (int i = 0; field >= 0 && i < vtStruc.rowCount(); ++i) {
        const QDateTime released = vtStruc.row(i).value(field).toDateTime();
        if (released.isValid() && released > latest)
            latest = released;
    }
    return DateTimeToKey(latest);
}

bool StructureList::contains(qint64 id)
{
    if (!FStrucIdsBuilt) {
        FStrucIds.clear();
        const int idField = vtStruc.fieldIndex(QStringLiteral("ID"));
        if (vtStruc.isActive() && idField >= 0) {
            FStrucIds.reserve(vtStruc.rowCount());
            for (int r = 0; r < vtStruc.rowCount(); ++r)
                FStrucIds.insert(vtStruc.row(r).at(idField).toLongLong());
        }
        FStrucIdsBuilt = true;
    }
    return FStrucIds.contains(id);
}

QHash<qint64, QString> StructureList::hashes(const QList<qint64> &ids) const
{
    QHash<qint64, QString> hashes;
    if (!vtStruc.isActive())
        return hashes;
    const QSet<qint64> wanted(ids.cbegin(), ids.cend());
    const int idField = vtStruc.fieldIndex(QStringLiteral("ID"));
    const int hashField = vtStruc.fieldIndex(QStringLiteral("Hash"));
    for (int r = 0; r < vtStruc.rowCount(); ++r) {
        const qint64 id = vtStruc.row(r).value(idField).toLongLong();
        if (wanted.contains(id) && !hashes.contains(id)) // the first entry of an ID counts
            hashes.insert(id, MemTable::displayText(vtStruc.row(r).value(hashField)));
    }
    return hashes;
}
