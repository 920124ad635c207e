// The structure update without a window: the structure-update list and its freshness check, "Check
// SQL" (which entries the database still needs, collected in the working table), the apply runs and
// the log table. The main window and the command line drive it and show what it reports through the
// EngineHost.
#pragma once

#include "db/MemTable.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class DbConnection;
class EngineHost;
class HttpTransport;

// One row of the summary: the pending entries of one schema and type code.
struct SummaryRow
{
    QString schema;
    QString type;
    QString label; // schema + the type's label, e.g. "dbo Tables to update"
    int count = 0;
};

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

// How one entry of an apply run ended.
struct AppliedUpdate
{
    qint64 id = 0;
    QString schema;
    QString type;
    QString description;
    bool ok = false;    // applied and logged
    QStringList errors; // the statement and script errors it met
};

class StructureUpdater
{
public:
    StructureUpdater(DbConnection &cn, HttpTransport &http, EngineHost &host);

    // Entry 1 tests how umlauts reach the database; every "Check SQL" applies it first.
    static constexpr qint64 kUmlautTestId = 1;

    // Where the service is and what the reports carry.
    QString baseUrl;
    QString dbVersion;

    // How a run ended: through, cancelled by the user's "Yes" to "Cancel?" or "Abort", or stopped
    // by an error that has been shown.
    enum class RunEnd
    {
        Completed,
        Cancelled,
        Failed
    };

    // --- the list and the freshness check ---
    MemTable vtStruc; // the structure-update list; closed until a download succeeded
    void LoadStructureList();
    QString XMLFile();
    QString TargetLastUpdate(); // cached once it is not empty
    QString SourceLastUpdate(); // downloads the list when it is not loaded
    bool SQLUpdate();

    // --- "Check SQL" ---
    // Runs the umlaut test and the schema runs of the ticked schemas. The summary is rebuilt.
    RunEnd CheckSql(bool dbo, bool m47);
    bool IsToUpdate(qint64 id, const QString &hash, const QDateTime &listDate);
    QList<SummaryRow> summary; // of the latest "Check SQL"
    int FSQLUpdCount = 0;      // pending entries of every schema checked in the latest run
    bool FDBUpdate = false;    // a count above 0 in the latest run
    bool FUmlautChecked = false;
    // Called for every summary row as it is added, and after each schema run has been counted.
    std::function<void(const SummaryRow &row)> onCountRow;
    std::function<void()> onSchemaCounted;

    // --- applying ---
    MemTable qUpdateList; // the pending rows of the working table
    int FUpdateErrCode = 0;
    QString FUpdateErrMsg;
    // Applies the pending entries of the row's schema and type code.
    RunEnd ApplySummaryRow(const SummaryRow &row, bool stepByStep);
    // "Update SQL" up to the check that follows: the report, then every row in the given order.
    RunEnd ApplyAll(const QList<SummaryRow> &rows);
    // Applies every row of qUpdateList from its position to its end, through its filter.
    RunEnd ApplyPendingUpdates(bool stepByStep);
    // Called after each entry of an apply run that ran, also when the user then ended the run (not
    // for skipped ones); returning false ends the run there, as a cancel does.
    std::function<bool(const AppliedUpdate &done)> onUpdateDone;
    // Error handler of the script runs: notes the error and lets the next batch run.
    void qScriptError(const QString &message);

    // The detail lines of the pending entries of a type code (filters qUpdateList by it).
    QStringList PendingDetails(const QString &typeCode);

    // Sent statements are grouped so that at most this many values are bound per statement (SQL
    // Server takes 2100).
    static constexpr int kMaxParameters = 2000;

private:
    bool CheckUmlauts(RunEnd *end);
    RunEnd UpdateDBStrucBySchema(const QString &schema);
    bool FillStrucUpdate(bool emptyFirst, const std::function<bool(int row)> &offered);
    bool CleanDeletedEntries(const std::function<bool(int row)> &offered);
    void AddCountRow(const SummaryRow &row);
    QString OpenUpdateList();
    void MarkUpdateDone();
    void MarkUpdateFailed();
    bool WriteUpdateLog(const MemTable &row);
    bool AskCancel(const QString &message); // true: the user ended the run
    bool RunScript(const QString &script, QString *raised);
    bool ReadLog(QHash<qint64, LogEntry> *log, QString *error);
    bool InStructureList(qint64 id); // in the whole list, whatever its filter
    QString ServerAndDatabase() const;

    DbConnection &cn;
    HttpTransport &FHttp;
    EngineHost &FHost;
    QString FXMLFile;
    QString FTargetLastUpdate;
    QSet<qint64> FStrucIds; // IDs of the whole list, gathered on first use
    bool FStrucIdsBuilt = false;
    QHash<qint64, LogEntry> FLog;   // the log table as read for the running comparison
    QHash<qint64, int> FLogRefresh; // ID -> the list row whose texts its log row takes over
    QString FMainScriptErrors;      // statement errors of the running main script
    QStringList FEntryErrors;       // every error of the running entry
    bool FInMainScript = false;
    QSet<QString> FRunSchemas; // schemas compared so far in the running "Check SQL"
};
