// The structure update without a window: the structure-update list and its freshness check, "Check
// SQL" (which entries the database still needs, collected in the working table), the apply runs and
// the log table. The main window and the command line drive it and show what it reports through the
// EngineHost.
#pragma once

#include "client/ListSignature.h"
#include "db/MemTable.h"
#include "session/UpdateTypes.h"
#include "util/Result.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

class DbConnection;
class EngineHost;
class EntryJournal;
struct JournalEntry;
class HttpTransport;

// The log row of an entry as the comparison needs it.
struct LogEntry
{
    QString hash;
    QDateTime appliedAt; // IsDoneOne
    bool descriptionEmpty = true;
};

// What the comparison decides for one list entry (the decision table of "Check SQL").
struct UpdateDecision
{
    bool toUpdate = false;   // still to apply
    bool refreshLog = false; // the log row takes over the entry's texts and hash
};
UpdateDecision DecideToUpdate(const std::optional<LogEntry> &log, const QString &listHash,
                              const QDateTime &listDate);

// The type codes in counting order with their labels.
struct TypeLabel
{
    const char *code;
    const char *label;
};
extern const TypeLabel kTypeLabels[6];

// Whether an entry's scripts can run in one transaction with its log row: not when they manage a
// transaction themselves or hold a statement the server refuses inside one.
bool RunsInOneTransaction(const QStringList &scripts);

class StructureUpdater
{
public:
    // The context is the session's: its service and database version are read at each request.
    StructureUpdater(DbConnection &cn, HttpTransport &http, EngineHost &host, const UpdateContext &context);

    // Entry 1 tests how umlauts reach the database; every "Check SQL" applies it first.
    static constexpr qint64 kUmlautTestId = 1;

    using RunEnd = ::RunEnd;
    // Hears how each entry of an apply run ended, also when the user then ended the run (not for
    // skipped ones); returning false ends the run there, as a cancel does.
    using UpdateDone = std::function<bool(const AppliedUpdate &done)>;

    // --- the list and the freshness check ---
    // Downloads and reads the list; a failure (logged) names the list, its address and the cause.
    Status LoadStructureList();
    bool listLoaded() const { return vtStruc.isActive(); }
    // Why the list could not be loaded the last time it was tried (with the address and the cause);
    // empty once it was loaded.
    const QString &listError() const { return FListError; }
    // Why the last run that ended as failed did so, taken once (the engine shows nothing itself: the
    // session passes the cause on to the front end). Empty when no cause was recorded.
    QString takeFailure();
    const MemTable &structureList() const { return vtStruc; }
    // The signed statement the list was taken with; serial 0 when it was taken unverified.
    const signing::ListStatement &listStatement() const { return FStatement; }
    // Takes a list read elsewhere, as if it had been downloaded (tools and benchmarks).
    void setStructureList(MemTable list);
    QString XMLFile();
    QString TargetLastUpdate(); // cached once it is not empty
    QString SourceLastUpdate(); // downloads the list when it is not loaded
    bool SQLUpdate();

    // --- "Check SQL" ---
    // Runs the umlaut test and the schema runs of the ticked schemas. The summary is rebuilt.
    RunEnd CheckSql(bool dbo, bool m47);
    bool IsToUpdate(qint64 id, const QString &hash, const QDateTime &listDate);
    // Of the latest "Check SQL": every summary row in counting order (without the umlaut test entry,
    // which the check itself has applied), the pending entries of every schema checked, whether one
    // was above 0.
    const QList<SummaryRow> &summary() const { return FSummary; }
    int pendingCount() const { return FSQLUpdCount; }
    bool dbUpdate() const { return FDBUpdate; }
    // The umlaut test has been confirmed in this session.
    bool umlautChecked() const { return FUmlautChecked; }
    // The latest check's umlaut question was answered with Cancel; the text the database gave back.
    bool umlautsRefused() const { return FUmlautsRefused; }
    const QString &umlautSample() const { return FUmlautSample; }
    // The pending entries of the working table as the latest check left them, without the umlaut
    // test, in summary order and by release within a row; the rows counted again without it.
    PendingStructure Pending() const;
    // Which list entries of the schemas the log does not have yet (umlaut test left out), decided as
    // "Check SQL" decides but without writing anything and without the umlaut test.
    Result<QList<PendingUpdate>> PendingByLog(const SchemaChoice &schemas);

    // --- applying ---
    // Applies the pending entries of the row's schema and type code.
    RunEnd ApplySummaryRow(const SummaryRow &row, bool stepByStep, const UpdateDone &onDone = {});
    // "Update SQL" up to the check that follows: the report, then every row in the given order.
    RunEnd ApplyAll(const QList<SummaryRow> &rows, const UpdateDone &onDone = {});
    // The error score of the latest entry (999 after a statement error; see qScriptError) and its text.
    int errorCode() const { return FUpdateErrCode; }
    const QString &errorMessage() const { return FUpdateErrMsg; }
    // Error handler of the script runs: notes the error and lets the next batch run.
    void qScriptError(const QString &message);

