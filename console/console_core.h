// The radar console without its window: the connect search, the radar's
// settings in force, the measurement thread and the rules by which its
// readings and the commands' readings reach the screen, the plot's samples
// and the measurement log. The window shows what the console tells it
// (TConsoleView) and forwards the operator's clicks; it decides nothing.
// Nothing here includes a window toolkit, so tests drive the console as the
// window does, with a view that records and a main thread of their own.
//
// The reading rules:
// - Newest reading: every speed request gets a place in the order in which
//   the requests held the link (SpeedReply::Sequence). A reading is shown
//   only when no newer one is shown already, so a reading that the
//   measurement thread handed over before a Measure Speed never replaces
//   the command's newer one. Each reading shown goes to the speed boxes,
//   the plot's samples and the log, and only those.
// - Each reading carries the moment its reply was taken and the settings in
//   force when its request was made: a speed request and a configuration
//   write never overlap (fInForceLock), so a reading taken before "Write
//   Config" is plotted and logged with the settings it was made under, and
//   readings in the order of their requests are in the order of their times.
// - Owed late reply: a reply that came too late for its wait is owed on the
//   link and dropped by the next exchange (zuvrel_protocol.h), whichever
//   thread makes it; it never answers a later command.
// - Loss of the radar: the measurement thread sees the lost link at the top
//   of its cycle, turns its run switch off and hands the loss to the main
//   thread; a command sees it before and after its exchange. The loss of a
//   connection is handled once: the measurement thread finishes its cycle
//   and waits, the link closes, the window goes back to not connected and
//   says "Radar lost (PORT)".
//
// Every call of TConsole runs on the main thread, unless it says otherwise.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "console/measurement_log.h"
#include "console/radar_settings.h"
#include "console/radar_connection.h"
#include "console/speed_plot_data.h"
#include "console/zuvrel_protocol.h"
#include "platform/thread.h"

namespace console {

// The console's one serial link, for the whole process.
extern TSerialLink ConsoleLink;

// The main thread, as the measurement thread reaches it. Queue runs a call
// there later; Close drops every call not yet run. Calls come from any
// thread.
class TMainThread {
public:
    virtual ~TMainThread() = default;
    virtual void Queue(std::function<void()> call) = 0;
    virtual void Close() = 0;
};

// What the window shows, as the console tells it.
class TConsoleView {
public:
    virtual ~TConsoleView() = default;
    // "Radar Connect"'s caption.
    virtual void ShowConnectCaption(const std::string& text) = 0;
    // The radar's settings in the configuration controls; the range in
    // whole decibels as decoded (the track bar clamps it to -60..0).
    virtual void ShowSettings(const TConsoleSettings& settings) = 0;
    // Connected: the connect group disabled, the measuring and
    // configuration groups enabled. Not connected: the reverse, continuous
    // measurement unchecked and the caption "Radar Connect".
    virtual void ShowConnected(bool connected) = 0;
    // The two speed boxes.
    virtual void ShowSpeedTexts(const std::string& speed1, const std::string& speed2) = 0;
    // A note for the operator; returns once it is closed.
    virtual void ShowNote(const std::string& text) = 0;
    // A line for the operator's terminal (the standard error).
    virtual void Report(const std::string& text) = 0;
};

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

// When a reading came: the wall clock for the log, the steady clock for the
// plot's time axis.
struct TReadingTime {
    std::chrono::system_clock::time_point Wall;
    int64_t SteadyMs = 0;
};
TReadingTime ReadingTimeNow();

// A speed reading as a request took it: the request's place in the order in
// which the requests held the link (SpeedReply::Sequence), the moment its
// reply was taken and the radar's settings in force for it.
struct TTakenReading {
    SpeedReading Reading;
    uint64_t Sequence = 0;
    TReadingTime Time;
    TConsoleSettings Settings;
};

class TConsole;

// The measurement loop: while the run switch is on, one speed request per
// cycle and 50 ms of sleep, each reading handed to the main thread.
class TMyThread : public platform::TThread {
public:
    TMyThread(TSerialLink& link, TRunSwitch& runSwitch, TMainThread& main, TConsole& console);
    ~TMyThread() override;
    // Cycles made so far (a reading asked for), for checks of the pace.
    int Cycles() const { return fCycles.load(); }
    // Whether it waits at the top of its loop, between cycles.
    bool Waiting() const { return fRunSwitch.Waiting(); }

protected:
    void Execute() override;

private:
    TSerialLink& fLink;
    TRunSwitch& fRunSwitch;
    TMainThread& fMain;
    TConsole& fConsole;
    std::atomic<int> fCycles{0};
};

class TConsole {
public:
    // The view and the main thread must outlive the console.
    TConsole(TConsoleView& view, TMainThread& main, TSerialLink& link = ConsoleLink);
    ~TConsole();
    TConsole(const TConsole&) = delete;
    TConsole& operator=(const TConsole&) = delete;

