/*
 * Carries out one command of the updater and gathers its outcome in a RunReport. run calls
 * RunCommand, which opens the session, takes the locks, settles interrupted updates and only then
 * hands over to the method of the command; Status runs right after the opening, without locks. The
 * bool steps return false once the report holds the reason for ending, so a caller simply returns.
 * FStopped, set by stop, is looked at between steps, and run turns it into the final result.
 */
#include "UnattendedRun.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

UnattendedRun::UnattendedRun(const CliOptions &options, TerminalHost &host)
    : FOptions(options), FHost(host), FSession(host)
{
}

// Returns false in every case, so a bool method can leave with it in one statement. It replaces
// result and problem only: applied entries or backup files already in the report stay there.
bool UnattendedRun::CouldNotRun(RunReport &report, const QString &problem)
{
    report.result = RunResult::CouldNotRun;
    report.problem = problem;
    return false;
}

void UnattendedRun::stop()
{
    FStopped = true;
    FSession.requestStop();
}

void UnattendedRun::SayIfStopped(RunReport &report) const
{
    if (!FStopped)
        return;
    // Replaces whatever the command had reached, an error included; lists such as applied and
    // clientResults keep what was done.
    report.result = RunResult::Stopped;
    report.problem = QStringLiteral("the run was asked to stop and ended at a safe point; what it did not do "
                                    "is pending");
}

RunReport UnattendedRun::run()
{
    RunReport report;
    RunCommand(report);
    // The stop is settled before the workstation's row is written, so that the row carries the
    // final result. The warnings are copied last, to include those that come up while the row is
    // recorded.
    SayIfStopped(report);
    // Every check and update run leaves this workstation's row in the database for the administrator.
    if (FOptions.command != CliCommand::Status && FOptions.command != CliCommand::Plan)
        FSession.recordWorkstation(report.command,
                                   report.problem.isEmpty()
                                       ? ResultName(report.result)
                                       : ResultName(report.result) + QStringLiteral(": ") + report.problem);
    report.warnings = FHost.warnings();
    return report;
}

void UnattendedRun::RunCommand(RunReport &report)
{
    report.command = CommandName(FOptions.command);
    const ::Status opened = FSession.open({FOptions.folder, FOptions.iniName, QString()});
    // No return here: Status still lists what was found although the opening failed, and the other
    // commands leave after it.
    if (!opened)
        CouldNotRun(report, opened.error());
    if (FOptions.command == CliCommand::Status) {
        Status(report);
        return;
    }
    if (!opened)
        return;
    // The job holds its locks from its check to its end: no other updater comes in between.
    FSession.setLockWait(FOptions.waitLockSeconds * 1000);
    const bool updatesClient = FOptions.command == CliCommand::UpdateClient;
    // Just one of the two flags is set: update-client passes false and true, the other commands
    // that get here true and false. The wait set above is in milliseconds: 30 seconds become
    // 30000.
    if (const ::Status locked = FSession.holdLocks(!updatesClient, updatesClient); !locked) {
        CouldNotRun(report, locked.error());
        return;
    }
    // A stop asked for ends the command between its steps; the step under way ends at its safe point.
    if (FStopped)
        return;
    // Settled for check, update-sql and plan, and before their structure check, so that the check
    // already sees what the settling changed.
    if (!updatesClient && !AnswerInterrupted(report))
        return;
    if (FStopped) // asked for while the interrupted updates were settled
        return;
    switch (FOptions.command) {
    case CliCommand::Status:
        break;
    case CliCommand::Check:
        if (CheckStructure(report.structure, report) && !FStopped && CheckClient(report)) {
            report.result = report.structure.entries.isEmpty() && report.clientFiles.isEmpty()
                                ? RunResult::NothingToDo
                                : RunResult::Pending;
            // An empty list of entries proves nothing when the structure was not checked, so the
            // problem says so even beside NothingToDo.
            report.problem = report.structure.notChecked.isEmpty()
                                 ? QString()
                                 : QStringLiteral("the structure was not checked");
        }
        break;
    case CliCommand::UpdateSql:
        UpdateSql(report);
        break;
    case CliCommand::UpdateClient:
        UpdateClient(report);
        break;
    case CliCommand::Plan:
        Plan(report);
        break;
    case CliCommand::Schedule: // these two run without a session (RunSchedule, RunMirror)
    case CliCommand::Mirror:
        break;
    }
}