    // --- interrupted entries ---
    // The journal the apply runs keep of the entry they are in (none: no journal).
    void setJournal(EntryJournal *journal) { FJournal = journal; }
    // The entry a run started and never finished (killed between its scripts and its log row); an
    // entry whose log row was written after all is cleared from the journal.
    std::optional<JournalEntry> InterruptedEntry();
    // Marks the interrupted entry as applied (its log row as a finished run writes it; it leaves the
    // journal) or leaves it to run again (it stays in the journal until it has run through).
    Status ResolveInterrupted(bool markApplied);

    // The detail lines of the pending entries of a type code. The working table stays narrowed to
    // that code for the review (as an apply run of one summary row leaves it narrowed to its row).
    QStringList PendingDetails(const QString &typeCode);

    // --- review ---
    // The working table's rows as the latest check read them (entries applied since included),
    // through the narrowing in force; read from the database when no check has run yet. Without log
    // dates.
    Result<QList<ReviewEntry>> PendingReview();
    // Lifts the narrowing: the next review lists every row of the working table.
    void EndReviewNarrowing();
    // The SQL text of the working-table row with the ID, through the narrowing.
    std::optional<QString> PendingScript(qint64 id);
    // The list's hash of each ID the whole list has (whatever its filter); the list is loaded first
    // when it is not.
    QHash<qint64, QString> ListHashes(const QList<qint64> &ids);

    // Sent statements are grouped so that at most this many values are bound per statement (SQL
    // Server takes 2100).
    static constexpr int kMaxParameters = 2000;

private:
    // The list, loaded when it is not yet; a failure is also the run's failure.
    Status requireList();
    // Records the cause of a failure for takeFailure(), and logs it.
    void fail(const QString &cause);
    bool CheckUmlauts(RunEnd *end);
    RunEnd UpdateDBStrucBySchema(const QString &schema);
    bool FillStrucUpdate(bool emptyFirst, const std::function<bool(int row)> &offered);
    bool CleanDeletedEntries(const std::function<bool(int row)> &offered);
    void AddCountRow(const SummaryRow &row);
    Status OpenUpdateList();
    // Applies every row of qUpdateList from its position to its end, through its filter.
    RunEnd ApplyPendingUpdates(bool stepByStep, const UpdateDone &onDone);
    void MarkUpdateDone();
    void MarkUpdateFailed();
    bool WriteUpdateLog(const MemTable &row);
    bool AskCancel(const QString &message); // true: the user ended the run
    // Runs a script batch by batch; a failure is what the script raised.
    Status RunScript(const QString &script);
    Result<QHash<qint64, LogEntry>> ReadLog();
    // Whether the entry of the working table's current row has a log row now that says it needs no run.
    bool LoggedSinceCheck(qint64 id);
    bool InStructureList(qint64 id); // in the whole list, whatever its filter
    QString ServerAndDatabase() const;

    DbConnection &cn;
    HttpTransport &FHttp;
    EngineHost &FHost;
    const UpdateContext &FContext;
    MemTable vtStruc;     // the structure-update list; closed until a download succeeded
    MemTable qUpdateList; // the pending rows of the working table; scripts only once LoadScripts read them
    // Reads the scripts (actBefore, sqlText, actAfter) of these rows of qUpdateList into them; the
    // database's message when they could not be read.
    Status LoadScripts(const QList<int> &rows);
    QList<SummaryRow> FSummary;
    int FSQLUpdCount = 0;   // pending entries of every schema checked in the latest run
    bool FDBUpdate = false; // a count above 0 in the latest run
    bool FUmlautChecked = false;
    bool FUmlautsRefused = false;
    QString FUmlautSample;
    QString FListError;
    QString FFailure;
    int FUpdateErrCode = 0;
    QString FUpdateErrMsg;
    QString FXMLFile;
    QString FTargetLastUpdate;
    QSet<qint64> FStrucIds; // IDs of the whole list, gathered on first use
    bool FStrucIdsBuilt = false;
    signing::ListStatement FStatement;
    QHash<qint64, LogEntry> FLog;   // the log table as read for the running comparison
    QHash<qint64, int> FLogRefresh; // ID -> the list row whose texts its log row takes over
    QString FMainScriptErrors;      // statement errors of the running main script
    QStringList FEntryErrors;       // every error of the running entry
    bool FInMainScript = false;
    QSet<QString> FRunSchemas; // schemas compared so far in the running "Check SQL"
    EntryJournal *FJournal = nullptr;
    std::string FBatchStopPoint; // the tests' stop point after each batch of the entry running
    qint64 FRerunId = 0; // the interrupted entry told to run again: its journal stays until it succeeds
};
