// The speed-camera station's main window and its start-up.
//
// Start-up (in the constructor) lists the cameras, has the station choose a
// single camera at once (its preview comes up while the start-up goes on),
// and has the station's core (station_core.h) find
// the radar on the serial ports, show its settings and start the event
// monitor. What the station does is the core's: the window shows what the
// core and its event flow tell it (TStationView), forwards the buttons and
// the clicks on the event list, and chooses the operator's words. Only the
// main thread touches a control.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <memory>

#include "platform/forms/handover.h"
#include "platform/forms/widgets.h"
#include "station/preview_camera.h"
#include "station/station_core.h"
#include "videocap/videocap.h"

namespace station {

// The station's threads reach the main thread through the window's gate.
class TGateMainThread : public TMainThread {
public:
    void Queue(std::function<void()> call) override { fGate.Queue(std::move(call)); }
    bool Synchronize(std::function<void()> call) override { return fGate.Synchronize(std::move(call)); }
    void Close() override { fGate.Close(); }

private:
    platform::TMainThreadGate fGate;
};

class TForm1 : public QWidget, private TStationView {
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

    // Stops the station (station_core.h: Stop): the monitor and the search
    // end, every photo handed over is stored and recorded, and the journal
    // notes the stop. Called when the window closes (which first counts the
    // photos still to store down in the event list; closing again stores
    // only the photo in hand) and at the end of the program.
    void StopMonitor() { fStation->Stop(); }
    bool MonitorRunning() const { return fStation->MonitorRunning(); }
    // Closed with photos still to store: the window stays until they are.
    bool Storing() const { return fStation->Stopping(); }
    const std::string& RadarPort() const { return fStation->RadarPort(); }
    const TRadarSearch& Search() const { return fStation->Search(); }
    // Captures made since start-up ("testcap" runs).
    uint64_t Captures() const { return fStation->Flow().Captures(); }
    TEventFlow& Flow() { return fStation->Flow(); }
    const TJournalKeeper& Journal() const { return fStation->Journal(); }
    const TSettingsBlock& Settings() const { return fStation->Settings(); }
    const TDeviceLinks& Cameras() const { return fCameras; }
    // Releases the camera list and the chosen camera (end of program).
    void ReleaseCameras();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();

    // What the station shows.
    void ShowSpeedText(const std::string& text) override;
    void AddEntry(const std::string& text) override;
    void ChangeEntry(size_t index, const std::string& text) override;
    void ClearEntries() override;
    void ScrollToLastEntry() override;
    void ShowCaption(const std::string& text) override;
    bool GrabPhoto() override;
    void StampPhoto(const std::string& text) override;
    std::function<std::vector<uint8_t>()> PhotoEncoder(int quality) override;
    bool ShowPhoto(const std::vector<uint8_t>& jpeg) override;
    void ShowNote(const std::string& text) override;
    void ShowSettings(const SettingsView& settings) override;
    void EnableSave(bool enabled) override;

    TDeviceLinks fCameras;
    TGateMainThread fMain;
    // The camera outlives the station, which runs it, and goes before the
    // gate its watch's news passes through.
    std::unique_ptr<TPreviewCamera> fCamera;
    std::unique_ptr<TStation> fStation;
    QTimer* fStopping = nullptr;  // counts the photos down while the close waits
};

extern TForm1* Form1;

}  // namespace station
