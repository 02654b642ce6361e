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

TEventFlow::TEventFlow(TEventFlowView& view, Clock clock, TPhotoArchive archive, std::function<void()> stored)
    : fView(view), fClock(std::move(clock)), fWriter(std::move(archive), std::move(stored)) {}

void TEventFlow::AddEntry(TEventEntry entry) {
    fEntries.push_back(std::move(entry));
    fView.AddEntry(fEntries.back().Text);
}

void TEventFlow::AddStatusLine(const std::string& text) { AddEntry(TEventEntry{text, "", std::nullopt}); }

void TEventFlow::RadarConnected(const std::string& port, const SettingsView& settings) {
    fPort = port;
    fSettings = settings;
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
    fCamera = name;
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
    record.Port = fPort;
    record.Settings = fSettings;
    record.Camera = fCamera;
    const uint64_t event = ++fEvents;
    AddEntry(TEventEntry{record.ListText, "", record, event});
    fView.StampPhoto(record.ListText);
    // The save completes this event's own entry, even when the list was
    // emptied just before or has grown since; an event without a photo
    // also waits for the photos before it, so records are told in order.
    TPhotoWriter::TJob job;
    if (fSavePhotos) {
        job = PhotoJob();
    } else {
        job.Store = false;
    }
    fWriter.Submit(std::move(job), [this, event, record](const TPhotoWriter::TOutcome& outcome) mutable {
        record.PhotoPath = outcome.Path;
        record.SaveError = outcome.Error;
        Recorded(event, record);
    });
}

void TEventFlow::SettingsWritten(const SettingsView& before, const SettingsView& after, bool flash) {
    fSettings = after;
    if (fObserver) fObserver->SettingsWritten(before, after, flash);
}

bool TEventFlow::CompleteNextStore() { return fWriter.RunNextFinished(); }

void TEventFlow::FinishStores() {
    fWriter.WaitStored();
    const bool quiet = fQuietArchiveErrors;
    fQuietArchiveErrors = true;
    while (fWriter.RunNextFinished()) {
    }
    fQuietArchiveErrors = quiet;
}

void TEventFlow::Recorded(uint64_t event, const TSpeedEventRecord& record) {
    size_t index = fEntries.size();
    while (index > 0 && fEntries[index - 1].Event != event) --index;
    if (index > 0) fEntries[index - 1].Record = record;
    if (OnSpeedEvent) OnSpeedEvent(record);
    if (fObserver) fObserver->SpeedEvent(record);
    if (!record.SaveError.empty()) {
        if (!fQuietArchiveErrors) throw std::runtime_error(record.SaveError);
        return;
    }
    if (index > 0 && !record.PhotoPath.empty()) ShowStoredAt(index - 1, record.PhotoPath, true);
}

void TEventFlow::Capture() {
    fView.GrabPhoto();
    const platform::SYSTEMTIME now = fClock();
    ++fCaptures;
    fLastCapture = TCapture{++fPhotoIds, now};
    fView.ShowCaption(TimestampText(2, now));
}

std::string TEventFlow::Save() {
    const TPhotoWriter::TOutcome outcome = fWriter.StoreNow(PhotoJob());
    if (!outcome.Error.empty()) {
        if (fObserver) fObserver->SaveFailed(outcome.Error);
        if (!fQuietArchiveErrors) throw std::runtime_error(outcome.Error);
        return {};
    }
    if (fObserver) fObserver->PhotoSaved(outcome.Path);
    // With "Save JPG photos" the save completes the last entry, whatever it is.
    if (!fEntries.empty()) {
        if (fSavePhotos) {
            ShowStoredAt(fEntries.size() - 1, outcome.Path);
        } else {
            fView.ScrollToLastEntry();
        }
    }
    return outcome.Path;
}

TPhotoWriter::TJob TEventFlow::PhotoJob() {
    // The capture's own time, kept as data; without a capture, the time now.
    TPhotoWriter::TJob job;
    if (fLastCapture) {
        job.CaptureId = fLastCapture->Id;
        job.Time = fLastCapture->Time;
    } else {
        job.CaptureId = ++fPhotoIds;
        job.Time = fClock();
    }
    job.Photo = fView.PhotoAsJpeg();
    return job;
}

void TEventFlow::ShowStoredAt(size_t index, const std::string& path, bool own) {
    TEventEntry& entry = fEntries[index];
    entry.Text += " * " + path;
    // The entry shows its event's own photo, else the first one saved at it
    // (a "testsave" may come before the event's own photo is stored).
    if (own || entry.PhotoPath.empty()) entry.PhotoPath = path;
    fView.ChangeEntry(index, entry.Text);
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
