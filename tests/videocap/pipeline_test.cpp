// The real capture pipeline with virtual cameras (GStreamer test sources),
// previewing into an offscreen widget.
#include <gtest/gtest.h>

#include <gst/gst.h>

#include <QWidget>

#include <fstream>

#include "platform/capture/capture_library.h"
#include "platform/portpaths.h"
#include "support/qt_pump.h"
#include "support/tempdir.h"
#include "videocap/videocap.h"

using namespace platform;
using testsupport::PumpUntil;

namespace {

class Pipeline : public testing::Test {
protected:
    static void SetUpTestSuite() {
        CaptureLibraryInitialize();
        UseMachineCameras(false);  // tests never open a real camera
    }
    void SetUp() override { SetVirtualCamerasFolder(cameras.path); }
    void TearDown() override {
        ReleaseCaptureGraph();
        OnCaptureError = nullptr;
        SetVirtualCamerasFolder("");
    }
    void Camera(const std::string& name, const std::string& description) {
        std::ofstream(cameras / name) << description << "\n";
    }
    testsupport::TempDir cameras;
};

const char* kPattern =
    "videotestsrc pattern=smpte is-live=true ! capsfilter caps=video/x-raw,width=320,height=240,framerate=30/1";

TEST_F(Pipeline, VirtualCamerasAreListedByFileName) {
    Camera("b-cam", kPattern);
    Camera("a-cam", kPattern);
    const TDeviceLinks links = EnumVideoDevices(CLSID_VideoInputDeviceCategory);
    EXPECT_EQ(DeviceNames(links), (std::vector<std::string>{"a-cam", "b-cam"}));
}

TEST_F(Pipeline, PreviewPaintsAndGrabsUprightFrames) {
    Camera("cam", kPattern);
    const TDeviceLinks links = EnumVideoDevices(CLSID_VideoInputDeviceCategory);
    ASSERT_EQ(links.size(), 1u);
    QWidget host;
    host.resize(203, 160);
    host.show();
    StartPreview(FindDevice("cam", links), &host, TRect{0, 0, 203, 160});
    ASSERT_TRUE(PreviewRunning());
    EXPECT_EQ(FrameWidth, 320);
    EXPECT_EQ(FrameHeight, 240);

    ASSERT_EQ(host.children().size(), 1u);
    auto* video = qobject_cast<QWidget*>(host.children().first());
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->geometry(), QRect(0, 0, 203, 159)) << "the host less one border at the bottom";
    ASSERT_TRUE(PumpUntil([&] {
        const QImage shot = video->grab().toImage();
        return shot.pixelColor(5, 5).red() > 120;  // the test pattern, not the black of no frame
    }));

    TBitmap bitmap;
    ASSERT_TRUE(PumpUntil([&] { return GrabFrame(&bitmap); }));
    ASSERT_EQ(bitmap.Width(), 320);
    ASSERT_EQ(bitmap.Height(), 240);
    auto bgr = [&](int x, int y) {
        const uint8_t* p = bitmap.ScanLine(y) + 3 * x;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // Colour bars from the top: grey-white, then yellow; the strip at the
    // bottom starts with a dark blue, so the frame is the right way up.
    const auto white = bgr(10, 10), yellow = bgr(320 / 7 + 10, 10), bottom = bgr(10, 235);
    EXPECT_GT(white[0], 150);
    EXPECT_NEAR(white[0], white[2], 10);
    EXPECT_LT(yellow[0], 60);
    EXPECT_GT(yellow[1], 150);
    EXPECT_GT(yellow[2], 150);
    EXPECT_LT(bottom[1], 100);
    EXPECT_GT(bottom[0], bottom[2]) << "blue above red at the bottom left";
}

TEST_F(Pipeline, CameraThatCannotStartLeavesGrabsFailing) {
    Camera("broken", "this-is-no-element ! neither");
    const TDeviceLinks links = EnumVideoDevices(CLSID_VideoInputDeviceCategory);
    ASSERT_EQ(links.size(), 1u);
    QWidget host;
    StartPreview(FindDevice("broken", links), &host, TRect{0, 0, 100, 100});
    EXPECT_FALSE(PreviewRunning());
    TBitmap bitmap;
    EXPECT_FALSE(GrabFrame(&bitmap));
    EXPECT_TRUE(bitmap.Empty());
}

TEST_F(Pipeline, CameraErrorStopsThePreviewAndIsReportedOnce) {
    Camera("cam", kPattern);
    const TDeviceLinks links = EnumVideoDevices(CLSID_VideoInputDeviceCategory);
    QWidget host;
    std::vector<std::string> errors;
    OnCaptureError = [&](const std::string& m) { errors.push_back(m); };
    StartPreview(FindDevice("cam", links), &host, TRect{0, 0, 100, 100});
    ASSERT_TRUE(PreviewRunning());
    TBitmap bitmap;
    ASSERT_TRUE(PumpUntil([&] { return GrabFrame(&bitmap); }));
    // The device goes away: its source posts errors, twice.
    SimulateCaptureErrorForTest("camera unplugged");
    SimulateCaptureErrorForTest("camera unplugged");
    ASSERT_TRUE(PumpUntil([&] { return !errors.empty(); }));
    testsupport::Pump(10);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_FALSE(PreviewRunning());
    EXPECT_FALSE(GrabFrame(&bitmap)) << "no frame after the camera went";
}

}  // namespace
