// One entry of an apply run, run against the database: its before, main and after scripts, in one
// transaction with its log row where the scripts allow it (else kept in the journal from its start to
// its log row, so that a run killed in between leaves it to be found again), the cancel question after
// a failed script, the entry whose "already there" error counts as applied, and its log row.
#pragma once

#include "model/UpdateTypes.h"
#include "structure/StructureTables.h"
#include "util/Result.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

class DbConnection;
class EngineHost;
class EntryJournal;
class StructureList;

// Whether an entry's scripts can run in one transaction with its log row: not when they manage a
// transaction themselves or hold a statement the server refuses inside one.
bool RunsInOneTransaction(const QStringList &scripts);

// The journal of entries that run outside a transaction, as the apply runs share it.
struct JournalState
{
    EntryJournal *journal = nullptr;
    QString missing; // without a journal: the sentence that says why
    QSet<qint64>
        rerunIds; // interrupted entries told to run again: each stays in the journal until it succeeds
};

class EntryRunner
{
public:
    EntryRunner(DbConnection &cn, EngineHost &host, StructureList &list, JournalState &journal);

    // How the entry ended: what the caller hears (none: skipped), whether the run ends here, and
    // why when it ends as failed.
    struct EntryEnd
    {
        std::optional<AppliedUpdate> done;
        std::optional<RunEnd> stop;
        QString failure = QString();
    };
    // Runs the working-table row; loadScripts reads its scripts into it once it is to run. With
    // stepByStep the user is asked first. The row's state (applied, failed) follows.
    EntryEnd run(WorkingRow &row, bool stepByStep, const std::function<Status()> &loadScripts);

    // Logs the entry as applied; a failure when its log row cannot be written (the entry then did not
    // apply: the caller rolls it back, or keeps it in the journal when it ran outside a transaction).
    [[nodiscard]] Status markDone(WorkingRow &row);
    void markFailed(WorkingRow &row);

private:
    // What one entry met: its error score (2 for a failed main script, 3 for a failed after-script,
    // 999 for a statement error, added up), the statement errors of its main script, and every error
    // in the order met.
    struct EntryRun
    {
        int errorCode = 0;
        bool inMainScript = false;
        QString mainScriptErrors;
        QStringList errors;
    };

    // Runs a script batch by batch; a failure is what the script raised, statement errors go to run.
    Status runScript(const QString &script, EntryRun &run);
    bool askCancel(const QString &message, EntryRun &run); // true: the user ended the run
    // Whether the entry has a log row now that says it needs no run (another updater applied it
    // since the check).
    bool loggedSinceCheck(const WorkingRow &row);

    DbConnection &cn;
    EngineHost &FHost;
    StructureList &FList;
    JournalState &FJournal;
    std::string FBatchStopPoint; // the tests' stop point after each batch of the entry running
};
