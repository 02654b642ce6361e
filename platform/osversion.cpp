#include "osversion.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

enum class Mode { System, Fixed, Fails };
std::mutex gLock;
Mode gMode = Mode::System;
uint32_t gPlatform = 0, gMajor = 0, gMinor = 0;

}  // namespace

bool GetVersionExA(OSVERSIONINFOA* info) {
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) return false;
    std::lock_guard<std::mutex> g(gLock);
    if (gMode == Mode::Fails) return false;
    const uint32_t size = info->dwOSVersionInfoSize;
    std::memset(info, 0, sizeof *info);
    info->dwOSVersionInfoSize = size;
    if (gMode == Mode::Fixed) {
        info->dwPlatformId = gPlatform;
        info->dwMajorVersion = gMajor;
        info->dwMinorVersion = gMinor;
        return true;
    }
    utsname u{};
    unsigned major = 0, minor = 0;
    if (uname(&u) == 0) std::sscanf(u.release, "%u.%u", &major, &minor);
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    info->dwMajorVersion = major > 4 ? major : 5;
    info->dwMinorVersion = minor;
    std::snprintf(info->szCSDVersion, sizeof info->szCSDVersion, "%s", u.sysname);
    return true;
}

void SetVersionOverride(uint32_t platformId, uint32_t major, uint32_t minor) {
    std::lock_guard<std::mutex> g(gLock);
    gMode = Mode::Fixed;
    gPlatform = platformId;
    gMajor = major;
    gMinor = minor;
}

void SetVersionQueryFails() {
    std::lock_guard<std::mutex> g(gLock);
    gMode = Mode::Fails;
}

void ClearVersionOverride() {
    std::lock_guard<std::mutex> g(gLock);
    gMode = Mode::System;
}

}  // namespace platform
