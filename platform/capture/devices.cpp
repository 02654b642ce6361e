/*
 * Lists the video sources through the enumerator interfaces. CreateSystemDeviceEnum returns either
 * a factory installed through ExchangeDeviceEnumFactory or a SystemDeviceEnum. The latter asks
 * GStreamer's device monitor for "Video/Source" devices, or takes only the virtual cameras when
 * machine cameras are turned off, and wraps each device in a DeviceMoniker. Binding a moniker to
 * storage gives a bag answering FriendlyName; binding it to an object gives a DeviceSource that
 * creates the device's element.
 */
#include <atomic>
#include <mutex>
#include <vector>

#include "capture_library.h"
#include "gst_support.h"

namespace platform {

namespace {

std::mutex gFactoryLock;
// An empty factory means the system enumerator; read and written only under gFactoryLock.
DeviceEnumFactory gFactory;
std::atomic<bool> gMachineCameras{true};

class DevicePropertyBag : public IPropertyBag {
public:
    explicit DevicePropertyBag(std::string name) : fName(std::move(name)) {}
    HRESULT Read(const std::string& property, std::string& value) override {
        // An empty display name counts as missing, so the name gives E_FAIL rather than an empty
        // text.
        if (property != "FriendlyName" || fName.empty()) return E_FAIL;
        value = fName;
        return S_OK;
    }

private:
    std::string fName;
};

class DeviceSource : public CaptureSource {
public:
    // Takes its own reference, so the source keeps the device after the monitor's list is freed.
    explicit DeviceSource(GstDevice* device) : fDevice(GST_DEVICE(gst_object_ref(device))) {}
    GstElement* CreateElement() override { return gst_device_create_element(fDevice.get(), nullptr); }

private:
    GstRef<GstDevice> fDevice;
};

class DeviceMoniker : public IMoniker {
public:
    explicit DeviceMoniker(GstDevice* device) : fDevice(GST_DEVICE(gst_object_ref(device))) {}
    HRESULT BindToStorage(std::shared_ptr<IPropertyBag>& bag) override {
        gchar* name = gst_device_get_display_name(fDevice.get());
        bag = std::make_shared<DevicePropertyBag>(name ? name : "");
        g_free(name);
        return S_OK;
    }
    HRESULT BindToObject(CaptureSourceRef& source) override {
        source = std::make_shared<DeviceSource>(fDevice.get());
        return S_OK;
    }

private:
    GstRef<GstDevice> fDevice;
};

class ListEnumerator : public IEnumMoniker {
public:
    explicit ListEnumerator(std::vector<MonikerRef> monikers) : fMonikers(std::move(monikers)) {}
    HRESULT Reset() override {
        fNext = 0;
        return S_OK;
    }
    HRESULT Next(MonikerRef& moniker) override {
        // S_FALSE once every moniker has been handed out, until Reset starts again from the first.
        if (fNext >= fMonikers.size()) return S_FALSE;
        moniker = fMonikers[fNext++];
        return S_OK;
    }

private:
    std::vector<MonikerRef> fMonikers;
    size_t fNext = 0;
};

class SystemDeviceEnum : public ICreateDevEnum {
public:
    HRESULT CreateClassEnumerator(const GUID& category, std::shared_ptr<IEnumMoniker>& enumerator, uint32_t) override {
        // Any other category is answered as having no devices, not as a failure.
        if (category != CLSID_VideoInputDeviceCategory) return S_FALSE;
        GList* devices = nullptr;
        if (gMachineCameras.load()) {
            GstDeviceMonitor* monitor = gst_device_monitor_new();
            gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
            devices = gst_device_monitor_get_devices(monitor);
            gst_object_unref(monitor);
        } else {
            devices = ProbeVirtualCameras();
        }
        std::vector<MonikerRef> monikers;
        for (GList* l = devices; l; l = l->next) monikers.push_back(std::make_shared<DeviceMoniker>(GST_DEVICE(l->data)));
        // Frees the list and its references; each moniker took its own reference above.
        g_list_free_full(devices, gst_object_unref);
        // With no devices the enumerator argument is left untouched.
        if (monikers.empty()) return S_FALSE;
        enumerator = std::make_shared<ListEnumerator>(std::move(monikers));
        return S_OK;
    }
};

}  // namespace

HRESULT CreateSystemDeviceEnum(std::shared_ptr<ICreateDevEnum>& out) {
    DeviceEnumFactory factory;
    {
        std::lock_guard<std::mutex> g(gFactoryLock);
        // Copied under the lock and called outside it, so a factory may itself exchange the
        // factory without deadlocking.
        factory = gFactory;
    }
    if (factory) return factory(out);
    // Before CaptureLibraryInitialize, or after CaptureLibraryUninitialize, the system enumerator
    // is refused.
    if (!CaptureLibraryReady()) return E_FAIL;
    out = std::make_shared<SystemDeviceEnum>();
    return S_OK;
}

DeviceEnumFactory ExchangeDeviceEnumFactory(DeviceEnumFactory factory) {
    std::lock_guard<std::mutex> g(gFactoryLock);
    std::swap(gFactory, factory);
    return factory;
}

// Returns the previous value, which the scoped override puts back when it ends.
bool ExchangeUseMachineCameras(bool use) { return gMachineCameras.exchange(use); }

}  // namespace platform
