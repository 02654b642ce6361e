// The real capture pipeline with virtual cameras (GStreamer test sources),
// previewing into an offscreen widget.
#include <gtest/gtest.h>

#include <gst/gst.h>

#include <QWidget>

#include <fstream>

#include "platform/capture/capture_library.h"
#include "platform/capture/graph.h"
#include "platform/portpaths.h"
#include "support/qt_pump.h"
#include "support/tempdir.h"
#include "videocap/videocap.h"

using namespace platform;
using testsupport::PumpUntil;

namespace {

class Pipeline : public testing::Test {
protected:
    static void SetUpTestSuite() { CaptureLibraryInitialize(); }
    void TearDown() override {
        ReleaseCaptureGraph();
        OnCaptureError = nullptr;
    }
    void Camera(const std::string& name, const std::string& description) {
        std::ofstream(cameras / name) << description << "\n";
    }
    // The preview's own widget inside the host, or null.
    static QWidget* Video(QWidget& host) {
        return host.children().isEmpty() ? nullptr : qobject_cast<QWidget*>(host.children().first());
    }
    testsupport::TempDir cameras;
    TUseMachineCameras machineCameras{false};  // tests never open a real camera
    TTestCamerasFolder camerasFolder{cameras.path};
};

const std::string kPattern =
    "videotestsrc pattern=smpte is-live=true ! capsfilter caps=video/x-raw,width=320,height=240,framerate=30/1";

TEST_F(Pipeline, VirtualCamerasAreListedByFileName) {
    Camera("b-cam", kPattern);
    Camera("a-cam", kPattern);
    const TDeviceLinks links = EnumVideoDevices(CLSID_VideoInputDeviceCategory);
    EXPECT_EQ(DeviceNames(links), (std::vector<std::string>{"a-cam", "b-cam"}));
}

// The colour bars in each raw format a camera or decoder may deliver: the
// grabber keeps frames as they come, the preview scales and converts what
// it shows, and a grab converts its one frame to BGR. An empty format is
// the test source's own choice.
class PipelineFormats : public Pipeline, public testing::WithParamInterface<const char*> {};

TEST_P(PipelineFormats, PreviewPaintsAndGrabsUprightFrames) {
    const std::string format = GetParam();
    Camera("cam", kPattern + (format.empty() ? "" : ",format=" + format));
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
    QImage shot;
    ASSERT_TRUE(PumpUntil([&] {
        shot = video->grab().toImage();
        return shot.pixelColor(5, 5).red() > 120;  // the test pattern, not the black of no frame
    }));
    // The preview's bars too: grey-white, yellow, and the dark blue at the
    // bottom left.
    const QColor previewWhite = shot.pixelColor(5, 5), previewYellow = shot.pixelColor(203 / 7 + 5, 5),
                 previewBottom = shot.pixelColor(5, 156);
    EXPECT_GT(previewWhite.blue(), 150);
    EXPECT_NEAR(previewWhite.blue(), previewWhite.red(), 10);
    EXPECT_LT(previewYellow.blue(), 60);
    EXPECT_GT(previewYellow.green(), 150);
    EXPECT_GT(previewYellow.red(), 150);
    EXPECT_LT(previewBottom.green(), 100);
    EXPECT_GT(previewBottom.blue(), previewBottom.red()) << "blue above red at the bottom left";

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

INSTANTIATE_TEST_SUITE_P(Raw, PipelineFormats, testing::Values("", "I420", "YV12", "NV12", "YUY2", "Y42B"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param ? info.param : "AsTheCameraGives");
                         });

// The local examples of the virtual cameras' documentation, as written
// (the network ones are in network_camera_test.cpp).
TEST_F(Pipeline, DocumentedLocalCamerasRun) {
    const std::pair<const char*, int> examples[] = {
        {"videotestsrc pattern=ball is-live=true", 320},
        {"videotestsrc is-live=true ! capsfilter caps=video/x-raw,width=1280,height=720", 1280},
    };
    for (const auto& [description, width] : examples) {
        SCOPED_TRACE(description);
        Camera("example", description);
        QWidget host;
        StartPreview(FindDevice("example", EnumVideoDevices(CLSID_VideoInputDeviceCategory)), &host,
                     TRect{0, 0, 100, 100});
        ASSERT_TRUE(PreviewRunning());
        EXPECT_EQ(FrameWidth, width);
        TBitmap bitmap;
        EXPECT_TRUE(PumpUntil([&] { return GrabFrame(&bitmap); }));
        ReleaseCaptureGraph();
    }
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

// StartPreview again, after the camera stopped, after a failed start, or
// while a preview runs: the old graph is gone (nothing of it stays alive,
// its preview widget neither), each stream is reported once, and the new one
// runs at its own size.
TEST_F(Pipeline, StartingAgainReplacesTheGraphWhole) {
    Camera("small", kPattern);
    Camera("large",
           "videotestsrc is-live=true ! capsfilter caps=video/x-raw,width=640,height=480,framerate=30/1");
    Camera("broken", "this-is-no-element");
    const TDeviceLinks links = EnumVideoDevices(CLSID_VideoInputDeviceCategory);
    ASSERT_EQ(LiveCaptureObjects(), 0) << "left by an earlier test";
    QWidget host;
    host.resize(100, 100);
    host.show();
    std::vector<std::string> errors;
    OnCaptureError = [&](const std::string& m) { errors.push_back(m); };
    auto previews = [&] { return host.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(); };
    auto start = [&](const std::string& name, int width) {
        SCOPED_TRACE(name);
        StartPreview(FindDevice(name, links), &host, TRect{0, 0, 100, 100});
        ASSERT_TRUE(PreviewRunning());
        EXPECT_EQ(FrameWidth, width);
        TBitmap bitmap;
        ASSERT_TRUE(PumpUntil([&] { return GrabFrame(&bitmap); }));
        EXPECT_EQ(bitmap.Width(), width);
        EXPECT_EQ(previews(), 1);
        EXPECT_EQ(LiveCaptureObjects(), 3) << "a pipeline, a source and a grabber";
    };

    start("small", 320);
    SimulateCaptureErrorForTest("camera unplugged");
    ASSERT_TRUE(PumpUntil([&] { return errors.size() == 1; }));
    start("small", 320);  // the same camera, after it stopped
    start("large", 640);  // another, while one runs
    StartPreview(FindDevice("broken", links), &host, TRect{0, 0, 100, 100});
    EXPECT_FALSE(PreviewRunning());
    EXPECT_EQ(FrameWidth, 0);
    start("small", 320);  // after a failed start
    SimulateCaptureErrorForTest("camera unplugged");
    SimulateCaptureErrorForTest("camera unplugged");
    ASSERT_TRUE(PumpUntil([&] { return errors.size() == 2; }));
    testsupport::Pump(20);
    EXPECT_EQ(errors.size(), 2u) << "one report for each stream that stopped";
    ReleaseCaptureGraph();
    EXPECT_EQ(LiveCaptureObjects(), 0);
    EXPECT_EQ(previews(), 0);
}

// Sources that are made and linked but fail as the stream starts: a file
// that is not there, a device that is not there, a stream that breaks on
// its first frame. The start says so (no preview), and that is the only
// report: no "camera stopped" follows for the same failure.
TEST_F(Pipeline, CameraThatFailsAsItStartsIsReportedByTheStartAlone) {
    const std::string descriptions[] = {
        "filesrc location=" + (cameras / "missing.mjpeg") + " ! jpegdec",
        "filesrc location=" + (cameras / "missing.avi") + " ! decodebin",
        "v4l2src device=" + (cameras / "video-missing"),
        "videotestsrc is-live=true ! identity error-after=1",
    };
    for (const std::string& description : descriptions) {
        SCOPED_TRACE(description);
        Camera("failing", description);
        const TDeviceLinks links = EnumVideoDevices(CLSID_VideoInputDeviceCategory);
        ASSERT_EQ(links.size(), 1u);
        std::vector<std::string> errors;
        OnCaptureError = [&](const std::string& m) { errors.push_back(m); };
        QWidget host;
        host.resize(100, 100);
        host.show();
        StartPreview(FindDevice("failing", links), &host, TRect{0, 0, 100, 100});
        EXPECT_FALSE(PreviewRunning());
        EXPECT_EQ(FrameWidth, 0);
        EXPECT_EQ(FrameHeight, 0);
        testsupport::Pump(40);  // whatever the failing stream posted runs now
        EXPECT_TRUE(errors.empty()) << errors.size() << " later reports, the first: " << (errors.empty() ? "" : errors[0]);
        EXPECT_FALSE(PreviewRunning());
        QWidget* video = Video(host);
        EXPECT_TRUE(!video || !video->isVisible()) << "no preview is shown";
        TBitmap bitmap;
        EXPECT_FALSE(GrabFrame(&bitmap));
        ReleaseCaptureGraph();
        OnCaptureError = nullptr;
    }
}

// A camera whose first frame comes later than the start-up wait: reported
// as not started, and then really stopped, not left playing with an
// unknown frame size. A camera that is slow but within the wait runs.
TEST_F(Pipeline, CameraSlowerThanTheStartUpWaitIsStopped) {
    // Frames are held 300 ms each before the decoder, which learns the frame
    // size only from the first one.
    Camera("slow",
           "videotestsrc is-live=true ! capsfilter caps=video/x-raw,width=320,height=240,framerate=30/1 ! jpegenc ! "
           "identity sleep-time=300000 ! jpegdec");
    const TDeviceLinks links = EnumVideoDevices(CLSID_VideoInputDeviceCategory);
    std::vector<std::string> errors;
    OnCaptureError = [&](const std::string& m) { errors.push_back(m); };
    QWidget host;
    host.resize(100, 100);
    host.show();
    {
        const TTestNegotiationLooks shortWait(2);  // a wait of 40 ms, well before the first frame
        StartPreview(FindDevice("slow", links), &host, TRect{0, 0, 100, 100});
    }
    EXPECT_FALSE(PreviewRunning());
    EXPECT_EQ(FrameWidth, 0);
    EXPECT_EQ(FrameHeight, 0);
    TBitmap bitmap;
    // Long enough for several frames of the slow camera, had it gone on.
    EXPECT_FALSE(testsupport::PumpUntil([&] { return GrabFrame(&bitmap); }, 200)) << "no frame after the start gave up";
    EXPECT_TRUE(bitmap.Empty());
    QWidget* video = Video(host);
    EXPECT_TRUE(!video || !video->isVisible()) << "no preview is shown";
    EXPECT_FALSE(PreviewRunning());
    EXPECT_TRUE(errors.empty());
    ReleaseCaptureGraph();

    StartPreview(  // with the full wait
FindDevice("slow", links), &host, TRect{0, 0, 100, 100});
    ASSERT_TRUE(PreviewRunning());
    EXPECT_EQ(FrameWidth, 320);
    EXPECT_EQ(FrameHeight, 240);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return GrabFrame(&bitmap); }, 400));
    EXPECT_EQ(bitmap.Width(), 320);
    EXPECT_TRUE(Video(host) && Video(host)->isVisible());
}

}  // namespace
