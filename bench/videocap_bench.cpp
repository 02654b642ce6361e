// Frame grabs and the preview against a virtual camera.
//  - a GrabFrame at 1280x720 against a plain memcpy of the same frame size
//    (into fresh memory, as a grab copies into a new DIB, and into warm memory);
//  - processor time of a running 640x480, 30 frames/s preview over some seconds;
//  - resident memory before and after many grabs.
//
// Run: QT_QPA_PLATFORM=offscreen build/bin/videocap_bench [preview seconds, default 10] [grabs, default 10000]
#include "bench_pump.h"
#include "bench_util.h"
#include <QApplication>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <unistd.h>

#include "platform/capture/capture_library.h"
#include "platform/portpaths.h"
#include "videocap/videocap.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench::Pump;

bool Camera(const char* folder, int width, int height, QWidget& host) {
    std::ofstream(std::string(folder) + "/bench") << "videotestsrc pattern=smpte is-live=true ! capsfilter caps="
                                                    "video/x-raw,width="
                                                 << width << ",height=" << height << ",framerate=30/1\n";
    const TDeviceLinks links = EnumVideoDevices(platform::CLSID_VideoInputDeviceCategory);
    StartPreview(FindDevice("bench", links), &host, TRect{0, 0, host.width(), host.height()});
    return PreviewRunning();
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::CaptureLibraryInitialize();
    const platform::TUseMachineCameras machineCameras(false);
    QApplication app(argc, argv);
    const double previewSeconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const int grabs = argc > 2 ? std::atoi(argv[2]) : 10000;
    char folder[] = "/tmp/videocapbenchXXXXXX";
    const platform::TTestCamerasFolder camerasFolder(mkdtemp(folder));

    QWidget host;
    host.resize(203, 160);
    host.show();

    // 1. One copy: a grab at 1280x720 against memcpy of the same size.
    if (!Camera(folder, 1280, 720, host)) {
        std::printf("videocap_bench: the camera did not start\n");
        return 1;
    }
    platform::TBitmap bitmap;
    Pump(0.5);
    std::vector<double> grabUs, freshUs, warmUs;
    const size_t frameBytes = static_cast<size_t>(DibStride(24, 1280)) * 720;
    std::vector<uint8_t> source(frameBytes, 0x5A), warm(frameBytes);
    for (int i = 0; i < 200; ++i) {
        auto t0 = Clock::now();
        if (!GrabFrame(&bitmap)) continue;
        grabUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        t0 = Clock::now();
        auto* fresh = static_cast<uint8_t*>(std::calloc(frameBytes, 1));
        std::memcpy(fresh, source.data(), frameBytes);
        freshUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        std::free(fresh);
        t0 = Clock::now();
        std::memcpy(warm.data(), source.data(), frameBytes);
        warmUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    if (grabUs.empty()) {
        std::printf("videocap_bench: no frame grabbed\n");
        return 1;
    }
    std::printf("GrabFrame 1280x720 (%zu bytes): median %.0f us over %zu grabs; memcpy into fresh memory %.0f us "
                "(ratio %.2f, target <= 1.2); into warm memory %.0f us (ratio %.2f)\n",
                frameBytes, bench::Median(grabUs), grabUs.size(), bench::Median(freshUs), bench::Median(grabUs) / bench::Median(freshUs),
                bench::Median(warmUs), bench::Median(grabUs) / bench::Median(warmUs));

    // 3. Resident memory over many grabs.
    const long before = bench::ResidentKb();
    int done = 0;
    for (int i = 0; i < grabs; ++i) done += GrabFrame(&bitmap) ? 1 : 0;
    const long after = bench::ResidentKb();
    std::printf("resident memory over %d grabs (%d succeeded): %ld kB before, %ld kB after (%+ld kB)\n", grabs, done,
                before, after, after - before);
    ReleaseCaptureGraph();

    // 2. Processor time of a running preview at 640x480 and 30 frames/s.
    if (!Camera(folder, 640, 480, host)) return 1;
    Pump(0.5);
    const double c0 = bench::CpuSeconds();
    Pump(previewSeconds);
    const double cpu = bench::CpuSeconds() - c0;
    std::printf("preview 640x480 at 30 frames/s: %.2f s processor time over %.0f s (%.1f%% of one core)\n", cpu,
                previewSeconds, 100.0 * cpu / previewSeconds);
    ReleaseCaptureGraph();
    return 0;
}
