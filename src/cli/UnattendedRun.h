// One command of the unattended updater: opens an update session as the window does (program
// folder, INI choice, connection, update service), runs the command on it and reports what it found
// and did. The session does the work; this only turns its results into the report.
#pragma once

#include "CliOptions.h"
#include "RunReport.h"
#include "TerminalHost.h"
#include "session/UpdateSession.h"

#include <atomic>

class UnattendedRun
{
public:
    UnattendedRun(const CliOptions &options, TerminalHost &host);

    RunReport run();
    // From any thread: the command stops at its next safe point, as the window's Stop does (a
    // download under way keeps what arrived, an entry ends or rolls back), and reports a stopped run.
    void stop();

private:
    void RunCommand(RunReport &report);
    void Status(RunReport &report);
    bool CheckStructure(PendingStructure &into, RunReport &report);
    bool CheckClient(RunReport &report);
    void UpdateSql(RunReport &report);
    // "Check SQL", and the plan of the run update-sql would make, written to --out or kept for
    // standard output.
    void Plan(RunReport &report);
    ApplyOptions applyOptions() const;
    // "Check SQL": true when entries are pending; else the report says nothing is to do (with
    // whenNone, or that the structure was not checked) or why the check could not run.
    bool StructurePending(RunReport &report, const QString &whenNone);
    // update-sql --plan: whether the run is still exactly the approved plan; the report says why not.
    bool ApprovedPlanHolds(RunReport &report, const ApplyOptions &options);
    void UpdateClient(RunReport &report);
    bool CouldNotRun(RunReport &report, const QString &problem);
    // When a stop was asked for, the report says the run stopped, whatever ended it.
    void SayIfStopped(RunReport &report) const;
    // An update a killed run left half done: answered as the options say; false: the run stops.
    bool AnswerInterrupted(RunReport &report);

    const CliOptions FOptions;
    TerminalHost &FHost;
    UpdateSession FSession;
    std::atomic<bool> FStopped{false};
};
