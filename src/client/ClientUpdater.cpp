#include "client/ClientUpdater.h"

#include "client/ClientFileNames.h"
#include "client/HttpTransport.h"
#include "client/UpdateService.h"
#include "db/AdoXml.h"
#include "db/SqlRoutines.h"
#include "db/UpdateLists.h"
#include "platform/Platform.h"
#include "util/Clock.h"
#include "util/DateKey.h"
#include "util/EngineHost.h"
#include "util/FileUtils.h"
#include "util/TextUtils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace {

const QString kListCopy = QStringLiteral("nebclientUpdate.xml");
const QString kTableCopy = QStringLiteral("nebclientUpdateXX.xml");
const QString kBatchName = QStringLiteral("_update.bat");
constexpr int kMissingFileAgeDays = 5000;

qint64 minuteKey(const QDateTime &when)
{
    return FormatDateTimeText(QStringLiteral("yyyymmddhhnn"), when).toLongLong();
}

} // namespace

bool IsClientFileOutdated(const QDateTime &local, const QDateTime &listed, bool exists,
                          const QString &localHash, const QString &listHash)
{
    return minuteKey(local) < minuteKey(listed) && (!exists || localHash != listHash);
}

ClientUpdater::ClientUpdater(HttpTransport &http, EngineHost &host) : FHttp(http), FHost(host) {}

// --- the list and the release notes ------------------------------------------------------------------

void ClientUpdater::GetHTTPUpdateList()
{
    const QUrl url = clientListUrl(baseUrl, dbVersion);
    const QString folder = GetTempSubFolder(QStringLiteral("neb"));
    QString error;
    const HttpResponse response = FHttp.get(url);
    if (!response.ok)
        error = response.error;
    else if (WriteWholeFile(folder + kListCopy, response.body, &error)) {
        FHost.processEvents();
        // The document is loaded from the bytes just written, not read back from the copy.
        error = AdoXml::read(response.body, vtUL);
        if (error.isEmpty()) {
            QFile table(folder + kTableCopy);
            if (!table.open(QIODevice::WriteOnly | QIODevice::Truncate))
                error = table.fileName() + QStringLiteral(": ") + table.errorString();
            else
                vtUL.save(&table, &error);
        }
        vtUL.first();
    }
    if (!error.isEmpty()) {
        const QString text =
            QStringLiteral("GetHTTPUpdateList: ") + url.toString(QUrl::FullyEncoded) + u' ' + error;
        FHost.AddLog(QStringLiteral("ERROR: ") + text);
        FHost.showMessage(EngineHost::Message::Error, text);
    }
    FHost.SetStatus(QString());
    FHost.processEvents();
}

void ClientUpdater::GetHTTPWebLink()
{
    const QUrl url = webLinkUrl(baseUrl, dbVersion);
    FHost.AddLog(QStringLiteral("GetHTTPWebLink: ") + url.toString(QUrl::FullyEncoded));
    const HttpResponse response = FHttp.get(url);
    if (response.ok)
        FWebInfoLink = response.text();
    else
        FHost.AddLog(QStringLiteral("ERROR: GetHTTPWebLink: ") + response.error);
    FHost.SetStatus(QString());
    FHost.processEvents();
}

