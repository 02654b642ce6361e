// Keeps the station's event journal (journal/journal.h) from what the
// station tells its observer (event_flow.h): every logged speed event and
// the station's happenings, in the archive folder beside the photos.
//
// The journal is made on the thread that makes the keeper; from then on
// the flow tells the keeper on its photo writer's thread only, so the
// journal is owned by that thread and needs no lock.
//
// A journal that cannot be opened or written is one note for the operator,
// handed to OnNote, and the station runs on; while none is set (during
// start-up, when the window folds the journal's trouble into its own
// start-up note) the note waits for TakeNote. Rows that cannot be written
// now wait in order and are tried again (RetryWaiting); OnWaiting hears how
// many wait each time that changes. Both callbacks run on the telling
// thread, outside the keeper's lock; they may be set on any thread.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "station/event_flow.h"
#include "station/journal/journal.h"

namespace station {

class TJournalKeeper : public TStationObserver {
public:
    // The journal of the archive whose year folders lie in archiveFolder;
    // it is opened (or made) at once.
    explicit TJournalKeeper(const std::string& archiveFolder);

    void StationStarted(const Time& at) override;
    // Once; later calls add nothing.
    void StationStopped(const Time& at) override;
    void RadarConnected(const Time& at, const std::string& port, const SettingsView& settings) override;
    void RadarLost(const Time& at, const std::string& port) override;
    void SettingsWritten(const Time& at, const SettingsView& before, const SettingsView& after, bool flash) override;
    void CameraChosen(const Time& at, const std::string& name) override;
    void CameraFailed(const Time& at, const std::string& message) override;
    void CameraBack(const Time& at, const std::string& name) override;
    void SaveInterrupted(const Time& at, const std::string& path) override;
    void PhotosFound(const Time& at, const std::vector<std::string>& paths) override;
    void SpeedEvent(const TSpeedEventRecord& record) override;
    void PhotoSaved(const Time& at, const std::string& path, const std::string& sha256) override;
    void SaveFailed(const Time& at, const std::string& error) override;
    bool RetryWaiting() override;
    void Hurry() override;

    // How many times a stop tries the rows that still wait (each try waits
    // for another program's hold at most TEventJournal::kBusyWaitMs).
    static constexpr int kStopTries = 100;  // 20 s, within the stop the README asks a service manager to allow

    // The journal's note for the operator not yet handed on; empty for none.
    std::string TakeNote();
    // Given each note as it comes.
    void SetOnNote(std::function<void(const std::string&)> onNote);
    // Given the number of rows waiting to be written each time it changes.
    void SetOnWaiting(std::function<void(size_t)> onWaiting);
    // Given, at the stop, the words on rows that could not be written at
    // all (they are lost with the program); empty when all were.
    void SetOnLost(std::function<void(const std::string&)> onLost);

    const TEventJournal& Journal() const { return fJournal; }

private:
    // After each write, with fLock held: a note the journal has is handed
    // on, and a change in the rows waiting.
    void Written(std::unique_lock<std::mutex>& held);

    // The journal is the telling thread's; the lock is for the few calls
    // from elsewhere (a note taken at start-up, the callbacks set).
    std::mutex fLock;
    std::function<void(const std::string&)> fOnNote;
    std::function<void(size_t)> fOnWaiting;
    std::function<void(const std::string&)> fOnLost;
    TEventJournal fJournal;
    bool fStopped = false;
    size_t fWaiting = 0;
};

}  // namespace station
