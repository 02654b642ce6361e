// The version query on Windows: the system's own GetVersionExA.
#include "../system_side.h"

#include <windows.h>

namespace platform {

bool QuerySystemVersion(OSVERSIONINFOA& info) {
    ::OSVERSIONINFOA system{};
    system.dwOSVersionInfoSize = sizeof system;
    // Without a manifest the system reports 6.2 from Windows 8 on: enough for
    // the port list, which only tells the NT family's device map from the
    // older layout.
    if (!::GetVersionExA(&system)) return false;
    info.dwMajorVersion = system.dwMajorVersion;
    info.dwMinorVersion = system.dwMinorVersion;
    info.dwBuildNumber = system.dwBuildNumber;
    info.dwPlatformId = system.dwPlatformId;
    static_assert(sizeof info.szCSDVersion == sizeof system.szCSDVersion);
    for (size_t i = 0; i < sizeof info.szCSDVersion; ++i) info.szCSDVersion[i] = system.szCSDVersion[i];
    return true;
}

}  // namespace platform
