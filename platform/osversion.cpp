/*
 * Fills an OSVERSIONINFOA with the platform id and major and minor version. The values come from a
 * test answer installed through ExchangeVersionAnswer, or otherwise from QuerySystemVersion. Both
 * functions share one lock around that answer.
 */
#include "osversion.h"

#include <cstring>
#include <mutex>

#include "system_side.h"

namespace platform {

namespace {

std::mutex gLock;
std::optional<TVersionAnswer> gAnswer;

}  // namespace

bool GetVersionExA(OSVERSIONINFOA* info) {
    // A null pointer or a size field other than this structure's size fails without touching the
    // structure.
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) return false;
    std::lock_guard<std::mutex> g(gLock);
    // An answer marked Fails makes every call fail, leaving info untouched.
    if (gAnswer && gAnswer->Fails) return false;
    const uint32_t size = info->dwOSVersionInfoSize;
    // Every field but the size is zeroed before any values are filled in.
    std::memset(info, 0, sizeof *info);
    info->dwOSVersionInfoSize = size;
    if (gAnswer) {
        info->dwPlatformId = gAnswer->PlatformId;
        info->dwMajorVersion = gAnswer->Major;
        info->dwMinorVersion = gAnswer->Minor;
        return true;
    }
    return QuerySystemVersion(*info);
}

std::optional<TVersionAnswer> ExchangeVersionAnswer(std::optional<TVersionAnswer> answer) {
    std::lock_guard<std::mutex> g(gLock);
    std::swap(gAnswer, answer);
    return answer;
}

}  // namespace platform
