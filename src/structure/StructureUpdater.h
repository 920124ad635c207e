// The structure update without a window: the structure-update list and its freshness check, "Check
// SQL" (which entries the database still needs, collected in the working table), the apply runs and
// the log table. The main window and the command line drive it and show what it reports through the
// EngineHost.
#pragma once

#include "model/ApplyPlan.h"
#include "model/UpdateTypes.h"
#include "net/ActionReport.h"
#include "net/ListSignature.h"
#include "net/UpdateService.h"
#include "structure/EntryRunner.h"
#include "structure/StructureList.h"
#include "structure/StructurePlan.h"
#include "structure/StructureTables.h"
#include "table/MemTable.h"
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

// The type codes in counting order with their labels.
struct TypeLabel
{
    const char *code;
    const char *label;
};
extern const TypeLabel kTypeLabels[6];

// What the reports to the service name of the connection's installation.
ReportedInstallation InstallationOf(DbConnection &cn, const QString &dbVersion);

class StructureUpdater
{
public:
    // The context is the session's: its service and database version are read at each request.
    StructureUpdater(DbConnection &cn, HttpTransport &http, EngineHost &host, const UpdateContext &context);

    // Entry 1 tests how umlauts reach the database; every "Check SQL" applies it first.
    static constexpr qint64 kUmlautTestId = kUmlautTestEntryId;

    using RunEnd = ::RunEnd;
    // Hears how each entry of an apply run ended, also when the user then ended the run (not for
    // skipped ones); returning false ends the run there, as a cancel does.
    using UpdateDone = std::function<bool(const AppliedUpdate &done)>;

    // --- the list and the freshness check ---
    // Downloads and reads the list; a failure (logged) names the list, its address and the cause.
    Status LoadStructureList();
    bool listLoaded() const { return FList.loaded(); }
    // Why the list could not be loaded the last time it was tried (with the address and the cause);
    // empty once it was loaded.
    const QString &listError() const { return FList.error(); }
    // Why the last run that ended as failed did so, taken once (the engine shows nothing itself: the
    // session passes the cause on to the front end). Empty when no cause was recorded.
    QString takeFailure();
    const MemTable &structureList() const { return FList.table(); }
    // The signed release the list was taken with; serial 0 when it was taken unverified.
    const TakenRelease &listRelease() const { return FList.release(); }
    // The next use of the list asks the service again (one conditional request when it is
    // unchanged): what was published, and how the service is reached, since it was loaded count.
    void forgetList();
    // Takes a list read elsewhere, as if it had been downloaded (tools and benchmarks).
    void setStructureList(MemTable list);
    QString XMLFile();
    QString TargetLastUpdate(); // cached once it is not empty
    QString SourceLastUpdate(); // downloads the list when it is not loaded
    bool SQLUpdate();
    // Whether the working table holds entries the latest check left to apply or that failed (the
    // dates alone miss an entry older than the last update that failed); false when it cannot be
    // read, which goes to the activity log.
    bool OpenEntriesLeft();
    // How many entries failed in their latest run (0 when it cannot be read).
    int FailedEntries();

    // The entries the summary rows would apply, in apply order, as a plan (see ApplyPlan); the
    // database and list fields are the caller's to fill.
    Result<QList<PlannedEntry>> PlanEntries(const QList<SummaryRow> &rows);

    // --- "Check SQL" ---
    // Runs the umlaut test and the schema runs of the ticked schemas. The summary is rebuilt.
    RunEnd CheckSql(bool dbo, bool m47);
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

    // --- interrupted entries ---
    // The journal the apply runs keep of the entries they are in. Without one (nullptr, and why not),
    // an entry that runs outside one transaction does not run: killed inside it, it could not be
    // found again.
    void setJournal(EntryJournal *journal, const QString &whyNone = QString());
    // The entries runs started and never finished (killed between their scripts and their log rows);
    // an entry whose log row was written after all is cleared from the journal.
    QList<JournalEntry> InterruptedEntries();
    // Marks every interrupted entry as applied (its log row as a finished run writes it; it leaves
    // the journal) or leaves them to run again (each stays in the journal until it has run through).
    Status ResolveInterrupted(bool markApplied);

    // The detail lines of the pending entries of a type code.
    QStringList PendingDetails(const QString &typeCode);

    // --- review ---
    // The working table's rows as the latest check read them (entries applied since included), those
    // of the filter's type code (and schema, when it names one); read from the database when no check
    // has run yet. Without log dates.
    Result<QList<ReviewEntry>> PendingReview(const ReviewFilter &filter = {});
    // The SQL text of the working-table row with the ID, among the rows the filter lets through.
    std::optional<QString> PendingScript(qint64 id, const ReviewFilter &filter = {});
    // The list's hash of each ID the whole list has (whatever its filter); the list is loaded first
    // when it is not.
    QHash<qint64, QString> ListHashes(const QList<qint64> &ids);

    // Sent statements are grouped so that at most this many values are bound per statement.
    static constexpr int kMaxParameters = kMaxStatementParameters;

private:
    // The list, loaded when it is not yet; a failure is also the run's failure.
    Status requireList();
    // Records the cause of a failure for takeFailure(), and logs it.
    void fail(const QString &cause);
    bool CheckUmlauts(RunEnd *end);
    RunEnd UpdateDBStrucBySchema(const QString &schema);
    bool FillStrucUpdate(bool emptyFirst, const std::function<bool(int row)> &offered);
    // Deletes the working rows of entries the list no longer offers. inTable: the IDs the working table
    // held before the comparison wrote offered entries only (read again when absent).
    bool CleanDeletedEntries(const std::function<bool(int row)> &offered,
                             const std::optional<QSet<qint64>> &inTable);
    void AddCountRow(const SummaryRow &row);
    Status OpenUpdateList();
    // Applies the rows of the working table at these positions, in order.
    RunEnd ApplyPendingUpdates(const QList<int> &rows, bool stepByStep, const UpdateDone &onDone);
    QString ServerAndDatabase() const;
    // Reads the scripts of these rows of the working table into them; the database's message when
    // they could not be read.
    Status LoadScripts(const QList<int> &rows);
    // The positions of the working-table rows the filter lets through.
    QList<int> RowsOf(const ReviewFilter &filter) const;

    DbConnection &cn;
    HttpTransport &FHttp;
    EngineHost &FHost;
    const UpdateContext &FContext;
    StructureList FList;
    MemTable &vtStruc; // the list's table, which the check filters and sorts
    JournalState FJournal;
    EntryRunner FRunner;
    // The pending rows of the working table as the latest check read them; an apply run marks the rows
    // it ends. Not read yet: none.
    std::optional<QList<WorkingRow>> qUpdateList;
    QList<SummaryRow> FSummary;
    int FSQLUpdCount = 0;   // pending entries of every schema checked in the latest run
    bool FDBUpdate = false; // a count above 0 in the latest run
    bool FUmlautChecked = false;
    bool FUmlautsRefused = false;
    QString FUmlautSample;
    QString FFailure;
    // Why the last comparison could not be written whole to the working table (empty: it was).
    QString FFillError;
    QString FTargetLastUpdate;
    QSet<QString> FRunSchemas; // schemas compared so far in the running "Check SQL"
};
