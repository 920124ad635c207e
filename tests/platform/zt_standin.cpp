// A stand-in for the maker's password decoder library, for the tests only: same export, same
// calling contract (zero-terminated 8-bit text in, zero-terminated 8-bit text out, owned by the
// library). It "decodes" by reversing the text.
#include <windows.h>

#include <cstring>

extern "C" __declspec(dllexport) char *WINAPI ztDllStringDec(char *encoded)
{
    static char result[1001];
    const size_t n = encoded ? std::strlen(encoded) : 0;
    if (n > 1000)
        return nullptr;
    for (size_t i = 0; i < n; ++i)
        result[i] = encoded[n - 1 - i];
    result[n] = '\0';
    return result;
}