// True means the command may go on, also when nothing was interrupted. Stop refuses the run and
// names the two options that settle it; Done passes true to the session, the remaining choice
// false.
bool UnattendedRun::AnswerInterrupted(RunReport &report)
{
    const QList<InterruptedUpdate> interrupted = FSession.interruptedUpdates();
    if (interrupted.isEmpty())
        return true;
    if (FOptions.interrupted == CliOptions::Interrupted::Stop)
        return CouldNotRun(
            report, InterruptedUpdatesText(interrupted) +
                        (interrupted.size() == 1
                             ? QStringLiteral("; --interrupted done marks it as applied, --interrupted "
                                              "rerun runs it again")
                             : QStringLiteral("; --interrupted done marks them as applied, "
                                              "--interrupted rerun runs them again")));
    if (const ::Status resolved =
            FSession.resolveInterrupted(FOptions.interrupted == CliOptions::Interrupted::Done);
        !resolved)
        return CouldNotRun(report, resolved.error());
    return true;
}

void UnattendedRun::Status(RunReport &report)
{
    // The rows are shown also when the session could not open: they say what was found.
    const InfoReport info = FSession.infoRows();
    report.status = info.rows;
    // An error from opening the session is kept; a later one would hide the cause.
    if (!info.status && report.result != RunResult::CouldNotRun)
        CouldNotRun(report, info.status.error());
    if (FOptions.fleet && report.result != RunResult::CouldNotRun) {
        Result<QList<WorkstationRow>> fleet = FSession.workstations();
        if (!fleet)
            CouldNotRun(report, fleet.error());
        else
            report.fleet = fleet.value();
        report.fleetRead = fleet.ok();
    }
}

// When the umlaut test was refused, the error also names the options that would let it pass; other
// errors go through unchanged. On failure the structure passed in is left as it was.
bool UnattendedRun::CheckStructure(PendingStructure &into, RunReport &report)
{
    const Result<StructureCheck> check = FSession.checkSql();
    FHost.clearProgress();
    if (!check) {
        if (FSession.umlautsRefused())
            return CouldNotRun(report,
                               check.error() +
                                   QStringLiteral("; --umlauts ok confirms it, --umlauts auto when the "
                                                  "database gives back exactly ") +
                                   UpdateSession::umlautProbe());
        return CouldNotRun(report, check.error());
    }
    into = check->pending;
    return true;
}

bool UnattendedRun::CheckClient(RunReport &report)
{
    const Result<ClientCheck> check = FSession.checkClient();
    // Set before the result is looked at: it says that the check was made, not that it succeeded.
    report.clientChecked = true;
    if (!check)
        return CouldNotRun(report, check.error());
    report.clientFiles = check->files;
    report.clientBytes = check->totalBytes;
    return true;
}

// "Check SQL", "Update SQL" over every pending row, and the check again. Without pending entries
// nothing runs.
bool UnattendedRun::StructurePending(RunReport &report, const QString &whenNone)
{
    // False has two meanings, both already in the report: the check failed, or nothing is pending.
    // True promises at least one entry.
    if (!CheckStructure(report.structure, report))
        return false;
    if (!report.structure.entries.isEmpty())
        return true;
    report.result = RunResult::NothingToDo;
    report.problem =
        report.structure.notChecked.isEmpty() ? whenNone : QStringLiteral("the structure was not checked");
    return false;
}

// Compares the approved file with a plan made now from the fresh check and the very options the
// run will get. Any difference PlanChanges finds ends the command before an entry is applied. Only
// a plan that still holds fills planFile and planSha256.
bool UnattendedRun::ApprovedPlanHolds(RunReport &report, const ApplyOptions &options)
{
    QFile file(FOptions.planFile);
    if (!file.open(QIODevice::ReadOnly))
        return CouldNotRun(report, QStringLiteral("the plan ") + FOptions.planFile +
                                       QStringLiteral(" cannot be read: ") + file.errorString());
    // Reads at most 64 MiB (67108864 bytes), which bounds the memory a wrongly named file can
    // take.
    const Result<PlanFacts> approved = ReadPlanFacts(QString::fromUtf8(file.read(64 * 1024 * 1024)));
    if (!approved)
        return CouldNotRun(report, QStringLiteral("the plan ") + FOptions.planFile +
                                       QStringLiteral(" cannot be used: ") + approved.error());
    const Result<ApplyPlan> now = FSession.planSql(report.structure.summary, options);
    if (!now)
        return CouldNotRun(report, now.error());
    if (const QStringList changes = PlanChanges(*approved, *now); !changes.isEmpty())
        return CouldNotRun(report, QStringLiteral("the run is no longer the approved plan ") +
                                       FOptions.planFile + QStringLiteral(": ") +
                                       changes.join(QStringLiteral("; ")) +
                                       QStringLiteral("; nothing was applied"));
    report.planFile = FOptions.planFile;
    report.planSha256 = approved->sha256;
    return true;
}

