#include "videocap.h"

#include <QThread>

#include <chrono>

using namespace platform;

int32_t FrameWidth = 0;
int32_t FrameHeight = 0;
std::function<void(const std::string&)> OnCaptureError;

namespace {

// The capture graph: one per process, every member null until StartPreview.
struct TCaptureGraph {
    std::shared_ptr<TFilterGraph> Graph;
    std::shared_ptr<TCaptureGraphBuilder> CaptureBuilder;
    std::shared_ptr<IMediaControl> MediaControl;
    std::shared_ptr<IVideoWindow> VideoWindow;
    std::shared_ptr<GstElement> CaptureFilter;
    std::shared_ptr<TSampleGrabber> GrabberFilter;
    std::shared_ptr<ISampleGrabber> Grabber;
    AM_MEDIA_TYPE GrabberType{};
    bool Running = false;
    bool Starting = false;  // begun, the stream not up yet
    std::chrono::steady_clock::time_point StartDeadline;
};

TCaptureGraph& Capture() {
    static TCaptureGraph graph;
    return graph;
}

// One state for the caller: a start that failed, or that did not learn the
// frame size in time, leaves nothing playing behind it and is reported by
// PreviewRunning (and PollPreview) alone.
void FailStart(TCaptureGraph& c) {
    c.Running = false;
    c.Starting = false;
    if (c.Graph) c.Graph->AbandonStart();
    FrameWidth = 0;
    FrameHeight = 0;
}

}  // namespace

TDeviceLinks EnumVideoDevices(const GUID& category) {
    TDeviceLinks links;
    std::shared_ptr<ICreateDevEnum> devEnum;
    if (CreateSystemDeviceEnum(devEnum) != S_OK || !devEnum) return links;
    std::shared_ptr<IEnumMoniker> enumerator;
    if (devEnum->CreateClassEnumerator(category, enumerator, 0) != S_OK || !enumerator) return links;
    enumerator->Reset();
    MonikerRef moniker;
    while (enumerator->Next(moniker) == S_OK) {
        std::shared_ptr<IPropertyBag> bag;
        if (moniker && !Failed(moniker->BindToStorage(bag)) && bag) {
            std::string name;
            if (bag->Read("FriendlyName", name) == S_OK) links.push_back(TDeviceLink{name, moniker});
        }
        moniker.reset();
    }
    return links;
}

std::vector<std::string> DeviceNames(const TDeviceLinks& links) {
    std::vector<std::string> names;
    for (const TDeviceLink& link : links) names.push_back(link.Name);
    return names;
}

MonikerRef FindDevice(const std::string& name, const TDeviceLinks& links) {
    MonikerRef found;
    for (const TDeviceLink& link : links)
        if (link.Name == name) found = link.Moniker;  // the last match wins
    return found;
}

void StartPreview(const MonikerRef& moniker, QWidget* owner, const TRect& host) {
    BeginPreview(moniker, owner, host);
    while (PollPreview() == TPreviewStart::Starting) QThread::msleep(20);
}

void BeginPreview(const MonikerRef& moniker, QWidget* owner, const TRect& host) {
    TCaptureGraph& c = Capture();
    // A start after a failed one, or after the camera stopped: the old graph
    // goes down and is freed first, its preview widget with it, so that no
    // frame or report of the old stream reaches the new one.
    ReleaseCaptureGraph();
    // Each step runs only when what it works on was produced.
    c.Graph = TFilterGraph::Create();
    c.CaptureBuilder = std::make_shared<TCaptureGraphBuilder>();
    if (c.Graph) {
        c.MediaControl = c.Graph->MediaControl();
        c.VideoWindow = c.Graph->VideoWindow();
        c.CaptureBuilder->SetFiltergraph(c.Graph);
        c.Graph->OnError = [](const std::string& message) {
            // A start under way learns it from PollPreview, as a failed
            // start; only a running stream's failure is reported.
            if (Capture().Starting) return;
            Capture().Running = false;
            if (OnCaptureError) OnCaptureError(message);
        };
    }
    CaptureSourceRef source;
    if (moniker) moniker->BindToObject(source);
    if (c.Graph && source) c.CaptureFilter = c.Graph->AddSource(source, "Video Capture");
    c.GrabberFilter = TSampleGrabber::Create();
    if (c.Graph && c.GrabberFilter) c.Graph->AddGrabber(c.GrabberFilter, "Sample Grabber");
    c.Grabber = c.GrabberFilter;
    FreeMediaType(c.GrabberType);
    ZeroMediaType(c.GrabberType);
    c.GrabberType.majortype = MEDIATYPE_Video;
    c.GrabberType.subtype = MEDIASUBTYPE_RGB24;
    if (c.Grabber) c.Grabber->SetMediaType(c.GrabberType);
    HRESULT rendered = E_FAIL;
    if (c.CaptureFilter && c.GrabberFilter) rendered = c.CaptureBuilder->BeginStream(c.CaptureFilter, c.GrabberFilter);
    ZeroMediaType(c.GrabberType);
    if (c.VideoWindow && owner) {
        c.VideoWindow->put_Owner(owner);
        c.VideoWindow->put_WindowStyle(WS_CHILD);
        c.VideoWindow->SetWindowPosition(0, 0, host.Right, host.Bottom - GetSystemMetrics(SM_CYBORDER));
        c.VideoWindow->put_Visible(true);
    }
    if (c.Grabber) {
        c.Grabber->SetOneShot(false);
        c.Grabber->SetBufferSamples(true);
    }
    const HRESULT running = c.MediaControl ? c.MediaControl->Run() : E_FAIL;
    c.Running = false;
    c.Starting = rendered == S_OK && running == S_OK;
    c.StartDeadline = std::chrono::steady_clock::now() +
                      std::chrono::milliseconds(20 * TCaptureGraphBuilder::StartLooks());
    if (!c.Starting) FailStart(c);
}

