// One table of cases for the platform layer, built twice: against the POSIX half here, and with
// mingw-w64 against the Windows half, run under Wine. Plain C++ like the layer itself.
//
//   platform_cases cases <work folder> <expected LetzteInstanz>
//   platform_cases ini <lookups file> <answers file>      (Windows only: Windows' own INI answers)
#include "platform/Platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Number of failed checks so far; runCases() turns it into the exit code, 0 for none and 1 for one
// or more.
int gFailures = 0;

// A failure is counted and the run goes on, so one run shows the result of later cases too. Those
// then work on whatever state the failed step left behind.
void check(bool ok, const std::string &what)
{
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok)
        ++gFailures;
}

// Compares the full strings but shows at most 60 bytes of each, so two long values that differ
// late look alike in the message. Without the cut, the 1000-character password case would print
// 2000 characters.
void checkEqual(const std::string &got, const std::string &want, const std::string &what)
{
    auto shown = [](const std::string &s) { return s.size() > 60 ? s.substr(0, 60) + "..." : s; };
    check(got == want, what + " (got \"" + shown(got) + "\", want \"" + shown(want) + "\")");
}

#ifdef _WIN32
const char kSep = '\\';
std::wstring wide(const std::string &s)
{
    // The first call has no buffer and returns the length needed; the second fills it. As the
    // length is passed in, no terminating zero is counted: the two bytes C3 A4 give n = 1. Empty
    // text gives 0 and so an empty string.
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
    return w;
}
std::string narrow(const std::wstring &w)
{
    // The same two calls in the other direction. For CP_UTF8 the last two arguments must be null,
    // or the conversion fails.
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}
#else
const char kSep = '/';
#endif

