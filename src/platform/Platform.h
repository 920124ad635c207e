// The thin layer over the operating system: everything that differs between Windows and POSIX.
// Plain C++ with UTF-8 std::string at its edge, so that its Windows half builds without Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The user's temporary folder as the system reports it, with a trailing delimiter.
std::string tempFolder();

// Makes a folder that only the user may use, or checks the one that is there: POSIX: a real folder
// (not a symbolic link) owned by the user and written by nobody else, its mode set to 0700; Windows: a
// real folder (not a link or junction), inside the user's own temporary folder. Empty when the folder
// may be used, else why not.
std::string makePrivateFolder(const std::string &path);

// The user's profile folder (Windows: %USERPROFILE%; POSIX: $USERPROFILE, else $HOME), no trailing
// delimiter; empty when the system names none.
std::string userProfileFolder();

// Value of an environment variable; empty when it is not set.
std::string envVar(const std::string &name);

// Display name of the system's default language and of the user's interface language. Windows
// answers with its own display names; POSIX answers with the locale tag in force (for example
// "de_DE"), which the caller turns into a display name.
std::string systemLanguageName();
std::string userLanguageName();

// Per-user registry below HKEY_CURRENT_USER. keyPath uses backslashes ("NEB", "ZANTRO\APPS\x").
// Reading never creates a key. On POSIX the registry is one INI file per user: section = key path,
// entry = value name; DWORD values are written as "dword:" and eight hex digits, as .reg files do.
std::optional<std::string> registryReadString(const std::string &keyPath, const std::string &valueName);
std::optional<std::uint32_t> registryReadDword(const std::string &keyPath, const std::string &valueName);
bool registryWriteString(const std::string &keyPath, const std::string &valueName, const std::string &value);
bool registryWriteDword(const std::string &keyPath, const std::string &valueName, std::uint32_t value);

// Deletes a key with every value and sub-key below it; true when it is gone (also when it was not
// there).
bool registryDeleteKey(const std::string &keyPath);

// The POSIX registry file in force: $NEB_REGISTRY_FILE, else $XDG_CONFIG_HOME/neb-updater/registry.ini,
// else ~/.config/neb-updater/registry.ini. Empty on Windows.
std::string registryFile();

// The name under which an ODBC driver finds a file (a SQLite database): the path itself, except
// under Wine, whose driver manager hands the connection text to the host's drivers, which know the
// host's names only.
std::string driverFilePath(const std::string &path);

// Whether a file (not a folder) exists at the path.
bool fileExists(const std::string &path);

// The lock test of the client file check: false for a missing file and for a file whose lower-case
// extension, dot included, occurs in kLockFreeExtensions (a plain substring test; no extension never
// matches); otherwise isFileLockedExclusive.
inline constexpr char kLockFreeExtensions[] = ".pdf,.jpg,.jpeg,.tif,.gif,.zip";
bool isFileLocked(const std::string &path);

// True when another holder keeps the existing file from being opened exclusively for reading and
// writing (Windows: exclusive CreateFile fails; POSIX: no read-write open, or another open file holds
// an exclusive or conflicting advisory lock on it).
bool isFileLockedExclusive(const std::string &path);

// Opens an existing file without following a link at its name, and only when it is a regular file
// of this user's with exactly one name (POSIX: O_NOFOLLOW, then owner, type and link count of the open
// file; Windows: the name itself, never a reparse point's target, with one link; who owns it is left
// to the folder's access rights there). Returns a C runtime file descriptor for reading, and writing
// when asked, that the caller closes; -1 for anything else.
int openOwnPlainFile(const std::string &path, bool writable);

// Last-write time of a file in milliseconds since 1970-01-01 UTC; nullopt when it cannot be read.
std::optional<std::int64_t> fileLastWriteTime(const std::string &path);
// Sets only the last-write time of an existing file (opened for writing with sharing for everybody).
bool setFileLastWriteTime(const std::string &path, std::int64_t msecsSinceEpochUtc);

