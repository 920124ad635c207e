// What a command of the unattended updater found and did, and how it is printed: as text for
// people, or as JSON for tools. Both carry the same figures.
#pragma once

#include "model/UpdateTypes.h"
#include "session/InfoRows.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// The exit codes of the unattended updater.
enum class RunResult
{
    NothingToDo = 0,
    CouldNotRun = 1, // no INI file, no connection, the service unreachable, bad input
    Pending = 2,     // updates are pending (check), or were left pending by an answer
    Applied = 3,
    Failed = 4, // some updates failed
    Stopped = 5 // asked to stop (Ctrl+C, SIGTERM): the run ended at a safe point, the rest is pending
};

struct RunReport
{
    QString command;
    RunResult result = RunResult::NothingToDo;
    QString problem; // why the command could not run, or what it left undone

    QList<InfoRow> status;
    QList<WorkstationRow> fleet; // status --fleet
    bool fleetRead = false;

    PendingStructure structure;      // the first check
    QList<AppliedUpdate> applied;    // update-sql: in the order they ran
    QStringList backupFiles;         // update-sql: the copies taken before the first entry
    QStringList otherSessions;       // update-sql: who else was connected
    QString planFile;                // plan: where it was written (empty: standard output)
    QString planSha256;              // plan: its SHA-256
    QString planScript;              // plan: the script, when it goes to standard output
    bool runStopped = false;         // update-sql: the run ended at a failed update
    PendingStructure structureAfter; // update-sql: the check after the run

    bool clientChecked = false;
    QList<ClientFileRow> clientFiles; // the files to update
    qint64 clientBytes = 0;
    QList<ClientFileResult> clientResults; // update-client: in the order they ran
    QStringList warnings;                  // what went wrong on the way without stopping the command
    QString swapBatch;                     // the swap batch, when one was written
    bool swapBatchStarted = false;
    QStringList atRestart; // held files Windows replaces when it next starts
};

QString ResultName(RunResult result);
QString OutcomeName(FileOutcome outcome);

// The result for standard output, as text or JSON.
QString ReportText(const RunReport &report);
QByteArray ReportJson(const RunReport &report);
// Why the command could not run, as the "Error: " line for standard error; empty when it ran.
QString ReportError(const RunReport &report);
// The run in one entry of the system's log: the command, the NEB folder, the result with its exit
// code, and its problem when it had one.
QString EventText(const RunReport &report, const QString &folder);
