// The version query on Linux: the NT family with the kernel's version as
// the major version, at least 5, which selects the device-map listing.
#include <sys/utsname.h>

#include <cstdio>

#include "system_side.h"

namespace platform {

bool QuerySystemVersion(OSVERSIONINFOA& info) {
    utsname u{};
    unsigned major = 0, minor = 0;
    if (uname(&u) == 0) std::sscanf(u.release, "%u.%u", &major, &minor);
    info.dwPlatformId = VER_PLATFORM_WIN32_NT;
    info.dwMajorVersion = major > 4 ? major : 5;
    info.dwMinorVersion = minor;
    std::snprintf(info.szCSDVersion, sizeof info.szCSDVersion, "%s", u.sysname);
    return true;
}

}  // namespace platform
