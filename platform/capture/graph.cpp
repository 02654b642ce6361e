#include "graph.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <QCoreApplication>
#include <QImage>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QThread>

#include <cstring>

#include "capture_library.h"
#include "frame_convert.h"
#include "preview_scale.h"
#include "gdi.h"
#include "gst_support.h"

namespace platform {

// How long the stream may take to come up before the connected type is read:
// looks of 20 ms, 10 s. A network camera needs the most: the RTSP exchange,
// then a key frame, which IP cameras send every one to four seconds.
constexpr int kNegotiationLooks = 500;
std::atomic<int> gNegotiationLooks{kNegotiationLooks};

// What rtspsrc's jitter buffer may wait for a late or missing packet before
// it lets the frames behind it go, unless the description sets latency
// itself (GStreamer's default, 2000 ms, would hold the newest frame up to two
// seconds behind a lost packet). Frames that come in order are never held.
constexpr guint kRtspLatencyMs = 200;
constexpr guint kRtspDefaultLatencyMs = 2000;

std::atomic<int> gLiveObjects{0};

namespace {

// Counts the object among the graph's live ones until it is finalized.
void CountWhileAlive(gpointer object) {
    ++gLiveObjects;
    g_object_weak_ref(G_OBJECT(object), [](gpointer, GObject*) { --gLiveObjects; }, nullptr);
}

// Called for every element that enters the pipeline, however deep (a bin's
// own, or one that uridecodebin makes as the stream is found).
void TuneElement(GstBin*, GstBin*, GstElement* element, gpointer) {
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory || g_strcmp0(GST_OBJECT_NAME(factory), "rtspsrc") != 0) return;
    guint latency = 0;
    g_object_get(element, "latency", &latency, nullptr);
    if (latency == kRtspDefaultLatencyMs) g_object_set(element, "latency", kRtspLatencyMs, nullptr);
}

}  // namespace

int LiveCaptureObjects() { return gLiveObjects.load(); }
unsigned RtspLatencyMs() { return kRtspLatencyMs; }

int GetSystemMetrics(int index) { return index == SM_CYBORDER ? 1 : 0; }

int ExchangeNegotiationLooks(int looks) { return gNegotiationLooks.exchange(looks > 0 ? looks : kNegotiationLooks); }

// ------------------------------------------------------------ preview widget

class TPreviewWidget : public QWidget {
public:
    TPreviewWidget(QWidget* owner, std::shared_ptr<TSampleGrabber> grabber)
        : QWidget(owner), fGrabber(std::move(grabber)) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        if (fGrabber) fGrabber->SetPreview(this);
    }
    ~TPreviewWidget() override {
        if (fGrabber) fGrabber->SetPreview(nullptr);
    }
    void Detach() {
        if (fGrabber) fGrabber->SetPreview(nullptr);
        fGrabber.reset();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        uint64_t serial = 0;
        GstSample* sample = fGrabber ? fGrabber->LatestSample(&serial) : nullptr;
        if (fGrabber) fGrabber->fRepaintPending = false;
        if (sample && (!fPainted || serial != fPaintedSerial || fImage.size() != DeviceSize())) {
            fPainted = Draw(sample);
            fPaintedSerial = serial;
        }
        if (sample) gst_sample_unref(sample);
        if (sample && fPainted) {
            painter.drawImage(QPointF(0, 0), fImage);
        } else {
            painter.fillRect(rect(), Qt::black);
        }
    }

private:
    QSize DeviceSize() const {
        const qreal ratio = devicePixelRatioF();
        return QSize(qRound(width() * ratio), qRound(height() * ratio));
    }

    // The frame, scaled to the widget and converted in one pass into the
    // screen's own 32-bit format, so that painting it is a plain copy; done
    // once per frame shown, not for every frame that arrives.
    bool Draw(GstSample* sample) {
        const QSize size = DeviceSize();
        if (size.isEmpty()) return false;
        if (fImage.size() != size) {
            fImage = QImage(size, QImage::Format_RGB32);
            fImage.setDevicePixelRatio(devicePixelRatioF());
        }
        if (fImage.isNull()) return false;
        // Format_RGB32 holds native 0xffRRGGBB words, as the scaler writes them.
        return fScaler.Scale(sample, size.width(), size.height(), static_cast<int>(fImage.bytesPerLine()),
                             fImage.bits());
    }

    std::shared_ptr<TSampleGrabber> fGrabber;
    TPreviewScaler fScaler;
    QImage fImage;
    bool fPainted = false;
    uint64_t fPaintedSerial = 0;
};

