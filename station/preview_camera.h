// The station's camera over the video capture layer (videocap): the chosen
// camera's preview started in the window's camera panel without waiting,
// the camera looked up by its name in the list as the system gives it now
// (a camera plugged in again may be another device), and the camera watch
// that tells when that list may have changed. Runs on the main thread; the
// watch's news comes on a thread of its own (see `changed`).
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "platform/capture/camerawatch.h"
#include "station/camera_keeper.h"
#include "videocap/videocap.h"

namespace station {

class TPreviewCamera : public TCameraControl {
public:
    // panel: where the preview is painted; changed: called on the watch's
    // thread once a camera has been started and whenever the camera list
    // may have changed from then on.
    TPreviewCamera(QWidget* panel, std::function<void()> changed);
    ~TPreviewCamera() override;

    void StartCamera(const std::string& name) override;
    TCameraStart CameraStart() override;
    // The watch ends and the moniker goes (the end of the program, once
    // the station has stopped).
    void Release();

private:
    QWidget* fPanel;
    std::function<void()> fChanged;
    platform::MonikerRef fMoniker;
    std::unique_ptr<platform::TCameraWatch> fWatch;
};

}  // namespace station
