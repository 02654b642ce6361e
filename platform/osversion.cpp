#include "osversion.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

std::mutex gLock;
std::optional<TVersionAnswer> gAnswer;

}  // namespace

bool GetVersionExA(OSVERSIONINFOA* info) {
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) return false;
    std::lock_guard<std::mutex> g(gLock);
    if (gAnswer && gAnswer->Fails) return false;
    const uint32_t size = info->dwOSVersionInfoSize;
    std::memset(info, 0, sizeof *info);
    info->dwOSVersionInfoSize = size;
    if (gAnswer) {
        info->dwPlatformId = gAnswer->PlatformId;
        info->dwMajorVersion = gAnswer->Major;
        info->dwMinorVersion = gAnswer->Minor;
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

std::optional<TVersionAnswer> ExchangeVersionAnswer(std::optional<TVersionAnswer> answer) {
    std::lock_guard<std::mutex> g(gLock);
    std::swap(gAnswer, answer);
    return answer;
}

}  // namespace platform
