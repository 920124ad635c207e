#include "UnattendedRun.h"

#include "db/NebDatabase.h"
#include "db/SqlDialect.h"
#include "db/SqlRoutines.h"
#include "session/Startup.h"
#include "util/AppPaths.h"
#include "util/FileUtils.h"
#include "util/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <tuple>

namespace {

const QString kUpdaterSection = QStringLiteral("Updater");

// The pending entries of the working table as the latest check left them, without the umlaut test:
// every check applies that one itself, so it is never left to do.
PendingStructure pendingOf(StructureUpdater &structure)
{
    PendingStructure pending;
    pending.checked = true;
    MemTable &list = structure.qUpdateList;
    if (list.isActive()) {
        list.clearFilter();
        for (list.first(); !list.eof(); list.next()) {
            const qint64 id = list.integer(QStringLiteral("ID"));
            if (id == StructureUpdater::kUmlautTestId)
                continue;
            pending.entries.append(
                {id, list.text(QStringLiteral("sqlSchema")), list.text(QStringLiteral("fldType")),
                 list.text(QStringLiteral("Description")), list.dateTime(QStringLiteral("IsDoneOne"))});
        }
    }
    // The engine's rows, in its order, counted again without the umlaut test; the entries in the same
    // order, each row's by release.
    const auto rowOf = [&](const PendingUpdate &e) {
        for (int i = 0; i < structure.summary.size(); ++i)
            if (structure.summary.at(i).schema == e.schema && structure.summary.at(i).type == e.type)
                return i;
        return int(structure.summary.size());
    };
    std::stable_sort(
        pending.entries.begin(), pending.entries.end(), [&](const PendingUpdate &a, const PendingUpdate &b) {
            return std::tuple(rowOf(a), a.released, a.id) < std::tuple(rowOf(b), b.released, b.id);
        });
    for (SummaryRow row : std::as_const(structure.summary)) {
        row.count =
            int(std::count_if(pending.entries.cbegin(), pending.entries.cend(), [&](const PendingUpdate &e) {
                return e.schema == row.schema && e.type == row.type;
            }));
        if (row.count > 0)
            pending.summary << row;
    }
    return pending;
}

} // namespace

UnattendedRun::UnattendedRun(const CliOptions &options, TerminalHost &host) : FOptions(options), FHost(host)
{
    // As in the window, every connect runs the steps that follow it.
    cn.setAfterConnect([this] { RunAfterConnectSteps(cn, FStructure, FHost); });
    // The download progress of the lists (size unknown) and of the client files (counted against the
    // sum of the listed sizes).
    QObject::connect(&IdHTTPMain, &HttpTransport::work, &IdHTTPMain, [this](qint64 received) {
        if (FDownloadingFiles)
            FHost.progressSetPosition(FClient.FSizeDone + received);
        else
            FHost.progressBytes(received);
    });
}

bool UnattendedRun::CouldNotRun(RunReport &report, const QString &problem)
{
    report.result = RunResult::CouldNotRun;
    report.problem = problem;
    return false;
}

RunReport UnattendedRun::run()
{
    RunReport report;
    report.command = CommandName(FOptions.command);
    const bool opened = Open(report);
    if (FOptions.command == CliCommand::Status) {
        Status(report);
        return report;
    }
    if (!opened)
        return report;
    switch (FOptions.command) {
    case CliCommand::Status:
        break;
    case CliCommand::Check:
        if (CheckStructure(report.structure, report) && CheckClient(report))
            report.result = report.structure.entries.isEmpty() && report.clientFiles.isEmpty()
                                ? RunResult::NothingToDo
                                : RunResult::Pending;
        break;
    case CliCommand::UpdateSql:
        UpdateSql(report);
        break;
    case CliCommand::UpdateClient:
        UpdateClient(report);
        break;
    }
    return report;
}

