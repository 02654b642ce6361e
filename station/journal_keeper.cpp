#include "journal_keeper.h"

namespace station {

TJournalKeeper::TJournalKeeper(const std::string& archiveFolder) : fJournal(archiveFolder) {}

void TJournalKeeper::Written() {
    if (!OnNote) return;
    const std::string note = fJournal.TakeNote();
    if (!note.empty()) OnNote(note);
}

void TJournalKeeper::StationStarted() {
    fJournal.StationStarted();
    Written();
}

void TJournalKeeper::StationStopped() {
    if (fStopped) return;
    fStopped = true;
    fJournal.StationStopped();
    Written();
}

void TJournalKeeper::RadarConnected(const std::string& port, const SettingsView& settings) {
    fJournal.RadarConnected(port, settings);
    Written();
}

void TJournalKeeper::RadarLost(const std::string& port) {
    fJournal.RadarLost(port);
    Written();
}

void TJournalKeeper::SettingsWritten(const SettingsView& before, const SettingsView& after, bool flash) {
    fJournal.SettingsWritten(before, after, flash);
    Written();
}

void TJournalKeeper::CameraChosen(const std::string& name) {
    fJournal.CameraChosen(name);
    Written();
}

void TJournalKeeper::CameraFailed(const std::string& message) {
    fJournal.CameraFailed(message);
    Written();
}

void TJournalKeeper::SpeedEvent(const TSpeedEventRecord& r) {
    TJournalSpeedEvent e;
    e.Time = r.EventTime;
    e.ListText = r.ListText;
    e.Speed = r.Speed;
    e.CaptureId = r.CaptureId;
    e.CaptureTime = r.CaptureTime;
    e.PhotosOn = r.PhotosOn;
    e.PhotoPath = r.PhotoPath;
    e.SaveError = r.SaveError;
    e.Port = r.Port;
    e.Settings = r.Settings;
    e.Camera = r.Camera;
    fJournal.SpeedEvent(e);
    Written();
}

void TJournalKeeper::PhotoSaved(const std::string& path) {
    fJournal.PhotoSaved(path);
    Written();
}

void TJournalKeeper::SaveFailed(const std::string& error) {
    fJournal.SaveFailed(error);
    Written();
}

}  // namespace station
