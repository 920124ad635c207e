// The parts of the platform layer that are the same on every system.
#include "Platform.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace platform {

bool isFileLocked(const std::string &path)
{
    if (!fileExists(path))
        return false;
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot + 1 < path.size()) {
        std::string extension = path.substr(dot);
        for (char &c : extension)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (std::strstr(kLockFreeExtensions, extension.c_str()))
            return false;
    }
    return isFileLockedExclusive(path);
}

#ifdef NEB_TEST_HOOKS
void testStopPoint(const char *step)
{
    // "step", or "step@N" for the Nth time the step is reached.
    static const std::string stopAt = envVar("NEB_TEST_STOP_AT");
    if (stopAt.empty())
        return;
    static const std::string::size_type at = stopAt.rfind('@');
    static const std::string name = at == std::string::npos ? stopAt : stopAt.substr(0, at);
    static const int nth = at == std::string::npos ? 1 : std::max(1, std::atoi(stopAt.c_str() + at + 1));
    static std::atomic<int> reached{0};
    if (name == step && ++reached == nth)
        _exit(137); // no destructors, no buffers flushed: as close to a kill as a process can do itself
}
#else
void testStopPoint(const char *) {}
#endif

} // namespace platform
