// What the Windows tests need of Windows itself, as a user or an installer would do it:
//   wine_helper add-ca|remove-ca <ca.pem>       the update service's CA into (out of) the Root store
//   wine_helper console <output> <program> [args] runs the program in a console of its own and writes
//                                               what the console shows to <output> (UTF-8)
//   wine_helper hold <file> <release file>      holds <file> open, shared with nobody, until <release
//                                               file> exists (as a running client holds its DLLs)
//   wine_helper close <window title> <seconds>  waits for a top-level window with that title and
//                                               asks it to close (as the close button does) until
//                                               it is gone
//   wine_helper keys <program> <seconds>        presses Enter in the console of a running <program>
//                                               (as the user at that console would), every half
//                                               second, until no such program runs any more
// Plain Win32, built with mingw-w64 without Qt.
#include <windows.h>
// after windows.h, which they need
#include <shellapi.h>
#include <tlhelp32.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::wstring wide(const char *text)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(size_t(n > 0 ? n - 1 : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
    return out;
}

int rootStore(bool add, const char *pemFile)
{
    std::ifstream in(pemFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string pem = text.str();
    DWORD size = 0;
    if (pem.empty() || !CryptStringToBinaryA(pem.data(), DWORD(pem.size()), CRYPT_STRING_BASE64HEADER,
                                             nullptr, &size, nullptr, nullptr)) {
        std::fprintf(stderr, "wine_helper: no PEM certificate in %s\n", pemFile);
        return 1;
    }
    std::vector<BYTE> der(size);
    CryptStringToBinaryA(pem.data(), DWORD(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr,
                         nullptr);
    PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size);
    HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (!cert || !root) {
        std::fprintf(stderr, "wine_helper: the certificate or the Root store could not be opened\n");
        return 1;
    }
    bool ok = true;
    if (add) {
        ok = CertAddCertificateContextToStore(root, cert, CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    } else if (PCCERT_CONTEXT found = CertFindCertificateInStore(root, X509_ASN_ENCODING, 0,
                                                                 CERT_FIND_EXISTING, cert, nullptr)) {
        ok = CertDeleteCertificateFromStore(found);
    }
    CertFreeCertificateContext(cert);
    CertCloseStore(root, 0);
    if (!ok) {
        std::fprintf(stderr, "wine_helper: the Root store refused the change (error %lu)\n", GetLastError());
        return 1;
    }
    return 0;
}

int hold(const char *file, const char *release)
{
    HANDLE h = CreateFileW(wide(file).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "wine_helper: %s could not be held (error %lu)\n", file, GetLastError());
        return 1;
    }
    std::printf("holding %s\n", file);
    std::fflush(stdout);
    const std::wstring flag = wide(release);
    while (GetFileAttributesW(flag.c_str()) == INVALID_FILE_ATTRIBUTES)
        Sleep(100);
    CloseHandle(h);
    return 0;
}

int closeWindow(const char *title, const char *seconds)
{
    // A window busy with its start-up work may put a close off: asked again until it is gone.
    const DWORD limit = DWORD(std::atoi(seconds)) * 1000;
    const DWORD start = GetTickCount();
    const std::wstring name = wide(title);
    bool seen = false;
    for (;;) {
        HWND window = FindWindowW(nullptr, name.c_str());
        if (window && IsWindowVisible(window)) {
            seen = true;
            PostMessageW(window, WM_CLOSE, 0, 0);
        } else if (seen && !window) {
            return 0;
        }
        if (GetTickCount() - start > limit) {
            std::fprintf(stderr, "wine_helper: window \"%s\" %s within %s s\n", title,
                         seen ? "still open" : "not shown", seconds);
            return 1;
        }
        Sleep(seen ? 2000 : 200);
    }
}

DWORD runningProcess(const std::wstring &program)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD found = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found;
         more = Process32NextW(snapshot, &entry)) {
        if (_wcsicmp(entry.szExeFile, program.c_str()) == 0)
            found = entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    return found;
}

