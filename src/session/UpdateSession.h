// One update session: the NEB program folder, the INI file in force, the database connection, the
// HTTP client, the language settings and both update engines, opened once and then driven through
// the workflows below. The window and nebupdate are front ends of this class: they turn its results
// into widgets or printed lines and answer the questions it asks through their EngineHost.
//
// Workflows are plain blocking calls and run one at a time on the thread that owns the session: the
// thread that made it (nebupdate), or the one it is given to (SessionThread, for the window). Only that
// thread calls the session; every public method but requestStop() checks it in builds with the tests
// or with assertions. A front end on another thread reads a SessionView, a copy taken after each
// workflow. requestStop() (from any thread) ends a run at its next safe point (between two structure
// entries, between two client files) and cancels the request under way.
#pragma once

#include "model/ApplyPlan.h"
#include "model/UpdateTypes.h"
#include "session/InfoRows.h"
#include "session/RunLocks.h"
#include "settings/TregHandler.h"
#include "util/Result.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class ClientUpdater;
class QThread;
class DbConnection;
class EntryJournal;
class EngineHost;
class HttpTransport;
class StructureUpdater;

// Where and how a session starts.
struct SessionStart
{
    QString folder;      // the NEB program folder; empty: the program's own folder
    QString firstParam;  // the first program parameter: "<name>.ini" is also tried for the connection
    QString profileFile; // the profile file that may name the INI file (section "Common", "INI-File")
};

// What "Check SQL" found.
struct StructureCheck
{
    bool schemasCounted = false; // at least one schema was compared
    QString notChecked;          // why no schema was compared
    // Every row in counting order (the umlaut test, applied by the check, not counted).
    QList<SummaryRow> summary;
    int pendingCount = 0;     // the sum of the rows
    bool dbUpdate = false;    // a row above 0
    PendingStructure pending; // without the umlaut test
};

// The start check: the last-update dates, whether the database is behind the list, and the checks it
// ran (see latestStructureCheck() and latestClientCheck()).
struct StartCheck
{
    bool sqlUpdateNecessary = false;
    bool structureChecked = false; // "Check SQL" ran (administrator mode)
    bool clientChecked = false;    // the client check ran and its list had records
    QStringList problems;          // one per start step that failed, with its cause (each once)
};

struct ApplyOptions
{
    bool stopOnError = false;      // end the run at the first entry that failed
    bool checkClientAfter = false; // "Update SQL" in the window: the client check follows
    // A copy of the database before the first entry (also when the INI file's "BackupBeforeUpdate"
    // asks for one); a failed backup stops the run before any entry.
    bool backup = false;
    // Other sessions on the database: the run is refused (whenAlone), or the host is asked whether
    // to go on (askWhenOthers, the window), naming them.
    bool whenAlone = false;
    bool askWhenOthers = false;
};

// An apply run. After "Update SQL" the check has run again (latestStructureCheck()).
struct ApplyRun
{
    RunEnd end = RunEnd::Completed;
    QList<AppliedUpdate> applied; // in the order they ran, without the umlaut test
    bool stoppedAtFailure = false;
    QString problem;           // why the run ended before its entries were through (not an entry's own error)
    QStringList backupFiles;   // the copies taken before the first entry
    QStringList otherSessions; // who else was connected to the database ("host, program, login")
    bool failed() const;
};

struct ClientUpdateOptions
{
    bool startClientApp = false; // start the client program when every file is in place
    // No one is at the screen (a scheduled or deployed run): a held file is never left to a batch
    // that waits for a key. It is replaced when Windows next starts, where the system allows that;
    // else it waits in a batch without pauses, which is written but not started.
    bool unattended = false;
};

struct ClientUpdateRun
{
    QList<ClientFileResult> results; // in the order they ran
    QList<ClientFileRow> remaining;  // the listed files that are not in place yet
    int queued = 0;                  // files waiting in the swap batch
    QString swapBatch;               // the swap batch, when one was written
    bool swapBatchStarted = false;
    QStringList atRestart;         // queued files Windows replaces when it next starts (unattended)
    bool stoppedAtFailure = false; // a download failed; the files after it were not tried
    bool cancelled = false;        // a stop was asked for (the download under way was dropped)
    bool failed = false;           // some file was not replaced nor queued, or the batch not written
    QString problem;               // why the run stopped, or why the swap batch was not written
};