// Gives an empty string for a file that cannot be opened, so callers must compare with text that
// is not empty to prove that the file is there.
std::string readWhole(const std::string &path)
{
#ifdef _WIN32
    std::ifstream in(wide(path).c_str(), std::ios::binary);
#else
    std::ifstream in(path, std::ios::binary);
#endif
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Creates the file or replaces its whole content, but makes no folder: the work folder must exist
// before the run.
bool writeFile(const std::string &path, const std::string &bytes)
{
#ifdef _WIN32
    std::ofstream out(wide(path).c_str(), std::ios::binary);
#else
    std::ofstream out(path, std::ios::binary);
#endif
    out << bytes;
    return bool(out);
}

// Another holder keeps the file open without sharing (POSIX: an exclusive lock of its own).
class ExclusiveHolder
{
public:
    // Takes hold of a file that already exists; neither branch creates one. A failure is not
    // thrown, only kept for held(), which a case has to check before it draws conclusions from the
    // hold.
    explicit ExclusiveHolder(const std::string &path)
    {
#ifdef _WIN32
        // The 0 is the share mode: while this handle is open, every other open for reading or
        // writing fails with a sharing violation.
        FHandle = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        FHeld = FHandle != INVALID_HANDLE_VALUE;
#else
        FFd = ::open(path.c_str(), O_RDWR);
        // flock() ties the lock to this open of the file, so a second open conflicts with it even
        // inside the same process. LOCK_NB makes a lock already taken a failure instead of a wait.
        FHeld = FFd >= 0 && ::flock(FFd, LOCK_EX | LOCK_NB) == 0;
#endif
    }
    ~ExclusiveHolder()
    {
        release();
    }
    // Tells how the constructor fared. release() does not reset it, so ask before releasing.
    bool held() const
    {
        return FHeld;
    }
    // Closing ends the hold on both systems. The member goes back to its invalid value, so the
    // destructor after an explicit release() does not close a handle twice.
    void release()
    {
#ifdef _WIN32
        if (FHandle != INVALID_HANDLE_VALUE)
            CloseHandle(FHandle);
        FHandle = INVALID_HANDLE_VALUE;
#else
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
#endif
    }

private:
    bool FHeld = false;
#ifdef _WIN32
    HANDLE FHandle = INVALID_HANDLE_VALUE;
#else
    int FFd = -1;
#endif
};

// Looks at the store itself instead of asking the platform layer, so the cases can tell a key that
// is gone from a value that is merely not found.
bool registryKeyExists(const std::string &key)
{
#ifdef _WIN32
    HKEY h = nullptr;
    // Opening never creates a key, unlike RegCreateKeyExW, so the question does not change the
    // answer.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(key).c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
#else
    std::ifstream in(platform::registryFile());
    std::stringstream text;
    text << in.rdbuf();
    // The key counts as present when its header stands in the registry file. The closing bracket
    // matters: a search for "[A\Lists]" does not hit "[A\Lists\lv1]". A file that does not exist
    // reads as empty text, hence no key.
    return text.str().find("[" + key + "]") != std::string::npos;
#endif
}

// Changes only this process and the children it starts later. An existing value is overwritten.
void setEnv(const std::string &name, const std::string &value)
{
#ifdef _WIN32
    SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str());
#else
    ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

// Runs the cases in a fixed order, as later ones use what earlier ones left: held.dat from the
// lock test gets the last-write time, and each replacement starts from the files of the one
// before. The work folder must exist, and the instance value must be in the registry before the
// start.
int runCases(const std::string &work, const std::string &expectedInstance)
{
    // Environment
    setEnv("NEB_PLATFORM_TEST", "Wert \xC3\xA4\xC3\xB6\xC3\xBC");
    checkEqual(platform::envVar("NEB_PLATFORM_TEST"), "Wert \xC3\xA4\xC3\xB6\xC3\xBC",
               "environment variable");
    checkEqual(platform::envVar("NEB_PLATFORM_TEST_MISSING"), "", "missing environment variable");

    // Folders, as the system reports them
    const std::string temp = platform::tempFolder();
    // The delimiter is part of the contract because callers append a name directly: "/tmp" without
    // it would give "/tmpneb-platform-probe.txt", a file beside the folder.
    check(!temp.empty() && temp.back() == kSep, "temporary folder ends with a delimiter: " + temp);
    check(writeFile(temp + "neb-platform-probe.txt", "x"), "temporary folder can take a file");
    const std::string profile = platform::userProfileFolder();
    check(!profile.empty(), "profile folder: " + profile);
#ifdef _WIN32
    checkEqual(profile, platform::envVar("USERPROFILE"), "profile folder is USERPROFILE");
#endif
    check(!platform::systemLanguageName().empty(), "system language: " + platform::systemLanguageName());
    check(!platform::userLanguageName().empty(), "user language: " + platform::userLanguageName());

    // Registry: the last instance as set from outside, read only
    checkEqual(platform::registryReadString("NEB", "LetzteInstanz").value_or("<none>"), expectedInstance,
               "NEB\\LetzteInstanz as set from outside");
    check(!platform::registryReadString("NEB-Test-Missing\\Sub", "LetzteInstanz").has_value(), "missing key");
    check(!platform::registryReadDword("NEB-Test-Missing\\Sub", "Left").has_value(), "missing key (number)");
    // The parent is checked as well, since creating a nested key on the way to a read would leave
    // both.
    check(!registryKeyExists("NEB-Test-Missing\\Sub") && !registryKeyExists("NEB-Test-Missing"),
          "reading does not create the key");
    // The window-settings key: written and read back
    const std::string appKey = "ZANTRO\\APPS\\platform_cases.exe\\fMain";
    // The literal is split after \x9F because a hex escape takes every hex digit that follows, and
    // the "e" is one. The quotes in the value make sure that the store keeps them intact.
    check(platform::registryWriteString(appKey, "Caption",
                                        "Gr\xC3\xB6\xC3\x9F"
                                        "e \"1\""),
          "write text value");
    checkEqual(platform::registryReadString(appKey, "Caption").value_or("<none>"),
               "Gr\xC3\xB6\xC3\x9F"
               "e \"1\"",
               "text value read back");
    check(platform::registryWriteDword(appKey, "Width", 1082u), "write number value");
    check(platform::registryReadDword(appKey, "Width").value_or(0) == 1082u, "number value read back");
    check(!platform::registryReadString(appKey, "Nothing").has_value(), "missing value");
    // A key goes with everything below it; its neighbours stay.
    const std::string lists = "ZANTRO\\APPS\\platform_cases.exe\\Lists";
    // Puts a value into the key and another into its sub-key, so the deletion below has to cope
    // with both. Plain RegDeleteKeyW refuses a key that still has sub-keys.
    check(platform::registryWriteString(lists + "\\lv1", "Order", "0:1:2") &&
              platform::registryWriteString(lists, "Width", "5"),
          "write list settings");
    check(platform::registryDeleteKey(lists), "delete a key with a sub-key");
    check(!registryKeyExists(lists + "\\lv1") && !registryKeyExists(lists),
          "the key and its sub-key are gone");
    // fMain and Lists share the parent platform_cases.exe, so this fails if the deletion reaches
    // too far up.
    checkEqual(platform::registryReadString(appKey, "Caption").value_or("<none>"),
               "Gr\xC3\xB6\xC3\x9F"
               "e \"1\"",
               "a neighbouring key stays");
    // The key went a few lines above, so this second call meets nothing and still has to report
    // success: deleting can be repeated.
    check(platform::registryDeleteKey(lists), "deleting a missing key is no failure");

    // Lock test
    const std::string file = work + kSep + "held.dat";
    // The capitals are the point: the exemption for pictures must ignore case. The loop further
    // down covers the lower-case names.
    const std::string picture = work + kSep + "Bild.JPG";
    const std::string bare = work + kSep + "LIESMICH";
    writeFile(file, "data");
    writeFile(picture, "jpeg");
    writeFile(bare, "text");
    check(!platform::isFileLocked(file), "a file nobody holds is not locked");
    // A failed open is not enough to call a file locked; absence must be told apart from a hold.
    check(!platform::isFileLocked(work + kSep + "missing.dat"), "a missing file is not locked");
    {
        // The holders live only in this block. If one on held.dat outlived it, setting the
        // last-write time further down would fail on Windows.
        ExclusiveHolder holder(file);
        ExclusiveHolder pictureHolder(picture);
        ExclusiveHolder bareHolder(bare);
        check(holder.held() && pictureHolder.held() && bareHolder.held(), "another handle holds the files");
        check(platform::isFileLocked(file), "a file held without sharing is locked");
        check(!platform::isFileLocked(picture), "a held .JPG is never reported locked");
        check(platform::isFileLocked(bare), "a held file without extension is locked");
        // The holder object is still alive here, so the next check sees the effect of the closed
        // handle alone.
        holder.release();
        check(!platform::isFileLocked(file), "after the holder closes it is not locked");
    }
    for (const char *ext : {".pdf", ".jpg", ".jpeg", ".tif", ".gif", ".zip"}) {
        const std::string path = work + kSep + "doc" + ext;
        writeFile(path, "x");
        ExclusiveHolder holder(path);
        // held() is part of the condition because without a real hold "not locked" would be true
        // for any extension.
        check(holder.held() && !platform::isFileLocked(path), std::string("held ") + ext + " is not locked");
    }

    // Last-write time
    const std::int64_t when = 1709287202000; // 2024-03-01 10:00:02 UTC
    check(platform::setFileLastWriteTime(file, when), "set the last-write time");
    // Compared to the millisecond. The time is a whole, even second, so even a file system that
    // stores two-second steps can return it unchanged.
    check(platform::fileLastWriteTime(file).value_or(0) == when, "last-write time read back");
    check(!platform::fileLastWriteTime(work + kSep + "missing.dat").has_value(),
          "no time for a missing file");
    check(!platform::setFileLastWriteTime(work + kSep + "missing.dat", when),
          "no time set on a missing file");
    // The work folder does exist, so the false answer must come from its being a folder.
    check(platform::fileExists(file) && !platform::fileExists(work), "a folder is no file");

    // The maker's password decoder (here: the test stand-in beside the program, which reverses)
#ifdef _WIN32
    checkEqual(platform::decodePassword("tim\xC3\xA4"
                                        "gieW")
                   .value_or("<none>"),
               "Weig\xC3\xA4"
               "mit",
               "decoder library is loaded and called");
    checkEqual(platform::decodePassword(std::string(1001, 'x')).value_or("<none>"), "",
               "over 1000 characters");
    // A text of equal characters reads the same reversed, so the expected value is the input
    // itself.
    checkEqual(platform::decodePassword(std::string(1000, 'x')).value_or("<none>"), std::string(1000, 'x'),
               "1000 characters");
    check(!platform::shellOpen(work + kSep + "no-such-file.neb"), "shell open of a missing file fails");

#else
    // An absent result, not an empty text, so a caller can tell a missing library from a password
    // that decodes to nothing.
    check(!platform::decodePassword("x").has_value(), "no decoder library on this system");
#endif

    // Replacement in one step: the old content kept as the backup (an earlier backup goes), a missing
    // target simply filled, a missing source a failure that leaves the target alone.
    {
        const std::string target = work + kSep + "replace-me.exe";
        const std::string fresh = work + kSep + "replace-me.exe.new";
        const std::string backup = target + ".bak";
        writeFile(target, "old");
        writeFile(backup, "older");
        writeFile(fresh, "new");
        const platform::ReplaceResult replaced = platform::replaceFile(fresh, target, backup);
        check(replaced.ok, "replace over an existing file: " + replaced.error);
        checkEqual(readWhole(target), "new", "the target has the new content");
        checkEqual(readWhole(backup), "old", "the backup has the old content");
        check(!platform::fileExists(fresh), "the source is gone");

        const std::string missing = work + kSep + "new-file.dll";
        // The first replacement used up the source, so it is written anew.
        writeFile(fresh, "first");
        check(platform::replaceFile(fresh, missing, missing + ".bak").ok, "replace where there is no target");
        checkEqual(readWhole(missing), "first", "the new file is in place");
        check(!platform::fileExists(missing + ".bak"), "no backup of a file that was not there");

        // The call before took the source away again, which makes this the missing-source case.
        const platform::ReplaceResult failed = platform::replaceFile(fresh, target, backup);
        check(!failed.ok && !failed.error.empty(), "a missing source fails with a message: " + failed.error);
        // Still the "new" of the first replacement. An implementation that moved the target to its
        // backup before looking at the source would fail here.
        checkEqual(readWhole(target), "new", "the target stays as it was");

        writeFile(fresh, "moved");
        check(platform::moveReplacing(fresh, target), "move over an existing file");
        checkEqual(readWhole(target), "moved", "the moved file is in place");
    }

    // A replaced file keeps what the system knows of the old one: a program stays runnable, a
    // read-only or hidden file stays so.
    {
        const std::string target = work + kSep + "kept-mode.exe";
        const std::string fresh = target + ".new";
#ifdef _WIN32
        const std::wstring wideTarget(target.begin(), target.end());
        for (const DWORD attributes : {DWORD(FILE_ATTRIBUTE_HIDDEN), DWORD(FILE_ATTRIBUTE_READONLY),
                                       DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)}) {
            // Windows refuses to overwrite a read-only file, or a hidden one opened without its
            // hidden attribute, so what the last round left is cleared before writing. In the
            // first round there is no file yet and the call simply fails.
            SetFileAttributesW(wideTarget.c_str(), FILE_ATTRIBUTE_NORMAL);
            writeFile(target, "old");
            writeFile(fresh, "new");
            // Set after the content is written, for the same reason.
            SetFileAttributesW(wideTarget.c_str(), attributes);
            check(platform::replaceFile(fresh, target, std::string()).ok,
                  "replace over a file with attributes");
            // Only the three attributes under test are compared, since Windows may add others,
            // such as the archive bit after a write.
            checkEqual(
                std::to_string(GetFileAttributesW(wideTarget.c_str()) &
                               (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)),
                std::to_string(attributes), "the attributes are kept");
        }
#else
        // Each round first resets the target to 0644: after the 0444 round a user other than root
        // could not open it for writing.
        for (const mode_t mode : {mode_t(0755), mode_t(0444), mode_t(0600)}) {
            ::chmod(target.c_str(), 0644);
            writeFile(target, "old");
            // The source gets the default mode of a new file, so the mode found at the end has to
            // come from the old target.
            writeFile(fresh, "new");
            ::chmod(target.c_str(), mode);
            check(platform::replaceFile(fresh, target, target + ".bak").ok,
                  "replace over a file of another mode");
            struct stat now
            {
            };
            check(::stat(target.c_str(), &now) == 0, "the replaced file is there");
            // The mask drops the file type bits: 0100755 & 07777 is 0755. Messages show it in
            // decimal, here 493.
            checkEqual(std::to_string(now.st_mode & 07777), std::to_string(mode), "the mode is kept");
        }
#endif
    }

    std::printf("%d failure(s)\n", gFailures);
    return gFailures == 0 ? 0 : 1;
}