// One press of Enter into the console of process `pid`: its input, as the keyboard fills it.
bool pressEnter(DWORD pid)
{
    FreeConsole();
    if (!AttachConsole(pid))
        return false;
    HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    bool ok = false;
    if (input != INVALID_HANDLE_VALUE) {
        INPUT_RECORD press[2]{};
        for (int i = 0; i < 2; ++i) {
            press[i].EventType = KEY_EVENT;
            press[i].Event.KeyEvent.bKeyDown = i == 0;
            press[i].Event.KeyEvent.wRepeatCount = 1;
            press[i].Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
            press[i].Event.KeyEvent.uChar.UnicodeChar = L'\r';
        }
        DWORD written = 0;
        ok = WriteConsoleInputW(input, press, 2, &written) && written == 2;
        CloseHandle(input);
    }
    FreeConsole();
    return ok;
}

int pressKeys(const char *program, const char *seconds)
{
    const DWORD limit = DWORD(std::atoi(seconds)) * 1000;
    const DWORD start = GetTickCount();
    const std::wstring name = wide(program);
    int presses = 0;
    while (const DWORD pid = runningProcess(name)) {
        if (GetTickCount() - start > limit) {
            std::fprintf(stderr, "wine_helper: %s still runs after %s s and %d presses of Enter\n", program,
                         seconds, presses);
            return 1;
        }
        if (pressEnter(pid))
            ++presses;
        Sleep(500);
    }
    std::fprintf(stderr, "wine_helper: %s ended after %d presses of Enter\n", program, presses);
    return 0;
}

// Runs a program in a console of its own, as a user's console window would show it, and writes what
// the console then shows (its characters, as UTF-8, row by row) to a file.
int inConsole(const char *outputFile, const std::vector<std::string> &command)
{
    FreeConsole();
    if (!AllocConsole()) {
        std::fprintf(stderr, "wine_helper: no console (error %lu)\n", GetLastError());
        return 1;
    }
    std::wstring line;
    for (const std::string &arg : command)
        line += (line.empty() ? L"\"" : L" \"") + wide(arg.c_str()) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // No handles of ours: the program writes to the console it inherits.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return 1;
    WaitForSingleObject(process.hProcess, 120000);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info))
        return 1;
    std::string shown;
    std::vector<wchar_t> row(size_t(info.dwSize.X));
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, row.data(), DWORD(row.size()), COORD{0, y}, &read);
        std::wstring text(row.data(), read);
        text.erase(text.find_last_not_of(L' ') + 1);
        const int n =
            WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
        std::string bytes(size_t(n), '\0');
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), bytes.data(), n, nullptr, nullptr);
        shown += bytes + "\n";
    }
    std::ofstream(wide(outputFile).c_str(), std::ios::binary) << shown;
    return int(exitCode);
}

} // namespace

int main()
{
    // The arguments as UTF-8 from the wide command line: the 8-bit one lacks what the ANSI code page
    // does not have (a file name with an umlaut on a system of another code page).
    int argc = 0;
    wchar_t **wideArgs = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wideArgs[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(size_t(n > 0 ? n - 1 : 0), '\0');
        if (n > 1)
            WideCharToMultiByte(CP_UTF8, 0, wideArgs[i], -1, arg.data(), n, nullptr, nullptr);
        args.push_back(arg);
    }
    LocalFree(wideArgs);
    std::vector<char *> pointers;
    for (std::string &arg : args)
        pointers.push_back(arg.data());
    char **argv = pointers.data();
    const std::string command = argc > 1 ? argv[1] : "";
    if ((command == "add-ca" || command == "remove-ca") && argc == 3)
        return rootStore(command == "add-ca", argv[2]);
    if (command == "hold" && argc == 4)
        return hold(argv[2], argv[3]);
    if (command == "close" && argc == 4)
        return closeWindow(argv[2], argv[3]);
    if (command == "keys" && argc == 4)
        return pressKeys(argv[2], argv[3]);
    if (command == "console" && argc >= 4)
        return inConsole(argv[2], std::vector<std::string>(args.begin() + 3, args.end()));
    std::fprintf(stderr, "usage: wine_helper add-ca|remove-ca <ca.pem> | hold <file> <release file> | "
                         "close <window title> <seconds> | keys <program> <seconds> | "
                         "console <output file> <program> [argument ...]\n");
    return 2;
}
