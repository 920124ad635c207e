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

ClientUpdater::ClientUpdater(HttpTransport &http, EngineHost &host, const UpdateContext &context)
    : FHttp(http), FHost(host), FContext(context)
{
}

// --- the list and the release notes ------------------------------------------------------------------

void ClientUpdater::GetHTTPUpdateList()
{
    const QUrl url = clientListUrl(FContext.baseUrl, FContext.dbVersion);
    const QString folder = GetTempSubFolder(QStringLiteral("neb"));
    QString error;
    const HttpResponse response = FHttp.get(url);
    if (!response.ok())
        error = response.error();
    else if (const Status copied = WriteWholeFile(folder + kListCopy, response.body); !copied)
        error = copied.error();
    else {
        FHost.processEvents();
        // The document is loaded from the bytes just written, not read back from the copy.
        error = AdoXml::read(response.body, vtUL).error();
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
    const QUrl url = webLinkUrl(FContext.baseUrl, FContext.dbVersion);
    FHost.AddLog(QStringLiteral("GetHTTPWebLink: ") + url.toString(QUrl::FullyEncoded));
    const HttpResponse response = FHttp.get(url);
    if (response.ok())
        FWebInfoLink = response.text();
    else
        FHost.AddLog(QStringLiteral("ERROR: GetHTTPWebLink: ") + response.error());
    FHost.SetStatus(QString());
    FHost.processEvents();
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
    GetHTTPUpdateList();
    if (!vtUL.isActive()) {
        const QString text = QStringLiteral("The client update list is not loaded.");
        FHost.showMessage(EngineHost::Message::Error, text);
        return Failure{text};
    }
    vtUL.first();
    const int count = vtUL.recordCount();
    FHost.progressShow(true);
    FHost.progressSetMaximum(count);
    if (count == 0) {
        FHost.MemoAdd(QStringLiteral("No update records for DB-Version: ") + FContext.dbVersion);
        check.noRecords = true;
        return check;
    }
    if (const Status fields = vtUL.requireFields(clientListRequiredFields()); !fields) {
        FHost.showMessage(EngineHost::Message::Error, fields.error());
        return Failure{fields.error()};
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
            const QString path = ClientFilePath(FContext.clientFolder, id);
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
            }
        }
        FHost.progressSetPosition(++done);
        FHost.processEvents();
    }
    check.totalBytes = FSumSize;
    return check;
}

// --- the update ------------------------------------------------------------------------------------

Result<QString> ClientUpdater::DownloadClientFile(const QString &key, const QString &target,
                                                  const QDateTime &date)
{
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Failure{target + QStringLiteral(": ") + out.errorString()};
    // The sum comes from the bytes as they are written: the file is not read a second time.
    QCryptographicHash md5(QCryptographicHash::Md5);
    const HttpResponse response =
        FHttp.get(clientFileUrl(FContext.baseUrl, key), [&](const QByteArray &piece, QString *sinkError) {
            if (out.write(piece) != piece.size()) {
                *sinkError = target + QStringLiteral(": ") + out.errorString();
                return false;
            }
            md5.addData(piece);
            return true;
        });
    const bool flushed = out.flush();
    out.close();
    if (!response.ok() || !flushed) {
        QFile::remove(target); // only our own, unfinished download
        return Failure{response.ok() ? target + QStringLiteral(": ") + out.errorString() : response.error()};
    }
    SetFileDate(target, date);
    return QString::fromLatin1(md5.result().toHex().toUpper());
}

ClientFileResult ClientUpdater::UpdateClientFile(const QString &key)
{
    ClientFileResult result{key, FileOutcome::NoRecord,
                            QStringLiteral("the list has no usable record for it")};
    if (!vtUL.isActive() || !vtUL.locate(QStringLiteral("pk_key"), key))
        return result;
    const QString id = vtUL.text(QStringLiteral("id"));
    if (!RefusedClientFileName(id).isEmpty())
        return result;
    result.file = id;
    result.error.clear();
    FHost.SetStatus(QStringLiteral("Loading ") + id);
    const QString target = ClientFilePath(FContext.clientFolder, id);
    const QString download = target + QStringLiteral(".upd");
    const QString backup = target + QStringLiteral(".bak");
    QDir().mkpath(QFileInfo(target).absolutePath());

    const QString listHash = vtUL.text(QStringLiteral("hash"));
    const Result<QString> sum = DownloadClientFile(key, download, vtUL.dateTime(QStringLiteral("datum")));
    if (!sum) {
        result.outcome = FileOutcome::Failed;
        result.error = sum.error();
        return result;
    }
    if (*sum != listHash) {
        result.outcome = FileOutcome::HashMismatch;
        result.error = QStringLiteral("the download differs from the list's MD5 ") + listHash;
        return result;
    }
    FSizeDone += vtUL.integer(QStringLiteral("groesse"));

    // Replaced by renames only, so the target is never half-written: the old file becomes ".bak",
    // then the checked download takes its name. A rename never overwrites.
    bool movedNow = false;
    if (QFileInfo::exists(target)) {
        movedNow = QFile::rename(target, backup);
        if (!movedNow)
            TraceText(QStringLiteral("ERROR CopyFile: ") + download);
    }
    if (!QFileInfo::exists(target) && QFile::rename(download, target)) {
        result.outcome = FileOutcome::Replaced;
        return result;
    }
    // The batch's "rename" makes the ".bak"; one from an earlier run would stop it. One made just
    // now is kept: it may be the only copy of the old file.
    if (!movedNow)
        QFile::remove(backup);
    AddFileToUpdateBatch(id);
    result.outcome = FileOutcome::Queued;
    return result;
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
    // CR LF after every line; the names are plain ASCII, which every code page reads alike.
    return WriteWholeFile(UpdateBatchFile(),
                          (FslBatch.join(QLatin1String("\r\n")) + QLatin1String("\r\n")).toLatin1());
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
