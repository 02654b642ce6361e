#include "capture_library.h"

#include <atomic>

#include "gst_support.h"

namespace platform {

namespace {
std::atomic<bool> gReady{false};
}

void CaptureLibraryInitialize() {
    if (gReady.load()) return;
    gst_init(nullptr, nullptr);
    RegisterVirtualCameraProvider();
    gReady = true;
}

void CaptureLibraryUninitialize() {
    // GStreamer cannot be set up again in the same process once torn down,
    // and a process ends right after this; dropping the ready flag is enough
    // to keep anything from using it afterwards.
    gReady = false;
}

bool CaptureLibraryReady() { return gReady.load(); }

}  // namespace platform
