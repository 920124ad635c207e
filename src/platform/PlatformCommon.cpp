// The parts of the platform layer that are the same on every system.
#include "Platform.h"

#include <cctype>
#include <cstring>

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

} // namespace platform
