/*
 * Runs the updater's workflows on one database connection, one HTTP client and two engines, one
 * for the structure and one for the client files. open must come first: it finds the INI file,
 * connects and fills the context that later workflows use. A workflow then checks its thread,
 * marks its length with a Run, takes the lock it needs, lets an engine work and keeps the outcome
 * as the latest check or as the reason there is none. view copies that state for another thread. A
 * stop request sets a flag and cancels the HTTP client; the running workflow notices it between
 * entries or files.
 */
#include "session/UpdateSession.h"

#include "client/ClientFileNames.h"
#include "client/ClientUpdater.h"
#include "db/DbConnection.h"
#include "db/NebDatabase.h"
#include "db/SqlRoutines.h"
#include "net/HttpTransport.h"
#include "net/ListSignature.h"
#include "net/ProxySettings.h"
#include "net/UpdateService.h"
#include "platform/Platform.h"
#include "session/RunLocks.h"
#include "session/Startup.h"
#include "session/Workstations.h"
#include "structure/EntryJournal.h"
#include "structure/StructureTables.h"
#include "structure/StructureUpdater.h"
#include "util/AppPaths.h"
#include "util/Clock.h"
#include "util/DateKey.h"
#include "util/EngineHost.h"
#include "util/FileUtils.h"
#include "util/IniFile.h"
#include "util/QuietHost.h"
#include "util/TextUtils.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <tuple>

// The owner check costs a thread look-up per call; builds with the tests or with assertions have it.
#if defined(NEB_TEST_HOOKS) || !defined(NDEBUG)
#define NEB_OWNER_CHECK() checkOwner(__func__)
#else
// Expands to an expression that does nothing, so the macro still needs its semicolon and stands
// wherever a statement may stand.
#define NEB_OWNER_CHECK() ((void)0)
#endif

namespace {

// The INI section that open reads its choices from and saveSettings writes them back to; both have
// to use the same name.
const QString kUpdaterSection = QStringLiteral("Updater");

} // namespace

bool ApplyRun::failed() const
{
    // A run that applied nothing is not failed by this test, even if it was refused. For that case
    // look at end and problem as well.
    return std::any_of(applied.cbegin(), applied.cend(), [](const AppliedUpdate &u) { return !u.ok; });
}

// The length of a workflow: a stop asked for belongs to the run it ends (also one asked for after the
// run was started and before it began on the session's thread). Workflows do not nest or overlap:
// each front end runs one at a time (the window on the session's thread, nebupdate on its own).
class UpdateSession::Run
{
public:
    explicit Run(UpdateSession &session) : FSession(session) {}
    ~Run()
    {
        // requestStop does two things, setting the flag and cancelling the client, and both are
        // undone here. Left as they are, the next workflow would begin already stopped.
        FSession.FStopRequested = false;
        FSession.FHttp->resume();
    }
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

private:
    UpdateSession &FSession;
};

// A workflow that writes to the database, holding the database's lock for its length (a lock held by
// another updater is its failure).
class UpdateSession::DatabaseRun
{
public:
    // The constructor cannot return a failure, so the outcome of taking the lock waits in
    // status(), and a caller has to look at it before it writes. After a failed take the hold
    // gives nothing back, as it took nothing.
    explicit DatabaseRun(UpdateSession &session)
    {
        FRun.emplace(session);
        FLock.emplace(*session.FDbLock);
        FStatus = session.takeLock(*FLock);
    }
    const Status &status() const { return FStatus; }

private:
    // Members are destroyed in reverse order, so the lock is released first and the stop flag is
    // cleared last. Swapping these two declarations would turn that round.
    std::optional<Run> FRun; // given back after the lock
    std::optional<LockHold<DatabaseLock>> FLock;
    Status FStatus;
};

// The connection and the HTTP client are created before the engines and the database lock, which
// are built on them. The context is still empty here; open fills it in. The thread that constructs
// the session owns it until setOwnerThread names another.
UpdateSession::UpdateSession(EngineHost &host)
    : FHost(host), FOwner(QThread::currentThread()), FConnection(std::make_unique<DbConnection>()),
      FHttp(std::make_unique<HttpTransport>()),
      FStructure(std::make_unique<StructureUpdater>(*FConnection, *FHttp, host, FContext)),
      FClient(std::make_unique<ClientUpdater>(*FHttp, host, FContext)),
      FDbLock(std::make_unique<DatabaseLock>(*FConnection)), FFolderLock(std::make_unique<FolderLock>())
{
    // Set before any connection is made, so the steps of afterConnect also follow the first
    // connect and not just a reconnect.
    FConnection->setAfterConnect([this] { afterConnect(); });
    // Heard on the thread that waits for the request (the session's); the host passes it on.
    QObject::connect(
        FHttp.get(), &HttpTransport::workBegin, FHttp.get(), [this] { FHost.transferStarted(); },
        Qt::DirectConnection);
    // Lists have no size known beforehand; client files count against the sum of the listed sizes.
    QObject::connect(
        FHttp.get(), &HttpTransport::work, FHttp.get(),
        [this](qint64 received) {
            // While client files are downloading, the bar shows the bytes of the finished files
            // plus those of the current one: with 5000 done and 200 received it stands at 5200.
            // Outside that span the bytes are reported by themselves.
            if (FDownloading)
                FHost.progressSetPosition(FClient->sizeDone() + received);
            else
                FHost.progressBytes(received);
        },
        Qt::DirectConnection);
    FClient->InitUpdateBatch();
}

// Locks are counted, and holdLocks leaves its count standing for the life of the session. One
// release may therefore not be enough, and the loops run until the count is zero.
UpdateSession::~UpdateSession()
{
    // Held locks go before the connection they may live on.
    while (FDbLock->held())
        FDbLock->release();
    while (FFolderLock->held())
        FFolderLock->release();
}

// Makes no owner check, because it is called from outside the owning thread: before the session's
// thread starts, and again after it has ended. Calling it while a workflow runs would make that
// workflow's next check fail.
void UpdateSession::setOwnerThread(QThread *thread)
{
    FOwner = thread;
}

void UpdateSession::checkOwner(const char *what) const
{
    // qFatal ends the process. A call from the wrong thread is a programming error, and going on
    // would mean two threads using one connection.
    if (QThread::currentThread() != FOwner.load())
        qFatal("UpdateSession::%s called off the session's thread", what);
}

// Takes a copy of everything shown between workflows, so the other thread never reads the
// session's own members. It runs on the session's thread right after the workflow, before the
// result is posted to the front end.
SessionView UpdateSession::view() const
{
    NEB_OWNER_CHECK();
    SessionView v;
    v.connected = FConnection->isConnected();
    v.iniFound = FIniFound;
    v.connectionTitle = ConnectionTitle(FConnection->profile());
    v.hasM47 = FHasM47;
    v.programFolder = FPathMain;
    v.iniFile = FIniFile;
    v.iniSysmaster = FIniSysmaster;
    v.instance = FNebProfile;
    v.serviceUrl = FContext.baseUrl;
    v.dbVersion = FContext.dbVersion;
    v.schemas = FSchemas;
    v.proxyHost = FHttp->proxy().host;
    v.proxyPort = FHttp->proxy().port;
    v.latestStructure = FLatestStructure;
    v.structureNotChecked = FStructureNotChecked;
    v.umlautsRefused = FStructure->umlautsRefused();
    v.latestClient = FLatestClient;
    v.clientNotChecked = FClientNotChecked;
    // Worked out after every workflow, said only when the window opens the page.
    struct NoteHost : QuietHost
    {
        // Keeps the last line logged while the page address is worked out. It travels in the view
        // as a note and does not reach the real host's log.
        QString note;
        void AddLog(const QString &text) override { note = text; }
    } noteHost;
    v.releaseNotesPage = ReleaseNotesPageFor(FClient->webInfoLink(), FContext.baseUrl, noteHost);
    v.releaseNotesNote = noteHost.note;
    v.language = languageFiles();
    v.backupBeforeUpdate = FBackupBeforeUpdate;
    return v;
}

