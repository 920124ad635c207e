// The Windows half of the platform layer: Win32 calls only, UTF-8 at the edge.
#include "Platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <locale.h>
// after windows.h, which they need
#include <shellapi.h>
#include <winver.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace platform {

namespace {

// Converts in two passes: the first call only measures, the second fills a string of exactly that
// size. The byte count is passed along, so no terminator is counted and zeros inside the text
// survive. With flags 0, malformed UTF-8 becomes replacement characters instead of an error.
std::wstring wide(const std::string &utf8)
{
    // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered before the
    // call.
    if (utf8.empty())
        return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

// A length of -1 means text up to its terminating zero; any other length is taken as the exact
// number of wide characters. Null and zero length both give an empty string.
std::string utf8(const wchar_t *text, int length = -1)
{
    if (!text || length == 0)
        return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    // With length -1 the API counts the terminator too: L"ab" measures 3, and the pop brings the
    // string back to 2. With an explicit length a final zero belongs to the text and stays.
    if (length < 0 && !out.empty() && out.back() == '\0')
        out.pop_back();
    return out;
}

std::string utf8(const std::wstring &text)
{
    return utf8(text.c_str(), int(text.size()));
}

std::string languageName(LANGID id)
{
    wchar_t name[250] = {};
    // Some systems count the terminating zero in the length: the name ends at its first zero.
    const DWORD n = VerLanguageNameW(id, name, 250);
    return utf8(std::wstring(name, n).c_str());
}

// The folder of the program file, with a trailing backslash.
std::wstring programFolder()
{
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        // A path that does not fit is cut off and the return value equals the buffer size, so only
        // n below the size proves the path is complete. Otherwise the buffer doubles (260, 520,
        // 1040 characters) and the call is repeated.
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0)
            return std::wstring();
        if (n < path.size()) {
            std::wstring full(path.data(), n);
            // The + 1 keeps the separator. Without any separator find_last_of gives npos, npos + 1
            // wraps to 0, and the result is empty.
            return full.substr(0, full.find_last_of(L"\\/") + 1);
        }
        path.resize(path.size() * 2);
    }
}

constexpr std::int64_t kEpochAsFileTime = 116444736000000000LL; // 1970-01-01 in 100 ns since 1601

} // namespace

// An unset variable and one set to an empty text both come back as an empty string, so callers
// cannot tell them apart here.
std::string envVar(const std::string &name)
{
    const std::wstring key = wide(name);
    const DWORD size = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    if (size == 0)
        return std::string();
    std::wstring value(size, L'\0');
    const DWORD n = GetEnvironmentVariableW(key.c_str(), value.data(), size);
    // The measuring call counts the terminator, the reading call does not: for the value "abc"
    // size is 4 and n is 3, and the resize drops the extra zero.
    value.resize(n);
    return utf8(value);
}

std::string tempFolder()
{
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, path);
    std::string folder = utf8(path, int(n));
    // A failed call leaves the folder empty, and it stays empty: adding a backslash then would
    // turn the failure into the root of the current drive.
    if (!folder.empty() && folder.back() != '\\')
        folder.push_back('\\');
    return folder;
}

// Returns an empty string when the folder is there and acceptable, otherwise the reason as the
// tail of a sentence.
std::string makePrivateFolder(const std::string &path)
{
    // The folder lies in the user's own temporary folder, which other users cannot write to.
    std::wstring folder = wide(path);
    // The loop stops at three characters so that "C:\" keeps its backslash; a bare "C:" would mean
    // the current folder of that drive.
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();
    // Something already standing under that name is no failure yet. The error also comes up for a
    // file or a link, so the attribute checks below decide whether it will do.
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return "it cannot be made (error " + std::to_string(GetLastError()) + ")";
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return "it cannot be read (error " + std::to_string(GetLastError()) + ")";
    // GetFileAttributesW describes the link itself, not what it points to. A junction carries the
    // directory attribute as well, so the folder test below would let it through.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return "it is a link or junction";
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return "it is not a folder";
    return {};
}

std::string userProfileFolder()
{
    return envVar("USERPROFILE");
}

