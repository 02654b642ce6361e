// Thread priorities and processor time on Linux: a nice value per thread.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <ctime>

#include "system_side.h"
#include "thread.h"

namespace platform {

namespace {

// Nice offsets from the process's own nice value, one per priority.
int NiceOffset(TThreadPriority p) {
    switch (p) {
    case tpIdle: return 19;
    case tpLowest: return 4;
    case tpLower: return 2;
    case tpNormal: return 0;
    case tpHigher: return -2;
    case tpHighest: return -4;
    case tpTimeCritical: return -10;
    }
    return 0;
}

}  // namespace

int CurrentThreadId() { return static_cast<int>(syscall(SYS_gettid)); }

void TThread::ApplyPriority() {
    const int tid = FTid.load();
    if (tid == 0) return;
    errno = 0;
    const int base = getpriority(PRIO_PROCESS, 0);
    if (base == -1 && errno != 0) return;
    int nice = base + NiceOffset(FPriority.load());
    if (nice > 19) nice = 19;
    if (nice < -20) nice = -20;
    // On Linux a nice value set through a thread id applies to that thread alone.
    // Raising may be refused for an unprivileged user; the thread then simply
    // keeps its current priority.
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
}

int TThread::ThreadNice() const {
    const int tid = FTid.load();
    if (tid == 0) return 0;
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
}

double TThread::CpuSeconds() {
    std::lock_guard<std::mutex> guard(FJoinLock);
    if (!FThread.joinable()) return 0;
    clockid_t clock;
    timespec t{};
    if (pthread_getcpuclockid(FThread.native_handle(), &clock) != 0 || clock_gettime(clock, &t) != 0) return 0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace platform
