// The capture graph over GStreamer: a pipeline holding the camera's source,
// a conversion for the rare raw formats the grabber does not take, and the
// sample grabber (an app sink that keeps the latest frame in its own raw
// format and turns it into packed 24-bit BGR only when it is grabbed), with
// a video window that paints the live picture into a host widget, scaled to
// the widget and converted in one pass per frame shown.
//
// Ownership: the graph owns the pipeline; the video window's widget is a
// child of its owner widget. Release() takes the pipeline to its NULL state
// before anything is freed. Everything here runs on the main thread except
// the grabber's sample callback, which only stores the sample.
#pragma once

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/capture/devices.h"
#include "platform/capture/media.h"

typedef struct _GstElement GstElement;
typedef struct _GstSample GstSample;

namespace platform {

class ISampleGrabber {
public:
    virtual ~ISampleGrabber() = default;
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE& type) = 0;
    // The type of the frames the grabber receives, with a freshly allocated
    // 88-byte video-info block; VFW_E_NOT_CONNECTED before any negotiation.
    virtual HRESULT GetConnectedMediaType(AM_MEDIA_TYPE& type) = 0;
    virtual HRESULT SetOneShot(bool oneShot) = 0;
    virtual HRESULT SetBufferSamples(bool buffer) = 0;
    // With buffer null: size becomes the byte size of the latest frame as
    // packed 24-bit BGR. Otherwise writes at most size bytes of it, in that
    // format, into buffer, rows bottom-up as a DIB holds them.
    virtual HRESULT GetCurrentBuffer(int32_t& size, void* buffer) = 0;
};

class TSampleGrabber;
class TPreviewWidget;
class TFrameConverter;

class IMediaControl {
public:
    virtual ~IMediaControl() = default;
    virtual HRESULT Run() = 0;
};

constexpr long WS_CHILD = 0x40000000L;
constexpr int SM_CYBORDER = 6;
int GetSystemMetrics(int index);

class IVideoWindow {
public:
    virtual ~IVideoWindow() = default;
    virtual HRESULT put_Owner(QWidget* owner) = 0;
    virtual HRESULT put_WindowStyle(long style) = 0;
    virtual HRESULT SetWindowPosition(int left, int top, int width, int height) = 0;
    virtual HRESULT put_Visible(bool visible) = 0;
};

class TFilterGraph;

// The pipelines, sources and grabbers made and not yet freed: a graph that
// was released leaves none behind.
int LiveCaptureObjects();
// The jitter buffer latency given to an RTSP source whose description does
// not set one, in milliseconds.
unsigned RtspLatencyMs();

// The start-up wait of RenderStream, in looks of 20 ms (500 unless set).
// Override (see scoped_override.h): tests shorten it; 0 or less is the
// usual wait.
int ExchangeNegotiationLooks(int looks);
using TTestNegotiationLooks = TScopedOverride<int, &ExchangeNegotiationLooks>;

// The capture graph builder: connects a source through the grabber.
class TCaptureGraphBuilder {
public:
    HRESULT SetFiltergraph(const std::shared_ptr<TFilterGraph>& graph);
    // Links source ! convert ! grabber and brings the stream up until
    // the grabber's connected type is known and its first frame has come
    // (bounded wait), so a stream that breaks on its first frame fails here.
    HRESULT RenderStream(const std::shared_ptr<GstElement>& source, const std::shared_ptr<TSampleGrabber>& grabber);
    // The same without the wait: links and sets the stream playing; it then
    // comes up by itself, and StreamUp tells when it has.
    HRESULT BeginStream(const std::shared_ptr<GstElement>& source, const std::shared_ptr<TSampleGrabber>& grabber);
    // S_OK once the grabber's connected type is known and its first frame
    // has come; S_FALSE while the stream is still coming up; E_FAIL when it
    // failed. Does not wait.
    HRESULT StreamUp(const std::shared_ptr<TSampleGrabber>& grabber);
    // How many looks of 20 ms a start may take (the bounded wait).
    static int StartLooks();

private:
    std::weak_ptr<TFilterGraph> fGraph;
};