// --------------------------------------------------------------- the grabber

struct GrabberCallbacks {
    static GstFlowReturn NewSample(GstAppSink* sink, gpointer self) {
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample) return GST_FLOW_EOS;
        static_cast<TSampleGrabber*>(self)->Store(sample);
        return GST_FLOW_OK;
    }
};

std::shared_ptr<TSampleGrabber> TSampleGrabber::Create() {
    if (!CaptureLibraryReady()) return nullptr;
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!sink) return nullptr;
    std::shared_ptr<TSampleGrabber> grabber(new TSampleGrabber);
    grabber->fSink = GST_ELEMENT(gst_object_ref_sink(sink));
    CountWhileAlive(grabber->fSink);
    g_object_set(sink, "max-buffers", 1, "drop", TRUE, "sync", FALSE, "emit-signals", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &GrabberCallbacks::NewSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, grabber.get(), nullptr);
    return grabber;
}

TSampleGrabber::~TSampleGrabber() {
    if (fSink) {
        gst_element_set_state(fSink, GST_STATE_NULL);
        gst_object_unref(fSink);
    }
    DropSample();
}

void TSampleGrabber::Store(GstSample* sample) {
    fArrived = true;
    TPreviewWidget* preview = nullptr;
    {
        std::lock_guard<std::mutex> g(fLock);
        if (!fBuffer || (fOneShot && fLatest)) {
            gst_sample_unref(sample);
            sample = nullptr;
        } else {
            // The sample keeps its own reference for as long as it is the latest.
            if (fLatest) gst_sample_unref(fLatest);
            fLatest = sample;
            ++fSerial;
        }
        preview = fPreview;
        // Asked for while the preview is known to be alive (it detaches
        // itself under this lock); one repaint at a time is enough.
        if (preview && !fRepaintPending.exchange(true)) {
            QPointer<QWidget> target(preview);
            QMetaObject::invokeMethod(
                preview,
                [target] {
                    if (target) target->update();
                },
                Qt::QueuedConnection);
        }
    }
}

GstSample* TSampleGrabber::LatestSample(uint64_t* serial) {
    std::lock_guard<std::mutex> g(fLock);
    if (serial) *serial = fSerial;
    return fLatest ? gst_sample_ref(fLatest) : nullptr;
}

void TSampleGrabber::DropSample() {
    std::lock_guard<std::mutex> g(fLock);
    if (fLatest) gst_sample_unref(fLatest);
    fLatest = nullptr;
}

void TSampleGrabber::SetPreview(TPreviewWidget* preview) {
    std::lock_guard<std::mutex> g(fLock);
    fPreview = preview;
    fRepaintPending = false;
}

HRESULT TSampleGrabber::SetMediaType(const AM_MEDIA_TYPE& type) {
    // The grab hands out packed 24-bit BGR, the byte order of a 24-bit DIB.
    // The sink keeps frames as the camera or its decoder delivers them,
    // and a frame is turned into BGR only when it is grabbed: converting
    // every frame of a 1280x720 stream costs more than decoding it. BGR
    // comes first, so that a source that can give it (a test pattern) is
    // grabbed by a plain copy; the rest are the usual raw formats of
    // cameras and decoders, taken as they come.
    if (type.majortype != MEDIATYPE_Video || type.subtype != MEDIASUBTYPE_RGB24) return E_FAIL;
    GstCaps* caps = gst_caps_from_string(
        "video/x-raw, format=(string){ BGR, I420, YV12, NV12, NV21, Y42B, YUY2, UYVY, YVYU, GRAY8 }");
    gst_app_sink_set_caps(GST_APP_SINK(fSink), caps);
    gst_caps_unref(caps);
    return S_OK;
}

