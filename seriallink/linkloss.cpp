#include "linkloss.h"

using namespace platform;

bool LinkLost(const TSerialLink& link) {
    if (!link.Reader) return false;
    // The handle is set before the workers start and stays until ClosePort.
    const HANDLE h = link.Reader->FPortHandle;
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD errors = 0;
    return !ClearCommError(h, &errors, nullptr);
}
