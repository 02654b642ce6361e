// Locks and pauses as the serial link and the polling threads use them.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/scoped_override.h"

namespace platform {

// A critical section: a plain mutex with the Enter/Leave names the link code uses.
class TCriticalSection {
public:
    void Enter() { FMutex.lock(); }
    void Leave() { FMutex.unlock(); }

private:
    std::mutex FMutex;
};

// Pauses the calling thread for at least the given number of milliseconds,
// so that a 1 ms pause lasts about 1 ms: on Linux the first call on a thread
// shrinks that thread's timer slack, on Windows the first call asks for the
// system timer's 1 ms resolution.
void Sleep(uint32_t milliseconds);

// Tests count pauses instead of timing them: while a TTestSleepHook made on
// a thread lives, its hook sees every Sleep of that thread in place of the
// pause. Other threads are not affected. (See scoped_override.h.)
using SleepHook = void (*)(void* context, uint32_t milliseconds);
struct TSleepHookEntry {
    SleepHook Hook = nullptr;
    void* Context = nullptr;
};
TSleepHookEntry ExchangeSleepHookOfThisThread(TSleepHookEntry hook);
class TTestSleepHook : public TScopedOverride<TSleepHookEntry, &ExchangeSleepHookOfThisThread> {
public:
    TTestSleepHook(SleepHook hook, void* context) : TScopedOverride(TSleepHookEntry{hook, context}) {}
};

}  // namespace platform