HRESULT TSampleGrabber::GetConnectedMediaType(AM_MEDIA_TYPE& type) {
    ZeroMediaType(type);
    GstPad* pad = gst_element_get_static_pad(fSink, "sink");
    GstCaps* caps = pad ? gst_pad_get_current_caps(pad) : nullptr;
    if (pad) gst_object_unref(pad);
    GstVideoInfo info;
    const bool known = caps && gst_video_info_from_caps(&info, caps) && GST_VIDEO_INFO_WIDTH(&info) > 0 &&
                       GST_VIDEO_INFO_HEIGHT(&info) > 0;
    if (caps) gst_caps_unref(caps);
    if (!known) return VFW_E_NOT_CONNECTED;
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_RGB24;
    type.bFixedSizeSamples = 1;
    type.formattype = FORMAT_VideoInfo;
    type.cbFormat = kVideoInfoSize;
    type.pbFormat = static_cast<uint8_t*>(CoTaskMemAlloc(kVideoInfoSize));
    std::memset(type.pbFormat, 0, kVideoInfoSize);
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = GST_VIDEO_INFO_WIDTH(&info);
    h.biHeight = GST_VIDEO_INFO_HEIGHT(&info);  // positive: rows bottom-up
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<uint32_t>(DibStride(24, h.biWidth) * h.biHeight);
    type.lSampleSize = h.biSizeImage;
    std::memcpy(type.pbFormat + kVideoInfoHeaderOffset, &h, sizeof h);
    return S_OK;
}

HRESULT TSampleGrabber::SetOneShot(bool oneShot) {
    std::lock_guard<std::mutex> g(fLock);
    fOneShot = oneShot;
    return S_OK;
}

HRESULT TSampleGrabber::SetBufferSamples(bool buffer) {
    std::lock_guard<std::mutex> g(fLock);
    fBuffer = buffer;
    return S_OK;
}

namespace {

// The sample's age by the clock of the pipeline that runs the sink.
int64_t SampleAge(GstElement* sink, GstSample* sample) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    const GstSegment* segment = gst_sample_get_segment(sample);
    GstClock* clock = gst_element_get_clock(sink);
    if (!buffer || !segment || !clock || !GST_BUFFER_PTS_IS_VALID(buffer)) {
        if (clock) gst_object_unref(clock);
        return -1;
    }
    const GstClockTime now = gst_clock_get_time(clock) - gst_element_get_base_time(sink);
    gst_object_unref(clock);
    const GstClockTime taken = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    if (!GST_CLOCK_TIME_IS_VALID(taken)) return -1;
    return static_cast<int64_t>(now) - static_cast<int64_t>(taken);
}

// Copies the top-down rows of a BGR frame into DIB rows, bottom-up, at most
// size bytes of them.
void CopyBottomUp(const uint8_t* src, int32_t srcStride, int32_t height, int32_t dibStride, uint8_t* dst,
                  int32_t size) {
    int64_t left = std::min<int64_t>(size, static_cast<int64_t>(dibStride) * height);
    const int32_t rowBytes = std::min(dibStride, srcStride);
    for (int32_t row = 0; row < height && left > 0; ++row) {
        const int64_t n = std::min<int64_t>(left, rowBytes);
        std::memcpy(dst + static_cast<int64_t>(row) * dibStride, src + static_cast<int64_t>(height - 1 - row) * srcStride,
                    static_cast<size_t>(n));
        left -= dibStride;
    }
}

}  // namespace

HRESULT TSampleGrabber::GetCurrentBuffer(int32_t& size, void* buffer) {
    GstSample* sample = LatestSample();
    if (!sample) return E_FAIL;
    if (buffer) fLastCopyAge = SampleAge(fSink, sample);
    HRESULT result = E_FAIL;
    GstVideoInfo info;
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* data = gst_sample_get_buffer(sample);
    if (caps && data && gst_video_info_from_caps(&info, caps)) {
        const int32_t width = GST_VIDEO_INFO_WIDTH(&info);
        const int32_t height = GST_VIDEO_INFO_HEIGHT(&info);
        const int32_t dibStride = DibStride(24, width);
        const int64_t total = static_cast<int64_t>(dibStride) * height;
        if (!buffer) {
            size = static_cast<int32_t>(total);
            result = S_OK;
        } else if (size >= 0 && GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_BGR) {
            GstVideoFrame frame;
            if (gst_video_frame_map(&frame, &info, data, GST_MAP_READ)) {
                CopyBottomUp(static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                             GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), height, dibStride,
                             static_cast<uint8_t*>(buffer), size);
                gst_video_frame_unmap(&frame);
                result = S_OK;
            }
        } else if (size >= 0) {
            // Converted top-down at the DIB's stride, then turned bottom-up.
            if (!fConverter) fConverter = std::make_unique<TFrameConverter>();
            fConverted.resize(static_cast<size_t>(total));
            if (fConverter->Convert(sample, GST_VIDEO_FORMAT_BGR, width, height, dibStride, fConverted.data())) {
                CopyBottomUp(fConverted.data(), dibStride, height, dibStride, static_cast<uint8_t*>(buffer), size);
                result = S_OK;
            }
        }
    }
    gst_sample_unref(sample);
    return result;
}