// Asks the desktop to "open" a URL or a file with the program the user has for it, and returns at
// once (Windows: ShellExecute, window minimized; POSIX: xdg-open, started without a shell). False
// when it could not be started.
bool shellOpen(const std::string &target);

// How a replacement ended.
struct ReplaceResult
{
    bool ok = false;
    bool inUse = false; // the target is open in a way that keeps it from being replaced (Windows)
    std::string error;  // the system's message when not ok
};

// Puts source in the place of target in one step that never leaves target missing: source is flushed
// to disk first; an existing target is kept as backup (an earlier backup of that name goes; empty:
// none kept); the folder's new entry is flushed too. Windows: ReplaceFileW with write-through, or
// MoveFileExW when there is no target. POSIX: the backup is a hard link to the target (a copy where
// the file system has no links), then source is renamed over target. The new file keeps the mode
// (POSIX) or the attributes (Windows) of the file it replaces.
//
// With Flush::ByCaller the caller has flushed source already (flushFiles) and flushes the folder
// afterwards (flushFolder): one wait for the disk for several files instead of two per file. Until
// the folder is flushed a power failure may undo the replacement, never leave the target missing or
// partly written. Windows writes the move through either way.
enum class Flush
{
    Here,
    ByCaller
};
ReplaceResult replaceFile(const std::string &source, const std::string &target, const std::string &backup,
                          Flush flush = Flush::Here);

// Writes the files' content to disk with one wait for all of them where the system allows it (Linux:
// one syncfs per file system they are on; elsewhere each file is flushed). False when that failed.
bool flushFiles(const std::vector<std::string> &paths);

// Writes a folder's entries to disk (POSIX: fsync of the folder); true where there is nothing to do.
bool flushFolder(const std::string &folder);

// Starts writing a file that is complete to disk and returns at once, so that the flush before it
// replaces its target (replaceFile) finds little left to write. Linux: sync_file_range; elsewhere
// nothing.
void startWriteBack(const std::string &path);

// Moves source to target, replacing a file there, written through to disk.
bool moveReplacing(const std::string &source, const std::string &target);

// Whether this system can run the swap batch (Windows: the command interpreter; POSIX: never).
bool canRunBatch();

// For tests that stop the program at a named step: when the environment variable NEB_TEST_STOP_AT
// names the step ("step@N": the Nth time it is reached), the process ends at once, as a kill would
// end it (nothing flushed or cleaned up). Only in builds with tests (NEB_TEST_HOOKS); elsewhere it
// does nothing and reads nothing.
void testStopPoint(const char *step);

// Starts the swap batch: Windows asks the shell to "open" it (the command interpreter runs it) in the
// folder, in a normal window, and returns at once. POSIX has no interpreter for it and a file in use
// can be replaced there at once, so nothing is started and the result is false.
bool startBatch(const std::string &batchFile, const std::string &folder);

// Writes UTF-8 text to standard output (or error) as the reader shows it right: Windows writes the
// characters themselves (UTF-16) to a console, and the UTF-8 bytes to a pipe or file; POSIX writes
// the bytes. The C stream is flushed before and after, so the text keeps its place among output
// written through it.
void writeText(bool toError, const std::string &utf8);

// Writes an unattended run's result to the system's log, where an administrator sees every PC's
// failures (Windows: the Application event log, source "NEB Updater"; POSIX: nothing).
enum class EventKind
{
    Information,
    Warning,
    Error
};
void reportEvent(EventKind kind, const std::string &utf8);

// The code page the command interpreter reads a batch in (Windows: the OEM code page, which a new
// console starts with); 0 where there is no command interpreter (POSIX).
unsigned batchCodePage();
// The UTF-8 text in the code page, when every character of it has its own bytes there (ASCII always
// has); none otherwise. POSIX knows no code page but ASCII.
std::optional<std::string> encodeInCodePage(const std::string &utf8, unsigned codePage);

