// Frame grabs and the preview against a virtual camera.
//  - a GrabFrame at 1280x720 against a plain memcpy of the same frame size
//    (into fresh memory, as a grab copies into a new DIB, and into warm memory);
//  - processor time of a running 640x480, 30 frames/s preview over some seconds;
//  - resident memory before and after many grabs;
//  - the age of the frame a grab takes (the grab's moment less the frame's
//    timestamp, by the capture graph's clock), for a virtual camera and for
//    an RTSP camera on loopback (tests/support/camera_server.py), both
//    1280x720 at 25 frames/s; target: one frame period plus the RTSP latency;
//  - processor time of the capture graph previewing that RTSP camera
//    (H.264, decodebin) against gst-launch-1.0 decoding the same stream into
//    fakesink, one after the other in the same run; target: ratio <= 1.2.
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

#include <QEventLoop>
#include <QTimer>

#include <csignal>
#include <iterator>
#include <random>
#include <sstream>
#include <sys/wait.h>

#include "platform/capture/capture_library.h"
#include "platform/capture/graph.h"
#include "platform/portpaths.h"
#include "support/camera_server.h"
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

bool Described(const char* folder, const std::string& description, QWidget& host) {
    std::ofstream(std::string(folder) + "/bench") << description << "\n";
    const TDeviceLinks links = EnumVideoDevices(platform::CLSID_VideoInputDeviceCategory);
    StartPreview(FindDevice("bench", links), &host, TRect{0, 0, host.width(), host.height()});
    return PreviewRunning();
}

// Runs the event loop as a program does, asleep between events.
void Run(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// Grabs at moments spread over the frame period; prints the ages.
void FrameAges(const char* what, int grabs, double targetMs) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pause(0, 40);
    std::vector<double> ages;
    platform::TBitmap bitmap;
    for (int i = 0; i < grabs; ++i) {
        Run(pause(random) / 1000.0);
        if (GrabFrame(&bitmap) && LastGrabFrameAge() >= 0) ages.push_back(LastGrabFrameAge() / 1e6);
    }
    if (ages.empty()) {
        std::printf("frame age at grab, %s: no frame grabbed\n", what);
        return;
    }
    std::sort(ages.begin(), ages.end());
    std::printf("frame age at grab, %s: median %.1f ms, 95th percentile %.1f ms, largest %.1f ms over %zu grabs "
                "(target <= %.0f ms)\n",
                what, bench::Median(ages), ages[ages.size() * 95 / 100], ages.back(), ages.size(), targetMs);
}

// Processor time of a process so far, from /proc, in seconds.
double ChildCpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// gst-launch-1.0 decoding the stream into fakesink: its processor time over
// the seconds after one second of start-up, or -1.
double GstLaunchCpu(const std::string& command, double seconds) {
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", ("exec " + command + " > /dev/null 2>&1").c_str(), nullptr);
        _exit(127);
    }
    if (pid < 0) return -1;
    Run(1.0);
    const double c0 = ChildCpuSeconds(pid);
    Run(seconds);
    const double cpu = ChildCpuSeconds(pid) - c0;
    const bool alive = waitpid(pid, nullptr, WNOHANG) == 0;
    kill(pid, SIGINT);
    for (int look = 0; look < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++look) Run(0.05);
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return alive ? cpu : -1;
}

void NetworkFigures(const char* folder, QWidget& host, double seconds) {
    testsupport::TCameraServer server("rtsp", "h264", 1280, 720, 25);
    if (!server.Start()) {
        std::printf("RTSP camera: the server did not start (scripts/setup installs its packages)\n");
        return;
    }
    const std::string description = "rtspsrc location=" + server.Url() + " ! decodebin";
    if (!Described(folder, description, host)) {
        std::printf("RTSP camera: the preview did not start\n");
        return;
    }
    Run(1.0);
    FrameAges("RTSP H.264 1280x720 25 frames/s", 200, 40.0 + platform::RtspLatencyMs());

    const double c0 = bench::CpuSeconds();
    Run(seconds);
    const double ours = bench::CpuSeconds() - c0;
    ReleaseCaptureGraph();
    const std::string command = "gst-launch-1.0 -q rtspsrc location=" + server.Url() + " ! decodebin ! fakesink";
    const double theirs = GstLaunchCpu(command, seconds);
    std::printf("decoding RTSP H.264 1280x720 at 25 frames/s for %.0f s: capture graph (camera '%s', preview "
                "%dx%d) %.2f s processor time; `%s` %.2f s; ratio %.2f (target <= 1.2)\n",
                seconds, description.c_str(), host.width(), host.height(), ours, command.c_str(), theirs,
                theirs > 0 ? ours / theirs : 0.0);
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

    // 4. and 5. Frame age at grab; the RTSP camera's decoding cost.
    if (Described(folder,
                  "videotestsrc pattern=ball is-live=true ! capsfilter "
                  "caps=video/x-raw,width=1280,height=720,framerate=25/1",
                  host)) {
        Run(0.5);
        FrameAges("virtual camera 1280x720 25 frames/s", 200, 40.0);
    }
    ReleaseCaptureGraph();
    NetworkFigures(folder, host, previewSeconds);
    return 0;
}
