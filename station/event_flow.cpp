#include "event_flow.h"

#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "station/timestamp.h"

namespace station {

namespace {

// A speed event finds the list holding more entries than this: the list
// is emptied first, and the event's own entry is then the only one.
constexpr size_t kMostEntries = 100;

}  // namespace

platform::SYSTEMTIME LocalTimeNow() {
    platform::SYSTEMTIME now{};
    platform::GetLocalTime(&now);
    return now;
}

TEventFlow::TEventFlow(TEventFlowView& view, Clock clock, TPhotoArchive archive)
    : fView(view), fClock(std::move(clock)), fArchive(std::move(archive)) {}

void TEventFlow::AddEntry(TEventEntry entry) {
    fEntries.push_back(std::move(entry));
    fView.AddEntry(fEntries.back().Text);
}

void TEventFlow::AddStatusLine(const std::string& text) { AddEntry(TEventEntry{text, "", std::nullopt}); }

void TEventFlow::RadarConnected(const std::string& port, const SettingsView& settings) {
    AddStatusLine("RADAR connected to " + port);
    if (fObserver) fObserver->RadarConnected(port, settings);
}

void TEventFlow::RadarLost(const std::string& port) {
    AddStatusLine("RADAR lost (" + port + ")");
    fSpeedText = kWaitingForSpeed;
    fView.ShowSpeedText(fSpeedText);
    // The capture belongs to the events before the loss: a speed after it
    // with no capture of its own gets a photo of its own, and the photo of
    // the event before the loss stays as it was.
    fLastCapture.reset();
    if (fObserver) fObserver->RadarLost(port);
}

void TEventFlow::CameraChosen(const std::string& name) {
    AddStatusLine("Camera selected: " + name);
    if (fObserver) fObserver->CameraChosen(name);
}

void TEventFlow::CaptureMessage() {
    fSpeedText = kWaitingForSpeed;
    fView.ShowSpeedText(fSpeedText);
    Capture();
}

void TEventFlow::SpeedMessage(uint8_t speed) {
    if (!WaitingForSpeed()) return;  // consumed and dropped
    fSpeedText = std::to_string(speed) + " km/h";
    fView.ShowSpeedText(fSpeedText);
    if (fEntries.size() > kMostEntries) {
        fEntries.clear();
        fView.ClearEntries();
    }
    TSpeedEventRecord record;
    if (fLastCapture) {
        record.CaptureId = fLastCapture->Id;
        record.CaptureTime = fLastCapture->Time;
    }
    record.EventTime = fClock();
    record.Speed = speed;
    record.ListText = TimestampText(1, record.EventTime) + " " + fSpeedText;
    record.PhotosOn = fSavePhotos;
    AddEntry(TEventEntry{record.ListText, "", record});
    fView.StampPhoto(record.ListText);
    if (fSavePhotos) {
        // The save completes this event's entry, even when the list was
        // emptied just before; the record is told before the entry shows
        // the photo stored.
        try {
            record.PhotoPath = StorePhoto(record.SaveError);
        } catch (const std::exception& e) {
            record.SaveError = e.what();
            Recorded(record);
            throw;
        }
    }
    Recorded(record);
    if (!record.PhotoPath.empty()) ShowStored(record.PhotoPath);
}

void TEventFlow::Recorded(const TSpeedEventRecord& record) {
    fEntries.back().Record = record;
    if (OnSpeedEvent) OnSpeedEvent(record);
    if (fObserver) fObserver->SpeedEvent(record);
}

void TEventFlow::Capture() {
    fView.GrabPhoto();
    const platform::SYSTEMTIME now = fClock();
    ++fCaptures;
    fLastCapture = TCapture{++fPhotoIds, now};
    fView.ShowCaption(TimestampText(2, now));
}

std::string TEventFlow::Save() {
    std::string quietError, path;
    try {
        path = StorePhoto(quietError);
    } catch (const std::exception& e) {
        if (fObserver) fObserver->SaveFailed(e.what());
        throw;
    }
    if (path.empty()) {
        if (fObserver) fObserver->SaveFailed(quietError);
        return path;
    }
    if (fObserver) fObserver->PhotoSaved(path);
    ShowStored(path);
    return path;
}

std::string TEventFlow::StorePhoto(std::string& quietError) {
    // The capture's own time, kept as data; without a capture, the time now.
    TCapture capture{0, {}};
    if (fLastCapture) {
        capture = *fLastCapture;
    } else {
        capture.Id = ++fPhotoIds;
        capture.Time = fClock();
    }
    const std::vector<uint8_t> photo = fView.PhotoAsJpeg();
    try {
        return fArchive.Store(capture.Id, capture.Time, photo);
    } catch (const std::runtime_error& e) {
        if (!fQuietArchiveErrors) throw;
        quietError = e.what();
        return {};
    }
}

void TEventFlow::ShowStored(const std::string& path) {
    if (fEntries.empty()) return;
    if (fSavePhotos) {
        TEventEntry& last = fEntries.back();
        last.Text += " * " + path;
        // A second path on the same entry leaves the first the one it shows.
        if (last.PhotoPath.empty()) last.PhotoPath = path;
        fView.ChangeLastEntry(last.Text);
    }
    fView.ScrollToLastEntry();
}

void TEventFlow::Reopen(int index) {
    if (index < 0 || static_cast<size_t>(index) >= fEntries.size()) return;
    const std::string path = fEntries[static_cast<size_t>(index)].PhotoPath;
    if (path.empty()) return;
    fView.ShowCaption(" " + path);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot open file \"" + path + "\".");
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The picture shown is no longer the last capture's: a save now stores
    // it as a photo of its own and leaves that capture's file be.
    if (fView.ShowPhoto(data)) fLastCapture.reset();
}

}  // namespace station
