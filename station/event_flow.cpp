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

std::string Counted(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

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

void TEventFlow::TrimEntries() {
    if (fEntries.size() <= kMostEntries) return;
    fEntries.clear();
    fView.ClearEntries();
}

void TEventFlow::AddStatusLine(const std::string& text) {
    TrimEntries();
    AddEntry(TEventEntry{text, "", std::nullopt});
}

void TEventFlow::SetStatusLine(TStatusLine kind, const std::string& text) {
    for (size_t i = fEntries.size(); i-- > 0;) {
        if (fEntries[i].Status != kind) continue;
        fEntries[i].Text = text;
        fView.ChangeEntry(i, text);
        return;
    }
    TrimEntries();
    TEventEntry entry{text, "", std::nullopt};
    entry.Status = kind;
    AddEntry(std::move(entry));
}

void TEventFlow::SetObserver(TStationObserver* observer) {
    fWriter.SetRetry(observer ? std::function<bool()>([observer] { return observer->RetryWaiting(); }) : nullptr);
    fObserver = observer;
}

void TEventFlow::Tell(std::function<void(TStationObserver&, const platform::SYSTEMTIME&)> told) {
    if (!fObserver) return;
    TPhotoWriter::TJob job;
    job.Store = false;
    job.Record = [observer = fObserver, at = fClock(), told = std::move(told)](const TPhotoWriter::TOutcome&) {
        told(*observer, at);
    };
    fWriter.Submit(std::move(job), nullptr);
}

void TEventFlow::StationStarted() {
    Tell([](TStationObserver& o, const platform::SYSTEMTIME& at) { o.StationStarted(at); });
}

void TEventFlow::StationStopped() {
    Tell([](TStationObserver& o, const platform::SYSTEMTIME& at) { o.StationStopped(at); });
}

void TEventFlow::CameraFailed(const std::string& message) {
    Tell([message](TStationObserver& o, const platform::SYSTEMTIME& at) { o.CameraFailed(at, message); });
}

void TEventFlow::SaveInterrupted(const std::string& path) {
    Tell([path](TStationObserver& o, const platform::SYSTEMTIME& at) { o.SaveInterrupted(at, path); });
}

void TEventFlow::PhotosFound(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    Tell([paths](TStationObserver& o, const platform::SYSTEMTIME& at) { o.PhotosFound(at, paths); });
}

void TEventFlow::JournalWaiting(size_t rows) {
    if (rows == fJournalWaiting) return;
    if (rows > 0) {
        SetStatusLine(TStatusLine::Journal,
                      "Journal: " + Counted(rows, "event", "events") + " waiting to be written");
    } else {
        SetStatusLine(TStatusLine::Journal, "Journal: every waiting event written");
    }
    fJournalWaiting = rows;
}

void TEventFlow::RadarConnected(const std::string& port, const SettingsView& settings) {
    fPort = port;
    fSettings = settings;
    AddStatusLine("RADAR connected to " + port);
    Tell([port, settings](TStationObserver& o, const platform::SYSTEMTIME& at) { o.RadarConnected(at, port, settings); });
}

void TEventFlow::RadarLost(const std::string& port) {
    AddStatusLine("RADAR lost (" + port + ")");
    fSpeedText = kWaitingForSpeed;
    fView.ShowSpeedText(fSpeedText);
    // The capture belongs to the events before the loss: a speed after it
    // with no capture of its own gets a photo of its own, and the photo of
    // the event before the loss stays as it was.
    fLastCapture.reset();
    Tell([port](TStationObserver& o, const platform::SYSTEMTIME& at) { o.RadarLost(at, port); });
}

void TEventFlow::CameraStopped(const std::string& name) { AddStatusLine("Camera " + name + " stopped"); }

void TEventFlow::CameraBack(const std::string& name) {
    AddStatusLine("Camera " + name + " back");
    Tell([name](TStationObserver& o, const platform::SYSTEMTIME& at) { o.CameraBack(at, name); });
}

void TEventFlow::CameraChosen(const std::string& name) {
    fCamera = name;
    AddStatusLine("Camera selected: " + name);
    Tell([name](TStationObserver& o, const platform::SYSTEMTIME& at) { o.CameraChosen(at, name); });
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
    TrimEntries();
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
        // The camera gave no frame for this event's capture (away, or not
        // started yet): the picture still shows an earlier vehicle, which is
        // not this event's photo. The event is recorded with no picture.
        if (fLastCapture && !fLastCapture->Grabbed) job.Encode = nullptr;
    } else {
        job.Store = false;
    }
    const auto complete = [](TSpeedEventRecord& r, const TPhotoWriter::TOutcome& outcome) {
        r.PhotoPath = outcome.Path;
        r.PhotoSha256 = outcome.Sha256;
        r.SaveError = outcome.Error;
    };
    if (fObserver) {
        job.Record = [observer = fObserver, record, complete](const TPhotoWriter::TOutcome& outcome) mutable {
            complete(record, outcome);
            observer->SpeedEvent(record);
        };
    }
    fWriter.Submit(std::move(job), [this, event, record, complete](const TPhotoWriter::TOutcome& outcome) mutable {
        complete(record, outcome);
        Recorded(event, record);
    });
}

