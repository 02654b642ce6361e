// Driving the station's event flow without a window: a view that records
// what it is told (its photo window holds a text in place of a picture),
// and the monitor's passes over a receive window laid out by hand (the
// reader worker is never started).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "station/event_flow.h"
#include "station/tavrin_protocol.h"

namespace testsupport {

// Over the flow's view, or a view that extends it (the station's).
template <class View = station::TEventFlowView>
class RecordingViewOf : public View {
public:
    void ShowSpeedText(const std::string& text) override { speed = text; }
    void AddEntry(const std::string& text) override { entries.push_back(text); }
    void ChangeEntry(size_t index, const std::string& text) override {
        entries.at(index) = text;
        if (onEntryChanged) onEntryChanged(text);
    }
    void ClearEntries() override { entries.clear(); }
    void ScrollToLastEntry() override { ++scrolls; }
    void ShowCaption(const std::string& text) override { caption = text; }
    // A camera that gives no frame (grabGives false) leaves the picture.
    bool GrabPhoto() override {
        if (!grabGives) return false;
        picture = "frame " + std::to_string(++grabs);
        return true;
    }
    // A picture with no pixels takes no stamp.
    void StampPhoto(const std::string& text) override {
        if (!picture.empty()) picture += " [" + text + "]";
    }
    // The picture as it stands, given later (on the writer's thread).
    std::function<std::vector<uint8_t>()> PhotoEncoder(int /*quality*/) override {
        if (picture.empty()) return nullptr;
        return [copy = picture] { return std::vector<uint8_t>(copy.begin(), copy.end()); };
    }
    bool ShowPhoto(const std::vector<uint8_t>& jpeg) override {
        const std::string shown(jpeg.begin(), jpeg.end());
        if (shown.rfind("frame", 0) != 0) throw std::runtime_error("Not a JPEG file");
        picture = shown;
        return true;
    }

    void ShowNote(const std::string& text) override {
        notes.push_back(text);
        if (onNote) onNote(text);
    }

    std::string speed = station::kWaitingForSpeed;
    std::vector<std::string> entries;
    std::string caption = "TavrinSpeed2008v10b";
    std::string picture;
    int grabs = 0;
    bool grabGives = true;
    int scrolls = 0;
    // Called when an entry is completed, as the window shows it.
    std::function<void(const std::string&)> onEntryChanged;
    // The notes shown, and a call while each is up.
    std::vector<std::string> notes;
    std::function<void(const std::string&)> onNote;
};
using RecordingView = RecordingViewOf<>;

// A link whose receive window a test fills by hand.
inline void MakeHandFedLink(TSerialLink& link) {
    link.Reader = std::make_unique<TComPortReadWriteThread>(TComPortReadWriteThread::ModeRead);
}

// Puts bytes behind what the receive window holds.
inline void Arrive(TSerialLink& link, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) link.Reader->FBuffer[link.Reader->FCount++] = b;
}

// One pass of the monitor, its actions run at once as the main thread runs
// them; an action's error is what the operator would be shown.
inline void MonitorPass(TSerialLink& link, station::TEventFlow& flow, std::vector<std::string>& shownErrors) {
    PollRadarMessages(link, [&](RadarMessageKind kind, uint8_t speed) {
        try {
            if (kind == RadarMessageKind::Capture) {
                flow.CaptureMessage();
            } else {
                flow.SpeedMessage(speed);
            }
        } catch (const std::exception& e) {
            shownErrors.push_back(e.what());
        }
    });
}

}  // namespace testsupport