// Has target replaced by source when the system next starts, for a file held open now (Windows:
// MoveFileEx with MOVEFILE_DELAY_UNTIL_REBOOT, which needs an administrator's rights). POSIX has no
// such queue, and a file in use can be replaced there at once: false. why says why it was refused.
bool replaceAtRestart(const std::string &source, const std::string &target, std::string *why);

// Starts a program with one parameter (empty: none) in the folder and returns at once (Windows:
// ShellExecute "open", normal window; POSIX: started directly, without a shell). False when it
// could not be started.
bool startProgram(const std::string &program, const std::string &parameter, const std::string &folder);

// The stored database password decoded by the maker's library (ztUtils, function ztDllStringDec),
// UTF-8 in and out; the 8-bit text it works on is in the system's ANSI code page. An encoded value of
// more than 1000 bytes gives the empty text. nullopt when the library cannot be loaded here (always
// on POSIX).
std::optional<std::string> decodePassword(const std::string &encoded);

// Called first in main: the local time zone is read once for the whole run. (glibc otherwise looks at
// /etc/localtime again at every local-time conversion, three system calls per date of a list or log.)
// The zone in force stays the same; a change of it while the program runs is not seen.
void readLocalTimeZoneOnce();

// Called first in main: every thread allocates from one heap. The network thread's buffers, freed
// once a list has arrived, are then reused for the table made of it instead of staying in a heap of
// their own (about 8 MB less at the peak of a 46 MB list). The heap also keeps a few MB it no longer
// needs instead of giving them back at once: the network's buffers, taken and freed for every piece
// read, would otherwise cost fresh pages each time (a third of the page faults of the daily check);
// blocks of 4 MB and more come straight from the system, so a large list still goes back whole.
void shareOneHeap();

// Called before the first SQLite connection: where the SQLite driver uses the system's shared SQLite
// library, sets that library up for a program whose connections each stay on one thread at a time.
// It then leaves out the lock it takes around every call on a connection and the statistics it keeps
// of every allocation (a lock each): a check that writes and reads back 20,000 entries makes about a
// million such calls. Does nothing where the library is built into the driver or already in use; the
// database works the same either way.
void tuneSharedSqliteLibrary();

// Asks the system to back a large buffer with large pages where it can: one page fault per 2 MB
// instead of one per 4 KB while the buffer fills (a downloaded list). A hint; nothing else changes.
void preferLargePages(void *buffer, std::size_t size);

// Calls stop, on a thread of its own, the first time the user or the system asks the program to end:
// POSIX: SIGINT (Ctrl+C), SIGTERM or SIGHUP (the terminal closed); Windows: Ctrl+C, Ctrl+Break or the
// console closed. The program then ends at its own pace; a second request ends it at once, as if
// nothing had been set up (on Windows, closing the console allows the system's few seconds only).
// Call it once, before any other thread starts: on POSIX those signals are blocked in every thread
// and taken by the one waiting for them (programs started later get them unblocked).
void onStopRequest(std::function<void()> stop);

// Whether standard error is a terminal (a console window on Windows), and how many columns it shows
// (80 when that cannot be told).
bool stderrIsTerminal();
int terminalColumns();

// While it lives, the C library formats and reads numbers on this thread as the "C" locale does
// (a decimal point, no grouping), whatever the user's locale: file formats written through printf
// (a workbook's cells and column widths) need that form.
class CNumbersOnThisThread
{
public:
    CNumbersOnThisThread();
    ~CNumbersOnThisThread();
    CNumbersOnThisThread(const CNumbersOnThisThread &) = delete;
    CNumbersOnThisThread &operator=(const CNumbersOnThisThread &) = delete;

private:
    void *FPrevious = nullptr; // POSIX: the thread's locale before
    void *FNumbers = nullptr;  // POSIX: the locale in force meanwhile
    int FThreadMode = 0;       // Windows: the thread's locale mode before
    std::string FNumeric;      // Windows: LC_NUMERIC before
};

} // namespace platform