// The rows of the information window, up to a row that could not be read.
struct InfoReport
{
    QList<InfoRow> rows;
    Status status;     // the first thing that could not be read, with its cause
    QString rowsError; // a last-update key that is not a date: the rows end before it
};

// The language files a session's texts are translated with.
struct LanguageFiles
{
    QString shortName; // "ger"
    QString file;
    QString commonFile;
    QString userFile; // empty: none
};

// What a front end shows of a session: the values it holds after a workflow, copied on the session's
// thread, so that a window on another thread reads them without touching the session.
struct SessionView
{
    bool connected = false;
    bool iniFound = false;
    QString connectionTitle;
    bool hasM47 = true;
    QString programFolder;
    QString iniFile;
    QString iniSysmaster;
    QString instance;
    QString serviceUrl;
    QString dbVersion;
    SchemaChoice schemas;
    QString proxyHost;
    int proxyPort = 0;
    std::optional<StructureCheck> latestStructure;
    QString structureNotChecked;
    bool umlautsRefused = false;
    std::optional<ClientCheck> latestClient;
    QString clientNotChecked;
    QString releaseNotesPage; // the service's link when it is a web address, else the default page
    QString releaseNotesNote; // why the service's link is not used, for the activity log
    LanguageFiles language;
    bool backupBeforeUpdate = false; // "BackupBeforeUpdate": every apply run backs the database up first
};

class UpdateSession
{
public:
    explicit UpdateSession(EngineHost &host);
    ~UpdateSession();
    UpdateSession(const UpdateSession &) = delete;
    UpdateSession &operator=(const UpdateSession &) = delete;

    // The thread that calls the session from now on (SessionThread gives it to its own thread before
    // any workflow runs).
    void setOwnerThread(QThread *thread);
    // A copy of what a front end shows.
    SessionView view() const;

    // --- start-up ---
    // The program folder, the language files, the last instance, the INI file and the connection
    // made from it, the update service and proxy it names, the schemas ticked there, the database
    // version. Fails when there is no INI file or no connection; what could be read stays in force.
    Status open(const SessionStart &start);
    bool isConnected() const;
    bool iniFound() const;
    QString connectionTitle() const;
    bool hasM47() const;
    const QString &programFolder() const;
    const QString &iniFile() const;
    const QString &iniSysmaster() const;
    const QString &instance() const;
    const QString &serviceUrl() const;
    const QString &dbVersion() const;
    // The language files found at start-up.
    LanguageFiles languageFiles() const;

    // The schemas "Check SQL" compares: from the INI file ("cbDBO", "cbM47"; "m47" only where the
    // database has it) until a front end sets them.
    SchemaChoice schemas() const;
    void setSchemas(const SchemaChoice &schemas);

    QString proxyHost() const;
    int proxyPort() const;
    void setProxy(const QString &host, int port);
    // A proxy port as typed: empty is 0; else a whole number from 0 to 65535.
    static Result<int> parseProxyPort(const QString &text);

    // Writes the ticked boxes and the proxy into section "Updater" of the INI file, when it exists (a
    // file's work, no session's: the window does it as it closes, from its view).
    static Status saveSettings(const QString &iniFile, const SchemaChoice &ticked, const QString &proxyHost,
                               int proxyPort, bool backupBeforeUpdate);
    // Whether every apply run backs the database up before its first entry ("BackupBeforeUpdate").
    void setBackupBeforeUpdate(bool backup);

    // --- workflows ---
    // From any thread: the run stops at its next safe point, and a request under way is cancelled.
    void requestStop();

    // Runs that write take the database's lock (the check, the apply runs, the review's changes) or
    // the client folder's (the client update) for their length; a run that finds it held by another
    // updater fails with a text naming the holder. How long a run waits for a held lock (0: not at all).
    void setLockWait(int milliseconds);
    // Takes the locks now and holds them until the session ends (nebupdate, which runs one job: no
    // other updater comes between its check and its update).
    Status holdLocks(bool database, bool clientFolder);

    // The start check: the release-notes link, the last-update dates, "Check SQL" in administrator
    // mode when the database is behind, then the client check.
    Result<StartCheck> startCheck(bool admin);

