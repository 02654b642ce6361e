// The speed-camera station's main window, its start-up and its event
// monitor.
//
// Start-up (in the constructor) lists the cameras, starts the preview of a
// single camera at once, finds the radar on the serial ports, shows its
// settings and starts the event monitor. The monitor polls the radar's own
// messages and hands the capture and speed actions to the main thread one
// at a time, waiting for each. Only the main thread touches a control.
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
#include <optional>

#include "platform/clock.h"
#include "platform/forms/handover.h"
#include "platform/forms/widgets.h"
#include "platform/thread.h"
#include "station/archive_location.h"
#include "station/photo_archive.h"
#include "station/tavrin_protocol.h"
#include "videocap/videocap.h"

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

class TForm1 : public QWidget {
public:
    TForm1();
    ~TForm1() override;

    QListWidget* ListBox1;
    QWidget* Panel1;
    QGroupBox* GroupBox1;
    QWidget* Panel4;
    QComboBox* ComboBox1;
    platform::TRadioGroup* RadioGroup1;
    platform::TLabeledEdit* LabeledEdit1;
    platform::TLabeledEdit* LabeledEdit2;
    platform::TRadioGroup* RadioGroup2;
    QLabel* Panel3;
    QCheckBox* CheckBox1;
    QPushButton* Button2;
    QPushButton* Button3;
    QCheckBox* CheckBox3;
    QPushButton* Button1;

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

    // Stops the event monitor: pending hand-overs are dropped and the
    // monitor has ended when this returns. Called when the window closes.
    void StopMonitor();
    bool MonitorRunning() const { return fMonitor != nullptr; }
    // Captures made since start-up ("testcap" runs).
    uint64_t Captures() const { return fCaptures; }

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
    void AddEntry(const QString& text);

    TDeviceLinks fCameras;
    platform::MonikerRef fChosenCamera;
    TSettingsBlock fSettings{};
    platform::TMainThreadGate fGate;
    TMyThread* fMonitor = nullptr;
    std::shared_ptr<TEndSignal> fMonitorEnded;
    ArchiveLocation fArchiveLocation;
    TPhotoArchive fArchive;
    bool fArchiveNoted = false;  // start-up said photos cannot be stored: saves fail quietly
    // The capture that "testcap" recorded last, kept as data.
    struct Capture {
        uint64_t Id;
        platform::SYSTEMTIME Time;
    };
    std::optional<Capture> fLastCapture;
    uint64_t fCaptures = 0;   // "testcap" runs
    uint64_t fPhotoIds = 0;   // one per capture, and per save without one
};

extern TForm1* Form1;
