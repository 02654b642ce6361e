// IP cameras as virtual cameras: a real RTSP server (GStreamer's) or an
// MJPEG-over-HTTP server on loopback, started and stopped by the test,
// sending 1280x720 frames of videotestsrc. The descriptions are the ones
// the README gives.
#include <gtest/gtest.h>

#include <QWidget>

#include <fstream>
#include <regex>

#include "platform/capture/capture_library.h"
#include "platform/capture/graph.h"
#include "platform/portpaths.h"
#include "support/camera_server.h"
#include "support/qt_pump.h"
#include "support/tempdir.h"
#include "videocap/videocap.h"

using namespace platform;
using testsupport::Pump;
using testsupport::PumpUntil;
using testsupport::TCameraServer;

namespace {

struct TNetworkCase {
    const char* name;
    const char* protocol;
    const char* codec;
    const char* description;  // URL stands for the server's address
};

const TNetworkCase kCases[] = {
    {"RtspDecodebin", "rtsp", "h264", "rtspsrc location=URL ! decodebin"},
    {"RtspH264", "rtsp", "h264", "rtspsrc location=URL ! rtph264depay ! avdec_h264"},
    {"RtspH265", "rtsp", "h265", "rtspsrc location=URL ! rtph265depay ! h265parse ! avdec_h265"},
    {"RtspMjpeg", "rtsp", "mjpeg", "rtspsrc location=URL ! rtpjpegdepay ! jpegdec"},
    {"RtspUridecodebin", "rtsp", "h264", "uridecodebin uri=URL"},
    {"RtspOverTcp", "rtsp", "h264", "rtspsrc location=URL protocols=tcp ! decodebin"},
    {"HttpMjpeg", "http", "mjpeg", "souphttpsrc location=URL is-live=true ! multipartdemux ! jpegdec"},
};

void PrintTo(const TNetworkCase& c, std::ostream* os) { *os << c.name; }

class NetworkCamera : public testing::TestWithParam<TNetworkCase> {
protected:
    static void SetUpTestSuite() { CaptureLibraryInitialize(); }
    void SetUp() override {
        host.resize(320, 180);
        host.show();
        OnCaptureError = [this](const std::string& m) { errors.push_back(m); };
    }
    void TearDown() override {
        ReleaseCaptureGraph();
        OnCaptureError = nullptr;
    }
    // Writes the camera file for the server's address and starts its preview.
    bool Start(const TCameraServer& server) {
        const std::string description =
            std::regex_replace(GetParam().description, std::regex("URL"), server.Url());
        std::ofstream(cameras / "ipcam") << description << "\n";
        const TDeviceLinks links = EnumVideoDevices(CLSID_VideoInputDeviceCategory);
        StartPreview(FindDevice("ipcam", links), &host, TRect{0, 0, 320, 180});
        return PreviewRunning();
    }

    testsupport::TempDir cameras;
    TUseMachineCameras machineCameras{false};
    TTestCamerasFolder camerasFolder{cameras.path};
    QWidget host;
    std::vector<std::string> errors;
};

TEST_P(NetworkCamera, PreviewsAndGrabsAtTheCamerasSize) {
    TCameraServer server(GetParam().protocol, GetParam().codec);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(Start(server));
    EXPECT_EQ(FrameWidth, 1280);
    EXPECT_EQ(FrameHeight, 720);
    TBitmap bitmap;
    ASSERT_TRUE(PumpUntil([&] { return GrabFrame(&bitmap); }));
    EXPECT_EQ(bitmap.Width(), 1280);
    EXPECT_EQ(bitmap.Height(), 720);
    EXPECT_TRUE(errors.empty());
}

// The server goes away while the preview runs: one report, no frame; the
// server comes back on the same address: the same camera starts again,
// and nothing more is reported for the first stream.
// One RTSP and the HTTP camera are enough for the loss and the return.
class NetworkCameraLoss : public NetworkCamera {};

TEST_P(NetworkCameraLoss, ServerThatStopsIsReportedOnceAndTakenAgainOnceBack) {
    TCameraServer server(GetParam().protocol, GetParam().codec);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(Start(server));
    TBitmap bitmap;
    ASSERT_TRUE(PumpUntil([&] { return GrabFrame(&bitmap); }));

    server.Stop();
    // Bounded by the stall watch (a network camera that goes silent) and the
    // source's own error, whichever comes first.
    ASSERT_TRUE(PumpUntil([&] { return !errors.empty(); }, 3000));
    Pump(100);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_FALSE(PreviewRunning());
    EXPECT_FALSE(GrabFrame(&bitmap));

    // Tried while the server is away: a failed start, not reported again.
    EXPECT_FALSE(Start(server));
    EXPECT_EQ(FrameWidth, 0);
    Pump(40);
    EXPECT_EQ(errors.size(), 1u);

    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(Start(server));
    EXPECT_EQ(FrameWidth, 1280);
    EXPECT_EQ(FrameHeight, 720);
    TBitmap again;
    ASSERT_TRUE(PumpUntil([&] { return GrabFrame(&again); }));
    EXPECT_EQ(again.Width(), 1280);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(host.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 1)
        << "one preview, the old one gone";
    ReleaseCaptureGraph();
    EXPECT_EQ(LiveCaptureObjects(), 0) << "nothing of the three graphs is left";
}

INSTANTIATE_TEST_SUITE_P(Cameras, NetworkCamera, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TNetworkCase>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Cameras, NetworkCameraLoss, testing::Values(kCases[1], kCases[6]),
                         [](const testing::TestParamInfo<TNetworkCase>& info) { return info.param.name; });

}  // namespace
