// Virtual cameras: any file content in the virtual cameras folder, read by
// the camera list as the station makes it at start-up, and each listed
// camera's source made as the preview does when the camera is chosen. No
// crash; a description either makes a source element or is refused (no
// element). The source is not started: running a pipeline per input would
// cost the fuzzer a second each and could reach devices.
#include <fstream>
#include <string>

#include "fuzz_support.h"
#include "platform/capture/capture_library.h"
#include "platform/capture/devices.h"
#include "platform/capture/graph.h"
#include "platform/portpaths.h"
#include "videocap/videocap.h"

namespace {

const fuzzsupport::ScratchFolder gCameras;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        platform::CaptureLibraryInitialize();
        return platform::CaptureLibraryReady();
    }();
    // For the whole run.
    static const platform::TUseMachineCameras machineCameras(false);  // never a real camera
    static const platform::TTestCamerasFolder camerasFolder(gCameras.path);
    FUZZ_CHECK(ready, "capture library");

    gCameras.Clear();
    {
        std::ofstream out(gCameras / "camera", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const TDeviceLinks links = EnumVideoDevices(platform::CLSID_VideoInputDeviceCategory);
    FUZZ_CHECK(links.size() == 1 && links[0].Name == "camera", "%zu cameras listed", links.size());
    FUZZ_CHECK(FindDevice("camera", links) == links[0].Moniker, "the camera is not found by its name");

    platform::CaptureSourceRef source;
    FUZZ_CHECK(links[0].Moniker->BindToObject(source) == platform::S_OK && source, "no source bound");
    const std::shared_ptr<platform::TFilterGraph> graph = platform::TFilterGraph::Create();
    FUZZ_CHECK(graph != nullptr, "no graph");
    const std::shared_ptr<GstElement> element = graph->AddSource(source, "Video Capture");
    (void)element;  // made or refused: both are fine
    graph->Release();
    return 0;
}
