// Pauses on Windows: the system's Sleep, with the timer's resolution asked
// down to 1 ms once (by default a pause rounds up to the 15.6 ms tick).
//
// Platform headers come first throughout this folder: <windows.h> defines
// many of their names (GENERIC_READ, DCB constants, HKEY_LOCAL_MACHINE, ...)
// as macros.
#include "../system_side.h"

#include <windows.h>

#include <timeapi.h>

namespace platform {

void PauseThisThread(uint32_t milliseconds) {
    static const bool fineTimer = timeBeginPeriod(1) == TIMERR_NOERROR;
    (void)fineTimer;
    ::Sleep(milliseconds);
}

}  // namespace platform
