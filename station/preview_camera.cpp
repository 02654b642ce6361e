#include "preview_camera.h"

#include "platform/portpaths.h"

namespace station {

TPreviewCamera::TPreviewCamera(QWidget* panel, std::function<void()> changed)
    : fPanel(panel), fChanged(std::move(changed)) {}

TPreviewCamera::~TPreviewCamera() { Release(); }

void TPreviewCamera::Release() {
    // No news of the watch runs once this returns.
    fWatch.reset();
    fMoniker.reset();
}

void TPreviewCamera::StartCamera(const std::string& name) {
    // The camera that was chosen, as the system lists it now; two of one
    // name give the last, as the window's list does.
    fMoniker = FindDevice(name, EnumVideoDevices(platform::CLSID_VideoInputDeviceCategory));
    BeginPreview(fMoniker, fPanel, TRect{0, 0, fPanel->width(), fPanel->height()});
    if (!fWatch && fChanged) fWatch = std::make_unique<platform::TCameraWatch>(fChanged, platform::VirtualCamerasFolder());
}

TCameraStart TPreviewCamera::CameraStart() {
    switch (PollPreview()) {
        case TPreviewStart::Starting:
            return TCameraStart::Starting;
        case TPreviewStart::Running:
            return TCameraStart::Running;
        case TPreviewStart::Failed:
            break;
    }
    return TCameraStart::Failed;
}

}  // namespace station
