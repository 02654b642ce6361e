// Keeps the station's event journal (journal/journal.h) from what the
// station tells its observer (event_flow.h): every logged speed event and
// the station's happenings, in the archive folder beside the photos.
//
// A journal that cannot be opened or written is one note for the operator,
// handed to OnNote, and the station runs on; while none is set (during
// start-up, when the window folds the journal's trouble into its own
// start-up note) the note waits for TakeNote.
#pragma once

#include <functional>
#include <string>

#include "station/event_flow.h"
#include "station/journal/journal.h"

namespace station {

class TJournalKeeper : public TStationObserver {
public:
    // The journal of the archive whose year folders lie in archiveFolder;
    // it is opened (or made) at once.
    explicit TJournalKeeper(const std::string& archiveFolder);

    void StationStarted() override;
    // Once; later calls add nothing.
    void StationStopped() override;
    void RadarConnected(const std::string& port, const SettingsView& settings) override;
    void RadarLost(const std::string& port) override;
    void SettingsWritten(const SettingsView& before, const SettingsView& after, bool flash) override;
    void CameraChosen(const std::string& name) override;
    void CameraFailed(const std::string& message) override;
    void SpeedEvent(const TSpeedEventRecord& record) override;
    void PhotoSaved(const std::string& path) override;
    void SaveFailed(const std::string& error) override;

    // The journal's note for the operator not yet handed on; empty for none.
    std::string TakeNote() { return fJournal.TakeNote(); }
    // Given each note as it comes.
    std::function<void(const std::string&)> OnNote;

    const TEventJournal& Journal() const { return fJournal; }

private:
    // After each write: a note the journal has is handed on.
    void Written();

    TEventJournal fJournal;
    bool fStopped = false;
};

}  // namespace station
