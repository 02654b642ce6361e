// What each system's side of the platform layer supplies to the code the two
// sides share: the Linux side in platform/ (the *_linux.cpp files and the
// termios, sysfs and POSIX layers), the Windows side in platform/windows/.
// The build takes one side; nothing above this layer knows which.
//
// Private to the layer: no library exports this header.
#pragma once

#include <cstdint>

#include "osversion.h"

namespace platform {

// Pauses the calling thread for at least the given number of milliseconds.
void PauseThisThread(uint32_t milliseconds);

// The system's number of the calling thread, by which its priority is set
// and its processor time read from other threads.
int CurrentThreadId();

// The running system's version record; false when the query fails.
bool QuerySystemVersion(OSVERSIONINFOA& info);

}  // namespace platform