bool UpdateSession::iniFound() const
{
    NEB_OWNER_CHECK();
    return FIniFound;
}

bool UpdateSession::hasM47() const
{
    NEB_OWNER_CHECK();
    return FHasM47;
}

const QString &UpdateSession::programFolder() const
{
    NEB_OWNER_CHECK();
    return FPathMain;
}

const QString &UpdateSession::iniFile() const
{
    NEB_OWNER_CHECK();
    return FIniFile;
}

const QString &UpdateSession::iniSysmaster() const
{
    NEB_OWNER_CHECK();
    return FIniSysmaster;
}

const QString &UpdateSession::instance() const
{
    NEB_OWNER_CHECK();
    return FNebProfile;
}

const QString &UpdateSession::serviceUrl() const
{
    NEB_OWNER_CHECK();
    return FContext.baseUrl;
}

const QString &UpdateSession::dbVersion() const
{
    NEB_OWNER_CHECK();
    return FContext.dbVersion;
}

LanguageFiles UpdateSession::languageFiles() const
{
    NEB_OWNER_CHECK();
    return {FSettings.LanguageShort, FSettings.LanguageFile, FSettings.LanguageCommonFile,
            FSettings.UserLanguageFile()};
}

SchemaChoice UpdateSession::schemas() const
{
    NEB_OWNER_CHECK();
    return FSchemas;
}

void UpdateSession::setSchemas(const SchemaChoice &schemas)
{
    NEB_OWNER_CHECK();
    FSchemas = schemas;
}

void UpdateSession::setBackupBeforeUpdate(bool backup)
{
    NEB_OWNER_CHECK();
    FBackupBeforeUpdate = backup;
}

void UpdateSession::setLockWait(int milliseconds)
{
    NEB_OWNER_CHECK();
    FLockWaitMs = milliseconds;
}

const std::optional<StructureCheck> &UpdateSession::latestStructureCheck() const
{
    NEB_OWNER_CHECK();
    return FLatestStructure;
}

const QString &UpdateSession::structureNotChecked() const
{
    NEB_OWNER_CHECK();
    return FStructureNotChecked;
}

const std::optional<ClientCheck> &UpdateSession::latestClientCheck() const
{
    NEB_OWNER_CHECK();
    return FLatestClient;
}

const QString &UpdateSession::clientNotChecked() const
{
    NEB_OWNER_CHECK();
    return FClientNotChecked;
}

// Has no owner check, since it is meant to be called from another thread while a workflow runs.
// The flag is set before the client is cancelled, so a workflow that wakes from a cancelled
// request already finds it set.
void UpdateSession::requestStop()
{
    FStopRequested = true;
    FHttp->cancel();
}

// Both overloads wait up to FLockWaitMs. The caller owns the hold, so the lock lasts as long as
// the caller's scope.
Status UpdateSession::takeLock(LockHold<DatabaseLock> &hold)
{
    return logged(hold.take(FLockWaitMs), FDbLock->note());
}

Status UpdateSession::takeLock(LockHold<FolderLock> &hold)
{
    return logged(hold.take(FContext.clientFolder, FLockWaitMs), FFolderLock->note());
}

// Logs how the lock was got, for example that a stale lock file was taken over, and passes the
// status through unchanged. After a failure the note is not logged; the status carries the cause.
Status UpdateSession::logged(const Status &taken, const QString &lockNote)
{
    if (taken && !lockNote.isEmpty())
        FHost.AddLog(lockNote);
    return taken;
}

// Takes the locks directly and without a LockHold, so they outlast the workflows and are given
// back in the destructor. Workflows that take the same lock in between only raise its count and
// lower it again. The folder lock needs the client folder, which open sets.
Status UpdateSession::holdLocks(bool database, bool clientFolder)
{
    NEB_OWNER_CHECK();
    if (database)
        if (const Status taken = logged(FDbLock->acquire(FLockWaitMs), FDbLock->note()); !taken)
            return taken;
    if (clientFolder)
        if (const Status taken =
                logged(FFolderLock->acquire(FContext.clientFolder, FLockWaitMs), FFolderLock->note());
            !taken)
            return taken;
    return {};
}

// --- start-up ---------------------------------------------------------------------------------------

Status UpdateSession::open(const SessionStart &start)
{
    NEB_OWNER_CHECK();
    const Run run(*this); // a stop asked for during the start-up is its own, not the next run's
    if (!start.folder.isEmpty()) {
        const QFileInfo folder(start.folder);
        // A missing folder ends the opening before anything was read or connected, so the session
        // stays as it was constructed.
        if (!folder.isDir())
            return Failure{QStringLiteral("the program folder does not exist: ") + start.folder};
        AppPaths::setProgramFolder(folder.absoluteFilePath());
    }
    // Read back from AppPaths even when the caller named a folder, so that both cases use the same
    // form of the path. The client folder is the program folder.
    FPathMain = AppPaths::programFolder();
    FContext.clientFolder = FPathMain;
    InitLanguageFiles(FSettings, FPathMain);
    FNebProfile = GetLastInstance();

    // A successful connect runs afterConnect inside this call, so the journal, the m47 flag and
    // the start-up script are dealt with before the settings below are read.
    const IniChoice choice =
        ConnectNebDatabase(FPathMain, start.firstParam, start.profileFile, *FConnection, FHost);
    FIniFile = choice.iniFile;
    FIniSysmaster = choice.iniSysmaster;
    FIniFound = QFileInfo(FIniFile).isFile();
    // A key that is missing counts as ticked, so an INI file without them has both schemas
    // checked.
    FSchemas = {IniReadBool(FIniFile, kUpdaterSection, QStringLiteral("cbDBO"), true),
                IniReadBool(FIniFile, kUpdaterSection, QStringLiteral("cbM47"), true)};
    FNebApp = IniReadString(FIniFile, kUpdaterSection, QStringLiteral("NebClientApp"), QString()).trimmed();
    FBackupBeforeUpdate = IniReadBool(FIniFile, kUpdaterSection, QStringLiteral("BackupBeforeUpdate"), false);
    FBackupFolder =
        IniReadString(FIniFile, kUpdaterSection, QStringLiteral("BackupFolder"), QString()).trimmed();
    const ServiceSettings service = ApplyTransportSettings(FIniFile, FPathMain, *FHttp, FHost);
    FContext.baseUrl = service.baseUrl;
    FContext.sources = service.sources;
    FContext.trust = service.trust;
    // Every workstation on the database shares its marks: a PC that never ran refuses an older
    // release once another took a newer. Kept per key, so a new key starts its own.
    if (FContext.trust.verify && !FContext.trust.publicKey.isEmpty()) {
        // Names a key by the first 32 hex digits of its SHA-256, which is 128 bits. The database
        // gets a short name of fixed length, and another key gets another name and so its own
        // mark.
        const auto keyId = [](const QByteArray &key) -> QString {
            return QString::fromLatin1(
                QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32));
        };
        const QString kRelease = QStringLiteral("release");
        // Both callbacks are kept in the context and run long after open has returned, so keyId
        // and kRelease are captured by value. They use the connection through this, on whatever
        // state it is in at that time.
        FContext.trust.sharedHighest = [this, keyId, kRelease](const QByteArray &key) -> qint64 {
            if (!FConnection->isConnected())
                return 0;
            // A mark that cannot be read is logged and counts as 0, the same as having none. The
            // check of a list then goes on without the shared mark.
            const Result<qint64> mark = ReadReleaseMark(*FConnection, keyId(key), kRelease);
            if (!mark)
                FHost.AddLog(QStringLiteral("WARNING: ") + mark.error());
            return mark ? *mark : 0;
        };
        FContext.trust.rememberShared = [this, keyId, kRelease](const QByteArray &key, qint64 serial) {
            if (!FConnection->isConnected())
                return;
            // Failing to store the mark is logged as a warning and does not fail the run that took
            // the release.
            if (const Status kept =
                    RaiseReleaseMark(*FConnection, keyId(key), kRelease, serial, QSysInfo::machineHostName());
                !kept)
                FHost.AddLog(QStringLiteral("WARNING: ") + kept.error());
        };
    }
    FCaFile = service.caFile;
    FTimeoutSeconds = service.timeoutSeconds;
    // The profile file is remembered for the information rows only if it names an INI file;
    // otherwise it had no part in the choice.
    if (!ReadIniNearExe(start.profileFile, QStringLiteral("Common"), QStringLiteral("INI-File"), QString())
             .isEmpty())
        FProfileFileRead = IniFileNearExe(start.profileFile);
    if (FConnection->isConnected())
        FContext.dbVersion = ReadDBVersion(*FConnection);

    // The missing INI file is reported before the missing connection, because it is the cause of
    // it. With the first parameter "abc" the message lists "sysmaster.ini, abc.ini, neb.ini". The
    // settings above have been applied by now even when open fails here, and the same text is kept
    // as the reason for both checks.
    if (!FIniFound) {
        QStringList tried{QStringLiteral("sysmaster.ini")};
        if (!start.firstParam.isEmpty())
            tried << start.firstParam + QStringLiteral(".ini");
        tried << QStringLiteral("neb.ini");
        FStructureNotChecked = FClientNotChecked =
            QStringLiteral("no INI file in ") + QDir::toNativeSeparators(FPathMain) +
            QStringLiteral(" (looked for ") + tried.join(QStringLiteral(", ")) + u')';
        return Failure{FStructureNotChecked};
    }
    if (!FConnection->isConnected()) {
        FStructureNotChecked = FClientNotChecked = noConnectionText();
        return Failure{FStructureNotChecked};
    }
    return {};
}