#ifdef _WIN32
// Windows' own answers for a list of INI lookups: "file<TAB>section<TAB>key" per line, relative to
// the lookups file's folder; each answer is written as "file|section|key|value".
int runIni(const std::wstring &lookups, const std::wstring &answers)
{
    std::ifstream in(lookups.c_str(), std::ios::binary);
    std::ofstream out(answers.c_str(), std::ios::binary);
    // Keeps the last separator: "Z:\t\list.txt" gives "Z:\t\". Give the lookups file with its
    // folder: without one this is empty, and Windows looks for a bare INI name in its own folder.
    const std::wstring folder = lookups.substr(0, lookups.find_last_of(L"\\/") + 1);
    std::string line;
    while (std::getline(in, line)) {
        // The stream is binary, so the carriage return of a Windows line end is still there and
        // would become part of the key.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> parts;
        std::stringstream fields(line);
        std::string part;
        while (std::getline(fields, part, '\t'))
            parts.push_back(part);
        // An empty last field is not delivered by getline: "a.ini<TAB>S<TAB>" gives two parts and
        // is skipped, while an empty section in the middle still counts as a part.
        if (parts.size() != 3)
            continue;
        wchar_t value[4096] = {};
        // "<default>" marks a missing key, in contrast to a key with an empty value. n excludes
        // the terminating zero, so at most 4095 characters come back.
        const DWORD n = GetPrivateProfileStringW(wide(parts[1]).c_str(), wide(parts[2]).c_str(), L"<default>",
                                                 value, 4096, (folder + wide(parts[0])).c_str());
        out << parts[0] << '|' << parts[1] << '|' << parts[2] << '|' << narrow(std::wstring(value, n))
            << '\n';
    }
    return 0;
}
#endif

} // namespace

int main(int argc, char **argv)
{
#ifdef _WIN32
    // The arguments as Unicode, not in the ANSI code page.
    (void)argv;
    // argc is overwritten with the count that belongs to wargv. The arguments become UTF-8, the
    // form runCases() and the platform layer work with.
    wchar_t **wargv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(narrow(wargv[i]));
    if (argc == 4 && args[1] == "ini")
        return runIni(wargv[2], wargv[3]);
#else
    std::vector<std::string> args(argv, argv + argc);
#endif
    if (args.size() == 4 && args[1] == "cases")
        return runCases(args[2], args[3]);
    // Code 2 keeps a wrong call apart from failed cases, which give 1.
    std::fprintf(stderr,
                 "usage: platform_cases cases <work folder> <expected instance> | ini <lookups> <answers>\n");
    return 2;
}
