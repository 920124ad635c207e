#include "structure/EntryRunner.h"

#include "db/DbConnection.h"
#include "db/ScriptRunner.h"
#include "platform/Platform.h"
#include "structure/EntryJournal.h"
#include "structure/StructureList.h"
#include "util/Clock.h"
#include "util/EngineHost.h"
#include "util/TextUtils.h"

#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <string>

namespace {

// This entry creates an object that older databases may have got by another way.
constexpr qint64 kToleratedEntryId = 1037006;

} // namespace

bool RunsInOneTransaction(const QStringList &scripts)
{
    // Statements that manage a transaction themselves, or that a server refuses inside one (SQL
    // Server: database, backup, full-text and configuration statements; SQLite: VACUUM, ATTACH,
    // DETACH). A word that only looks like one costs the transaction, never the entry.
    static const QRegularExpression refused(
        QStringLiteral(R"(\b(begin\s+(tran|transaction|distributed)|commit|rollback|save\s+tran(saction)?|)"
                       R"((create|alter|drop)\s+database|backup|restore|reconfigure|)"
                       R"((create|alter|drop)\s+fulltext|dbcc|vacuum|attach|detach)\b)"),
        QRegularExpression::CaseInsensitiveOption);
    return std::none_of(scripts.begin(), scripts.end(),
                        [](const QString &script) { return script.contains(refused); });
}

EntryRunner::EntryRunner(DbConnection &cn, EngineHost &host, StructureList &list, JournalState &journal)
    : cn(cn), FHost(host), FList(list), FJournal(journal)
{
}

