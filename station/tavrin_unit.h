// The speed-camera station's main window, its start-up and its event
// monitor.
//
// Start-up (in the constructor) lists the cameras, starts the preview of a
// single camera at once, finds the radar on the serial ports, shows its
// settings and starts the event monitor. The monitor polls the radar's own
// messages and hands the capture and speed actions to the main thread one
// at a time, waiting for each. Only the main thread touches a control.
//
// What a speed event does is the event flow's (event_flow.h): the window
// forwards the monitor's actions, the buttons and the clicks on the event
// list to it, and shows what it is told.
//
// The event journal in the archive (journal_keeper.h) is told what happens:
// by the event flow for what it shows and stores, by the window for the
// start and the stop, the settings written and the camera's failures.
//
// When the radar's link is lost (its adapter pulled out), the monitor hands
// the loss over and ends; the window closes the link, notes "RADAR lost
// (PORT)" and has the radar search (radar_search.h) look for it again off
// the main thread, as it does from the start when start-up found no radar.
// A radar found is shown as at start-up and gets a monitor of its own.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/forms/handover.h"
#include "platform/forms/widgets.h"
#include "platform/thread.h"
#include "station/archive_location.h"
#include "station/event_flow.h"
#include "station/journal_keeper.h"
#include "station/radar_search.h"
#include "station/tavrin_protocol.h"
#include "videocap/videocap.h"

namespace station {

// The station's one serial link, for the whole process.
extern TSerialLink StationLink;

class TForm1;

// Lets the window wait until a self-freeing thread has ended.
class TEndSignal {
public:
    void Signal();
    void Wait();

private:
    std::mutex fLock;
    std::condition_variable fChanged;
    bool fEnded = false;
};

class TMyThread : public platform::TThread {
public:
    TMyThread(platform::TMainThreadGate gate, TForm1* form, std::shared_ptr<TEndSignal> ended);
    ~TMyThread() override;
    // Passes made so far.
    static int Passes();

protected:
    void Execute() override;

private:
    platform::TMainThreadGate fGate;
    TForm1* fForm;
    std::shared_ptr<TEndSignal> fEnded;
};

class TForm1 : public QWidget, private TEventFlowView {
public:
    TForm1();
    ~TForm1() override;

    // Controls, by their designer names.
    QListWidget* ListBox1;                 // event list: status lines and one entry per speed event
    QWidget* Panel1;                       // holds every other control
    QGroupBox* GroupBox1;                  // "Digital Camera preview" frame
    QWidget* Panel4;                       // camera preview surface
    QComboBox* ComboBox1;                  // camera choice
    platform::TRadioGroup* RadioGroup1;    // "Target": Oncoming or Outgoing
    platform::TLabeledEdit* LabeledEdit1;  // "Angle" box, whole degrees
    platform::TLabeledEdit* LabeledEdit2;  // "Speed" box, the speed value
    platform::TRadioGroup* RadioGroup2;    // "Position": along or across the road
    QLabel* Panel3;                        // speed display
    QCheckBox* CheckBox1;                  // "Save JPG photos"
    QPushButton* Button2;                  // testcap button
    QPushButton* Button3;                  // testsave button
    QCheckBox* CheckBox3;                  // "Flash ROM settings"
    QPushButton* Button1;                  // "SAVE SETTINGS" button

    void Form1create();
    void Form1show();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void ComboBox1select();
    void ListBox1click();

    // The event monitor's actions, run on the main thread.
    void CaptureAction();
    void SpeedAction(uint8_t speed);

    // Stops the event monitor and the radar search: pending hand-overs are
    // dropped and both have ended when this returns; every photo handed
    // over is stored and recorded, then the journal notes the station's
    // stop. Called when the window closes (which first counts the photos
    // still to store down in the event list; closing again stores only the
    // photo in hand) and at the end of the program.
    void StopMonitor();
    bool MonitorRunning() const { return fMonitor != nullptr; }
    // Closed with photos still to store: the window stays until they are.
    bool Storing() const { return fStoring; }

    // The radar's link is lost: run on the main thread for the monitor,
    // which polls no more. The link is closed, the event list says "RADAR
    // lost (PORT)", the display waits for a speed, "SAVE SETTINGS" is
    // disabled, and the search looks for the radar again.
    void RadarLost();
    // A radar the search found, its link open (the closing command sent):
    // taken as start-up takes one. False, leaving it, while a link is open.
    bool RadarFound(TFoundRadar& radar);
    // The port of the radar in use; empty while there is none.
    const std::string& RadarPort() const { return fRadarPort; }
    const TRadarSearch& Search() const { return *fSearch; }
    // Captures made since start-up ("testcap" runs).
    uint64_t Captures() const { return fFlow.Captures(); }
    TEventFlow& Flow() { return fFlow; }
    const TJournalKeeper& Journal() const { return fJournal; }

    const TSettingsBlock& Settings() const { return fSettings; }
    const TDeviceLinks& Cameras() const { return fCameras; }
    // Releases the camera list and the chosen camera (end of program).
    void ReleaseCameras();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void ShowSettings(const TSettingsBlock& block);
    // Creates and starts the event monitor on the open link.
    void StartMonitor();
    // Completes the speed events whose photos are stored, each as an action
    // of its own (a failed save's error is shown and the rest go on).
    void CompleteStores();
    // Starts the radar search thread once (seeded by start-up's probes);
    // it looks at once when start-up left no radar.
    void StartSearch();

    // What the event flow shows.
    void ShowSpeedText(const std::string& text) override;
    void AddEntry(const std::string& text) override;
    void ChangeEntry(size_t index, const std::string& text) override;
    void ClearEntries() override;
    void ScrollToLastEntry() override;
    void ShowCaption(const std::string& text) override;
    void GrabPhoto() override;
    void StampPhoto(const std::string& text) override;
    std::function<std::vector<uint8_t>()> PhotoEncoder() override;
    bool ShowPhoto(const std::vector<uint8_t>& jpeg) override;
    void ShowNote(const std::string& text) override;
    // Stops the monitor and the search, and closes the gate (the first half
    // of StopMonitor).
    void StopWatching();
    // A note about the journal, from any thread: shown by the main loop,
    // and none while one is up.
    void SayJournalNote(const std::string& text);

    TDeviceLinks fCameras;
    platform::MonikerRef fChosenCamera;
    TSettingsBlock fSettings{};
    platform::TMainThreadGate fGate;
    TMyThread* fMonitor = nullptr;
    std::shared_ptr<TEndSignal> fMonitorEnded;  // of the monitor started last
    std::string fRadarPort;
    std::unique_ptr<TRadarSearch> fSearch;
    bool fSearchStarted = false;
    std::atomic<bool> fJournalNoteUp{false};  // a note about the journal waits for its click
    bool fStoring = false;                    // the close waits for photos to be stored
    bool fStopTold = false;
    ArchiveLocation fArchiveLocation;
    // The journal outlives the flow: the flow's writer tells it until the
    // last photo handed in is stored.
    TJournalKeeper fJournal;
    TEventFlow fFlow;
};

extern TForm1* Form1;

}  // namespace station