    // Creates the measurement thread, its run switch off, below normal
    // priority.
    void StartMeasurementThread();
    // Stops the measurement thread and drops the calls handed to the main
    // thread; nothing reaches the view afterwards. Once; later calls do
    // nothing.
    void Stop();

    // Keeps a measurement log in the CSV file at path from now on: "" when
    // it can be written, else the note for the operator (the console runs
    // on without it).
    std::string OpenLog(const std::string& path);

    // "Radar Connect": lists the ports and probes them in turn, `between`
    // run after each port that did not answer. A call while a search runs
    // (from `between`) does nothing. A registry error of the port list is
    // thrown, the console staying not connected.
    void Connect(const std::function<void()>& between);
    // "Measure Speed".
    void MeasureOnce();
    // "Constant measurement" checked or unchecked.
    void SetContinuous(bool on);
    // "Write Config" with the settings in the controls.
    void WriteSettings(const TConsoleSettings& settings);

    // One speed request, from either thread: the reading, when the radar
    // gave one, with its time and settings taken together with the exchange.
    std::optional<TTakenReading> TakeSpeedReading();
    // A speed reading, on the main thread: shown unless a newer one is shown
    // already.
    void ShowSpeedReading(const TTakenReading& taken);
    // The radar's link of connection `number` is lost; nothing happens when
    // that connection has ended already.
    void RadarLost(uint64_t number);

    bool Searching() const { return fSearching; }
    TMyThread* MeasurementThread() const { return fThread; }
    const TRadarConnection& Connection() const { return fConnection; }
    // The radar's settings as read at the connect or last written.
    const TConsoleSettings& Settings() const { return fSettings; }
    const TSpeedPlotData& PlotData() const { return fPlotData; }
    // Readings shown since the start.
    uint64_t ReadingsShown() const { return fReadingsShown; }
    const TMeasurementLog* Log() const { return fLog.get(); }
    // What became of the readings shown, for the operator when the console
    // ends: "N readings shown, M logged in FILE" (and how many were not).
    // Empty without a log.
    std::string LogSummary() const;

private:
    // Before or after a command's exchange: when the link is lost, the loss
    // is handled and true returned.
    bool NoticeLoss();
    // The log's row of a reading shown, and what the operator is told when
    // rows start being lost, when the log works again or begins again.
    void LogReading(const TTakenReading& taken);

    TConsoleView& fView;
    TMainThread& fMain;
    TSerialLink& fLink;
    TRunSwitch fRunSwitch;
    TMyThread* fThread = nullptr;
    bool fSearching = false;
    uint64_t fShownSequence = 0;  // of the reading in the speed boxes
    uint64_t fReadingsShown = 0;
    TRadarConnection fConnection;
    TConsoleSettings fSettings;
    // The settings in force as the exchanges see them: held across each
    // speed request and each configuration write, from either thread.
    std::mutex fInForceLock;
    TConsoleSettings fInForce;
    TSpeedPlotData fPlotData;
    std::unique_ptr<TMeasurementLog> fLog;
    bool fLossNoted = false;     // the note of lost rows was shown
    uint64_t fLostBefore = 0;    // rows lost before the present run of losses
};

}  // namespace console
