/*
 * Pauses go to this thread's installed test hook if there is one, otherwise to the system pause.
 */
#include "sync.h"

#include "system_side.h"

namespace platform {

namespace {
thread_local TSleepHookEntry tHook;
}  // namespace

TSleepHookEntry ExchangeSleepHookOfThisThread(TSleepHookEntry hook) {
    // Hands back the previous entry so the scoped override can restore it.
    std::swap(tHook, hook);
    return hook;
}

void Sleep(uint32_t milliseconds) {
    if (tHook.Hook) {
        tHook.Hook(tHook.Context, milliseconds);
        return;
    }
    PauseThisThread(milliseconds);
}

}  // namespace platform
