// The speed-camera station without its window: the radar's link and its
// search, the event monitor, the event flow with its photo writer, and the
// event journal kept from what happens. The window shows what the station
// tells it (TStationView) and forwards the operator's clicks; it decides
// nothing. Nothing here includes a window toolkit, so tests drive the
// station as the window does, with a view that records and a main thread
// of their own.
//
// Start-up finds the radar on the serial ports (FindRadarAtStartUp) and
// starts the monitor on it. The monitor polls the radar's own messages and
// hands the capture and speed actions to the main thread one at a time,
// waiting for each. When the radar's link is lost (its adapter pulled out),
// the monitor hands the loss over and ends; the station closes the link,
// notes "RADAR lost (PORT)" and has the radar search look for it again off
// the main thread, as it does from the start when start-up found no radar.
//
// The journal is told everything on the photo writer's thread, in order
// (event_flow.h); the station says the journal's trouble in one note at a
// time and shows its waiting rows in a status line.
//
// Stopping (RequestStop, then StopProgress until it says done) ends the
// monitor and the search at once, then stores the photos still on their
// way, counting them down in the list; a second request stores only the
// photo in hand. Stop() ends everything at once, waiting for every photo.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/stringlist.h"
#include "platform/thread.h"
#include "station/archive_location.h"
#include "station/camera_keeper.h"
#include "station/event_flow.h"
#include "station/journal_keeper.h"
#include "station/radar_search.h"
#include "station/tavrin_protocol.h"

namespace station {

// The station's one serial link, for the whole process.
extern TSerialLink StationLink;

// The main thread, as the station's threads reach it. Queue runs a call
// there later; Synchronize runs it there and waits, false (the call never
// runs) once closed; Close drops every call not yet run and releases every
// waiting thread. Calls come from any thread.
class TMainThread {
public:
    virtual ~TMainThread() = default;
    virtual void Queue(std::function<void()> call) = 0;
    virtual bool Synchronize(std::function<void()> call) = 0;
    virtual void Close() = 0;
};

// What the window shows besides the event flow's: the radar's settings in
// the settings controls, and whether "SAVE SETTINGS" can be used.
class TStationView : public TEventFlowView {
public:
    virtual void ShowSettings(const SettingsView& settings) = 0;
    virtual void EnableSave(bool enabled) = 0;
};

// Lets the station wait until a self-freeing thread has ended.
class TEndSignal {
public:
    void Signal();
    void Wait();

private:
    std::mutex fLock;
    std::condition_variable fChanged;
    bool fEnded = false;
};

class TStation;

// The settings controls as the operator left them: the item chosen in
// "Target" and in "Position" (-1 for none) and the texts of "Angle" and
// "Speed".
struct TSettingsEntries {
    int Target = -1;
    int Position = -1;
    std::string Angle;
    std::string Speed;
};
// What they ask for: "Outgoing" for the second "Target" item, else
// "Oncoming" (no choice too); "Across the road" for the second "Position"
// item, else "Along the road"; each text as a signed decimal whole number,
// anything else counting as 0.
SettingsView SettingsOfEntries(const TSettingsEntries& entries);

// The event monitor: polls the radar's own messages on the open link and
// hands each action to the main thread, waiting for it.
class TMyThread : public platform::TThread {
public:
    TMyThread(TMainThread& main, TStation& station, std::shared_ptr<TEndSignal> ended);
    ~TMyThread() override;
    // Passes made so far.
    static int Passes();

protected:
    void Execute() override;

private:
    TMainThread& fMain;
    TStation& fStation;
    std::shared_ptr<TEndSignal> fEnded;
};

class TStation {
public:
    // The journal in the archive is opened at once; the station records its
    // start, removes what interrupted saves left, and says an archive that
    // cannot be used (with the journal's trouble) in one note. The view and
    // the main thread must outlive the station.
    TStation(TStationView& view, TMainThread& main, ArchiveLocation location);
    ~TStation();
    TStation(const TStation&) = delete;
    TStation& operator=(const TStation&) = delete;

    // Probes the ports in their order, `between` run after each port that
    // did not answer; on the first radar, shows its settings, sends the
    // closing command and starts the monitor. The search for a radar later
    // starts in any case. False when no radar answered (the caller says so).
    bool FindRadarAtStartUp(const platform::TStringList& ports, const std::function<void()>& between);
    // Start-up is over, however it ended: without a radar "SAVE SETTINGS"
    // is disabled, the search runs (once), and the journal's trouble met at
    // the start is said.
    void StartUpDone();

    // "SAVE SETTINGS" with the operator's entries: "" when written, else the
    // words for the operator ("ERROR WRITING CONFIG!" or why the entries are
    // refused). Nothing is written when refused.
    std::string SaveSettings(const TSettingsEntries& entries, bool flash);

