#include "structure/StructureList.h"

#include "net/HttpTransport.h"
#include "net/UpdateLists.h"
#include "platform/Platform.h"
#include "table/AdoXml.h"
#include "util/DateKey.h"
#include "util/EngineHost.h"
#include "util/FileUtils.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>

#include <future>
#include <optional>

namespace {

// The structure list as it downloads: read on a thread of its own meanwhile, and written to a new copy
// as it comes, so that the largest lists are read and written by the time their last bytes have come.
class ArrivingList : public ListIntake
{
public:
    // Up to the largest list taken; one larger (only a setting above this allows it) is read at the
    // end. An empty copyFile: no copy is written.
    ArrivingList(qint64 maxBytes, const QString &copyFile)
        : FCapacity(qsizetype(qMin(maxBytes, kMostReadAsItArrives))), FCopyFile(copyFile)
    {
    }
    ~ArrivingList() override { dropCopy(); }

    void begin() override
    {
        FStream.reset();
        FStream.emplace(FCapacity);
        FLarger.clear();
        dropCopy();
        if (!FCopyFile.isEmpty()) {
            // A name of this process's own; the copy itself is replaced only once the list is whole.
            FCopy.setFileName(FCopyFile + QStringLiteral(".arriving-") +
                              QString::number(QCoreApplication::applicationPid()));
            QFile::remove(FCopy.fileName());
            FCopyWritten = FCopy.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        }
    }
    Status add(QByteArrayView piece) override
    {
        if (FStream && !FStream->add(piece)) {
            FLarger = FStream->end();
            FStream.reset();
        }
        if (!FStream)
            FLarger.append(piece);
        if (FCopyWritten && FCopy.write(piece.data(), piece.size()) != piece.size())
            FCopyWritten = false;
        return {};
    }
    QByteArray end() override
    {
        if (FCopy.isOpen()) {
            FCopyWritten = FCopyWritten && FCopy.flush();
            FCopy.close();
        }
        FDocument = FStream ? FStream->end() : FLarger;
        return FDocument;
    }

    // The table of the document end() gave; any other document is read now.
    Status read(const QByteArray &document, MemTable &table)
    {
        if (FStream && FDocument.constData() == document.constData()) {
            const Status read = FStream->take(table);
            FStream.reset();
            return read;
        }
        return AdoXml::read(document, table);
    }

    // The copy of the document end() gave is the one kept now; false when there is none (it is
    // written whole then).
    bool keepCopy(const QByteArray &document)
    {
        if (!FCopyWritten || FCopy.isOpen() || FDocument.constData() != document.constData())
            return false;
        FCopyWritten = platform::moveReplacing(FCopy.fileName().toStdString(), FCopyFile.toStdString());
        return FCopyWritten;
    }

private:
    void dropCopy()
    {
        FCopy.close();
        if (!FCopy.fileName().isEmpty() && FCopy.exists())
            FCopy.remove();
        FCopyWritten = false;
    }

    static constexpr qint64 kMostReadAsItArrives = 512LL * 1024 * 1024;
    qsizetype FCapacity;
    std::optional<AdoXml::StreamRead> FStream;
    QByteArray FLarger;
    QByteArray FDocument;
    QString FCopyFile;
    QFile FCopy;
    bool FCopyWritten = false;
};

} // namespace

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
    ArrivingList arriving(FHttp.maxBodyBytes(), copyFile);
    Result<ListDownload> download = Failure{error};
    if (error.isEmpty())
        download = FetchList(
            FHttp, FContext.trust, sources, signing::ListKind::Structure, QString(), copyFile,
            [&](const ListDownload &list) -> Status {
                // A new copy, unless it was written as the list arrived, is written on a thread of its
                // own while the list is read.
                std::future<Status> copy;
                if (!list.fromCopy && !copyFile.isEmpty() && !arriving.keepCopy(list.document))
                    copy = std::async(std::launch::async,
                                      [&copyFile, &list] { return WriteWholeFile(copyFile, list.document); });
                loaded = MemTable();
                Status read = arriving.read(list.document, loaded);
                if (copy.valid())
                    if (const Status copied = copy.get(); !copied)
                        noCopy = copied.error();
                if (read)
                    read = loaded.requireFields(structureListRequiredFields());
                return read;
            },
            &arriving);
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