    // "Check SQL" on the schemas in force.
    Result<StructureCheck> checkSql();
    const std::optional<StructureCheck> &latestStructureCheck() const;
    // Why the latest check failed: the umlaut question was answered with Cancel; the text the
    // database gave back.
    bool umlautsRefused() const;
    // Why the latest attempt to compare the structure (the start-up, the start check, "Check SQL",
    // the check after "Update SQL") did not run through: no database, no list, a lock held by another
    // updater, the umlaut question answered with Cancel; empty once one has. latestStructureCheck()
    // may still hold an earlier check.
    const QString &structureNotChecked() const;
    QString umlautSample() const;
    // The umlauts the umlaut test writes.
    static QString umlautProbe();

    // "Update SQL": the rows in the given order (from latestStructureCheck()), then the check again
    // and the database version read again. A cancelled run stops before the check.
    Result<ApplyRun> updateSql(const QList<SummaryRow> &rows, const ApplyOptions &options);
    // The run updateSql would make now with these rows and options, as a plan (in apply order, its
    // batches and log statements; see ApplyPlan).
    Result<ApplyPlan> planSql(const QList<SummaryRow> &rows, const ApplyOptions &options);
    // One summary row, in bulk or step by step.
    Result<ApplyRun> applySummaryRow(const SummaryRow &row, bool stepByStep);
    // The pending entries of a type code with their SQL, as detail lines.
    QStringList pendingDetails(const QString &typeCode);

    // --- updates killed runs left half done ---
    // The structure updates runs on this database (from this computer) started and did not finish,
    // each until it is settled.
    QList<InterruptedUpdate> interruptedUpdates();
    // Marks them all as applied (logged as a finished run logs them), or leaves them to run again.
    Status resolveInterrupted(bool markApplied);
    // Before a check or an apply run in the window: asks the host whether the interrupted updates
    // are in the database, and marks them applied or leaves them to run again as it answers; a
    // failure to record the answer is shown as an error message (the run goes on).
    void askAboutInterrupted();

    // --- review of pending entries and of recorded errors ---
    // The working table as the latest check read it, the entries the filter lets through; with the log
    // date of each entry when asked (one query; when it fails, the dates stay empty and the activity
    // log says why).
    Result<QList<ReviewEntry>> pendingReview(bool withLogDates, const ReviewFilter &filter = {});
    // The SQL text of a listed entry.
    std::optional<QString> pendingScript(qint64 id, const ReviewFilter &filter = {}) const;
    // The changes of log rows give the IDs they left as they were, a line each with why ("2: no row
    // in the update log (never applied)"); a failure names every ID that failed with the database's
    // message, and those lines follow.
    //
    // Gives the log rows of the entries the list's hash and today's date, so that the next check no
    // longer counts them. IDs the list does not have, and entries without a log row, stay as they are.
    Result<QStringList> ignorePending(const QList<qint64> &ids);
    // The log rows that hold a recorded error in place of a hash.
    Result<QList<ErrorLogRow>> errorLog();
    // Gives the log rows the list's hash, their date unchanged.
    Result<QStringList> ignoreErrors(const QList<qint64> &ids);
    Result<QStringList> deleteLogRows(const QList<qint64> &ids);

    // The client check.
    Result<ClientCheck> checkClient();
    const std::optional<ClientCheck> &latestClientCheck() const;
    // The same for the client files.
    const QString &clientNotChecked() const;
    // Before a client update: asks the host whether to go on when structure updates other than the
    // umlaut test are pending for the schemas in force. True: go on. When it is not known whether
    // any are pending (the list or the log could not be read), the question is asked as if some were
    // with askWhenUnknown; without, that is a failure and nothing is asked.
    Result<bool> confirmClientUpdate(bool askWhenUnknown = false);
    // Every file of the latest client check, from the last to the first: downloaded, checked and put
    // in place, or queued for the swap batch, which is written and started when files were queued.
    Result<ClientUpdateRun> updateClient(const ClientUpdateOptions &options);

    // The configuration in force, as the information window shows it.
    InfoReport infoRows();

