// The radar console's window and its measurement thread.
//
// The window finds the radar on one of the serial ports (Radar Connect),
// shows its configuration, measures speeds once (Measure Speed) or
// continuously (Constant measurement, on the measurement thread), and
// writes a changed configuration back (Write Config). Only the main thread
// touches a control; the measurement thread hands its readings over.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "console/radar_connection.h"
#include "console/zuvrel_protocol.h"
#include "platform/forms/handover.h"
#include "platform/forms/widgets.h"
#include "platform/thread.h"

namespace console {

// The console's one serial link, for the whole process.
extern TSerialLink ConsoleLink;

// On or off, set by the main thread; the measurement thread waits for "on"
// at the top of each cycle without holding any lock while it waits.
class TRunSwitch {
public:
    void Set(bool on);
    bool IsOn() const;
    // Waits until the switch is on or Release() was called; true when on.
    bool WaitUntilOn();
    void Release();
    // Turns the switch off and waits until the measurement thread has
    // finished the cycle under way and waits at the top of its loop (or was
    // released), so that it makes no exchange until the switch is on again.
    // The measurement thread never waits on the main thread, so this ends
    // within one cycle.
    void SwitchOffAndWait();
    // Whether the measurement thread waits at the top of its loop.
    bool Waiting() const;

private:
    mutable std::mutex fLock;
    std::condition_variable fChanged;
    bool fOn = false;
    bool fReleased = false;
    bool fWaiting = false;  // the measurement thread waits in WaitUntilOn
};

class TForm1;

class TMyThread : public platform::TThread {
public:
    TMyThread(TRunSwitch& runSwitch, platform::TMainThreadGate& gate, TForm1& form);
    ~TMyThread() override;
    // Cycles made so far (a reading asked for), for checks of the pace.
    int Cycles() const { return fCycles.load(); }
    // Whether it waits at the top of its loop, between cycles.
    bool Waiting() const { return fRunSwitch.Waiting(); }

protected:
    void Execute() override;

private:
    TRunSwitch& fRunSwitch;
    platform::TMainThreadGate& fGate;
    TForm1& fForm;
    std::atomic<int> fCycles{0};
};

class TForm1 : public QWidget {
public:
    TForm1();
    ~TForm1() override;

    // Controls, by their designer names.
    QGroupBox* GroupBox1;
    QPushButton* Button1;
    QGroupBox* GroupBox2;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QPushButton* Button2;
    QCheckBox* CheckBox1;
    QLabel* Label1;
    QLabel* Label2;
    QGroupBox* GroupBox3;
    platform::TRadioGroup* RadioGroup1;
    platform::TRadioGroup* RadioGroup2;
    platform::TRadioGroup* RadioGroup3;
    platform::TTrackBar* TrackBar1;
    QPushButton* Button3;
    QLineEdit* Edit3;
    platform::TRadioGroup* RadioGroup4;
    platform::TRadioGroup* RadioGroup5;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label7;

    // Handlers.
    void form1create();
    void Button1Click();
    void Button2Click();
    void CheckBox1click();
    void TrackBarChange();
    void Button3Click();

    // Shows a speed reading in the two speed boxes, unless the boxes show a
    // newer one already: sequence is the reading's place in the order of the
    // speed requests (SpeedReply::Sequence).
    void ShowSpeedReading(const SpeedReading& reading, uint64_t sequence);
    bool Searching() const { return fSearching; }
    TMyThread* MeasurementThread() const { return fThread; }
    // Stops the measurement thread and drops handed-over calls; the window
    // may be destroyed afterwards. Called when the window closes.
    void StopMeasuring();

    // The radar's link of connection `number` is lost: back to not
    // connected (the connect group enabled, the others disabled, continuous
    // measurement off, the link closed) with the note "Radar lost (PORT)".
    // Nothing happens when that connection has ended already.
    void RadarLost(uint64_t number);
    const TRadarConnection& Connection() const { return fConnection; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void ShowConfiguration(const TConfigRecord& record);
    // After or before an exchange of a command: when the link is lost, the
    // loss is handled and true returned.
    bool NoticeLoss();

    TRunSwitch fRunSwitch;
    platform::TMainThreadGate fGate;
    TMyThread* fThread = nullptr;
    bool fSearching = false;
    uint64_t fShownSequence = 0;  // of the reading in the speed boxes
    TRadarConnection fConnection;
};

}  // namespace console