EntryRunner::EntryEnd EntryRunner::run(WorkingRow &row, bool stepByStep,
                                       const std::function<Status()> &loadScripts)
{
    EntryRun run;
    const qint64 idNumber = row.id;
    const QString id = QString::number(idNumber);
    const QString &description = row.description;
    const auto ended = [&](bool ok, std::optional<RunEnd> stop = std::nullopt) {
        return EntryEnd{AppliedUpdate{idNumber, row.schema, row.type, description, ok, run.errors}, stop};
    };

    // Another updater may have applied it since the check (runs take turns on the database, but a
    // check and the run that follows it are two turns): its log row says so.
    if (idNumber != kUmlautTestEntryId && loggedSinceCheck(row)) {
        FHost.MemoAdd(QStringLiteral("Skipped ") + id +
                      QStringLiteral(": applied by another run since the check"));
        return {};
    }

    if (stepByStep) {
        const EngineHost::Answer answer =
            FHost.ask(EngineHost::Question::StartStep, QStringLiteral("Start: ") + description);
        if (answer == EngineHost::Answer::Abort || answer == EngineHost::Answer::Cancel)
            return {std::nullopt, RunEnd::Cancelled};
        if (answer == EngineHost::Answer::No) {
            // Skipped: nothing of it runs, and it stays pending and unlogged.
            FHost.MemoAdd(QStringLiteral("Skipped ") + id + QStringLiteral(": ") + description);
            return {};
        }
    }

    if (const Status loaded = loadScripts(); !loaded) {
        const QString &error = loaded.error();
        // Without its scripts the entry cannot run; it stays pending, as after a failed statement.
        FHost.MemoAdd(id + QStringLiteral(" -> ") + error);
        run.errors << error;
        markFailed(row);
        return ended(false);
    }
    const EntryScripts scripts = row.scripts.value_or(EntryScripts());

    // The entry's scripts and its log row commit together where the scripts allow it: a kill or a
    // lost connection leaves all of the entry or nothing, and a failed entry leaves nothing.
    const bool inTransaction =
        RunsInOneTransaction({scripts.before, scripts.main, scripts.after}) && cn.beginTransaction();
    const auto transactionEnd = qScopeGuard([&] {
        if (cn.inTransaction())
            cn.rollback(); // a run cancelled inside the entry
    });
    const std::string stopTag = "entry-" + std::to_string(idNumber);
    FBatchStopPoint = stopTag + "-batch";

    // Otherwise, from here to its log row the entry is in the journal: a run killed in between
    // leaves it there.
    const bool journaled = idNumber != kUmlautTestEntryId && !inTransaction;
    if (journaled) {
        // Without its journal an interrupted entry could not be found again: it does not run.
        const Status written = FJournal.journal
                                   ? FJournal.journal->begin({idNumber, row.hash, description, Clock::now()})
                                   : Status(Failure{FJournal.missing});
        if (!written) {
            // Nothing of the entry ran: the run stops before it, which stays pending.
            const QString error = QStringLiteral("the update ") + id +
                                  QStringLiteral(" runs outside a transaction and needs the journal: ") +
                                  written.error() + QStringLiteral("; the run stops before it");
            FHost.MemoAdd(id + QStringLiteral(" -> ") + UpperFirst(error));
            return {std::nullopt, RunEnd::Failed, error};
        }
    }
    bool ranThrough = false;
    bool keptInJournal = false; // applied outside a transaction, but not logged
    const auto journalEnd = qScopeGuard([&] {
        if (journaled && !keptInJournal && (ranThrough || !FJournal.rerunIds.contains(idNumber))) {
            if (const Status ended = FJournal.journal->end(idNumber); !ended)
                FHost.AddLog(QStringLiteral("ERROR: ") + ended.error());
        }
        if (ranThrough)
            FJournal.rerunIds.remove(idNumber);
    });

    FHost.MemoAdd(QStringLiteral("Executing before SQL ") + id);
    if (const Status ran = scripts.before.isEmpty() ? Status() : runScript(scripts.before, run); !ran) {
        FHost.MemoAdd(id + QStringLiteral(" -> ") + ran.error());
        run.errors << ran.error();
    }

    FHost.MemoAdd(QStringLiteral("Executing sql ") + id + QStringLiteral(": ") + description);
    QString mainError;
    run.inMainScript = true;
    const Status mainRan = runScript(scripts.main, run);
    run.inMainScript = false;
    if (!mainRan) {
        const QString &raised = mainRan.error();
        run.errorCode += 2;
        mainError = raised;
        FHost.MemoAdd(id + QStringLiteral(" -> ") + raised);
        run.errors << raised;
        if (askCancel(raised, run))
            return ended(false, RunEnd::Cancelled);
    }
    // This entry creates an object that older databases may have got by another way: that it
    // exists already counts as applied. Statement errors count as well as a raised one.
    mainError += run.mainScriptErrors;
    bool tolerated =
        idNumber == kToleratedEntryId &&
        (mainError.contains(QLatin1String("There is already an object named")) ||
         mainError.contains(QLatin1String("In der Datenbank ist bereits ein Objekt mit dem Namen")));
    // Without its log row an entry is not applied: rolled back where its transaction allows it, or
    // kept in the journal as interrupted when its scripts committed themselves.
    const auto notLogged = [&](const Status &logged) {
        QString error = logged.error();
        if (cn.inTransaction()) {
            cn.rollback();
            FHost.MemoAdd(id + QStringLiteral(" -> rolled back: nothing of this update was applied"));
        } else if (journaled) {
            keptInJournal = true;
            error += QStringLiteral("; its changes stay, and the next run asks about it as interrupted");
        }
        FHost.MemoAdd(id + QStringLiteral(" -> ") + error);
        run.errors << error;
        markFailed(row);
    };
    if (tolerated) {
        FHost.MemoAdd(id + QStringLiteral(" -> ") + QStringLiteral("Ignoring error"));
        if (const Status logged = markDone(row); !logged) {
            notLogged(logged);
            tolerated = false;
        }
    }

    FHost.MemoAdd(QStringLiteral("Executing post SQL  ") + id);
    if (const Status afterRan = scripts.after.isEmpty() ? Status() : runScript(scripts.after, run);
        !afterRan) {
        const QString &raised = afterRan.error();
        run.errorCode += 3;
        FHost.MemoAdd(id + QStringLiteral(" -> ") + raised);
        run.errors << raised;
        if (askCancel(raised, run))
            return ended(false, RunEnd::Cancelled);
    }

    FBatchStopPoint.clear();
    platform::testStopPoint((stopTag + "-scripts-ran").c_str());
    if (journaled)
        platform::testStopPoint("entry-scripts-ran");
    bool failed = run.errorCode != 0;
    if (inTransaction && cn.inTransaction() && failed && !tolerated) {
        cn.rollback();
        FHost.MemoAdd(id + QStringLiteral(" -> rolled back: nothing of this update was applied"));
    }
    if (failed) {
        markFailed(row);
    } else if (const Status logged = markDone(row); !logged) {
        notLogged(logged);
        failed = true;
    }
    platform::testStopPoint((stopTag + "-logged").c_str());
    if (cn.inTransaction() && !cn.commit()) {
        const QString error = QStringLiteral("the update could not be committed: ") + cn.lastError();
        FHost.MemoAdd(id + QStringLiteral(" -> ") + error);
        run.errors << error;
        failed = true;
        tolerated = false;
        markFailed(row);
    }
    platform::testStopPoint((stopTag + "-committed").c_str());
    ranThrough = !failed || tolerated;
    return ended(!failed || tolerated);
}