TPreviewStart PollPreview() {
    TCaptureGraph& c = Capture();
    if (c.Running) return TPreviewStart::Running;
    if (!c.Starting) return TPreviewStart::Failed;
    const HRESULT up = c.CaptureBuilder->StreamUp(c.GrabberFilter);
    if (up == S_FALSE && std::chrono::steady_clock::now() < c.StartDeadline) return TPreviewStart::Starting;
    c.Starting = false;
    if (up == S_OK && c.Grabber) c.Grabber->GetConnectedMediaType(c.GrabberType);
    if (up == S_OK && c.GrabberType.cbFormat >= kVideoInfoSize && c.GrabberType.pbFormat) {
        const BITMAPINFOHEADER h = HeaderAt(c.GrabberType.pbFormat, kVideoInfoHeaderOffset);
        FrameWidth = h.biWidth;
        FrameHeight = h.biHeight;
    }
    c.Running = up == S_OK && FrameWidth > 0 && FrameHeight > 0 && !c.Graph->Failed();
    if (!c.Running) FailStart(c);
    return c.Running ? TPreviewStart::Running : TPreviewStart::Failed;
}

bool PreviewRunning() { return Capture().Running; }

void FreeMediaType(AM_MEDIA_TYPE& type) {
    if (type.cbFormat != 0) {
        CoTaskMemFree(type.pbFormat);
        type.cbFormat = 0;
        type.pbFormat = nullptr;
    }
    if (type.pUnk) type.pUnk.reset();
}

bool GrabFrame(TBitmap* bitmap) {
    if (!bitmap) return false;
    const std::shared_ptr<ISampleGrabber> grabber = Capture().Grabber;
    if (!grabber) return false;  // no preview was ever started
    AM_MEDIA_TYPE type{};
    if (grabber->GetConnectedMediaType(type) != S_OK) {
        FreeMediaType(type);
        return false;
    }
    struct FreeOnExit {
        AM_MEDIA_TYPE& t;
        ~FreeOnExit() { FreeMediaType(t); }
    } freeType{type};
    if (type.majortype != MEDIATYPE_Video || !type.pbFormat) return false;
    uint32_t offset;
    if (type.formattype == FORMAT_VideoInfo && type.cbFormat == kVideoInfoSize) {
        offset = kVideoInfoHeaderOffset;
    } else if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat == kVideoInfo2Size) {
        offset = kVideoInfo2HeaderOffset;
    } else {
        return false;
    }
    const BITMAPINFOHEADER header = HeaderAt(type.pbFormat, offset);
    void* pixels = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &header, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (!dib) return false;
    struct DeleteUnlessAdopted {
        TBitmap* bitmap;
        HBITMAP dib;
        ~DeleteUnlessAdopted() {
            if (bitmap->Handle() != dib) DeleteObject(dib);
        }
    } cleanup{bitmap, dib};
    if (!pixels) return false;
    // The image size: the header's, or the rows times their stride. A
    // top-down header (negative height) counts its rows by magnitude, and
    // nothing beyond the DIB's own memory is ever asked for.
    const int64_t memory = static_cast<int64_t>(dib->Size);
    int64_t imageSize = header.biSizeImage;
    if (imageSize == 0) {
        const int64_t rows = header.biHeight < 0 ? -static_cast<int64_t>(header.biHeight) : header.biHeight;
        imageSize = static_cast<int64_t>(DibStride(header.biBitCount, header.biWidth)) * rows * header.biPlanes;
    }
    if (imageSize <= 0 || imageSize > memory) imageSize = memory;
    int32_t size = 0;
    if (grabber->GetCurrentBuffer(size, nullptr) != S_OK || size <= 0) return false;
    if (imageSize < size) size = static_cast<int32_t>(imageSize);
    if (grabber->GetCurrentBuffer(size, pixels) != S_OK) return false;
    bitmap->SetHandle(dib);
    return true;
}

int64_t LastGrabFrameAge() {
    const TCaptureGraph& c = Capture();
    return c.GrabberFilter && c.Grabber == c.GrabberFilter ? c.GrabberFilter->LastCopyAge() : -1;
}

void ReleaseCaptureGraph() {
    TCaptureGraph& c = Capture();
    if (c.Graph) c.Graph->Release();  // the stream goes down before anything is freed
    c.Graph.reset();
    c.CaptureBuilder.reset();
    c.MediaControl.reset();
    c.VideoWindow.reset();
    c.CaptureFilter.reset();
    c.GrabberFilter.reset();
    c.Grabber.reset();
    FreeMediaType(c.GrabberType);
    c.Running = false;
    FrameWidth = 0;
    FrameHeight = 0;
}

std::shared_ptr<ISampleGrabber> ExchangeGrabber(std::shared_ptr<ISampleGrabber> grabber) {
    std::swap(Capture().Grabber, grabber);
    return grabber;
}

void SimulateCaptureErrorForTest(const std::string& message) {
    if (Capture().Graph) Capture().Graph->PostError(message);
}
