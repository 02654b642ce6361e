// GStreamer pieces shared inside the capture layer. Only files of this
// folder include it.
#pragma once

#include <gst/gst.h>

#include <memory>
#include <string>

#include "platform/capture/devices.h"

namespace platform {

struct GstObjectUnref {
    void operator()(gpointer p) const {
        if (p) gst_object_unref(p);
    }
};
template <typename T>
using GstRef = std::unique_ptr<T, GstObjectUnref>;

// A bound source: makes the element that produces the camera's frames.
class CaptureSource {
public:
    virtual ~CaptureSource() = default;
    // A new element, floating; nullptr when the source cannot be made.
    virtual GstElement* CreateElement() = 0;
};

// Registers the virtual camera device provider with GStreamer (once).
void RegisterVirtualCameraProvider();
// The devices of the virtual camera provider, as a GList of GstDevice (owned).
GList* ProbeVirtualCameras();

}  // namespace platform