class TFilterGraph : public std::enable_shared_from_this<TFilterGraph> {
public:
    // Null when the capture library is not set up.
    static std::shared_ptr<TFilterGraph> Create();
    ~TFilterGraph();

    std::shared_ptr<IMediaControl> MediaControl();
    std::shared_ptr<IVideoWindow> VideoWindow();
    // Makes the source's element and adds it; the element, or null on failure.
    std::shared_ptr<GstElement> AddSource(const CaptureSourceRef& source, const std::string& name);
    HRESULT AddGrabber(const std::shared_ptr<TSampleGrabber>& grabber, const std::string& name);

    // Called once on the main thread when the stream fails (the camera
    // vanished, the source cannot start); the graph has stopped by then.
    std::function<void(const std::string&)> OnError;
    bool Failed() const { return fFailed.load(); }
    // Posts an error on the graph's bus from the calling thread, as a failing
    // source element does.
    void PostError(const std::string& message);
    // Takes the stream down after a start that did not succeed (failed,
    // or no frame size within the start-up wait): the pipeline to NULL, the
    // grabber's frame dropped, the video window hidden. The failed start is
    // the one report of it, so OnError is not called for it afterwards.
    void AbandonStart();
    // Takes the pipeline to NULL and drops the grabber's frame.
    void Release();

    GstElement* Pipeline() const { return fPipeline; }
    std::shared_ptr<TSampleGrabber> Grabber() const { return fGrabber; }

private:
    friend class TCaptureGraphBuilder;
    TFilterGraph();
    void Fail(const std::string& message);

    GstElement* fPipeline = nullptr;
    std::shared_ptr<TSampleGrabber> fGrabber;
    std::shared_ptr<IVideoWindow> fVideoWindow;
    std::atomic<bool> fFailed{false};
    std::atomic<bool> fReported{false};
};

// The sample grabber, an app sink that keeps the latest sample.
class TSampleGrabber : public ISampleGrabber {
public:
    static std::shared_ptr<TSampleGrabber> Create();  // null without the capture library
    ~TSampleGrabber() override;

    HRESULT SetMediaType(const AM_MEDIA_TYPE& type) override;
    HRESULT GetConnectedMediaType(AM_MEDIA_TYPE& type) override;
    HRESULT SetOneShot(bool oneShot) override;
    HRESULT SetBufferSamples(bool buffer) override;
    HRESULT GetCurrentBuffer(int32_t& size, void* buffer) override;

    GstElement* Sink() const { return fSink; }
    // The latest sample, with a reference of the caller's; null when none.
    // serial, when given, receives the count of samples kept so far: a
    // new count is a new frame.
    GstSample* LatestSample(uint64_t* serial = nullptr);
    void DropSample();
    // A frame has reached the grabber since it was made (kept or not).
    bool FrameArrived() const { return fArrived; }
    // The age of the frame that the last copy of GetCurrentBuffer took, at
    // the moment it was taken: the pipeline clock's running time less the
    // frame's own, in nanoseconds; -1 when unknown (no copy yet, no clock,
    // a frame without a timestamp).
    int64_t LastCopyAge() const { return fLastCopyAge.load(); }
    // The widget repainted on every new frame; null for none.
    void SetPreview(TPreviewWidget* preview);

private:
    TSampleGrabber() = default;
    friend struct GrabberCallbacks;
    void Store(GstSample* sample);

    GstElement* fSink = nullptr;
    std::mutex fLock;  // guards fLatest, fSerial and fPreview
    GstSample* fLatest = nullptr;
    uint64_t fSerial = 0;
    TPreviewWidget* fPreview = nullptr;
    bool fBuffer = false;
    bool fOneShot = false;
    std::atomic<bool> fRepaintPending{false};
    std::atomic<bool> fArrived{false};
    std::atomic<int64_t> fLastCopyAge{-1};
    // The grab's conversion to BGR and its top-down result, used on the
    // main thread only (GetCurrentBuffer).
    std::unique_ptr<TFrameConverter> fConverter;
    std::vector<uint8_t> fConverted;
    friend class TPreviewWidget;
};

}  // namespace platform