std::string systemLanguageName()
{
    return languageName(GetSystemDefaultLangID());
}

// Asks for the display language of the user, whereas systemLanguageName takes the language of the
// system locale; the two can differ on one machine.
std::string userLanguageName()
{
    return languageName(GetUserDefaultUILanguage());
}

// Reads below HKEY_CURRENT_USER only. A missing key, a missing value and a value that is not a
// string all give nullopt, while an empty string that exists gives an empty text.
std::optional<std::string> registryReadString(const std::string &keyPath, const std::string &valueName)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(keyPath).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt; // never created by reading
    const std::wstring name = wide(valueName);
    DWORD type = 0, bytes = 0;
    std::optional<std::string> result;
    // The first query passes no buffer and yields just type and size. REG_EXPAND_SZ is accepted,
    // but its %variables% are returned unexpanded.
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        // The registry does not guarantee a stored terminator, so one zeroed element is added. A
        // value of 6 bytes without a terminator gets 6 / 2 + 1 = 4 elements, and the last one
        // stays zero and ends the text.
        std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD size = DWORD(buffer.size() * sizeof(wchar_t));
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE *>(buffer.data()),
                             &size) == ERROR_SUCCESS)
            result = utf8(buffer.data()); // up to the first zero
    }
    RegCloseKey(key);
    return result;
}

std::optional<std::uint32_t> registryReadDword(const std::string &keyPath, const std::string &valueName)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(keyPath).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0, value = 0, size = sizeof value;
    const LONG rc = RegQueryValueExW(key, wide(valueName).c_str(), nullptr, &type,
                                     reinterpret_cast<BYTE *>(&value), &size);
    RegCloseKey(key);
    // The type has to be checked as well: a short string or binary value of up to 4 bytes would
    // fit into the variable and read as a number. Longer data already fails in the query.
    if (rc != ERROR_SUCCESS || type != REG_DWORD)
        return std::nullopt;
    return value;
}