// Runs after each connect, also a reconnect in the middle of a workflow, so it must not rely on a
// particular workflow being under way. The lock comes first, because the steps after it may write
// to the database. A lock that cannot be renewed is logged and the remaining steps still run.
void UpdateSession::afterConnect()
{
    if (const Status renewed = FDbLock->renewAfterConnect(); !renewed)
        FHost.AddLog(QStringLiteral("The database lock was lost with the reconnect: ") + renewed.error());
    // The journal of interrupted entries is kept per database, named by what the database is (the
    // server and database name; a SQLite database by its file, whatever link or folder names it), so
    // that every way to reach the database finds it. It is read only from the updater's private
    // folder: one that others could write to could tell a run that a forged entry was interrupted.
    // The same identity names the database in a plan.
    const ConnectionProfile &profile = FConnection->profile();
    // Server and database names are put in lower case, so "SRV1" with "NEB" and "srv1" with "neb"
    // both give "SQL Server srv1 -> neb". Changing this text changes the journal's file name, and
    // entries recorded under the old name would no longer be found.
    FDatabaseIdentity = profile.engine == DbEngine::SQLite
                            ? QString(QStringLiteral("SQLite ") + ResolvedFilePath(profile.database))
                            : QString(QStringLiteral("SQL Server ") + profile.server.toLower() +
                                      QStringLiteral(" -> ") + profile.database.toLower());
    const QString &identity = FDatabaseIdentity;
    if (const Result<QString> folder = PrivateDataFolder()) {
        // The first 16 hex digits of the hash make a file name free of the slashes and spaces an
        // identity may contain. The full identity is handed to the journal as well.
        const QString name = QString::fromLatin1(
            QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
        // FJournal owns the journal and the engine gets a bare pointer to it. Replacing the
        // journal destroys the previous one, so setJournal has to follow before the engine is used
        // again.
        FJournal = std::make_unique<EntryJournal>(
            *folder + QStringLiteral("journal-") + name + QStringLiteral(".ini"), identity);
        FStructure->setJournal(FJournal.get());
    } else {
        // Without a private folder there is no journal. The engine is told so with a null pointer
        // and the cause, and must not keep the pointer to the journal just destroyed.
        FJournal.reset();
        FHost.AddLog(QStringLiteral("ERROR: ") + folder.error());
        FStructure->setJournal(nullptr, folder.error());
    }
    // Asked again after each connect, since compareStructure, confirmClientUpdate and planSql rely
    // on it to leave out a schema the database does not have.
    FHasM47 = HasM47Schema(*FConnection);
    RunAfterConnectSteps(*FConnection, FHost);
}

bool UpdateSession::isConnected() const
{
    NEB_OWNER_CHECK();
    return FConnection->isConnected();
}

QString UpdateSession::connectionTitle() const
{
    NEB_OWNER_CHECK();
    return ConnectionTitle(FConnection->profile());
}

QString UpdateSession::proxyHost() const
{
    NEB_OWNER_CHECK();
    return FHttp->proxy().host;
}

int UpdateSession::proxyPort() const
{
    NEB_OWNER_CHECK();
    return FHttp->proxy().port;
}

void UpdateSession::setProxy(const QString &host, int port)
{
    NEB_OWNER_CHECK();
    // The login read from the INI file stays with the proxy.
    ProxySettings proxy = FHttp->proxy();
    proxy.host = host;
    proxy.port = port;
    FHttp->setProxy(proxy);
}

// Blank text is a valid answer and means port 0. Text that is not a port fails with a message
// quoting what was typed, so the caller can show it as it is.
Result<int> UpdateSession::parseProxyPort(const QString &text)
{
    if (text.trimmed().isEmpty())
        return 0;
    if (const std::optional<int> port = ParseProxyPort(text))
        return *port;
    return Failure{
        QStringLiteral("'%1' is not a valid proxy port: a whole number from 0 to 65535").arg(text)};
}

Status UpdateSession::saveSettings(const QString &iniFile, const SchemaChoice &ticked,
                                   const QString &proxyHost, int proxyPort, bool backupBeforeUpdate)
{
    // Without an existing INI file nothing is written and none is created. The values come in as
    // parameters, and the session's own choices are not changed here.
    if (iniFile.isEmpty() || !QFileInfo(iniFile).isFile())
        return {};
    // Written only once it is on or was there: an INI file without the key keeps its lines.
    if (backupBeforeUpdate ||
        !IniReadString(iniFile, kUpdaterSection, QStringLiteral("BackupBeforeUpdate"), QString()).isEmpty())
        IniWriteBool(iniFile, kUpdaterSection, QStringLiteral("BackupBeforeUpdate"), backupBeforeUpdate);
    IniWriteBool(iniFile, kUpdaterSection, QStringLiteral("cbDBO"), ticked.dbo);
    IniWriteBool(iniFile, kUpdaterSection, QStringLiteral("cbM47"), ticked.m47);
    IniWriteString(iniFile, kUpdaterSection, QStringLiteral("ProxyServer"), proxyHost);
    IniWriteInteger(iniFile, kUpdaterSection, QStringLiteral("ProxyPort"), proxyPort);
    return {};
}

// --- the start check ----------------------------------------------------------------------------------

Result<StartCheck> UpdateSession::startCheck(bool admin)
{
    NEB_OWNER_CHECK();
    const Run run(*this);
    StartCheck check;
    // Drops empty texts, so an error can be passed in without testing for one, and drops repeats,
    // so one cause shared by the structure and the client check is shown once.
    const auto problem = [&check](const QString &text) {
        if (!text.isEmpty() && !check.problems.contains(text))
            check.problems << text;
    };
    // Without the database nothing can be compared: not the dates, not the structure, and not the
    // client files, whose list is asked for by the database's version. A connection lost since the
    // start is made again first (F5 after the database is back).
    if (!FConnection->isConnected() && (!FIniFound || !FConnection->reconnect())) {
        // The conditions above are tried in order: reconnecting is attempted only when an INI file
        // was found, as there is nothing to connect from otherwise.
        FStructureNotChecked = FClientNotChecked = noConnectionText();
        problem(FStructureNotChecked);
        return check;
    }
    // A date that cannot be read ends the check before anything was compared.
    const auto notCompared = [this](const QString &cause) -> Failure {
        // Both checks get the same cause, because neither was made; a caller who looks later finds
        // why.
        FStructureNotChecked = FClientNotChecked = cause;
        return Failure{cause};
    };
    FStructureNotChecked.clear();
    FStructure->forgetList(); // F5 asks the service again
    FClient->GetHTTPWebLink();
    FHost.SetStatus(QString());

    // Each last-update key goes to the memo as a date; a key that is not one ends the check. A
    // database whose log is still empty has no date yet: the check goes on (it is behind).
    // The server's key is read only after the client's was shown: reading it downloads the list.
    const auto addLastUpdate = [this](const QString &caption, const QString &key) -> Status {
        const Result<QString> shown = LastUpdateText(key);
        if (!shown)
            return Failure{shown.error()};
        FHost.MemoAdd(caption + *shown);
        return {};
    };
    if (const Status s =
            addLastUpdate(QStringLiteral("Client-DB Last update: "), FStructure->TargetLastUpdate());
        !s)
        return notCompared(s.error());
    // This call loads the list, so listLoaded has a meaning only after it. Moving the test below
    // above this line would report the list as missing, since forgetList has just dropped it.
    const QString serverKey = FStructure->SourceLastUpdate();
    if (!FStructure->listLoaded()) {
        // Without the list the server's date is not known: nothing is said to be necessary or not.
        FHost.MemoAdd(QStringLiteral("Server-DB Last update: not known"));
        FStructureNotChecked = FStructure->listError();
        problem(FStructureNotChecked);
    } else if (const Status s = addLastUpdate(QStringLiteral("Server-DB Last update: "), serverKey); !s) {
        return notCompared(s.error());
    }

    // Behind by the dates, or with updates still pending: in the check this session holds, or in the
    // working table an earlier run left (an entry that failed, or one older than the last update,
    // leaves the dates equal or the database ahead).
    check.sqlUpdateNecessary =
        FStructure->listLoaded() &&
        (FStructure->SQLUpdate() || (FLatestStructure && FLatestStructure->pendingCount > 0) ||
         FStructure->OpenEntriesLeft());
    if (check.sqlUpdateNecessary) {
        FHost.MemoAdd(QStringLiteral("SQL update necessary."));
        // Others are told that an update is necessary, but the comparison, which takes the
        // database lock, is made for an administrator only.
        if (admin) {
            const Result<StructureCheck> structure = runCheckSql();
            check.structureChecked = structure.ok();
            // The umlaut question answered with Cancel is the user's choice, not a failure.
            if (!structure && !FStructure->umlautsRefused())
                problem(structure.error());
        }
    } else if (FStructure->listLoaded()) {
        FHost.MemoAdd(QStringLiteral("NO SQL update necessary."));
    }
    const Result<ClientCheck> client = runCheckClient();
    // A list without records is no error and adds no problem, but it does not count as a check
    // either.
    check.clientChecked = client.ok() && !client->noRecords;
    problem(client.error());
    FHost.SetStatus(QString());
    return check;
}

// Names the cause that comes first: no INI file, or else the failed connection with the server,
// the INI file used and the driver's text. An example is "no connection to the NEB database on
// srv1:1433 (C:\neb\neb.ini): login failed".
QString UpdateSession::noConnectionText() const
{
    if (!FIniFound)
        return QStringLiteral("no INI file with the connection to the NEB database in ") +
               QDir::toNativeSeparators(FPathMain);
    const QString cause = FConnection->lastError();
    // The server tried is named (a SQLite database's file is in the driver's text).
    const ConnectionProfile &profile = FConnection->profile();
    const QString tried = profile.engine == DbEngine::SqlServer && !profile.server.isEmpty()
                              ? QStringLiteral("on %1:%2 ").arg(profile.server).arg(profile.port)
                              : QString();
    return QStringLiteral("no connection to the NEB database ") + tried + u'(' +
           QDir::toNativeSeparators(FIniFile) + u')' +
           (cause.isEmpty() ? QString() : QStringLiteral(": ") + cause);
}

// --- structure updates ----------------------------------------------------------------------------------

Result<StructureCheck> UpdateSession::checkSql()
{
    NEB_OWNER_CHECK();
    const Run run(*this);
    // "Check SQL" asks the service again: entries published meanwhile, a proxy changed in Setup or a
    // service that went down show at once.
    FStructure->forgetList();
    return runCheckSql();
}

// Makes the comparison with the list already at hand, which is why checkSql and startCheck forget
// the list first and updateSql does not. It also keeps FStructureNotChecked in step with the
// outcome: empty after success, otherwise the reason. A refused umlaut question is named before
// any other error.
Result<StructureCheck> UpdateSession::runCheckSql()
{
    const Result<StructureCheck> check = compareStructure();
    FStructureNotChecked = check ? QString()
                           : FStructure->umlautsRefused()
                               ? QStringLiteral("the umlaut question was answered with Cancel")
                               : check.error();
    return check;
}

Result<StructureCheck> UpdateSession::compareStructure()
{
    // Called by itself this takes the lock for the comparison. Inside updateSql the lock is
    // already held, so the count goes from 1 to 2 and back, and the database stays locked between
    // applying and checking.
    LockHold locked(*FDbLock);
    if (const Status taken = takeLock(locked); !taken)
        return Failure{taken.error()};
    for (const JournalEntry &entry : FStructure->InterruptedEntries()) {
        const QString text =
            UpperFirst(InterruptedUpdate{entry.id, entry.description, entry.startedAt}.text());
        FHost.MemoAdd(text);
        FHost.AddLog(text);
    }
    const SchemaChoice schemas = this->schemas();
    // A ticked m47 is left out when the database has no such schema, so the engine is not sent to
    // tables that are not there.
    const bool m47 = schemas.m47 && FHasM47;
    const RunEnd end = FStructure->CheckSql(schemas.dbo, m47);
    // A list that could not be loaded changed nothing: the latest check stays what it was.
    if (!FStructure->listLoaded()) {
        // takeFailure holds the cause of this run and is preferred; the list's own error stands in
        // when it is empty.
        const QString cause = FStructure->takeFailure();
        return Failure{cause.isEmpty() ? FStructure->listError() : cause};
    }
    StructureCheck check;
    check.summary = FStructure->summary();
    check.pendingCount = FStructure->pendingCount();
    check.dbUpdate = FStructure->dbUpdate();
    check.schemasCounted = !check.summary.isEmpty();
    // Nothing was compared, which is different from nothing pending. The text tells apart whether
    // m47 was switched off or was ticked but is absent, since the remedy differs.
    if (!schemas.dbo && !m47)
        check.notChecked =
            schemas.m47
                ? QString(QStringLiteral("\"cbDBO\" is \"No\" in ") + QDir::toNativeSeparators(FIniFile) +
                          QStringLiteral(" and the database has no schema m47"))
                : QString(QStringLiteral("\"cbDBO\" and \"cbM47\" are both \"No\" in ") +
                          QDir::toNativeSeparators(FIniFile));
    check.pending = FStructure->Pending();
    check.pending.notChecked = check.notChecked;
    // Stored before the two tests below, so a check that ends in a Failure there has still
    // replaced the latest one. Only a list that did not load leaves the earlier check in place.
    FLatestStructure = check;

    // Cancel on the umlaut question skips the schema runs only until the umlauts were confirmed once
    // in this program run; after that the check runs through, and is the check it shows.
    if (FStructure->umlautsRefused() && !FStructure->umlautChecked())
        return Failure{QStringLiteral("the umlaut test was not confirmed (the database gave back \"") +
                       FStructure->umlautSample() + QStringLiteral("\")")};
    if (end != RunEnd::Completed) {
        const QString cause = FStructure->takeFailure();
        return Failure{cause.isEmpty() ? QStringLiteral("the structure check did not complete") : cause};
    }
    return check;
}

bool UpdateSession::umlautsRefused() const
{
    NEB_OWNER_CHECK();
    return FStructure->umlautsRefused();
}

QString UpdateSession::umlautSample() const
{
    NEB_OWNER_CHECK();
    return FStructure->umlautSample();
}

QString UpdateSession::umlautProbe()
{
    return kUmlautProbe;
}

// Builds the callback the engine calls after each entry; returning false ends the run. It keeps a
// reference to run and the pointer done, so both have to outlive the engine call it is passed to.
// done may be null, and then no progress is reported.
std::function<bool(const AppliedUpdate &)> UpdateSession::recordInto(ApplyRun &run, bool stopOnError,
                                                                     qsizetype *done)
{
    return [this, &run, stopOnError, done](const AppliedUpdate &update) {
        // The umlaut test passes through here like an entry but is not one of the list. It is
        // neither recorded nor counted, or the bar would run past its maximum; only a stop request
        // is heeded after it.
        if (update.id != StructureUpdater::kUmlautTestId) {
            // The activity log holds every failed entry with its errors, as the memo does.
            if (!update.ok)
                FHost.AddLog(QStringLiteral("ERROR: ") + QString::number(update.id) + u' ' +
                             update.description + QStringLiteral(": ") +
                             (update.errors.isEmpty() ? QStringLiteral("not applied")
                                                      : update.errors.join(QStringLiteral(" | "))));
            run.applied << update;
            if (done)
                FHost.progressSetPosition(++*done);
            if (!update.ok && stopOnError) {
                // The engine sees the same false for a failed entry and for a stop request. This
                // flag is what lets updateSql tell them apart afterwards.
                run.stoppedAtFailure = true;
                return false;
            }
        }
        // Asked after the entry was recorded, so a stop never loses the outcome of an entry that
        // has already run.
        return !FStopRequested;
    };
}

// Holds the lock from before the preparation until after the final check, so no other updater
// comes in between. A Failure means the lock was not got or the final check failed; a refused,
// cancelled or partly failed run is a successful Result whose end, problem and applied entries
// tell what happened.
Result<ApplyRun> UpdateSession::updateSql(const QList<SummaryRow> &rows, const ApplyOptions &options)
{
    NEB_OWNER_CHECK();
    const DatabaseRun guard(*this);
    if (!guard.status()) {
        FStructureNotChecked = guard.status().error(); // nor the check that follows the run
        return Failure{guard.status().error()};
    }
    // Rows with counts of 3 and 4 give a maximum of 7, and recordInto moves the bar by one for
    // each recorded entry.
    qsizetype total = 0;
    for (const SummaryRow &row : rows)
        total += row.count;
    qsizetype done = 0;
    ApplyRun run;
    // With nothing to apply, the other sessions are not looked at and no backup is made, but the
    // check below still runs.
    if (total > 0 && !prepareApply(options, run))
        return run;
    FHost.SetStatus(QStringLiteral("Applying structure updates"));
    FHost.progressShow(true);
    FHost.progressSetMaximum(total);
    run.end = FStructure->ApplyAll(rows, recordInto(run, options.stopOnError, &done));
    run.problem = FStructure->takeFailure();
    FHost.SetStatus(QString());
    // A stop by the user returns at once without another check. A run ended by stopOnError goes
    // on, since the entries before the failed one changed the database and the latest check has to
    // show that.
    if (run.end == RunEnd::Cancelled && !run.stoppedAtFailure)
        return run;

    const Result<StructureCheck> after = runCheckSql();
    // Read again before the client check, because the client list is asked for by this version and
    // the updates may have raised it.
    FContext.dbVersion = ReadDBVersion(*FConnection);
    if (!after)
        return Failure{after.error()};
    if (options.checkClientAfter) {
        std::ignore = runCheckClient(); // a failure is kept for the window (clientNotChecked)
        FHost.SetStatus(QString());
    }
    return run;
}

// Returns false when the run must not start, with the reason in run; the callers then return run
// as it is. Failed stands for a refusal and Cancelled for the user's own answer.
bool UpdateSession::prepareApply(const ApplyOptions &options, ApplyRun &run)
{
    const auto refuse = [&run](const QString &problem) {
        run.problem = problem;
        run.end = RunEnd::Failed;
        return false;
    };
    // Other sessions come before the backup, so a run that is refused or declined here has not
    // spent time on one.
    if (options.whenAlone || options.askWhenOthers) {
        const Result<QStringList> others = OtherSessions(*FConnection);
        if (!others) {
            // Where the server cannot tell, only a run that must be alone is refused.
            if (options.whenAlone)
                return refuse(others.error() + QStringLiteral("; a run that must be alone does not start"));
        } else if (!others->isEmpty()) {
            // Kept in the result also when the run goes on, so the caller can name who was
            // connected.
            run.otherSessions = *others;
            const QString named = others->join(QStringLiteral("; "));
            if (options.whenAlone)
                return refuse(QStringLiteral("other sessions are connected to the NEB database (") + named +
                              QStringLiteral("); nothing was applied"));
            // An answer other than Yes stops the run. A front end that is closing answers No to a
            // question of this kind, so nothing is applied behind a closed window.
            if (FHost.ask(EngineHost::Question::Other,
                          QStringLiteral("Other sessions are connected to the NEB database:\n") +
                              others->join(u'\n') +
                              QStringLiteral("\n\nApply the updates while they work with it?")) !=
                EngineHost::Answer::Yes) {
                run.end = RunEnd::Cancelled;
                return false;
            }
        }
    }
    // Either the option or the INI setting is enough; an option left off does not switch off a
    // backup the INI file asks for. A backup that fails refuses the run, so no entry is applied
    // without it.
    if (options.backup || FBackupBeforeUpdate) {
        FHost.SetStatus(QStringLiteral("Backing up the NEB database"));
        const Result<QStringList> files = BackupDatabase(*FConnection, FBackupFolder, Clock::now());
        FHost.SetStatus(QString());
        if (!files)
            return refuse(files.error() + QStringLiteral("; nothing was applied"));
        run.backupFiles = *files;
        for (const QString &file : *files) {
            FHost.MemoAdd(QStringLiteral("Backup of the database: ") + file);
            FHost.AddLog(QStringLiteral("Backup of the database: ") + file);
        }
    }
    return true;
}

// Describes what a run would do without doing it: it holds no database lock and applies no entry.
// The entries come from the same rows updateSql takes, and the option texts follow the same
// conditions as prepareApply, so a change there needs one here.
Result<ApplyPlan> UpdateSession::planSql(const QList<SummaryRow> &rows, const ApplyOptions &options)
{
    NEB_OWNER_CHECK();
    const Run run(*this);
    Result<QList<PlannedEntry>> entries = FStructure->PlanEntries(rows);
    if (!entries)
        return Failure{entries.error()};
    const ConnectionProfile &profile = FConnection->profile();
    ApplyPlan plan;
    plan.sqlServer = profile.engine == DbEngine::SqlServer;
    plan.database = FDatabaseIdentity;
    plan.listSerial = FStructure->listRelease().statement.serial;
    plan.entries = entries.value();
    // In SQLite the second schema is a separate file. A script run outside this connection finds
    // the names under m47 only after that file was attached.
    if (profile.engine == DbEngine::SQLite && !profile.m47Database.isEmpty() && FHasM47)
        plan.connectionSetup << QStringLiteral("ATTACH DATABASE ") + SqlLiteral(false, profile.m47Database) +
                                    QStringLiteral(" AS m47");
    plan.options << (options.stopOnError ? QStringLiteral("the run stops at the first entry that fails")
                                         : QStringLiteral("the run goes on after an entry that fails"));
    if (options.backup || FBackupBeforeUpdate)
        plan.options << QStringLiteral("a backup of the database before the first entry");
    if (options.whenAlone)
        plan.options << QStringLiteral("nothing runs while other sessions use the database");
    return plan;
}

// Applies one row of the summary under the same lock and preparation as updateSql. It makes no
// check afterwards, so the latest check still shows the state before it, and it goes on after a
// failed entry.
Result<ApplyRun> UpdateSession::applySummaryRow(const SummaryRow &row, bool stepByStep)
{
    NEB_OWNER_CHECK();
    const DatabaseRun guard(*this);
    if (!guard.status())
        return Failure{guard.status().error()};
    ApplyRun run;
    ApplyOptions options; // the window's: asked about other sessions, a backup when the INI file says so
    options.askWhenOthers = true;
    if (row.count > 0 && !prepareApply(options, run))
        return run;
    run.end = FStructure->ApplySummaryRow(row, stepByStep, recordInto(run, false, nullptr));
    run.problem = FStructure->takeFailure();
    return run;
}

QStringList UpdateSession::pendingDetails(const QString &typeCode)
{
    NEB_OWNER_CHECK();
    return FStructure->PendingDetails(typeCode);
}

// --- interrupted updates -------------------------------------------------------------------------------

QList<InterruptedUpdate> UpdateSession::interruptedUpdates()
{
    NEB_OWNER_CHECK();
    QList<InterruptedUpdate> updates;
    if (!FConnection->isConnected())
        return updates;
    for (const JournalEntry &entry : FStructure->InterruptedEntries())
        updates << InterruptedUpdate{entry.id, entry.description, entry.startedAt};
    return updates;
}

Status UpdateSession::resolveInterrupted(bool markApplied)
{
    NEB_OWNER_CHECK();
    const DatabaseRun guard(*this);
    if (!guard.status())
        return guard.status();
    return FStructure->ResolveInterrupted(markApplied);
}

// Reads the entries and asks without a database lock of its own; resolveInterrupted takes one once
// the answer is there. A user who leaves the question open does not block other updaters that way.
void UpdateSession::askAboutInterrupted()
{
    NEB_OWNER_CHECK();
    const QList<InterruptedUpdate> interrupted = interruptedUpdates();
    if (interrupted.isEmpty())
        return;
    QStringList texts;
    for (const InterruptedUpdate &update : interrupted)
        texts << UpperFirst(update.text()) + u'.';
    const EngineHost::Answer answer =
        FHost.ask(EngineHost::Question::Other,
                  texts.join(u'\n') +
                      (interrupted.size() == 1
                           ? QStringLiteral("\n\nYes: its changes are all in the database (check first); it "
                                            "is logged as applied.\nNo: it runs again with the next update.")
                           : QStringLiteral("\n\nYes: their changes are all in the database (check first); "
                                            "they are logged as applied.\nNo: they run again with the next "
                                            "update.")));
    // An answer other than Yes counts as No, so an entry is marked as applied only on an explicit
    // Yes. That includes a window closing during the question, which answers No.
    if (const Status resolved = resolveInterrupted(answer == EngineHost::Answer::Yes); !resolved)
        FHost.showMessage(EngineHost::Message::Error, resolved.error());
}

// --- review --------------------------------------------------------------------------------------------

Result<QList<ReviewEntry>> UpdateSession::pendingReview(bool withLogDates, const ReviewFilter &filter)
{
    NEB_OWNER_CHECK();
    Result<QList<ReviewEntry>> entries = FStructure->PendingReview(filter);
    if (!entries || !withLogDates || entries->isEmpty())
        return entries;
    const Result<QHash<qint64, QDateTime>> dates = ReadLogDates(*FConnection);
    if (!dates) {
        FHost.AddLog(QStringLiteral("The dates of the update log could not be read: ") + dates.error());
        return entries;
    }
    for (ReviewEntry &entry : entries.value())
        entry.logged = dates->value(entry.id);
    return entries;
}

std::optional<QString> UpdateSession::pendingScript(qint64 id, const ReviewFilter &filter) const
{
    NEB_OWNER_CHECK();
    return FStructure->PendingScript(id, filter);
}

// Writes the hash the list has for each entry into its log row and stamps the row with the present
// time. ignoreErrors does the same without the stamp. Both return the ids that were left
// unchanged, with the reason.
Result<QStringList> UpdateSession::ignorePending(const QList<qint64> &ids)
{
    NEB_OWNER_CHECK();
    return ignoreByListHash(ids, QStringLiteral("Ignore"), true);
}

Result<QList<ErrorLogRow>> UpdateSession::errorLog()
{
    NEB_OWNER_CHECK();
    return ReadErrorLog(*FConnection);
}

Result<QStringList> UpdateSession::ignoreErrors(const QList<qint64> &ids)
{
    NEB_OWNER_CHECK();
    return ignoreByListHash(ids, QStringLiteral("Ignore error"), false);
}

namespace {

// Why a change of a log row changed nothing, from the statement's outcome (a database that does not
// count rows counts as changed).
Result<QString> rowChange(const SqlOutcome &outcome, const QString &noRow)
{
    if (!outcome)
        return Failure{outcome.error()};
    return outcome.rowsAffected == 0 ? noRow : QString();
}

} // namespace

Result<QStringList> UpdateSession::deleteLogRows(const QList<qint64> &ids)
{
    NEB_OWNER_CHECK();
    return changeLogRows(ids, QStringLiteral("Delete"), [&](qint64 id) {
        return rowChange(DeleteLogRow(*FConnection, id), QStringLiteral("no row in the update log"));
    });
}

Result<QStringList> UpdateSession::ignoreByListHash(const QList<qint64> &ids, const QString &what,
                                                    bool stampNow)
{
    std::optional<QHash<qint64, QString>> hashes; // read once the run holds its lock
    // The hashes are fetched at the first id for the whole set, so ten ids cost one look-up. Doing
    // it inside the callback puts it after the lock was taken and skips it when the lock is
    // refused.
    return changeLogRows(ids, what, [&](qint64 id) -> Result<QString> {
        if (!hashes)
            hashes = FStructure->ListHashes(ids);
        const auto hash = hashes->constFind(id);
        if (hash == hashes->constEnd())
            return QStringLiteral("not in the structure-update list");
        return rowChange(SetLogHash(*FConnection, id, hash.value(), stampNow),
                         QStringLiteral("no row in the update log (never applied)"));
    });
}

// Shared frame of the log changes: one lock around all ids, with change doing the single row.
// change returns an empty text for a changed row, a reason for a row it left alone and a Failure
// for an error.
Result<QStringList> UpdateSession::changeLogRows(const QList<qint64> &ids, const QString &what,
                                                 const std::function<Result<QString>(qint64 id)> &change)
{
    const DatabaseRun guard(*this);
    if (!guard.status())
        return Failure{guard.status().error()};
    QStringList failures;
    QStringList unchanged;
    QString firstError;
    // An error does not end the loop, and rows changed before it stay changed. A Failure from here
    // can therefore mean that some of the ids were done.
    for (const qint64 id : ids) {
        const Result<QString> changed = change(id);
        if (!changed) {
            const QString line = what + u' ' + QString::number(id) + QStringLiteral(" -> ") + changed.error();
            FHost.AddLog(line);
            failures << line;
            if (firstError.isEmpty())
                firstError = changed.error();
        } else if (!changed->isEmpty()) {
            unchanged << QString::number(id) + QStringLiteral(": ") + *changed;
        }
    }
    if (failures.isEmpty())
        return unchanged;
    // Two errors and one unchanged row out of five ids give the status "Delete failed for 2 of 5
    // entries: " with the first error, and a Failure of three lines, the errors first. Without
    // errors the unchanged rows are the successful result.
    FHost.SetStatus(what + QStringLiteral(" failed for ") + QString::number(failures.size()) +
                    QStringLiteral(" of ") + QString::number(ids.size()) + QStringLiteral(" entries: ") +
                    firstError);
    return Failure{(failures + unchanged).join(u'\n')};
}

// --- client files -------------------------------------------------------------------------------------

Result<ClientCheck> UpdateSession::checkClient()
{
    NEB_OWNER_CHECK();
    const Run run(*this);
    Result<ClientCheck> check = runCheckClient();
    FHost.SetStatus(QString());
    return check;
}

// The client check for callers that already hold a Run; checkClient adds one for a call from
// outside. A Run in here would clear the stop request of the workflow around it.
Result<ClientCheck> UpdateSession::runCheckClient()
{
    const Result<ClientCheck> check = FClient->CheckClientFiles();
    FClientNotChecked = check ? QString() : check.error();
    if (!check)
        return Failure{check.error()};
    // A list without records leaves what the last check found.
    if (!check->noRecords)
        FLatestClient = *check;
    return check;
}

// True means the client files may be updated. With nothing pending nobody is asked. If the pending
// entries cannot be determined, askWhenUnknown decides between asking anyway and failing, which
// suits a caller with nobody to answer.
Result<bool> UpdateSession::confirmClientUpdate(bool askWhenUnknown)
{
    NEB_OWNER_CHECK();
    const Run run(*this);
    SchemaChoice schemas = this->schemas();
    schemas.m47 = schemas.m47 && FHasM47;
    const Result<QList<PendingUpdate>> pending = FStructure->PendingByLog(schemas);
    if (!pending && !askWhenUnknown)
        return Failure{pending.error() +
                       QStringLiteral(", so it is not known whether structure updates are pending")};
    if (pending && pending->isEmpty())
        return true;
    return FHost.ask(EngineHost::Question::ClientUpdateWhilePending,
                     QStringLiteral("SQL - Datenbank nicht aktuell. Wollen Sie dennoch fortfahren?")) ==
           EngineHost::Answer::Ok;
}

// Starts the span in which received bytes count towards the sum of the listed sizes. endDownloads
// has to close it, or a later list download would move the bar as if it were a client file.
void UpdateSession::countDownloadsFrom(qint64 bytesDone)
{
    NEB_OWNER_CHECK();
    FClient->setSizeDone(bytesDone);
    FDownloading = true;
}

void UpdateSession::endDownloads()
{
    NEB_OWNER_CHECK();
    FDownloading = false;
}

// Replaces the files of the latest client check, so a check must have been made. Files in use are
// queued and handed to a batch or to the next start of Windows. The result counts as a success
// even when files failed; failed, problem and remaining tell.
Result<ClientUpdateRun> UpdateSession::updateClient(const ClientUpdateOptions &options)
{
    NEB_OWNER_CHECK();
    if (!FLatestClient)
        return Failure{QStringLiteral("the client files have not been checked")};
    const Run guard(*this);
    LockHold locked(*FFolderLock);
    if (const Status taken = takeLock(locked); !taken)
        return Failure{taken.error()};
    for (const QString &line : FClient->CleanLeftovers())
        FHost.AddLog(line);
    ClientUpdateRun run;
    // A copy, because FLatestClient's list is replaced further down while the indexes here still
    // refer to the full one.
    const QList<ClientFileRow> files = FLatestClient->files;
    FHost.SetStatus(QStringLiteral("Updating client files"));
    FHost.progressShow(true);
    FHost.progressSetMaximum(FLatestClient->totalBytes);
    countDownloadsFrom(0);
    QList<bool> inPlace(files.size(), false);
    // From the last file to the first.
    QList<ClientFileRow> order(files.crbegin(), files.crend());
    // The outcome of each file in turn; false when the run ends there.
    const auto take = [&](qsizetype n, ClientFileResult result) {
        // The engine works on the reversed list, so its position is turned back: of three files, n
        // = 0 is index 2 and n = 2 is index 0. The mark in inPlace then belongs to the right file.
        const qsizetype i = files.size() - 1 - n;
        result.file = files.at(i).id;
        run.results << result;
        switch (result.outcome) {
        case FileOutcome::Replaced:
            inPlace[i] = true;
            break;
        case FileOutcome::Queued:
            ++run.queued;
            break;
        default:
            run.failed = true;
            break;
        }
        // Only Failed ends the run. Other outcomes that are not a replacement or a queued file
        // mark the run as failed, and the next file is still tried.
        if (result.outcome != FileOutcome::Failed)
            return true;
        // A failed download ends the run here.
        FHost.SetStatus(QString());
        run.problem = result.error;
        run.stoppedAtFailure = true;
        return false;
    };
    FClient->setNoOneAtTheScreen(options.unattended);
    FClient->UpdateFiles(order, take, [this] { return FStopRequested.load(); });
    run.cancelled = FStopRequested.load();
    endDownloads();
    FHost.SetStatus(QString());
    // What is not in place remains: queued files, failed ones and those the run did not reach. If
    // of four files index 3 was replaced, 2 queued and 1 failed, then 0, 1 and 2 remain. They
    // become the latest check's list, so another update takes up just these.
    for (qsizetype i = 0; i < files.size(); ++i)
        if (!inPlace.at(i))
            run.remaining << files.at(i);
    FLatestClient->files = run.remaining;

    // The swap batch only when files wait for it.
    if (run.queued > 0 && options.unattended) {
        QueueForNoOneAtTheScreen(run);
    } else if (run.queued > 0) {
        // The batch has to be on disk before it can be started. If saving fails it is not started,
        // and the queued files stay among the remaining ones.
        if (const Status saved = FClient->SaveUpdateBatch(); saved) {
            run.swapBatch = QDir::toNativeSeparators(FClient->UpdateBatchFile());
            run.swapBatchStarted = FClient->RunUpdateBatch();
        } else {
            FHost.AddLog(QStringLiteral("ERROR: ") + saved.error());
            run.problem = saved.error();
            run.failed = true;
        }
    } else if (run.remaining.isEmpty() && options.startClientApp) {
        // Reached only if no file was queued and none remains, so the application is not started
        // on a half-updated folder.
        FClient->StartClientApp(FNebApp, FNebProfile);
    }
    return run;
}

// Tries two ways for each queued file in turn: replacement at the next start of Windows, then the
// batch. The batch is written but not started, so swapBatch is named while swapBatchStarted is
// left untouched.
void UpdateSession::QueueForNoOneAtTheScreen(ClientUpdateRun &run)
{
    // Each held file is replaced when Windows next starts, where the system allows it; the rest waits
    // in a batch without pauses for whoever runs it once the files are free.
    QStringList left;
    for (const ClientFileResult &result : std::as_const(run.results)) {
        if (result.outcome != FileOutcome::Queued)
            continue;
        const QString target = QDir::toNativeSeparators(ClientFilePath(FContext.clientFolder, result.file));
        std::string why;
        // The new version lies beside its target with ".upd" added, so "app.exe" is replaced from
        // "app.exe.upd".
        if (platform::replaceAtRestart(QString(target + QStringLiteral(".upd")).toStdString(),
                                       target.toStdString(), &why)) {
            run.atRestart << result.file;
            FHost.AddLog(QStringLiteral("Replaced when Windows next starts: ") + target);
        } else {
            left << result.file;
            FHost.AddLog(QStringLiteral("Not queued for the next start of Windows: ") + target +
                         QStringLiteral(": ") + QString::fromStdString(why));
        }
    }
    // A name the console's code page lacks cannot wait in the batch: that file is not replaced.
    QStringList uncarried;
    // Sorts out names the batch cannot hold before it is written, so left ends up with just the
    // files the batch can carry. These others have no way left, which is why they fail the run.
    left.removeIf([&uncarried](const QString &file) {
        if (BatchCanCarry(file, platform::batchCodePage()))
            return false;
        uncarried << file;
        return true;
    });
    if (!uncarried.isEmpty()) {
        run.failed = true;
        run.problem =
            QStringLiteral("held open, and neither the next start of Windows nor the swap batch can "
                           "take it (the console's code page lacks a character of its name): ") +
            uncarried.join(QStringLiteral(", "));
        FHost.AddLog(QStringLiteral("ERROR: ") + run.problem);
    }
    if (left.isEmpty())
        return;
    // Sets the batch up anew for the files in left. Those already registered for the restart are
    // not in it, so they are not handled twice.
    FClient->InitUnattendedBatch(left);
    if (const Status saved = FClient->SaveUpdateBatch(); !saved) {
        FHost.AddLog(QStringLiteral("ERROR: ") + saved.error());
        run.problem = saved.error();
        run.failed = true;
        return;
    }
    run.swapBatch = QDir::toNativeSeparators(FClient->UpdateBatchFile());
}

// --- the firm's workstations -------------------------------------------------------------------------------

void UpdateSession::recordWorkstation(const QString &command, const QString &result)
{
    NEB_OWNER_CHECK();
    if (!FConnection->isConnected())
        return;
    WorkstationRow row;
    row.computer = QSysInfo::machineHostName();
    // USERNAME is tried first, then USER, then LOGNAME. A variable that is set but empty counts as
    // found and ends the search, so the name of the home folder below covers that case too.
    row.user =
        qEnvironmentVariable("USERNAME", qEnvironmentVariable("USER", qEnvironmentVariable("LOGNAME")));
    if (row.user.isEmpty())
        row.user = QDir::home().dirName();
    row.folder = QDir::toNativeSeparators(FPathMain);
    row.clientRelease = FContext.dbVersion;
    // -1 stands for "not checked in this session", so that it is not mistaken for 0, nothing
    // pending.
    row.clientPending = FLatestClient ? int(FLatestClient->files.size()) : -1;
    row.structurePending = FLatestStructure ? FLatestStructure->pendingCount : -1;
    row.structureFailed = FStructure->FailedEntries();
    row.updaterVersion = QCoreApplication::applicationVersion();
    row.lastRun = Clock::now();
    row.lastCommand = command;
    row.lastResult = result;
    if (const Status written = RecordWorkstation(*FConnection, row); !written)
        FHost.AddLog(QStringLiteral("WARNING: ") + written.error());
}

Result<QList<WorkstationRow>> UpdateSession::workstations()
{
    NEB_OWNER_CHECK();
    if (!FConnection->isConnected())
        return Failure{noConnectionText()};
    return ReadWorkstations(*FConnection);
}

// --- the configuration ------------------------------------------------------------------------------------

InfoReport UpdateSession::infoRows()
{
    NEB_OWNER_CHECK();
    const Run run(*this); // loading a list for it can be stopped
    InfoReport report;
    InfoValues v;
    v.instance = FNebProfile;
    v.serviceUrl = FContext.baseUrl;
    // Sources are listed when there are several or the single one is a folder. A single one of
    // another kind adds no list, and the service address stands alone.
    if (FContext.sources.size() > 1 || (FContext.sources.size() == 1 && FContext.sources.first().isFolder()))
        for (const UpdateSource &source : FContext.sources)
            v.sources << source.shown();
    v.nebPath = FPathMain;
    v.tempPath = GetTempFolder(QString());
    v.dbVersion = FContext.dbVersion;
    v.profileFile = FProfileFileRead;
    v.xmlFile = FStructure->XMLFile();
    v.updaterPath = AppPaths::withTrailingDelimiter(QCoreApplication::applicationDirPath());
    v.iniFile = FIniFile;
    v.iniSysmaster = FIniSysmaster;
    v.languageFile = FSettings.LanguageFile;
    v.server = FConnection->profile().server;
    v.database = FConnection->profile().database;
    if (FConnection->isConnected())
        v.targetLastUpdate = FStructure->TargetLastUpdate();
    if (FIniFound) {
        // Loads the structure list if needed, so it has to come before listState is asked about it
        // below.
        v.sourceLastUpdate = FStructure->SourceLastUpdate();
        if (!FStructure->listLoaded())
            report.status = Failure{FStructure->listError()};
    }
    v.systemLanguage = SystemLanguageName();
    v.userLanguage = UserLanguageName();
    v.proxyServer = FHttp->proxy().host;
    v.proxyPort = FHttp->proxy().port;
    v.caFile = FCaFile;
    v.timeoutSeconds = FTimeoutSeconds;
    // "Verified" only for a list this run has taken (and so checked); of one it has not taken, only
    // the serial taken before is known.
    const auto listState = [this](bool loaded, const TakenRelease &release) -> QString {
        if (!loaded) {
            // Without verification no serial is looked up and the text says simply that the list
            // was not loaded. The retired serial is a marker and not a release number, so it is
            // not shown as one.
            const qint64 before = FContext.trust.verify ? HighestReleaseSerial(FContext.trust.publicKey) : 0;
            return before > 0 && before != signing::kRetiredSerial
                       ? QStringLiteral("not loaded in this run (taken before: serial ") +
                             QString::number(before) + u')'
                       : QStringLiteral("not loaded in this run");
        }
        if (!FContext.trust.verify)
            return QStringLiteral("not verified (no public key set)");
        // The expiry in local time and the date form of the rows' other dates.
        return (release.rotated()
                    ? QStringLiteral("verified: signed by the key the pinned key was rotated to, serial ")
                    : QStringLiteral("verified: signed by the pinned key, serial ")) +
               QString::number(release.statement.serial) + QStringLiteral(", expires ") +
               FormatDateTimeText(QStringLiteral("yyyy.mm.dd hh:mm"),
                                  release.statement.expires.toLocalTime());
    };
    v.structureList = listState(FStructure->listLoaded(), FStructure->listRelease());
    v.clientList = listState(FClient->clientList().isActive(), FClient->listRelease());
    InfoRowList list = InfoRows(v);
    report.rows = std::move(list.rows);
    report.rowsError = list.status.error();
    // An error from loading the list is the earlier one and stays in status. The rows' own error
    // fills status only if it was still good, and is in rowsError either way.
    if (!report.rowsError.isEmpty() && report.status)
        report.status = Failure{report.rowsError};
    return report;
}
