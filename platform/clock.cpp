/*
 * Gives the station its local time and the folder of its own program file, each of which can be
 * replaced by an override that an Exchange function installs and returns the previous value of.
 * One mutex guards both overrides; GetLocalTime and ProgramFolder fall back to gettimeofday with
 * localtime_r and to /proc/self/exe when no override is set.
 */
#include "clock.h"

#include <sys/time.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <mutex>

namespace platform {

namespace {
std::mutex gLock;
std::function<SYSTEMTIME()> gClock;
std::string gFolder;
}  // namespace

void GetLocalTime(SYSTEMTIME* time) {
    if (!time) return;
    std::function<SYSTEMTIME()> clock;
    {
        std::lock_guard<std::mutex> g(gLock);
        // Copied under the lock and called after it is released, so the override runs without
        // holding gLock.
        clock = gClock;
    }
    if (clock) {
        *time = clock();
        return;
    }
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // tm counts years from 1900 and months from 0; SYSTEMTIME counts them from 0 and from 1.
    time->wYear = static_cast<uint16_t>(local.tm_year + 1900);
    time->wMonth = static_cast<uint16_t>(local.tm_mon + 1);
    time->wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
    time->wDay = static_cast<uint16_t>(local.tm_mday);
    time->wHour = static_cast<uint16_t>(local.tm_hour);
    time->wMinute = static_cast<uint16_t>(local.tm_min);
    time->wSecond = static_cast<uint16_t>(local.tm_sec);
    // Milliseconds come from the microseconds of the same reading, so they match the seconds.
    time->wMilliseconds = static_cast<uint16_t>(now.tv_usec / 1000);
}

LocalClock ExchangeClock(LocalClock clock) {
    std::lock_guard<std::mutex> g(gLock);
    std::swap(gClock, clock);
    return clock;
}

std::string ProgramFolder() {
    {
        std::lock_guard<std::mutex> g(gLock);
        // A non-empty override wins; the empty string stands for the real folder.
        if (!gFolder.empty()) return gFolder;
    }
    char path[PATH_MAX];
    // readlink does not terminate the path, so the length it returns sizes the string.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string exe(path, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    // "/usr/bin/radar" gives "/usr/bin", while a program file directly under the root gives "/".
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : exe.substr(0, slash));
}

std::string ExchangeProgramFolder(std::string folder) {
    std::lock_guard<std::mutex> g(gLock);
    std::swap(gFolder, folder);
    return folder;
}

}  // namespace platform