QString ClientUpdater::ReleaseNotesPage()
{
    // A link from the service must not start a program: only web pages are opened.
    const QString link = FWebInfoLink.trimmed();
    const QUrl url(link, QUrl::StrictMode);
    if (!link.isEmpty() && url.isValid() && !url.host().isEmpty() &&
        (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
        return link;
    if (!link.isEmpty())
        FHost.AddLog(QStringLiteral("ERROR: ShowReleaseNotes: not a web address, the default page opens: ") +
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

QList<ClientFileRow> ClientUpdater::CheckClientFiles(bool *noRecords)
{
    *noRecords = false;
    QList<ClientFileRow> rows;
    FSumSize = 0;
    GetHTTPUpdateList();
    if (!vtUL.isActive()) {
        FHost.showMessage(EngineHost::Message::Error,
                          QStringLiteral("The client update list is not loaded."));
        return rows;
    }
    vtUL.first();
    const int count = vtUL.recordCount();
    FHost.progressShow(true);
    FHost.progressSetMaximum(count);
    if (count == 0) {
        FHost.MemoAdd(QStringLiteral("No update records for DB-Version: ") + dbVersion);
        *noRecords = true;
        return rows;
    }
    const QString missing = vtUL.requireFields(clientListRequiredFields());
    if (!missing.isEmpty()) {
        FHost.showMessage(EngineHost::Message::Error, missing);
        return rows;
    }
    FHost.progressSetPosition(0);
    FHost.processEvents();

    const QLocale locale;
    const QString shown = QStringLiteral("yyyy.mm.dd hh:nn");
    const QString logged = QStringLiteral("yyyy.mm.dd hh:mm:ss");
    int done = 0;
    for (; !vtUL.eof(); vtUL.next()) {
        const QString id = vtUL.text(QStringLiteral("id"));
        const QString refused = RefusedClientFileName(id);
        if (!refused.isEmpty()) {
            FHost.AddLog(QStringLiteral("ERROR: CheckClientFiles: the file name \"") + id +
                         QStringLiteral("\" is refused: ") + refused);
        } else {
            FHost.SetStatus(QStringLiteral("Checking file: ") + id);
            const QString path = ClientFilePath(clientFolder, id);
            FHost.AddLog(QStringLiteral("Filename: ") + path);
            const bool exists = QFileInfo(path).isFile();
            const QDateTime listed = vtUL.dateTime(QStringLiteral("datum"));
            const QString listHash = vtUL.text(QStringLiteral("hash"));
            const QDateTime local = exists ? GetFileDate(path) : Clock::now().addDays(-kMissingFileAgeDays);
            // The content counts only for a file that is older: a newer or equal one is never listed.
            QString localHash;
            if (exists && minuteKey(local) < minuteKey(listed)) {
                localHash = FileMD5Hex(path, QStringLiteral("Hash Error"));
                FHost.AddLog(QStringLiteral("Hash: ") + localHash);
            }
            FHost.AddLog(QStringLiteral("Date local: ") + FormatDateTimeText(logged, local));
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
                if (onFileListed)
                    onFileListed(row);
            }
        }
        FHost.progressSetPosition(++done);
        FHost.processEvents();
    }
    return rows;
}

// --- the update ------------------------------------------------------------------------------------

QString ClientUpdater::DownloadClientFile(const QString &key, const QString &target, const QDateTime &date,
                                          QString *error)
{
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = target + QStringLiteral(": ") + out.errorString();
        return QString();
    }
    // The sum comes from the bytes as they are written: the file is not read a second time.
    QCryptographicHash md5(QCryptographicHash::Md5);
    const HttpResponse response =
        FHttp.get(clientFileUrl(baseUrl, key), [&](const QByteArray &piece, QString *sinkError) {
            if (out.write(piece) != piece.size()) {
                *sinkError = target + QStringLiteral(": ") + out.errorString();
                return false;
            }
            md5.addData(piece);
            return true;
        });
    const bool flushed = out.flush();
    out.close();
    if (!response.ok || !flushed) {
        *error = response.ok ? target + QStringLiteral(": ") + out.errorString() : response.error;
        QFile::remove(target); // only our own, unfinished download
        return QString();
    }
    SetFileDate(target, date);
    return QString::fromLatin1(md5.result().toHex().toUpper());
}

ClientUpdater::FileOutcome ClientUpdater::UpdateClientFile(const QString &key, QString *error)
{
    if (!vtUL.isActive() || !vtUL.locate(QStringLiteral("pk_key"), key))
        return FileOutcome::NoRecord;
    const QString id = vtUL.text(QStringLiteral("id"));
    if (!RefusedClientFileName(id).isEmpty())
        return FileOutcome::NoRecord;
    FHost.SetStatus(QStringLiteral("Loading ") + id);
    const QString target = ClientFilePath(clientFolder, id);
    const QString download = target + QStringLiteral(".upd");
    const QString backup = target + QStringLiteral(".bak");
    QDir().mkpath(QFileInfo(target).absolutePath());

    const QString sum = DownloadClientFile(key, download, vtUL.dateTime(QStringLiteral("datum")), error);
    if (sum.isEmpty())
        return FileOutcome::Failed;
    if (sum != vtUL.text(QStringLiteral("hash")))
        return FileOutcome::HashMismatch;
    FSizeDone += vtUL.integer(QStringLiteral("groesse"));

    // Replaced by renames only, so the target is never half-written: the old file becomes ".bak",
    // then the checked download takes its name. A rename never overwrites.
    bool movedNow = false;
    if (QFileInfo::exists(target)) {
        movedNow = QFile::rename(target, backup);
        if (!movedNow)
            TraceText(QStringLiteral("ERROR CopyFile: ") + download);
    }
    if (!QFileInfo::exists(target) && QFile::rename(download, target))
        return FileOutcome::Replaced;
    // The batch's "rename" makes the ".bak"; one from an earlier run would stop it. One made just
    // now is kept: it may be the only copy of the old file.
    if (!movedNow)
        QFile::remove(backup);
    AddFileToUpdateBatch(id);
    return FileOutcome::Queued;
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
    return ClientFilePath(clientFolder, kBatchName);
}

bool ClientUpdater::SaveUpdateBatch(QString *error)
{
    // CR LF after every line; the names are plain ASCII, which every code page reads alike.
    return WriteWholeFile(UpdateBatchFile(),
                          (FslBatch.join(QLatin1String("\r\n")) + QLatin1String("\r\n")).toLatin1(), error);
}

bool ClientUpdater::RunUpdateBatch()
{
    const bool started = platform::startBatch(QDir::toNativeSeparators(UpdateBatchFile()).toStdString(),
                                              QDir::toNativeSeparators(clientFolder).toStdString());
    if (!started)
        FHost.AddLog(QStringLiteral("The swap batch was not started: ") + UpdateBatchFile());
    return started;
}

void ClientUpdater::StartClientApp(const QString &program, const QString &instance)
{
    if (program.isEmpty() || !RefusedClientFileName(program).isEmpty())
        return;
    const QString path = ClientFilePath(clientFolder, program);
    if (!QFileInfo(path).isFile())
        return;
    if (!platform::startProgram(QDir::toNativeSeparators(path).toStdString(), instance.toStdString(),
                                QDir::toNativeSeparators(clientFolder).toStdString()))
        FHost.AddLog(QStringLiteral("ERROR: StartClientApp: ") + path);
}