void TEventFlow::SettingsWritten(const SettingsView& before, const SettingsView& after, bool flash) {
    fSettings = after;
    Tell([before, after, flash](TStationObserver& o, const platform::SYSTEMTIME& at) {
        o.SettingsWritten(at, before, after, flash);
    });
}

bool TEventFlow::CompleteNextStore() { return fWriter.RunNextFinished(); }

void TEventFlow::FinishStores() {
    fWriter.WaitStored();
    const bool closing = fClosing;
    fClosing = true;
    while (fWriter.RunNextFinished()) {
    }
    fClosing = closing;
}

bool TEventFlow::FinishSomeStores(int ms) {
    fClosing = true;
    while (fWriter.RunNextFinished()) {
    }
    if (fWriter.Unstored() == 0) return true;
    const size_t photos = fWriter.UnstoredPhotos();
    if (photos == 0) {
        // Only records are left (the journal's rows), and they do not wait
        // for the disk beyond the journal's own bounded wait.
        FinishStores();
        return true;
    }
    SetStatusLine(TStatusLine::Storing, "Storing " + Counted(photos, "photo", "photos") + "...");
    fWriter.WaitStoredFor(ms);
    while (fWriter.RunNextFinished()) {
    }
    return fWriter.Unstored() == 0;
}

void TEventFlow::AbandonStores() {
    if (fObserver) fObserver->Hurry();
    fWriter.Abandon("not stored: the station was stopped before its photo was stored");
}

void TEventFlow::Recorded(uint64_t event, const TSpeedEventRecord& record) {
    size_t index = fEntries.size();
    while (index > 0 && fEntries[index - 1].Event != event) --index;
    if (index > 0) fEntries[index - 1].Record = record;
    if (OnSpeedEvent) OnSpeedEvent(record);
    // A photo refused because too many waited for a slow disk is no fault
    // of the archive either: counted in a status line of its own, since
    // refused and stored photos alternate while the disk stays slow.
    if (record.SaveError.rfind(TPhotoWriter::kNotStored, 0) == 0) {
        if (fClosing) return;
        ++fNotStored;
        SetStatusLine(TStatusLine::NotStored,
                      "Photos: " + Counted(fNotStored, "photo", "photos") + " " + record.SaveError);
        return;
    }
    // No picture is no fault of the archive: the camera's own note said why.
    if (!record.SaveError.empty() && record.SaveError != TPhotoWriter::kNoPicture) {
        ArchiveFailed(record.SaveError);
        return;
    }
    if (record.PhotoPath.empty()) return;
    ArchiveWorks();
    if (index > 0) ShowStoredAt(index - 1, record.PhotoPath, true);
}

void TEventFlow::ArchiveFailed(const std::string& error) {
    // Closing, or told at start-up already: the records keep why.
    if (fClosing || fQuietArchiveErrors) return;
    // On an unattended station a full disk fails every photo: one note, not
    // one for each (each note would open inside the one before).
    if (!fArchiveFailing) {
        fArchiveFailing = true;
        fArchiveFailures = 0;
        fView.ShowNote(error);
        return;
    }
    fArchiveFailing = true;
    ++fArchiveFailures;
    SetStatusLine(TStatusLine::Photos,
                  "Photos: " + std::to_string(fArchiveFailures) + " more not stored (" + error + ")");
}

void TEventFlow::ArchiveWorks() {
    if (!fArchiveFailing) return;
    fArchiveFailing = false;
    fQuietArchiveErrors = false;
    if (fArchiveFailures > 0) SetStatusLine(TStatusLine::Photos, "Photos: stored again");
    fArchiveFailures = 0;
}

void TEventFlow::Capture() {
    const bool grabbed = fView.GrabPhoto();
    const platform::SYSTEMTIME now = fClock();
    ++fCaptures;
    fLastCapture = TCapture{++fPhotoIds, now, grabbed};
    fView.ShowCaption(TimestampText(2, now));
}

std::string TEventFlow::Save() {
    const TPhotoWriter::TOutcome outcome = fWriter.StoreNow(PhotoJob());
    if (!outcome.Error.empty()) {
        Tell([error = outcome.Error](TStationObserver& o, const platform::SYSTEMTIME& at) { o.SaveFailed(at, error); });
        if (outcome.NoPicture()) throw std::runtime_error("There is no picture to save: the camera has given no frame.");
        if (!fQuietArchiveErrors) throw std::runtime_error(outcome.Error);
        return {};
    }
    Tell([path = outcome.Path, sha = outcome.Sha256](TStationObserver& o, const platform::SYSTEMTIME& at) {
        o.PhotoSaved(at, path, sha);
    });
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
    job.Encode = fView.PhotoEncoder(kJpegQuality);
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
