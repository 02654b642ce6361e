/*
 * Forwards each station happening to the event journal under one mutex, then hands on what that
 * write left behind. Every event method takes the lock, writes its row and calls Written, which
 * compares the journal's waiting count with the last one seen, takes a pending note only when a
 * note callback is set, and releases the lock before calling either callback. StationStopped acts
 * only on its first call: it flushes waiting rows up to kStopTries times, writes the stop row and
 * reports rows still waiting or dropped through the lost callback.
 */
#include "journal_keeper.h"

#include <string_view>

#include "station/journal/journal_schema.h"

namespace station {

// A build fails if the photo writer's no-picture reason and the journal's own reason ever differ
// as strings.
static_assert(std::string_view(TPhotoWriter::kNoPicture) == kJournalNoPicture,
              "an event without a picture is kept under the journal's own reason");

TJournalKeeper::TJournalKeeper(const std::string& archiveFolder) : fJournal(archiveFolder) {}

std::string TJournalKeeper::TakeNote() {
    std::lock_guard<std::mutex> g(fLock);
    return fJournal.TakeNote();
}

void TJournalKeeper::SetOnNote(std::function<void(const std::string&)> onNote) {
    std::lock_guard<std::mutex> g(fLock);
    fOnNote = std::move(onNote);
}

void TJournalKeeper::SetOnWaiting(std::function<void(size_t)> onWaiting) {
    std::lock_guard<std::mutex> g(fLock);
    fOnWaiting = std::move(onWaiting);
}

// The callbacks are copied while the lock is held and called after it is released, so a callback
// may call TakeNote or a setter without deadlocking on fLock. The waiting callback fires only on a
// change: a count going from 0 to 3 calls it with 3, and a later write that leaves 3 calls
// nothing.
void TJournalKeeper::Written(std::unique_lock<std::mutex>& held) {
    std::function<void(size_t)> onWaiting;
    if (fJournal.Waiting() != fWaiting) {
        fWaiting = fJournal.Waiting();
        onWaiting = fOnWaiting;
    }
    std::function<void(const std::string&)> onNote = fOnNote;
    // With no note callback set, the note is left in the journal, where TakeNote can still collect
    // it.
    const std::string note = onNote ? fJournal.TakeNote() : std::string();
    const size_t waiting = fWaiting;
    held.unlock();
    if (onWaiting) onWaiting(waiting);
    if (!note.empty()) onNote(note);
}

// Returns false at once, with no flush and no callbacks, when nothing waits; otherwise it flushes
// once and returns true while rows are still left.
bool TJournalKeeper::RetryWaiting() {
    std::unique_lock<std::mutex> g(fLock);
    if (fJournal.Waiting() == 0) return false;
    fJournal.Flush();
    const bool left = fJournal.Waiting() > 0;
    Written(g);
    return left;
}

void TJournalKeeper::StationStarted(const Time& at) {
    std::unique_lock<std::mutex> g(fLock);
    fJournal.StationStarted("", at);
    Written(g);
}

void TJournalKeeper::StationStopped(const Time& at) {
    std::unique_lock<std::mutex> g(fLock);
    // A second stop returns here without writing a row or calling any callback.
    if (fStopped) return;
    fStopped = true;
    // The last chance for rows that waited: a stop tries them a few times
    // more (another program's hold may end), and the stop row is synced,
    // rows written hurried with it.
    for (int attempt = 0; attempt < kStopTries && !fJournal.Flush(); ++attempt) {
    }
    fJournal.SetHurried(false);
    fJournal.StationStopped(at);
    std::function<void(const std::string&)> onLost = fOnLost;
    // Counted before Written releases the lock; after the stop nothing flushes again, so rows
    // still waiting count as lost along with those the journal dropped.
    const size_t lost = fJournal.Waiting() + fJournal.Dropped();
    Written(g);
    if (lost > 0 && onLost)
        onLost(std::to_string(lost) + " rows of this run, the stop's among them, could not be written to the event journal " +
               fJournal.Path() + " and are lost.");
}

// Turning on hurried writing writes no row, so Written is not called.
void TJournalKeeper::Hurry() {
    std::unique_lock<std::mutex> g(fLock);
    fJournal.SetHurried(true);
}

void TJournalKeeper::SetOnLost(std::function<void(const std::string&)> onLost) {
    std::lock_guard<std::mutex> g(fLock);
    fOnLost = std::move(onLost);
}

void TJournalKeeper::RadarConnected(const Time& at, const std::string& port, const SettingsView& settings) {
    std::unique_lock<std::mutex> g(fLock);
    fJournal.RadarConnected(port, settings, at);
    Written(g);
}

void TJournalKeeper::RadarLost(const Time& at, const std::string& port) {
    std::unique_lock<std::mutex> g(fLock);
    fJournal.RadarLost(port, at);
    Written(g);
}

void TJournalKeeper::SettingsWritten(const Time& at, const SettingsView& before, const SettingsView& after,
                                     bool flash) {
    std::unique_lock<std::mutex> g(fLock);
    fJournal.SettingsWritten(before, after, flash, at);
    Written(g);
}

void TJournalKeeper::CameraChosen(const Time& at, const std::string& name) {
    std::unique_lock<std::mutex> g(fLock);
    fJournal.CameraChosen(name, at);
    Written(g);
}

void TJournalKeeper::CameraFailed(const Time& at, const std::string& message) {
    std::unique_lock<std::mutex> g(fLock);
    fJournal.CameraFailed(message, at);
    Written(g);
}

void TJournalKeeper::CameraBack(const Time& at, const std::string& name) {
    std::unique_lock<std::mutex> g(fLock);
    fJournal.CameraBack(name, at);
    Written(g);
}

void TJournalKeeper::SaveInterrupted(const Time& at, const std::string& path) {
    std::unique_lock<std::mutex> g(fLock);
    fJournal.SaveInterrupted(path, at);
    Written(g);
}

void TJournalKeeper::PhotosFound(const Time& at, const std::vector<std::string>& paths) {
    std::unique_lock<std::mutex> g(fLock);
    // Each path that the journal's Unnamed returns gets its own PhotoFound row, every one stamped
    // with the same `at`.
    for (const std::string& path : fJournal.Unnamed(paths)) fJournal.PhotoFound(path, at);
    Written(g);
}

// The record is copied into the journal's type before the lock is taken, so the copying does not
// hold fLock.
void TJournalKeeper::SpeedEvent(const TSpeedEventRecord& r) {
    TJournalSpeedEvent e;
    e.Time = r.EventTime;
    e.ListText = r.ListText;
    e.Speed = r.Speed;
    e.CaptureId = r.CaptureId;
    e.CaptureTime = r.CaptureTime;
    e.PhotosOn = r.PhotosOn;
    e.PhotoPath = r.PhotoPath;
    e.PhotoSha256 = r.PhotoSha256;
    e.SaveError = r.SaveError;
    e.Port = r.Port;
    e.Settings = r.Settings;
    e.Camera = r.Camera;
    std::unique_lock<std::mutex> g(fLock);
    fJournal.SpeedEvent(e);
    Written(g);
}

void TJournalKeeper::PhotoSaved(const Time& at, const std::string& path, const std::string& sha256) {
    std::unique_lock<std::mutex> g(fLock);
    fJournal.PhotoSaved(path, sha256, at);
    Written(g);
}

void TJournalKeeper::SaveFailed(const Time& at, const std::string& error) {
    std::unique_lock<std::mutex> g(fLock);
    fJournal.SaveFailed(error, at);
    Written(g);
}

}  // namespace station
