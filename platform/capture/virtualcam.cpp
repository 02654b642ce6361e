// The virtual cameras as a GStreamer device provider: every regular file of
// a trusted virtual cameras folder is a video source named after the file,
// whose content is a GStreamer source description.
#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/capture/gst_support.h"
#include "platform/files.h"
#include "platform/portpaths.h"

G_BEGIN_DECLS
#define RADAR_TYPE_VIRTUAL_CAMERA (radar_virtual_camera_get_type())
G_DECLARE_FINAL_TYPE(RadarVirtualCamera, radar_virtual_camera, RADAR, VIRTUAL_CAMERA, GstDevice)
#define RADAR_TYPE_VIRTUAL_CAMERA_PROVIDER (radar_virtual_camera_provider_get_type())
G_DECLARE_FINAL_TYPE(RadarVirtualCameraProvider, radar_virtual_camera_provider, RADAR, VIRTUAL_CAMERA_PROVIDER,
                     GstDeviceProvider)
G_END_DECLS

struct _RadarVirtualCamera {
    GstDevice parent;
    gchar* description;
};

struct _RadarVirtualCameraProvider {
    GstDeviceProvider parent;
};

G_DEFINE_TYPE(RadarVirtualCamera, radar_virtual_camera, GST_TYPE_DEVICE)
G_DEFINE_TYPE(RadarVirtualCameraProvider, radar_virtual_camera_provider, GST_TYPE_DEVICE_PROVIDER)

// The element whose output is the virtual camera's.
static const char kOutput[] = "radar-camera-output";

static GstElement* radar_virtual_camera_create_element(GstDevice* device, const gchar* name) {
    RadarVirtualCamera* self = RADAR_VIRTUAL_CAMERA(device);
    GError* error = nullptr;
    // The bin's output is a pad that is there from the start: a source whose
    // pads come only once its stream is known (rtspsrc, decodebin,
    // uridecodebin, multipartdemux) has nothing to show yet, so the
    // description ends in a filter for raw video, which the parser links to
    // the first such pad when it comes (an audio stream beside it stays
    // unlinked). Only that filter's output is ghosted: ghosting every
    // unlinked pad would also take the sink pad waiting for a later pad (a
    // depayloader's, decodebin's), and that link would then fail.
    gchar* text = g_strconcat(self->description, " ! capsfilter caps=video/x-raw name=", kOutput, nullptr);
    GstElement* bin = gst_parse_bin_from_description(text, FALSE, &error);
    g_free(text);
    if (error) {
        g_error_free(error);
        if (bin) gst_object_unref(bin);
        return nullptr;  // a description that does not parse makes no source
    }
    GstElement* output = bin ? gst_bin_get_by_name(GST_BIN(bin), kOutput) : nullptr;
    GstPad* pad = output ? gst_element_get_static_pad(output, "src") : nullptr;
    const bool ghosted = pad && gst_element_add_pad(bin, gst_ghost_pad_new("src", pad));
    if (pad) gst_object_unref(pad);
    if (output) gst_object_unref(output);
    if (!ghosted) {
        if (bin) gst_object_unref(gst_object_ref_sink(bin));
        return nullptr;
    }
    if (name) gst_element_set_name(bin, name);
    return bin;
}

static void radar_virtual_camera_finalize(GObject* object) {
    g_free(RADAR_VIRTUAL_CAMERA(object)->description);
    G_OBJECT_CLASS(radar_virtual_camera_parent_class)->finalize(object);
}

static void radar_virtual_camera_class_init(RadarVirtualCameraClass* klass) {
    GST_DEVICE_CLASS(klass)->create_element = radar_virtual_camera_create_element;
    G_OBJECT_CLASS(klass)->finalize = radar_virtual_camera_finalize;
}

static void radar_virtual_camera_init(RadarVirtualCamera* self) { self->description = nullptr; }

static GList* radar_virtual_camera_provider_probe(GstDeviceProvider*) { return platform::ProbeVirtualCameras(); }

static void radar_virtual_camera_provider_class_init(RadarVirtualCameraProviderClass* klass) {
    GST_DEVICE_PROVIDER_CLASS(klass)->probe = radar_virtual_camera_provider_probe;
    gst_device_provider_class_set_static_metadata(GST_DEVICE_PROVIDER_CLASS(klass), "Radar virtual cameras",
                                                  "Video/Source", "Cameras described by files of a private folder",
                                                  "radar station");
}

static void radar_virtual_camera_provider_init(RadarVirtualCameraProvider*) {}

namespace platform {

GList* ProbeVirtualCameras() {
    const std::string folder = VirtualCamerasFolder();
    if (!IsTrustedFolder(folder)) return nullptr;
    std::vector<std::string> names;
    for (const std::string& name : FolderEntries(folder))
        if (PathKind(folder + "/" + name) == TPathKind::File) names.push_back(name);
    GList* devices = nullptr;
    for (const std::string& name : names) {
        std::ifstream in(folder + "/" + name);
        std::stringstream text;
        text << in.rdbuf();
        std::string description = text.str();
        while (!description.empty() && (description.back() == '\n' || description.back() == '\r'))
            description.pop_back();
        GstCaps* caps = gst_caps_new_any();
        auto* device = static_cast<RadarVirtualCamera*>(g_object_new(RADAR_TYPE_VIRTUAL_CAMERA, "display-name",
                                                                     name.c_str(), "device-class", "Video/Source",
                                                                     "caps", caps, nullptr));
        gst_caps_unref(caps);
        device->description = g_strdup(description.c_str());
        devices = g_list_append(devices, gst_object_ref_sink(device));
    }
    return devices;
}

void RegisterVirtualCameraProvider() {
    static std::once_flag once;
    std::call_once(once, [] {
        gst_device_provider_register(nullptr, "radarvirtualcameras", GST_RANK_PRIMARY,
                                     RADAR_TYPE_VIRTUAL_CAMERA_PROVIDER);
    });
}

}  // namespace platform
