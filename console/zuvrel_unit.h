// The radar console's window.
//
// The window finds the radar on one of the serial ports (Radar Connect),
// shows its configuration, measures speeds once (Measure Speed) or
// continuously (Constant measurement), and writes a changed configuration
// back (Write Config). What the console does is its core's
// (console_core.h): the window shows what the core tells it, forwards the
// clicks and touches every control on the main thread. Ctrl+P opens the
// speed plot (speed_plot.h) beside the window, without changing any of its
// controls.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <memory>

#include "console/console_core.h"
#include "console/speed_plot.h"
#include "platform/forms/handover.h"
#include "platform/forms/widgets.h"

namespace console {

// The measurement thread reaches the main thread through the window's gate.
class TGateMainThread : public TMainThread {
public:
    void Queue(std::function<void()> call) override { fGate.Queue(std::move(call)); }
    void Close() override { fGate.Close(); }

private:
    platform::TMainThreadGate fGate;
};

class TForm1 : public QWidget, private TConsoleView {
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

    // Opens the speed plot beside the window (or raises it); it closes with
    // the window.
    void ShowPlot();
    TSpeedPlot* Plot() const { return fPlot; }
    // Keeps the measurement log in path: "" when it can be written, else
    // the note for the operator.
    std::string OpenLog(const std::string& path) { return fCore->OpenLog(path); }

    bool Searching() const { return fCore->Searching(); }
    TMyThread* MeasurementThread() const { return fCore->MeasurementThread(); }
    // Stops the measurement thread and drops handed-over calls; the window
    // may be destroyed afterwards. Called when the window closes.
    void StopMeasuring() { fCore->Stop(); }
    // The radar's link of connection `number` is lost (console_core.h).
    void RadarLost(uint64_t number) { fCore->RadarLost(number); }
    const TRadarConnection& Connection() const { return fCore->Connection(); }
    TConsole& Core() { return *fCore; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();

    // What the console shows.
    void ShowConnectCaption(const std::string& text) override;
    void ShowSettings(const TConsoleSettings& settings) override;
    void ShowConnected(bool connected) override;
    void ShowSpeedTexts(const std::string& speed1, const std::string& speed2) override;
    void ShowNote(const std::string& text) override;
    void Report(const std::string& text) override;

    TGateMainThread fMain;
    std::unique_ptr<TConsole> fCore;
    QPointer<TSpeedPlot> fPlot;
};

}  // namespace console
