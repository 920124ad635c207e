// What a command of the unattended updater found and did, and how it is printed: as text for
// people, or as JSON for tools. Both carry the same figures.
#pragma once

#include "client/ClientUpdater.h"
#include "session/InfoRows.h"
#include "structure/StructureUpdater.h"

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
    Failed = 4 // some updates failed
};

// A structure update the database still needs.
struct PendingUpdate
{
    qint64 id = 0;
    QString schema;
    QString type;
    QString description;
    QDateTime released;
};

// The structure updates pending at one moment, with their counts per schema and type.
struct PendingStructure
{
    bool checked = false;
    QList<SummaryRow> summary;
    QList<PendingUpdate> entries;
};

// How the update of one client file ended.
struct ClientFileResult
{
    QString file;
    ClientUpdater::FileOutcome outcome = ClientUpdater::FileOutcome::Failed;
    QString error;
};

struct RunReport
{
    QString command;
    RunResult result = RunResult::NothingToDo;
    QString problem; // why the command could not run, or what it left undone

    QList<InfoRow> status;

    PendingStructure structure;      // the first check
    QList<AppliedUpdate> applied;    // update-sql: in the order they ran
    bool runStopped = false;         // update-sql: the run ended at a failed update
    PendingStructure structureAfter; // update-sql: the check after the run

    bool clientChecked = false;
    QList<ClientFileRow> clientFiles; // the files to update
    qint64 clientBytes = 0;
    QList<ClientFileResult> clientResults; // update-client: in the order they ran
    QString swapBatch;                     // the swap batch, when one was written
    bool swapBatchStarted = false;
};

QString ResultName(RunResult result);
QString OutcomeName(ClientUpdater::FileOutcome outcome);

QString ReportText(const RunReport &report);
QByteArray ReportJson(const RunReport &report);
