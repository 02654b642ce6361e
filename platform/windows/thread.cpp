// Thread priorities and processor time on Windows: the thread's priority
// level, set and read through a handle opened by its id.
#include "../system_side.h"
#include "../thread.h"

#include <windows.h>

namespace {

int PriorityLevel(platform::TThreadPriority p) {
    switch (p) {
    case platform::tpIdle: return THREAD_PRIORITY_IDLE;
    case platform::tpLowest: return THREAD_PRIORITY_LOWEST;
    case platform::tpLower: return THREAD_PRIORITY_BELOW_NORMAL;
    case platform::tpNormal: return THREAD_PRIORITY_NORMAL;
    case platform::tpHigher: return THREAD_PRIORITY_ABOVE_NORMAL;
    case platform::tpHighest: return THREAD_PRIORITY_HIGHEST;
    case platform::tpTimeCritical: return THREAD_PRIORITY_TIME_CRITICAL;
    }
    return THREAD_PRIORITY_NORMAL;
}

// A handle on a thread of this process, closed when it goes out of scope;
// null when the thread cannot be had with that access.
class ThreadHandle {
public:
    ThreadHandle(int id, DWORD access) : fHandle(id ? OpenThread(access, FALSE, static_cast<DWORD>(id)) : nullptr) {}
    ~ThreadHandle() {
        if (fHandle) CloseHandle(fHandle);
    }
    ThreadHandle(const ThreadHandle&) = delete;
    ThreadHandle& operator=(const ThreadHandle&) = delete;
    HANDLE Get() const { return fHandle; }

private:
    HANDLE fHandle;
};

double Seconds(const FILETIME& t) {
    const ULONGLONG ticks = (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return static_cast<double>(ticks) / 1e7;  // 100 ns ticks
}

}  // namespace

namespace platform {

int CurrentThreadId() { return static_cast<int>(GetCurrentThreadId()); }

void TThread::ApplyPriority() {
    const ThreadHandle thread(FTid.load(), THREAD_SET_INFORMATION | THREAD_QUERY_INFORMATION);
    // A refused level (one that needs privileges) leaves the thread as it was.
    if (thread.Get()) SetThreadPriority(thread.Get(), PriorityLevel(FPriority.load()));
}

int TThread::ThreadNice() const {
    const ThreadHandle thread(FTid.load(), THREAD_QUERY_INFORMATION);
    if (!thread.Get()) return 0;
    const int level = GetThreadPriority(thread.Get());
    return level == THREAD_PRIORITY_ERROR_RETURN ? 0 : -level;
}

double TThread::CpuSeconds() {
    std::lock_guard<std::mutex> guard(FJoinLock);
    // Not joined yet: the thread's id is still its own.
    if (!FThread.joinable()) return 0;
    const ThreadHandle thread(FTid.load(), THREAD_QUERY_INFORMATION);
    FILETIME created, exited, kernel, user;
    if (!thread.Get() || !GetThreadTimes(thread.Get(), &created, &exited, &kernel, &user)) return 0;
    return Seconds(kernel) + Seconds(user);
}

}  // namespace platform
