// The capture device enumerator: the system's video sources, each with a
// property bag (its friendly name) and a moniker that binds to the source.
// References are counted (shared_ptr), as the enumeration hands them out.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/capture/media.h"
#include "platform/scoped_override.h"

namespace platform {

class IPropertyBag {
public:
    virtual ~IPropertyBag() = default;
    // S_OK with the text of the property, or a failure when it is missing.
    virtual HRESULT Read(const std::string& name, std::string& value) = 0;
};

// What a moniker binds to: a source of video, opaque outside the capture layer.
class CaptureSource;
using CaptureSourceRef = std::shared_ptr<CaptureSource>;

class IMoniker {
public:
    virtual ~IMoniker() = default;
    virtual HRESULT BindToStorage(std::shared_ptr<IPropertyBag>& bag) = 0;
    virtual HRESULT BindToObject(CaptureSourceRef& source) = 0;
};
using MonikerRef = std::shared_ptr<IMoniker>;

class IEnumMoniker {
public:
    virtual ~IEnumMoniker() = default;
    virtual HRESULT Reset() = 0;
    // S_OK with the next moniker, S_FALSE when there is none left.
    virtual HRESULT Next(MonikerRef& moniker) = 0;
};

class ICreateDevEnum {
public:
    virtual ~ICreateDevEnum() = default;
    // S_OK with an enumerator, S_FALSE when the category has no devices.
    virtual HRESULT CreateClassEnumerator(const GUID& category, std::shared_ptr<IEnumMoniker>& enumerator,
                                          uint32_t flags) = 0;
};

// The system device enumerator (GStreamer's video sources and the virtual
// cameras).
HRESULT CreateSystemDeviceEnum(std::shared_ptr<ICreateDevEnum>& out);
using DeviceEnumFactory = std::function<HRESULT(std::shared_ptr<ICreateDevEnum>&)>;

// Overrides (see scoped_override.h): a factory of the test's own in place of
// the system enumerator (an empty factory is the system's); and whether the
// system enumerator lists the machine's own cameras besides the virtual
// ones, which tests turn off so that no real camera is ever opened.
DeviceEnumFactory ExchangeDeviceEnumFactory(DeviceEnumFactory factory);
bool ExchangeUseMachineCameras(bool use);
using TTestDeviceEnum = TScopedOverride<DeviceEnumFactory, &ExchangeDeviceEnumFactory>;
using TUseMachineCameras = TScopedOverride<bool, &ExchangeUseMachineCameras>;

}  // namespace platform