namespace {

// Shared end of both registry writers. RegCreateKeyExW opens the key or creates it with its
// missing parents, so callers need not prepare the path. The size is in bytes.
bool writeValue(const std::string &keyPath, const std::string &valueName, DWORD type, const BYTE *data,
                DWORD size)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, wide(keyPath).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const LONG rc = RegSetValueExW(key, wide(valueName).c_str(), 0, type, data, size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

} // namespace

bool registryWriteString(const std::string &keyPath, const std::string &valueName, const std::string &value)
{
    const std::wstring text = wide(value);
    // REG_SZ data is measured in bytes and includes the terminator: "ab" is written as (2 + 1) * 2
    // = 6 bytes.
    return writeValue(keyPath, valueName, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                      DWORD((text.size() + 1) * sizeof(wchar_t)));
}

bool registryWriteDword(const std::string &keyPath, const std::string &valueName, std::uint32_t value)
{
    const DWORD v = value;
    return writeValue(keyPath, valueName, REG_DWORD, reinterpret_cast<const BYTE *>(&v), sizeof v);
}

bool registryDeleteKey(const std::string &keyPath)
{
    const LSTATUS rc = RegDeleteTreeW(HKEY_CURRENT_USER, wide(keyPath).c_str());
    // A key that was not there counts as deleted, so the call can be repeated without turning into
    // a failure.
    if (rc == ERROR_FILE_NOT_FOUND)
        return true;
    if (rc != ERROR_SUCCESS)
        return false;
    // The tree call removes the key itself too; where it leaves an empty key, it goes here.
    const LSTATUS left = RegDeleteKeyW(HKEY_CURRENT_USER, wide(keyPath).c_str());
    // Not found is the usual answer here, since the tree call has normally taken the key along.
    return left == ERROR_SUCCESS || left == ERROR_FILE_NOT_FOUND;
}

std::string registryFile()
{
    return std::string();
}

// Gives the path back unchanged when the function does not exist or has no answer, so callers can
// use the result in either case.
std::string driverFilePath(const std::string &path)
{
    // Wine's kernel32 names the host file of a Windows path; Windows has no such function.
    using UnixName = char *(CDECL *)(const wchar_t *);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto unixName = kernel ? reinterpret_cast<UnixName>(reinterpret_cast<void *>(
                                       GetProcAddress(kernel, "wine_get_unix_file_name")))
                                 : nullptr;
    if (!unixName)
        return path;
    char *name = unixName(wide(path).c_str());
    if (!name)
        return path;
    std::string host(name);
    // The name was allocated on the process heap and belongs to the caller. It is copied into host
    // first, because the pointer is dead after this call.
    HeapFree(GetProcessHeap(), 0, name);
    return host;
}

// Folders give false, and so does a path whose attributes cannot be read. A symbolic link to a
// file is judged by its own attributes, so it counts even when its target is gone.
bool fileExists(const std::string &path)
{
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool isFileLockedExclusive(const std::string &path)
{
    // Share mode 0 asks for the file alone, so the open fails while another handle has it open for
    // reading or writing. Every failure counts as locked, including a missing file or refused
    // access. The probe itself keeps others out until the handle is closed.
    const HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return true;
    CloseHandle(h);
    return false;
}

// Opens an existing file and returns a C runtime descriptor, or -1 when it cannot be opened or is
// not a plain disk file with a single name. The caller closes the descriptor.
int openOwnPlainFile(const std::string &path, bool writable)
{
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of following it, which lets the
    // check below see the reparse attribute. Full sharing keeps this open from blocking others.
    const HANDLE h =
        CreateFileW(wide(path).c_str(), GENERIC_READ | (writable ? GENERIC_WRITE : 0),
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    BY_HANDLE_FILE_INFORMATION info{};
    // The questions go to the open handle, not to the path, so the answers hold for the very file
    // that will be used even if the name is changed meanwhile. A link count other than 1 means the
    // same content is reachable under another name too.
    if (!GetFileInformationByHandle(h, &info) || GetFileType(h) != FILE_TYPE_DISK ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        info.nNumberOfLinks != 1) {
        CloseHandle(h);
        return -1;
    }
    // On success the descriptor owns the handle and closing the descriptor closes both, so the
    // handle must not be closed separately. Only a failed call leaves it to be closed here.
    // _O_BINARY keeps line ends untranslated.
    const int fd =
        _open_osfhandle(reinterpret_cast<intptr_t>(h), (writable ? _O_RDWR : _O_RDONLY) | _O_BINARY);
    if (fd < 0)
        CloseHandle(h);
    return fd;
}

std::optional<std::int64_t> fileLastWriteTime(const std::string &path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    // The two halves are joined by hand. The low half is unsigned, so widening it cannot spread a
    // sign bit into the high half.
    const std::int64_t ticks =
        (std::int64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    // From 100 ns steps since 1601 to milliseconds since 1970: ticks of 116444736010000000 leave
    // 10000000 after the subtraction, which is 1000 ms. Anything finer than a millisecond is
    // dropped.
    return (ticks - kEpochAsFileTime) / 10000;
}

bool setFileLastWriteTime(const std::string &path, std::int64_t msecsSinceEpochUtc)
{
    const HANDLE h =
        CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    // The reverse of fileLastWriteTime: 1000 ms become 10000000 steps plus the epoch offset.
    const std::int64_t ticks = msecsSinceEpochUtc * 10000 + kEpochAsFileTime;
    FILETIME ft;
    ft.dwLowDateTime = DWORD(ticks & 0xFFFFFFFF);
    ft.dwHighDateTime = DWORD(std::uint64_t(ticks) >> 32);
    // The two null pointers leave creation and access time as they are.
    const bool ok = SetFileTime(h, nullptr, nullptr, &ft) != 0;
    CloseHandle(h);
    return ok;
}

namespace {

std::string systemMessage(DWORD code)
{
    wchar_t *text = nullptr;
    // The system allocates the text and stores its address through the cast pointer, hence the
    // LocalFree below. Without FORMAT_MESSAGE_IGNORE_INSERTS, messages with placeholders such as
    // %1 would ask for arguments that are not supplied.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string message = n ? utf8(text, int(n)) : "error " + std::to_string(code);
    // When no message was found, text is still null, which LocalFree accepts.
    LocalFree(text);
    // System messages end in a line break, which would split the sentences they are put into.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message;
}

// Writes a file's content to disk; the system's message when that failed.
std::string flushFile(const std::string &path)
{
    const HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    // FlushFileBuffers needs a handle with write access, so a read-only file already fails at the
    // open. The message is built before CloseHandle, which could replace the last error.
    if (h == INVALID_HANDLE_VALUE || !FlushFileBuffers(h)) {
        const std::string error = path + ": " + systemMessage(GetLastError());
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        return error;
    }
    CloseHandle(h);
    return std::string();
}

} // namespace

// Stops at the first file that fails; those after it are not flushed. An empty list succeeds.
bool flushFiles(const std::vector<std::string> &paths)
{
    for (const std::string &path : paths)
        if (!flushFile(path).empty())
            return false;
    return true;
}

// Puts source in the place of target, keeping the old target under the backup name when one is
// given. On failure the result holds a text and, for a target that seems to be held by someone,
// inUse.
ReplaceResult replaceFile(const std::string &source, const std::string &target, const std::string &backup,
                          Flush flush)
{
    ReplaceResult result;
    const std::wstring from = wide(source);
    const std::wstring to = wide(target);
    // The content has to reach the disk before the name changes; otherwise a power cut could leave
    // the target name on a file whose data was never written.
    if (flush == Flush::Here) {
        result.error = flushFile(source);
        if (!result.error.empty())
            return result;
    }
    // ReplaceFileW needs an existing target, so the first write of a file is a plain move and
    // makes no backup.
    if (!fileExists(target)) {
        result.ok =
            MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        if (!result.ok)
            result.error = target + ": " + systemMessage(GetLastError());
        return result;
    }
    const std::wstring kept = wide(backup);
    // An old backup is cleared first, and its absence is fine. If it cannot be deleted, the
    // function ends here with the target still untouched.
    if (!backup.empty() && !DeleteFileW(kept.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        result.error = backup + ": " + systemMessage(GetLastError());
        return result;
    }
    testStopPoint("backup-kept");
    // The new file keeps the old one's read-only, hidden and system attributes; a read-only file is
    // made writable for the replacement only.
    const DWORD before = GetFileAttributesW(to.c_str());
    // Only these three attributes are carried over: a target that is read-only and archive gives
    // keep = read-only. Unreadable attributes give 0, and then nothing is restored later.
    const DWORD keep =
        before == INVALID_FILE_ATTRIBUTES
            ? 0
            : before & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    if (keep & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(to.c_str(), before & ~FILE_ATTRIBUTE_READONLY);
    // A null backup name lets the old file go. The two flags keep the replacement from failing
    // merely because attributes or access lists could not be merged.
    if (ReplaceFileW(to.c_str(), from.c_str(), backup.empty() ? nullptr : kept.c_str(),
                     REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)) {
        testStopPoint("renamed");
        const DWORD now = GetFileAttributesW(to.c_str());
        // FILE_ATTRIBUTE_NORMAL is valid only on its own, so it is removed before the kept
        // attributes are added.
        if (keep && now != INVALID_FILE_ATTRIBUTES)
            SetFileAttributesW(to.c_str(), (now & ~FILE_ATTRIBUTE_NORMAL) | keep);
        result.ok = true;
        return result;
    }
    // Saved at once, because the restoring calls below overwrite the last error.
    const DWORD code = GetLastError();
    if ((keep & FILE_ATTRIBUTE_READONLY) && GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesW(to.c_str(), before);
    // The target went to the backup name but the new file did not follow: put the old one back.
    if (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 && !backup.empty())
        MoveFileExW(kept.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
    // Access denied is counted as in use because Windows also reports it for a running program
    // file, not just for missing rights.
    result.inUse = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
                   code == ERROR_UNABLE_TO_REMOVE_REPLACED || code == ERROR_ACCESS_DENIED;
    result.error = target + ": " + systemMessage(code);
    return result;
}

bool flushFolder(const std::string &)
{
    return true;
}

void startWriteBack(const std::string &) {}

// Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy,
// which would not be a single step.
bool moveReplacing(const std::string &source, const std::string &target)
{
    return MoveFileExW(wide(source).c_str(), wide(target).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool canRunBatch()
{
    return true;
}

bool shellOpen(const std::string &target)
{
    const HINSTANCE rc =
        ShellExecuteW(nullptr, L"open", wide(target).c_str(), nullptr, nullptr, SW_SHOWMINIMIZED);
    // The return value is a handle in type only: numbers above 32 mean success, lower ones are
    // error codes.
    return reinterpret_cast<INT_PTR>(rc) > 32;
}

bool startBatch(const std::string &batchFile, const std::string &folder)
{
    const HINSTANCE rc = ShellExecuteW(nullptr, L"open", wide(batchFile).c_str(), nullptr,
                                       wide(folder).c_str(), SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(rc) > 32;
}

void writeText(bool toError, const std::string &utf8)
{
    FILE *stream = toError ? stderr : stdout;
    std::fflush(stream);
    const HANDLE handle = GetStdHandle(toError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && handle && GetConsoleMode(handle, &mode)) {
        const std::wstring text = wide(utf8);
        DWORD written = 0;
        WriteConsoleW(handle, text.data(), DWORD(text.size()), &written, nullptr);
        return;
    }
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
}

void reportEvent(EventKind kind, const std::string &utf8)
{
    const HANDLE source = RegisterEventSourceW(nullptr, L"NEB Updater");
    if (!source)
        return;
    const std::wstring text = wide(utf8);
    const wchar_t *strings[] = {text.c_str()};
    const WORD type = kind == EventKind::Error     ? EVENTLOG_ERROR_TYPE
                      : kind == EventKind::Warning ? EVENTLOG_WARNING_TYPE
                                                   : EVENTLOG_INFORMATION_TYPE;
    // Event 1 with one text: the message file the installer names (EventCreate.exe) shows it as it is.
    ReportEventW(source, type, 0, 1, nullptr, 1, 0, strings, nullptr);
    DeregisterEventSource(source);
}

unsigned batchCodePage()
{
    return GetOEMCP();
}

std::optional<std::string> encodeInCodePage(const std::string &utf8, unsigned codePage)
{
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return utf8;
    const std::wstring text = wide(utf8);
    // No "best fit": a character the code page lacks must not become another one (a name that
    // names another file).
    const bool utf = codePage == CP_UTF8 || codePage == CP_UTF7;
    BOOL lacking = FALSE;
    const DWORD flags = utf ? 0 : WC_NO_BEST_FIT_CHARS;
    const int n = WideCharToMultiByte(codePage, flags, text.data(), int(text.size()), nullptr, 0, nullptr,
                                      utf ? nullptr : &lacking);
    if (n <= 0 || lacking)
        return std::nullopt;
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(codePage, flags, text.data(), int(text.size()), out.data(), n, nullptr,
                        utf ? nullptr : &lacking);
    if (lacking)
        return std::nullopt;
    return out;
}

bool replaceAtRestart(const std::string &source, const std::string &target, std::string *why)
{
    if (MoveFileExW(wide(source).c_str(), wide(target).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT))
        return true;
    *why = systemMessage(GetLastError());
    return false;
}

// The parameter goes into the command line as it stands, so one with spaces has to arrive quoted.
// The folder becomes the working directory of the new program.
bool startProgram(const std::string &program, const std::string &parameter, const std::string &folder)
{
    const std::wstring parameters = wide(parameter);
    const HINSTANCE rc =
        ShellExecuteW(nullptr, L"open", wide(program).c_str(),
                      parameters.empty() ? nullptr : parameters.c_str(), wide(folder).c_str(), SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(rc) > 32;
}

// Two kinds of no result: nullopt when the library or its function is not available, an empty
// string when this text could not be decoded.
std::optional<std::string> decodePassword(const std::string &encoded)
{
    // The maker's library beside the program, loaded once by its full path (never from the search
    // path, so no other folder can slip in a library of that name).
    using DecodeFn = char *(WINAPI *)(char *);
    // Initialised on the first call and kept, a failure included: a library added later is noticed
    // only after a restart. The library is not unloaded, since the pointer leads into its code.
    static const DecodeFn decode = [] {
        const HMODULE library = LoadLibraryExW((programFolder() + L"ztUtils.dll").c_str(), nullptr,
                                               LOAD_WITH_ALTERED_SEARCH_PATH);
        return library ? reinterpret_cast<DecodeFn>(
                             reinterpret_cast<void *>(GetProcAddress(library, "ztDllStringDec")))
                       : DecodeFn(nullptr);
    }();
    if (!decode)
        return std::nullopt;

    // UTF-8 -> the ANSI code page the library works in.
    const std::wstring text = wide(encoded);
    const int bytes =
        WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    // The limit counts bytes of the code page, not characters: 600 characters of two bytes each
    // make 1200 and are refused. At 1000 bytes the last place of the buffer is still free for the
    // terminator.
    if (bytes > 1000)
        return std::string(); // longer than the decoder's buffer
    char buffer[1001] = {};
    WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), buffer, bytes, nullptr, nullptr);
    buffer[bytes] = '\0';
    const char *plain = decode(buffer); // the library's memory: copied at once, never freed
    if (!plain)
        return std::string();
    // Length -1 includes the terminator in n, so it is taken off again below. A failed conversion
    // gives 0 and ends as an empty string.
    const int n = MultiByteToWideChar(CP_ACP, 0, plain, -1, nullptr, 0);
    std::wstring decoded(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, plain, -1, decoded.data(), n);
    if (!decoded.empty() && decoded.back() == L'\0')
        decoded.pop_back();
    return utf8(decoded);
}

namespace {

std::function<void()> gStopRequest;
std::atomic<bool> gStopRequested{false};

// Runs on a thread the system starts for each console event.
BOOL WINAPI consoleEvent(DWORD type)
{
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT)
        return FALSE;
    // The exchange sets the flag and returns its old value in one step, so of two events arriving
    // on different threads only one calls the stop function. Nothing here resets the flag.
    if (gStopRequested.exchange(true))
        return FALSE; // the second request: the system's own handling ends the program
    gStopRequest();
    // A closed console ends the program as soon as this returns: wait here while the run stops (the
    // system allows a few seconds, then ends it all the same).
    if (type == CTRL_CLOSE_EVENT)
        Sleep(INFINITE);
    return TRUE;
}

} // namespace

void onStopRequest(std::function<void()> stop)
{
    // Stored before the handler is registered, because an event may arrive right after that and
    // calling an empty std::function throws. The function runs on the event's thread, so it must
    // be fit to run beside the rest of the program.
    gStopRequest = std::move(stop);
    SetConsoleCtrlHandler(consoleEvent, TRUE);
}

bool stderrIsTerminal()
{
    DWORD mode = 0;
    // The call succeeds only for a console handle, so output redirected to a file or pipe gives
    // false. The mode itself is not used.
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int terminalColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
    return 80;
}

void readLocalTimeZoneOnce()
{
    // Windows keeps the zone in memory already.
}

void shareOneHeap()
{
    // The process heap is shared by all threads already.
}

void tuneSharedSqliteLibrary()
{
    // The SQLite driver for Windows carries its own copy of the library.
}

void preferLargePages(void *, std::size_t)
{
    // Large pages need a privilege on Windows; ordinary pages are used.
}

CNumbersOnThisThread::CNumbersOnThisThread()
{
    FThreadMode = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
    if (const char *numeric = setlocale(LC_NUMERIC, nullptr))
        FNumeric = numeric;
    setlocale(LC_NUMERIC, "C");
}

CNumbersOnThisThread::~CNumbersOnThisThread()
{
    if (!FNumeric.empty())
        setlocale(LC_NUMERIC, FNumeric.c_str());
    _configthreadlocale(FThreadMode);
}

} // namespace platform