// ---------------------------------------------------------------- the graph

namespace {

class GraphMediaControl : public IMediaControl {
public:
    explicit GraphMediaControl(std::weak_ptr<TFilterGraph> graph) : fGraph(std::move(graph)) {}
    HRESULT Run() override {
        auto g = fGraph.lock();
        if (!g || g->Failed()) return E_FAIL;
        return gst_element_set_state(g->Pipeline(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE ? E_FAIL : S_OK;
    }

private:
    std::weak_ptr<TFilterGraph> fGraph;
};

class GraphVideoWindow : public IVideoWindow {
public:
    explicit GraphVideoWindow(std::weak_ptr<TFilterGraph> graph) : fGraph(std::move(graph)) {}
    ~GraphVideoWindow() override { Close(); }
    HRESULT put_Owner(QWidget* owner) override {
        if (!owner) return E_POINTER;
        Close();
        auto graph = fGraph.lock();
        fWidget = new TPreviewWidget(owner, graph ? graph->Grabber() : nullptr);
        fWidget->hide();
        return S_OK;
    }
    HRESULT put_WindowStyle(long style) override { return style == WS_CHILD ? S_OK : E_FAIL; }
    HRESULT SetWindowPosition(int left, int top, int width, int height) override {
        if (!fWidget) return E_FAIL;
        fWidget->setGeometry(left, top, std::max(0, width), std::max(0, height));
        return S_OK;
    }
    HRESULT put_Visible(bool visible) override {
        if (!fWidget) return E_FAIL;
        fWidget->setVisible(visible);
        return S_OK;
    }
    void Close() {
        if (fWidget) {
            fWidget->Detach();
            delete fWidget.data();
        }
    }

private:
    std::weak_ptr<TFilterGraph> fGraph;
    QPointer<TPreviewWidget> fWidget;
};

}  // namespace

TFilterGraph::TFilterGraph() = default;

std::shared_ptr<TFilterGraph> TFilterGraph::Create() {
    if (!CaptureLibraryReady()) return nullptr;
    std::shared_ptr<TFilterGraph> graph(new TFilterGraph);
    graph->fPipeline = GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("capture-graph")));
    CountWhileAlive(graph->fPipeline);
    g_signal_connect(graph->fPipeline, "deep-element-added", G_CALLBACK(&TuneElement), nullptr);
    // Errors come from streaming threads; the graph reacts on the main thread.
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(graph->fPipeline));
    std::weak_ptr<TFilterGraph> weak = graph;
    auto* context = new std::weak_ptr<TFilterGraph>(weak);
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* message, gpointer data) -> GstBusSyncReply {
            // A stream that ends (a source that stops delivering) has stopped
            // the camera as surely as an error.
            const bool ended = GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
            if (ended || GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                std::string text = "the stream ended";
                if (!ended) {
                    GError* error = nullptr;
                    gst_message_parse_error(message, &error, nullptr);
                    text = error ? error->message : "capture error";
                    if (error) g_error_free(error);
                }
                if (auto g = static_cast<std::weak_ptr<TFilterGraph>*>(data)->lock()) {
                    g->fFailed = true;
                    std::weak_ptr<TFilterGraph> w = g;
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [w, text] {
                            if (auto graph = w.lock()) graph->Fail(text);
                        },
                        Qt::QueuedConnection);
                }
            }
            // A message the handler drops is the handler's to free; each
            // holds a reference to the element that posted it.
            gst_message_unref(message);
            return GST_BUS_DROP;
        },
        context, [](gpointer data) { delete static_cast<std::weak_ptr<TFilterGraph>*>(data); });
    gst_object_unref(bus);
    return graph;
}

TFilterGraph::~TFilterGraph() { Release(); }

void TFilterGraph::Fail(const std::string& message) {
    fFailed = true;
    if (fPipeline) gst_element_set_state(fPipeline, GST_STATE_NULL);
    if (fGrabber) fGrabber->DropSample();
    if (fVideoWindow) fVideoWindow->put_Visible(false);
    if (!fReported.exchange(true) && OnError) OnError(message);
}

void TFilterGraph::AbandonStart() {
    fFailed = true;
    fReported = true;  // an error the stream posted meanwhile reports nothing more
    if (fPipeline) gst_element_set_state(fPipeline, GST_STATE_NULL);  // joins the streaming threads
    if (fGrabber) fGrabber->DropSample();
    if (fVideoWindow) fVideoWindow->put_Visible(false);
}