// The window's start-up, without the window: program folder, language files, last instance, the INI
// choice and the connection, the update service and proxy, the database version.
bool UnattendedRun::Open(RunReport &report)
{
    if (!FOptions.folder.isEmpty()) {
        const QFileInfo folder(FOptions.folder);
        if (!folder.isDir())
            return CouldNotRun(report,
                               QStringLiteral("the program folder does not exist: ") + FOptions.folder);
        AppPaths::setProgramFolder(folder.absoluteFilePath());
    }
    FPathMain = AppPaths::programFolder();
    InitLanguageFiles(FLanguage, FPathMain);
    FNebProfile = GetLastInstance();

    const IniChoice choice = ConnectNebDatabase(FPathMain, FOptions.iniName, QString(), cn, FHost);
    FIniFile = choice.iniFile;
    FIniSysmaster = choice.iniSysmaster;
    FIniFound = QFileInfo(FIniFile).isFile();
    FService = ApplyTransportSettings(FIniFile, FPathMain, IdHTTPMain, FHost);
    if (cn.isConnected()) {
        FDBVersion = ReadDBVersion(cn);
        // The schemas the window would tick.
        FCheckDbo = IniReadBool(FIniFile, kUpdaterSection, QStringLiteral("cbDBO"), true);
        FCheckM47 = IniReadBool(FIniFile, kUpdaterSection, QStringLiteral("cbM47"), true) && HasM47Schema(cn);
    }
    SyncEngines(FStructure, FClient, FService.baseUrl, FDBVersion, FPathMain);

    if (!FIniFound) {
        QStringList tried{QStringLiteral("sysmaster.ini")};
        if (!FOptions.iniName.isEmpty())
            tried << FOptions.iniName + QStringLiteral(".ini");
        tried << QStringLiteral("neb.ini");
        return CouldNotRun(report, QStringLiteral("no INI file in ") + QDir::toNativeSeparators(FPathMain) +
                                       QStringLiteral(" (looked for ") + tried.join(QStringLiteral(", ")) +
                                       u')');
    }
    if (!cn.isConnected())
        return CouldNotRun(report, QStringLiteral("no connection to the NEB database (") +
                                       QDir::toNativeSeparators(FIniFile) + u')');
    return true;
}

void UnattendedRun::Status(RunReport &report)
{
    InfoValues v;
    v.instance = FNebProfile;
    v.serviceUrl = FService.baseUrl;
    v.nebPath = FPathMain;
    v.tempPath = GetTempFolder(QString());
    v.dbVersion = FDBVersion;
    v.xmlFile = FStructure.XMLFile();
    v.updaterPath = AppPaths::withTrailingDelimiter(QCoreApplication::applicationDirPath());
    v.iniFile = FIniFile;
    v.iniSysmaster = FIniSysmaster;
    v.languageFile = FLanguage.LanguageFile;
    v.server = cn.profile().server;
    v.database = cn.profile().database;
    if (cn.isConnected())
        v.targetLastUpdate = FStructure.TargetLastUpdate();
    if (FIniFound) {
        v.sourceLastUpdate = FStructure.SourceLastUpdate();
        if (!FStructure.vtStruc.isActive() && report.result != RunResult::CouldNotRun)
            CouldNotRun(report, QStringLiteral("the structure-update list could not be loaded"));
    }
    v.systemLanguage = SystemLanguageName();
    v.userLanguage = UserLanguageName();
    v.proxyServer = IdHTTPMain.proxy().host;
    v.proxyPort = IdHTTPMain.proxy().port;
    QString error;
    report.status = InfoRows(v, &error);
    if (!error.isEmpty() && report.result != RunResult::CouldNotRun)
        CouldNotRun(report, error);
}

bool UnattendedRun::CheckStructure(PendingStructure &into, RunReport &report)
{
    const StructureUpdater::RunEnd end = FStructure.CheckSql(FCheckDbo, FCheckM47);
    FHost.clearProgress();
    if (!FStructure.vtStruc.isActive())
        return CouldNotRun(report, QStringLiteral("the structure-update list could not be loaded"));
    if (FHost.umlautsRefused())
        return CouldNotRun(report,
                           QStringLiteral("the umlaut test was not confirmed (the database gave back \"") +
                               FHost.umlautSample() +
                               QStringLiteral("\"); --umlauts ok confirms it, --umlauts auto when the "
                                              "database gives back exactly ") +
                               kUmlautProbe);
    if (end != StructureUpdater::RunEnd::Completed)
        return CouldNotRun(report, QStringLiteral("the structure check did not complete"));
    into = pendingOf(FStructure);
    return true;
}

bool UnattendedRun::CheckClient(RunReport &report)
{
    const int errorsBefore = FHost.errorCount();
    bool noRecords = false;
    report.clientFiles = FClient.CheckClientFiles(&noRecords);
    FHost.SetStatus(QString());
    report.clientChecked = true;
    report.clientBytes = FClient.FSumSize;
    if (FHost.errorCount() > errorsBefore)
        return CouldNotRun(report, QStringLiteral("the client files could not be checked"));
    return true;
}

