#include "Platform.h"

// Values are UTF-8 bytes; SimpleIni needs no character conversion for that.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION // this is the one file that uses SimpleIni
#include <SimpleIni.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <locale.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace platform {

namespace {

std::string withTrailingSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    return path;
}

// Locale tag of the first of the given variables that is set, without encoding and modifier.
std::string localeTag(std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        const std::string value = envVar(name);
        // A variable set to nothing counts as unset, so the next name gets its turn.
        if (value.empty())
            continue;
        // "de_DE.UTF-8@euro" is cut at the first of the two characters and gives "de_DE"; a tag
        // with neither stays whole.
        std::string tag = value.substr(0, value.find_first_of(".@"));
        // These two name no language. "C.UTF-8" ends here too, its encoding being cut already.
        if (tag == "C" || tag == "POSIX")
            tag = "en_US";
        return tag;
    }
    return "en_US";
}

bool loadRegistry(CSimpleIniA &ini)
{
    ini.SetUnicode(true);
    const std::string file = registryFile();
    const SI_Error rc = ini.LoadFile(file.c_str());
    // SI_FILE means the file could not be opened or read. It counts as an empty registry, so a
    // first run without a file works.
    return rc >= 0 || rc == SI_FILE;
}

bool makeParentFolders(const std::string &file)
{
    // Starting at 1 skips the root slash. For "/home/u/x.ini" this makes "/home" and "/home/u";
    // the last part has no slash after it and is left for the file itself.
    for (std::size_t pos = file.find('/', 1); pos != std::string::npos; pos = file.find('/', pos + 1)) {
        const std::string dir = file.substr(0, pos);
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool writeRegistryValue(const std::string &keyPath, const std::string &valueName, const std::string &text)
{
    CSimpleIniA ini;
    // Loaded first so that the other keys and values survive, because SaveFile below writes the
    // file whole.
    loadRegistry(ini);
    ini.SetValue(keyPath.c_str(), valueName.c_str(), text.c_str());
    const std::string file = registryFile();
    if (!makeParentFolders(file))
        return false;
    return ini.SaveFile(file.c_str(), false) >= 0;
}

} // namespace

std::string envVar(const std::string &name)
{
    const char *value = std::getenv(name.c_str());
    return value ? std::string(value) : std::string();
}

std::string tempFolder()
{
    const std::string dir = envVar("TMPDIR");
    return withTrailingSlash(dir.empty() ? std::string("/tmp") : dir);
}

std::string makePrivateFolder(const std::string &path)
{
    // Trailing slashes must go: lstat on "dir/" would follow a link named "dir" and so miss it.
    // The root "/" stays as it is.
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // A folder that exists already is no failure here; it goes through the same checks as a new
    // one.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::string("it cannot be made: ") + std::strerror(errno);
    // The folder itself, not what a link there points to.
    struct stat st
    {
    };
    if (::lstat(folder.c_str(), &st) != 0)
        return std::string("it cannot be read: ") + std::strerror(errno);
    if (S_ISLNK(st.st_mode))
        return "it is a symbolic link";
    if (!S_ISDIR(st.st_mode))
        return "it is not a folder";
    if (st.st_uid != ::geteuid())
        return "it belongs to another user (user ID " + std::to_string(st.st_uid) + ")";
    // Another user may have put files there: they are not read.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        // Four octal digits and the terminator fit. A folder with mode 0775 is refused with "0775"
        // in the message, since its group may write.
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        return std::string("other users may write to it (mode ") + mode + ")";
    }
    // Rights of others to read or enter are just taken away: 0755 passes the test above and
    // becomes 0700.
    if ((st.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return std::string("its mode cannot be set to 0700: ") + std::strerror(errno);
    return {};
}

int openOwnPlainFile(const std::string &path, bool writable)
{
    // O_NOFOLLOW guards only the last part of the path; links in the folders above it are
    // followed. O_NOCTTY keeps a terminal device at this name from becoming the controlling
    // terminal.
    const int fd =
        ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st
    {
    };
    // Checked on the open descriptor, not the path, so the file tested is the one handed out even
    // if the name is changed meanwhile. A link count above 1 means the same file has another name
    // elsewhere.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        ::close(fd);
        return -1;
    }
    // O_NONBLOCK kept a planted FIFO from blocking the open; a regular file reads and writes as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::string userProfileFolder()
{
    const std::string profile = envVar("USERPROFILE");
    return profile.empty() ? envVar("HOME") : profile;
}

std::string systemLanguageName()
{
    return localeTag({"LANG"});
}

std::string userLanguageName()
{
    // The usual POSIX precedence: LC_ALL overrides LC_MESSAGES, which overrides LANG.
    return localeTag({"LC_ALL", "LC_MESSAGES", "LANG"});
}

bool registryDeleteKey(const std::string &keyPath)
{
    CSimpleIniA ini;
    loadRegistry(ini);
    CSimpleIniA::TNamesDepend sections;
    ini.GetAllSections(sections);
    bool changed = false;
    // The backslash limits the prefix test to real sub-keys: deleting "NEB" takes "NEB\Updater"
    // along but leaves a key "NEBULA".
    const std::string below = keyPath + "\\";
    for (const auto &section : sections) {
        const std::string name = section.pItem;
        if (name == keyPath || name.rfind(below, 0) == 0) {
            ini.Delete(section.pItem, nullptr);
            changed = true;
        }
    }
    // Nothing matched, so the file is neither rewritten nor created.
    if (!changed)
        return true;
    const std::string file = registryFile();
    return ini.SaveFile(file.c_str(), false) >= 0;
}

std::string registryFile()
{
    std::string file = envVar("NEB_REGISTRY_FILE");
    if (!file.empty())
        return file;
    std::string config = envVar("XDG_CONFIG_HOME");
    if (config.empty())
        config = envVar("HOME") + "/.config";
    return config + "/neb-updater/registry.ini";
}

std::optional<std::string> registryReadString(const std::string &keyPath, const std::string &valueName)
{
    CSimpleIniA ini;
    if (!loadRegistry(ini))
        return std::nullopt;
    // The null default tells a missing value from one stored as empty text, which is returned as
    // an empty string.
    const char *value = ini.GetValue(keyPath.c_str(), valueName.c_str(), nullptr);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

std::optional<std::uint32_t> registryReadDword(const std::string &keyPath, const std::string &valueName)
{
    const auto text = registryReadString(keyPath, valueName);
    if (!text)
        return std::nullopt;
    // Both notations are read: "dword:0000001f" and plain "31" give 31.
    const bool hex = text->rfind("dword:", 0) == 0;
    const std::string digits = hex ? text->substr(6) : *text;
    // Without this test an empty number would pass as 0, since strtoull stops at once on the
    // terminator.
    if (digits.empty())
        return std::nullopt;
    char *end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old error would
    // otherwise refuse a good value.
    errno = 0;
    const unsigned long long value = std::strtoull(digits.c_str(), &end, hex ? 16 : 10);
    // Refuses trailing text ("12x") and values that fit 64 bits but not a DWORD, such as
    // dword:100000000.
    if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

bool registryWriteString(const std::string &keyPath, const std::string &valueName, const std::string &value)
{
    return writeRegistryValue(keyPath, valueName, value);
}

bool registryWriteDword(const std::string &keyPath, const std::string &valueName, std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "dword:%08x", value);
    return writeRegistryValue(keyPath, valueName, text);
}

bool fileExists(const std::string &path)
{
    struct stat st
    {
    };
    // stat follows links, so a link to a regular file counts as a file.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isFileLockedExclusive(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    // A file that cannot be opened for writing counts as locked, whatever the cause, a missing one
    // included; isFileLocked rules that case out first.
    if (fd < 0)
        return true;
    bool locked = false;
    // A whole-file lock held through another open file (flock) or by another process (fcntl).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Only EWOULDBLOCK tells of another holder; a different failure leaves the answer at
        // false.
        locked = (errno == EWOULDBLOCK);
    } else {
        struct flock probe
        {
        };
        // A write lock conflicts with read and write locks alike, and the zero length reaches to
        // the end of the file. F_GETLK only asks: it takes no lock, and sets l_type to F_UNLCK
        // when nothing conflicts.
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        if (::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK)
            locked = true;
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return locked;
}

std::string driverFilePath(const std::string &path)
{
    return path;
}

std::optional<std::string> decodePassword(const std::string &)
{
    return std::nullopt; // the maker's decoder exists only for Windows
}

std::optional<std::int64_t> fileLastWriteTime(const std::string &path)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return std::int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

bool setFileLastWriteTime(const std::string &path, std::int64_t msecsSinceEpochUtc)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT; // the access time stays
    std::int64_t seconds = msecsSinceEpochUtc / 1000;
    std::int64_t millis = msecsSinceEpochUtc % 1000;
    // Division rounds towards zero, but tv_nsec may not be negative. For -1 ms the parts 0 s and
    // -1 ms become -1 s and 999 ms.
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = static_cast<long>(millis * 1000000);
    const bool ok = ::futimens(fd, times) == 0;
    ::close(fd);
    return ok;
}

namespace {

// Starts the program twice removed, so it never waits as a zombie of ours. True when it started.
bool spawnDetached(const char *program, char *const argv[], const char *folder, bool searchPath)
{
    // The child starts the program and exits, so the program is orphaned and reaped by the system,
    // while waitpid below collects the child at once.
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::setsid();
        // What onStopRequest blocked is the started program's to handle.
        sigset_t blocked;
        sigemptyset(&blocked);
        ::pthread_sigmask(SIG_SETMASK, &blocked, nullptr);
        // Changes the folder of the child alone; ours stays. A relative program path is therefore
        // looked up from the new folder.
        if (folder && *folder && ::chdir(folder) != 0)
            ::_exit(1);
        pid_t started = 0;
        // The spawn functions return the error instead of setting errno; the exit code carries it
        // to the waiting parent.
        const int rc = searchPath ? ::posix_spawnp(&started, program, nullptr, nullptr, argv, environ)
                                  : ::posix_spawn(&started, program, nullptr, nullptr, argv, environ);
        ::_exit(rc == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

namespace {

bool syncPath(const std::string &path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    // "a.txt" gives ".", "/a.txt" gives "/", and "/x/a.txt" gives "/x".
    return slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : path.substr(0, slash);
}

// A copy of the file, flushed, for file systems without hard links. A copy that fails is removed:
// no partial backup is left.
bool copyFile(const std::string &from, const std::string &to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = out >= 0;
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // A write that takes fewer bytes than were read counts as a failure of the whole copy.
        ok = ::write(out, buffer, size_t(n)) == n;
    }
    ok = ok && ::fsync(out) == 0;
    // Kept because close and unlink may overwrite errno, from which replaceFile makes its message.
    const int error = errno;
    if (out >= 0) {
        ::close(out);
        if (!ok)
            ::unlink(to.c_str());
    }
    ::close(in);
    errno = error;
    return ok;
}

std::string systemError(const std::string &what)
{
    // Reads errno, so call it straight after the failed call.
    return what + ": " + std::strerror(errno);
}

} // namespace

ReplaceResult replaceFile(const std::string &source, const std::string &target, const std::string &backup,
                          Flush flush)
{
    ReplaceResult result;
    // The content must reach the disk before the rename; otherwise a power failure could leave the
    // target's name on a file not yet written.
    if (flush == Flush::Here && !syncPath(source, O_RDONLY)) {
        result.error = systemError(source);
        return result;
    }
    struct stat existing
    {
    };
    const bool hadTarget = ::stat(target.c_str(), &existing) == 0;
    // The new file takes the old one's mode: a program stays runnable, a read-only file read-only.
    if (hadTarget && ::chmod(source.c_str(), existing.st_mode & 07777) != 0) {
        result.error = systemError(source);
        return result;
    }
    if (!backup.empty() && hadTarget) {
        // link refuses a name that exists, so an earlier backup goes first; having none is fine.
        if (::unlink(backup.c_str()) != 0 && errno != ENOENT) {
            result.error = systemError(backup);
            return result;
        }
        // Both names now lead to the same file. The rename below only points target at the new
        // one, so the old content lives on under the backup name.
        if (::link(target.c_str(), backup.c_str()) != 0 && !copyFile(target, backup)) {
            result.error = systemError(backup);
            return result;
        }
    }
    testStopPoint("backup-kept");
    // rename swaps the name in one step, but only within one file system: source must lie on the
    // target's, or this fails.
    if (::rename(source.c_str(), target.c_str()) != 0) {
        result.error = systemError(target);
        return result;
    }
    testStopPoint("renamed");
    if (flush == Flush::Here)
        flushFolder(folderOf(target));
    result.ok = true;
    return result;
}

bool flushFiles(const std::vector<std::string> &paths)
{
#ifdef __linux__
    // One syncfs per file system writes every file on it and waits once.
    std::vector<dev_t> done;
    for (const std::string &path : paths) {
        struct stat info
        {
        };
        if (::stat(path.c_str(), &info) != 0)
            return false;
        // Three files on one file system and two on another cost two syncfs calls, not five.
        if (std::find(done.begin(), done.end(), info.st_dev) != done.end())
            continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool synced = ::syncfs(fd) == 0;
        ::close(fd);
        if (!synced)
            return false;
        done.push_back(info.st_dev);
    }
    return true;
#else
    for (const std::string &path : paths)
        if (!syncPath(path, O_RDONLY))
            return false;
    return true;
#endif
}

bool flushFolder(const std::string &folder)
{
    // O_DIRECTORY makes the open fail when the path is not a folder.
    return syncPath(folder, O_RDONLY | O_DIRECTORY);
}

void startWriteBack(const std::string &path)
{
#ifdef __linux__
    // Offset 0 with length 0 below covers the file to its end. The call does not wait and writes
    // no metadata, so it does not replace the later flush.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
#else
    (void)path;
#endif
}

bool moveReplacing(const std::string &source, const std::string &target)
{
    if (::rename(source.c_str(), target.c_str()) != 0)
        return false;
    flushFolder(folderOf(target));
    return true;
}

bool canRunBatch()
{
    return false;
}

bool shellOpen(const std::string &target)
{
    // The target is one argument of its own, so spaces and quotes in it need no escaping.
    char *const argv[] = {const_cast<char *>("xdg-open"), const_cast<char *>(target.c_str()), nullptr};
    return spawnDetached("xdg-open", argv, nullptr, true);
}

bool startBatch(const std::string &, const std::string &)
{
    return false;
}

void writeText(bool toError, const std::string &utf8)
{
    FILE *stream = toError ? stderr : stdout;
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
}

void reportEvent(EventKind, const std::string &) {}

unsigned batchCodePage()
{
    return 0;
}

std::optional<std::string> encodeInCodePage(const std::string &utf8, unsigned)
{
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return utf8;
    return std::nullopt;
}

bool replaceAtRestart(const std::string &, const std::string &, std::string *why)
{
    *why = "this system replaces no file at its next start";
    return false;
}

bool startProgram(const std::string &program, const std::string &parameter, const std::string &folder)
{
    char *const withParameter[] = {const_cast<char *>(program.c_str()), const_cast<char *>(parameter.c_str()),
                                   nullptr};
    // An empty parameter is left out altogether; the program would otherwise receive an empty
    // argument.
    char *const alone[] = {const_cast<char *>(program.c_str()), nullptr};
    return spawnDetached(program.c_str(), parameter.empty() ? alone : withParameter, folder.c_str(), false);
}

void onStopRequest(std::function<void()> stop)
{
    sigset_t requests;
    sigemptyset(&requests);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&requests, signal);
    ::pthread_sigmask(SIG_BLOCK, &requests, nullptr);
    // The signal set is copied and stop moved into the thread, which outlives this call.
    std::thread([requests, stop = std::move(stop)] {
        int signal = 0;
        if (::sigwait(&requests, &signal) != 0)
            return;
        // Runs on an ordinary thread, not in a signal handler, so stop may take locks and allocate
        // memory.
        stop();
        // The next request finds this thread taking it as the system does by default: the program ends.
        ::pthread_sigmask(SIG_UNBLOCK, &requests, nullptr);
        // The thread must stay alive: it is the one with these signals unblocked, and without it a
        // second request would stay pending.
        for (;;)
            ::pause();
    }).detach();
}

bool stderrIsTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

int terminalColumns()
{
    winsize size{};
    // Some terminals report a width of 0, which is treated as unknown.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

void readLocalTimeZoneOnce()
{
    // Without TZ, glibc reads its default file and checks it for changes at every conversion; with TZ
    // naming that same file it reads it once.
    if (std::getenv("TZ") == nullptr)
        ::setenv("TZ", ":/etc/localtime", 0);
}

void shareOneHeap()
{
#ifdef __GLIBC__
    constexpr int kKeptBytes = 4 * 1024 * 1024;
    // With one arena, threads started later share the main heap instead of getting their own.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_TOP_PAD, kKeptBytes);
    // Setting this threshold also stops glibc from raising it by itself when large blocks are
    // freed.
    mallopt(M_MMAP_THRESHOLD, kKeptBytes);
#endif
}

void tuneSharedSqliteLibrary()
{
    static const bool tuned = [] {
        // The library the driver is linked with, loaded here first: the driver then gets this copy.
        void *library = ::dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_GLOBAL);
        if (!library)
            return false;
        using Config = int (*)(int, ...);
        const auto config = reinterpret_cast<Config>(::dlsym(library, "sqlite3_config"));
        if (!config)
            return false;
        // The library's option codes, fixed by its interface. Each is refused (and changes nothing)
        // once the library is in use.
        constexpr int kMultiThread = 2; // no lock per connection: each stays on one thread at a time
        constexpr int kMemoryStatistics = 9;
        const int statistics = config(kMemoryStatistics, 0);
        const int threads = config(kMultiThread);
        return statistics == 0 && threads == 0;
    }();
    (void)tuned;
}

void preferLargePages(void *buffer, std::size_t size)
{
#ifdef MADV_HUGEPAGE
    // Only whole large pages inside the buffer: the advice applies to the range it is given.
    constexpr std::uintptr_t kLargePage = 2 * 1024 * 1024;
    // The start is rounded up and the end down to 2 MB. A 6 MB buffer at address 3 MB gives 4 MB
    // to 8 MB, two whole large pages.
    const std::uintptr_t begin =
        (reinterpret_cast<std::uintptr_t>(buffer) + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(buffer) + size) & ~(kLargePage - 1);
    // A small buffer may hold no whole large page; the end can then even lie before the start, and
    // the unsigned difference would wrap to a huge length.
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)buffer;
    (void)size;
#endif
}

CNumbersOnThisThread::CNumbersOnThisThread()
{
    locale_t numbers = newlocale(LC_NUMERIC_MASK, "C", duplocale(uselocale(locale_t(0))));
    if (!numbers)
        return; // out of memory: numbers stay as they were
    FNumbers = numbers;
    FPrevious = uselocale(numbers);
}

CNumbersOnThisThread::~CNumbersOnThisThread()
{
    if (!FNumbers)
        return;
    uselocale(static_cast<locale_t>(FPrevious));
    freelocale(static_cast<locale_t>(FNumbers));
}

} // namespace platform