void UnattendedRun::UpdateSql(RunReport &report)
{
    if (!StructurePending(report, QString()))
        return;
    if (FStopped)
        return;
    const ApplyOptions options = applyOptions();
    if (!FOptions.planFile.isEmpty() && !ApprovedPlanHolds(report, options))
        return;
    const Result<ApplyRun> run = FSession.updateSql(report.structure.summary, options);
    FHost.clearProgress();
    if (!run) {
        CouldNotRun(report, run.error());
        return;
    }
    // Copied before the refusals below, so the report names the copies and the other sessions even
    // when no entry ran.
    report.backupFiles = run->backupFiles;
    report.otherSessions = run->otherSessions;
    // Refused before its first entry (other sessions, a failed backup): nothing ran.
    if (run->end == RunEnd::Failed && run->applied.isEmpty() && !run->problem.isEmpty()) {
        CouldNotRun(report, run->problem);
        return;
    }
    report.applied = run->applied;
    report.problem = run->problem;
    report.runStopped = run->stoppedAtFailure;
    report.structureAfter = FSession.latestStructureCheck()->pending;
    // The run could not go on (an entry that needs the journal, and none can be kept): what ran
    // before is reported, the run itself is one that could not run.
    if (run->end == RunEnd::Failed && !run->problem.isEmpty()) {
        CouldNotRun(report, run->problem);
        return;
    }
    // A failure outranks pending entries, and these outrank success: if 1 of 5 entries failed, the
    // result is Failed even though it is still pending; if none failed but 1 is still listed
    // afterwards, it is Pending.
    report.result = run->failed()                              ? RunResult::Failed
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
    const Result<bool> goOn = FSession.confirmClientUpdate();
    // Two levels: no value means the question could not be settled, a value of false that the
    // answer was no. The second is no error and ends as Pending.
    if (!goOn) {
        CouldNotRun(report, goOn.error());
        return;
    }
    if (!*goOn) {
        report.result = RunResult::Pending;
        report.problem = QStringLiteral("structure updates are pending; the client files were not updated");
        return;
    }
    if (FStopped)
        return;

    ClientUpdateOptions options;
    options.unattended = true;
    const Result<ClientUpdateRun> run = FSession.updateClient(options);
    FHost.clearProgress();
    if (!run) {
        CouldNotRun(report, run.error());
        return;
    }
    report.clientResults = run->results;
    report.problem = run->problem;
    report.swapBatch = run->swapBatch;
    report.swapBatchStarted = run->swapBatchStarted;
    report.atRestart = run->atRestart;
    // A held file is not in place yet, however it will be replaced: the run says what waits and how.
    report.result = run->failed       ? RunResult::Failed
                    : run->queued > 0 ? RunResult::Pending
                                      : RunResult::Applied;
    if (report.result == RunResult::Pending) {
        // queued counts the held files of both kinds, atRestart those Windows replaces itself: 5
        // queued with 2 at restart leave 3 for the batch.
        const qsizetype inBatch = run->queued - run->atRestart.size();
        QStringList how;
        if (!run->atRestart.isEmpty())
            how << QStringLiteral("%1 held open now, replaced when Windows next starts")
                       .arg(run->atRestart.size());
        // The path is filled in last, so a percent sign followed by a digit in it is not taken for
        // a placeholder.
        if (inBatch > 0)
            how << QStringLiteral(
                       "%1 held open now, waiting in %2: run it once they are free (it waits for no key)")
                       .arg(inBatch)
                       .arg(run->swapBatch);
        report.problem = QStringLiteral("files are not in place yet: ") + how.join(QStringLiteral("; "));
    }
}

// Used for the plan and for the run, so both follow the same mapping. stopOnError is the reverse
// of --on-error continue.
ApplyOptions UnattendedRun::applyOptions() const
{
    ApplyOptions options;
    options.stopOnError = !FOptions.continueOnError;
    options.backup = FOptions.backup;
    options.whenAlone = FOptions.whenAlone;
    return options;
}

void UnattendedRun::Plan(RunReport &report)
{
    if (!StructurePending(report, QStringLiteral("no entry is pending: no plan")))
        return;
    const Result<ApplyPlan> plan = FSession.planSql(report.structure.summary, applyOptions());
    if (!plan) {
        CouldNotRun(report, plan.error());
        return;
    }
    const QString script = plan->script(QDateTime::currentDateTime());
    report.planSha256 = plan->sha256();
    if (FOptions.planOut.isEmpty()) {
        report.planScript = script;
    } else {
        // QSaveFile puts the text under the final name only at commit, so a failed write leaves an
        // older plan there intact.
        QSaveFile file(FOptions.planOut);
        if (!file.open(QIODevice::WriteOnly) || file.write(script.toUtf8()) < 0 || !file.commit()) {
            CouldNotRun(report, QStringLiteral("the plan cannot be written to ") + FOptions.planOut +
                                    QStringLiteral(": ") + file.errorString());
            return;
        }
        report.planFile = FOptions.planOut;
    }
    // Writing a plan applies nothing, so its normal end is Pending, exit code 2.
    report.result = RunResult::Pending;
}