    // --- the firm's workstations ---
    // Writes this PC's row (this user, this program folder) into the NEB database: the client files'
    // release, what the latest checks left pending, the updater's version and the run's command and
    // result. A row that cannot be written goes to the activity log; the run is not failed for it.
    void recordWorkstation(const QString &command, const QString &result);
    // Every workstation's row, the PCs behind marked.
    Result<QList<WorkstationRow>> workstations();

    // Request bytes count as client-file progress, on from this many bytes of the run (the client
    // update sets it; false: lists, whose size is not known).
    void countDownloadsFrom(qint64 bytesDone);
    void endDownloads();

private:
    // The held files of an unattended run: queued for the next start of Windows, else written to a
    // batch that waits for no key (not started).
    void QueueForNoOneAtTheScreen(ClientUpdateRun &run);
    // The session hands out no engine, connection or transport; tests that look at them use this.
    friend class SessionInternals;

    class Run;
    class DatabaseRun;
    void afterConnect();
    // Dies (in builds with the tests or with assertions) when called off the owning thread.
    void checkOwner(const char *what) const;
    // "Check SQL", keeping why it did not run through (structureNotChecked()).
    Result<StructureCheck> runCheckSql();
    Result<StructureCheck> compareStructure();
    // Why nothing that needs the database can run: no INI file, or the connection's failure.
    QString noConnectionText() const;
    Result<ClientCheck> runCheckClient();
    // Before an apply run's first entry: the other sessions (refused or asked about), then the
    // backup. False, with run.problem and the run's end set, when the run must not go on.
    bool prepareApply(const ApplyOptions &options, ApplyRun &run);
    // Hears each entry of an apply run into run (without the umlaut test), moving the progress bar
    // when done is given; ends the run at a failure (stopOnError) or when a stop was asked for.
    std::function<bool(const AppliedUpdate &)> recordInto(ApplyRun &run, bool stopOnError, qsizetype *done);
    // Take a lock for a run; a lock held by another updater is the run's failure.
    Status takeLock(LockHold<DatabaseLock> &hold);
    Status takeLock(LockHold<FolderLock> &hold);
    // A lock taken only by taking over a stale lock file goes to the log.
    Status logged(const Status &taken, const QString &lockNote);
    // Gives the log rows of the IDs the list's hash (and with stampNow today's date).
    Result<QStringList> ignoreByListHash(const QList<qint64> &ids, const QString &what, bool stampNow);
    // Runs the change for each ID, as a run holding the database's lock; each failure goes to the
    // activity log with the database's message, and the status line says how many failed. A change
    // gives why it left its row as it was, or nothing when it changed it.
    Result<QStringList> changeLogRows(const QList<qint64> &ids, const QString &what,
                                      const std::function<Result<QString>(qint64 id)> &change);

    EngineHost &FHost;
    std::atomic<QThread *> FOwner;
    std::unique_ptr<DbConnection> FConnection;
    std::unique_ptr<HttpTransport> FHttp;
    UpdateContext FContext;
    std::unique_ptr<StructureUpdater> FStructure;
    std::unique_ptr<ClientUpdater> FClient;
    TregHandler FSettings;
    QString FPathMain;
    QString FIniFile;
    QString FIniSysmaster;
    QString FNebProfile;
    QString FNebApp;                  // the client program started after an update ("NebClientApp")
    QString FProfileFileRead;         // the profile file the INI-file setting was read from; empty: none
    QString FCaFile;                  // the update service's extra CA file in force
    bool FBackupBeforeUpdate = false; // "BackupBeforeUpdate": every apply run takes a backup first
    QString FBackupFolder;            // "BackupFolder": where (empty: the default place)
    int FTimeoutSeconds = 0;
    bool FIniFound = false;
    bool FHasM47 = true;
    SchemaChoice FSchemas;
    std::optional<StructureCheck> FLatestStructure;
    std::optional<ClientCheck> FLatestClient;
    QString FStructureNotChecked;
    QString FClientNotChecked;
    std::unique_ptr<EntryJournal> FJournal;
    QString FDatabaseIdentity; // what the database is (the journal's name and a plan's database)
    std::unique_ptr<DatabaseLock> FDbLock;
    std::unique_ptr<FolderLock> FFolderLock;
    int FLockWaitMs = 0;
    std::atomic<bool> FStopRequested{false}; // asked from the front end's thread
    bool FDownloading = false;
};