// "Check SQL", "Update SQL" over every pending row, and the check again. Without pending entries
// nothing runs.
void UnattendedRun::UpdateSql(RunReport &report)
{
    if (!CheckStructure(report.structure, report))
        return;
    if (report.structure.entries.isEmpty()) {
        report.result = RunResult::NothingToDo;
        return;
    }
    const qsizetype total = report.structure.entries.size();
    qsizetype done = 0;
    FHost.SetStatus(QStringLiteral("Applying structure updates"));
    FHost.progressShow(true);
    FHost.progressSetMaximum(total);
    FStructure.onUpdateDone = [&](const AppliedUpdate &update) {
        if (update.id == StructureUpdater::kUmlautTestId)
            return true;
        report.applied << update;
        FHost.progressSetPosition(++done);
        if (!update.ok && !FOptions.continueOnError) {
            report.runStopped = true;
            return false;
        }
        return true;
    };
    FStructure.ApplyAll(report.structure.summary);
    FStructure.onUpdateDone = nullptr;
    FHost.SetStatus(QString());

    if (!CheckStructure(report.structureAfter, report))
        return;
    FDBVersion = ReadDBVersion(cn);
    SyncEngines(FStructure, FClient, FService.baseUrl, FDBVersion, FPathMain);
    const bool failed = std::any_of(report.applied.cbegin(), report.applied.cend(),
                                    [](const AppliedUpdate &u) { return !u.ok; });
    report.result = failed                                     ? RunResult::Failed
                    : !report.structureAfter.entries.isEmpty() ? RunResult::Pending
                                                               : RunResult::Applied;
}

// The client file check, the question while structure updates are pending, then every listed file:
// downloaded, checked and put in place, or queued for the swap batch. No release notes, and the
// client program is not started.
void UnattendedRun::UpdateClient(RunReport &report)
{
    if (!CheckClient(report))
        return;
    if (report.clientFiles.isEmpty()) {
        report.result = RunResult::NothingToDo;
        return;
    }
    // As the window's start check: the database is behind the structure-update list.
    const bool sqlPending = FStructure.SQLUpdate();
    if (!FStructure.vtStruc.isActive()) {
        CouldNotRun(report,
                    QStringLiteral("the structure-update list could not be loaded, so it is not known "
                                   "whether structure updates are pending"));
        return;
    }
    if (sqlPending &&
        FHost.ask(EngineHost::Question::ClientUpdateWhilePending,
                  QStringLiteral("SQL - Datenbank nicht aktuell. Wollen Sie dennoch fortfahren?")) !=
            EngineHost::Answer::Ok) {
        report.result = RunResult::Pending;
        report.problem = QStringLiteral("structure updates are pending; the client files were not updated");
        return;
    }

    FHost.SetStatus(QStringLiteral("Updating client files"));
    FHost.progressShow(true);
    FHost.progressSetMaximum(FClient.FSumSize);
    FClient.FSizeDone = 0;
    FDownloadingFiles = true;
    bool failed = false;
    int queued = 0;
    // From the last file to the first, as the window does.
    for (auto file = report.clientFiles.crbegin(); file != report.clientFiles.crend(); ++file) {
        ClientFileResult result;
        result.file = file->id;
        result.outcome = FClient.UpdateClientFile(file->key, &result.error);
        if (result.outcome == ClientUpdater::FileOutcome::HashMismatch)
            result.error = QStringLiteral("the download differs from the list's MD5 ") + file->listHash;
        else if (result.outcome == ClientUpdater::FileOutcome::NoRecord)
            result.error = QStringLiteral("the list has no usable record for it");
        report.clientResults << result;
        queued += result.outcome == ClientUpdater::FileOutcome::Queued ? 1 : 0;
        if (result.outcome != ClientUpdater::FileOutcome::Replaced &&
            result.outcome != ClientUpdater::FileOutcome::Queued)
            failed = true;
        if (result.outcome == ClientUpdater::FileOutcome::Failed) {
            FHost.SetStatus(QString());
            FHost.showMessage(EngineHost::Message::Error, result.error);
            break; // a failed download stops the run, as in the window
        }
    }
    FDownloadingFiles = false;
    FHost.SetStatus(QString());

    if (queued > 0) {
        QString error;
        if (FClient.SaveUpdateBatch(&error)) {
            report.swapBatch = QDir::toNativeSeparators(FClient.UpdateBatchFile());
            report.swapBatchStarted = FClient.RunUpdateBatch();
        } else {
            FHost.showMessage(EngineHost::Message::Error, error);
            failed = true;
        }
    }
    report.result = failed                                   ? RunResult::Failed
                    : queued > 0 && !report.swapBatchStarted ? RunResult::Pending
                                                             : RunResult::Applied;
    if (report.result == RunResult::Pending)
        report.problem = QStringLiteral("files wait in the swap batch, which has to run after this program");
}
