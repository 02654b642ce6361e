// Setting up and tearing down the capture library for the process: the
// first thing the station does at start, and the last at its end, after the
// capture graph is gone.
#pragma once

namespace platform {

void CaptureLibraryInitialize();
void CaptureLibraryUninitialize();
bool CaptureLibraryReady();

}  // namespace platform
