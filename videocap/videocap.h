// The station's cameras: the list of video capture devices by friendly
// name, the one capture graph that previews the chosen camera in a host
// widget, and the grab of its latest frame into a bitmap.
//
// Everything here runs on the main thread. The capture graph is module
// state, built once by StartPreview and released by ReleaseCaptureGraph at
// the end of the program.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture/devices.h"
#include "platform/capture/gdi.h"
#include "platform/capture/graph.h"
#include "platform/capture/media.h"

struct TDeviceLink {
    std::string Name;
    platform::MonikerRef Moniker;
};
using TDeviceLinks = std::vector<TDeviceLink>;

struct TRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

TDeviceLinks EnumVideoDevices(const platform::GUID& category);
std::vector<std::string> DeviceNames(const TDeviceLinks& links);
// The moniker of the last link whose name equals name byte for byte, or null.
platform::MonikerRef FindDevice(const std::string& name, const TDeviceLinks& links);

// Builds and runs the capture graph for the camera, its picture painted into
// owner over host less one border at the bottom. Reports nothing; see
// PreviewRunning. A start that fails, or whose frame size is not known
// within the start-up wait (10 s, for a network camera's first key frame),
// takes the stream down again: nothing plays, FrameWidth and FrameHeight
// stay 0, and OnCaptureError is not called for it. It may be called again,
// for the same camera or another, after a failed start or OnCaptureError:
// the previous graph is released first, as by ReleaseCaptureGraph. It waits
// on the calling thread, at most the start-up wait.
void StartPreview(const platform::MonikerRef& moniker, QWidget* owner, const TRect& host);
// True when the last StartPreview produced a running stream with a known
// frame size, until that stream fails.
bool PreviewRunning();
// StartPreview without its wait, for a caller that must not be held up (a
// network camera can take seconds to send its first frame): the graph is
// built and set playing, and PollPreview, asked now and then, tells how the
// start stands. The start-up wait bounds it as it bounds StartPreview: a
// stream not up by then is taken down, a failed start.
enum class TPreviewStart { Starting, Running, Failed };
void BeginPreview(const platform::MonikerRef& moniker, QWidget* owner, const TRect& host);
// Running once the stream is up with a known frame size (PreviewRunning),
// until it fails; Failed for a start that failed or ran out of time.
TPreviewStart PollPreview();
// Called once on the main thread when a running preview fails (the camera
// vanished); a start that failed is reported by PreviewRunning alone.
extern std::function<void(const std::string&)> OnCaptureError;

// True when the bitmap now holds the latest frame; false leaves it as it was.
bool GrabFrame(platform::TBitmap* bitmap);

// How old the frame that the last successful GrabFrame took was at the
// grab, by the capture graph's clock, in nanoseconds (the grab's moment less
// the frame's timestamp); -1 when not known. For measuring.
int64_t LastGrabFrameAge();

// The size in pixels of the frames the running preview delivers; 0 before.
extern int32_t FrameWidth;
extern int32_t FrameHeight;

// The bytes per row of a DIB: the bitmap layer's one rule (gdi.h).
using platform::DibStride;
void FreeMediaType(platform::AM_MEDIA_TYPE& type);

// Releases the capture graph, taking the stream down first.
void ReleaseCaptureGraph();

// Tests post an error on the running graph's bus, as a failing source does.
void SimulateCaptureErrorForTest(const std::string& message);
// Override (see platform/scoped_override.h): tests put a grabber of their
// own in the graph's place.
std::shared_ptr<platform::ISampleGrabber> ExchangeGrabber(std::shared_ptr<platform::ISampleGrabber> grabber);
using TTestGrabber = platform::TScopedOverride<std::shared_ptr<platform::ISampleGrabber>, &ExchangeGrabber>;