    // The camera as the window's capture layer runs it; attached once,
    // before start-up, and outliving the station.
    void AttachCamera(TCameraControl& control);
    // At start-up the only camera listed is chosen at once; with none or
    // several, the operator chooses.
    static bool ChooseCameraAtStartUp(size_t cameras) { return cameras == 1; }
    // The camera chosen for the run ("Camera selected: NAME"), started
    // without waiting for it; its start is looked at on the station's camera
    // ticks, which begin once start-up is done, so no camera note comes
    // before the radar's search and monitor run.
    void ChooseCamera(const std::string& name);
    // The running camera's stream failed, with the capture layer's words.
    void CameraStopped(const std::string& why);
    // The system's camera list may have changed (a device plugged in, a
    // virtual camera written): a camera away is tried again at once.
    void CamerasMayHaveChanged();
    // Looks at the camera's start and tries a camera away when due; run on
    // the main thread every kCameraTickMs once start-up is done.
    void CameraTick();
    static constexpr int kCameraTickMs = 200;

    // The monitor's actions, on the main thread; an error is a note.
    void CaptureAction();
    void SpeedAction(uint8_t speed);
    // The radar's link is lost: run on the main thread for the monitor,
    // which polls no more. The link is closed, the event list says "RADAR
    // lost (PORT)", the display waits for a speed, "SAVE SETTINGS" is
    // disabled, and the search looks for the radar again.
    void RadarLost();
    void RadarLostAction();  // the same, an error a note
    // A radar the search found, its link open (the closing command sent):
    // taken as start-up takes one. False, leaving it, while a link is open.
    bool RadarFound(TFoundRadar& radar);

    // The first request to stop ends the monitor and the search; true when
    // every photo is stored and recorded and the stop is in the journal,
    // else the photos are being stored (StopProgress). A request while they
    // are stores only the photo in hand; false.
    bool RequestStop();
    // While stopping: counts down the photos still to store; true once the
    // station has stopped.
    bool StopProgress();
    bool Stopping() const { return fStoring; }
    // Ends the monitor and the search (pending hand-overs are dropped),
    // stores every photo handed over and notes the stop. Once; later calls
    // do nothing.
    void Stop();

    bool MonitorRunning() const { return fMonitor != nullptr; }
    // The port of the radar in use; empty while there is none.
    const std::string& RadarPort() const { return fRadarPort; }
    const TRadarSearch& Search() const { return *fSearch; }
    const TSettingsBlock& Settings() const { return fSettings; }
    TEventFlow& Flow() { return fFlow; }
    const TEventFlow& Flow() const { return fFlow; }
    const TJournalKeeper& Journal() const { return fJournal; }

private:
    void StartMonitor();
    // Starts the radar search thread once (seeded by start-up's probes); it
    // looks at once when there is no radar.
    void StartSearch();
    // Ends the monitor and the search and closes the main-thread gate.
    void StopWatching();
    // Completes the speed events whose photos are stored, each as an action
    // of its own (a failed one's error is shown and the rest go on).
    void CompleteStores();
    // A note about the journal, from any thread: shown on the main thread,
    // none while one is up.
    void SayJournalNote(const std::string& text);
    // Runs an action; an error it throws is a note for the operator.
    void Run(const std::function<void()>& action);
    void ShowSettingsOf(const TSettingsBlock& block);
    // The camera's ticks: a thread that queues CameraTick on the main
    // thread, one at a time, until the station stops watching.
    void StartCameraTicks();
    void StopCameraTicks();

    TStationView& fView;
    TMainThread& fMain;
    ArchiveLocation fArchiveLocation;
    TSettingsBlock fSettings{};
    TMyThread* fMonitor = nullptr;
    std::shared_ptr<TEndSignal> fMonitorEnded;  // of the monitor started last
    std::string fRadarPort;
    std::unique_ptr<TRadarSearch> fSearch;
    bool fSearchStarted = false;
    std::atomic<bool> fJournalNoteUp{false};  // a note about the journal waits for its click
    std::string fStartNote;                   // the journal's trouble at start, said once the station runs
    bool fStoring = false;                    // stopping: photos are being stored
    bool fStopped = false;
    // The journal outlives the flow: the flow's writer tells it until the
    // last photo handed in is stored.
    TJournalKeeper fJournal;
    TEventFlow fFlow;
    std::unique_ptr<TCameraKeeper> fCamera;
    std::thread fTicker;
    std::mutex fTickLock;
    std::condition_variable fTickChanged;
    bool fTicksEnd = false;
    std::atomic<bool> fTickQueued{false};
};

}  // namespace station