void TFilterGraph::Release() {
    if (fPipeline) {
        gst_element_set_state(fPipeline, GST_STATE_NULL);
        GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(fPipeline));
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(fPipeline);
        fPipeline = nullptr;
    }
    if (fGrabber) fGrabber->DropSample();
    fVideoWindow.reset();
}

void TFilterGraph::PostError(const std::string& message) {
    if (!fPipeline) return;
    GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, message.c_str());
    gst_element_post_message(fPipeline, gst_message_new_error(GST_OBJECT(fPipeline), error, nullptr));
    g_error_free(error);
}

std::shared_ptr<IMediaControl> TFilterGraph::MediaControl() {
    return std::make_shared<GraphMediaControl>(weak_from_this());
}

std::shared_ptr<IVideoWindow> TFilterGraph::VideoWindow() {
    if (!fVideoWindow) fVideoWindow = std::make_shared<GraphVideoWindow>(weak_from_this());
    return fVideoWindow;
}

std::shared_ptr<GstElement> TFilterGraph::AddSource(const CaptureSourceRef& source, const std::string& name) {
    if (!source || !fPipeline) return nullptr;
    GstElement* element = source->CreateElement();
    if (!element) return nullptr;
    gst_element_set_name(element, name.c_str());
    gst_object_ref_sink(element);
    CountWhileAlive(element);
    if (!gst_bin_add(GST_BIN(fPipeline), element)) {
        gst_object_unref(element);
        return nullptr;
    }
    return std::shared_ptr<GstElement>(element, [](GstElement* e) { gst_object_unref(e); });
}

HRESULT TFilterGraph::AddGrabber(const std::shared_ptr<TSampleGrabber>& grabber, const std::string& name) {
    if (!grabber || !fPipeline) return E_POINTER;
    gst_element_set_name(grabber->Sink(), name.c_str());
    // The bin takes a reference of its own (the sink is not floating).
    if (!gst_bin_add(GST_BIN(fPipeline), grabber->Sink())) return E_FAIL;
    fGrabber = grabber;
    return S_OK;
}

HRESULT TCaptureGraphBuilder::SetFiltergraph(const std::shared_ptr<TFilterGraph>& graph) {
    fGraph = graph;
    return graph ? S_OK : E_POINTER;
}

HRESULT TCaptureGraphBuilder::RenderStream(const std::shared_ptr<GstElement>& source,
                                           const std::shared_ptr<TSampleGrabber>& grabber) {
    const HRESULT begun = BeginStream(source, grabber);
    if (begun != S_OK) return begun;
    HRESULT up = StreamUp(grabber);
    for (int look = 1, looks = StartLooks(); look < looks && up == S_FALSE; ++look) {
        QThread::msleep(20);
        up = StreamUp(grabber);
    }
    return up == S_OK ? S_OK : E_FAIL;
}

int TCaptureGraphBuilder::StartLooks() { return gNegotiationLooks.load(); }

HRESULT TCaptureGraphBuilder::StreamUp(const std::shared_ptr<TSampleGrabber>& grabber) {
    auto graph = fGraph.lock();
    if (!graph || !grabber || graph->Failed()) return E_FAIL;
    // The type is known before the first frame; a source can still break on
    // that frame, so the start waits for both.
    GstPad* pad = gst_element_get_static_pad(grabber->Sink(), "sink");
    if (!pad) return E_FAIL;
    GstCaps* caps = gst_pad_get_current_caps(pad);
    gst_object_unref(pad);
    if (caps) gst_caps_unref(caps);
    return caps && grabber->FrameArrived() ? S_OK : S_FALSE;
}

HRESULT TCaptureGraphBuilder::BeginStream(const std::shared_ptr<GstElement>& source,
                                          const std::shared_ptr<TSampleGrabber>& grabber) {
    auto graph = fGraph.lock();
    if (!graph || !source || !grabber) return E_POINTER;
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    if (!convert) return E_FAIL;
    gst_bin_add(GST_BIN(graph->Pipeline()), convert);
    if (!gst_element_link(source.get(), convert) || !gst_element_link(convert, grabber->Sink())) return E_FAIL;
    if (gst_element_set_state(graph->Pipeline(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        graph->fFailed = true;
        return E_FAIL;
    }
    return S_OK;
}

}  // namespace platform