Status EntryRunner::runScript(const QString &script, EntryRun &run)
{
    ScriptRunner runner(cn);
    if (!FBatchStopPoint.empty())
        runner.afterBatch = [this] { platform::testStopPoint(FBatchStopPoint.c_str()); };
    runner.onError = [this, &run](const QString &message) {
        // A statement error: noted, and the next batch runs.
        run.errorCode = 999;
        FHost.MemoAdd(QStringLiteral("SQLERROR: ") + message);
        run.errors << message;
        if (run.inMainScript)
            run.mainScriptErrors += message + u'\n';
        // The entry's transaction goes on for the batches after it, to be rolled back as a whole;
        // without it they would be applied on their own, so the entry stops here.
        if (cn.inTransaction() && !cn.dialect().reopenEndedTransaction.isEmpty())
            if (const SqlOutcome reopened = cn.execute(cn.dialect().reopenEndedTransaction); !reopened.ok()) {
                FHost.MemoAdd(QStringLiteral("SQLERROR: ") + reopened.error());
                run.errors << reopened.error();
                return ScriptErrorAction::Stop;
            }
        return ScriptErrorAction::Continue;
    };
    const ScriptRunResult result = runner.run(script);
    if (!result.ok())
        return Failure{result.error()};
    return {};
}

bool EntryRunner::askCancel(const QString &message, EntryRun &run)
{
    const EngineHost::Answer answer =
        FHost.ask(EngineHost::Question::CancelRun,
                  QStringLiteral("Error occured: ") + message + QStringLiteral(" Cancel?"));
    if (answer == EngineHost::Answer::Yes)
        return true;
    if (answer == EngineHost::Answer::Ignore)
        run.errorCode = 0;
    return false;
}

Status EntryRunner::markDone(WorkingRow &row)
{
    // The whole list counts, whatever its filter: an applied update that is not logged would be
    // applied again by the next run.
    if (!FList.contains(row.id))
        return {};
    const SqlOutcome logged =
        WriteLogRow(cn, row.id, row.hash, row.description, row.scripts.value_or(EntryScripts()));
    if (!logged.ok())
        return Failure{QStringLiteral("the update could not be logged as applied: ") + logged.error()};
    const SqlOutcome marked = MarkWorkingRow(cn, row.id, 1);
    if (!marked.ok())
        FHost.MemoAdd(QString::number(row.id) + QStringLiteral(" -> ") + marked.error());
    row.isDone = 1;
    return {};
}

void EntryRunner::markFailed(WorkingRow &row)
{
    const SqlOutcome marked = MarkWorkingRow(cn, row.id, 255);
    if (!marked.ok())
        FHost.MemoAdd(QString::number(row.id) + QStringLiteral(" -> ") + marked.error());
    row.isDone = 255;
}

bool EntryRunner::loggedSinceCheck(const WorkingRow &row)
{
    const std::optional<LogEntry> log = ReadLogEntry(cn, row.id);
    return log && !DecideToUpdate(log, row.hash, row.released).toUpdate;
}
