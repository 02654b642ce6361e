// The console without a window: a simulated radar on a pseudo-terminal,
// published as a virtual port, the measurement thread handing its readings
// to a main thread that the test runs, and a view that records what the
// console tells it.
#include "console/console_core.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/portpaths.h"
#include "seriallink/linkloss.h"
#include "support/tempdir.h"
#include "tools/radarsim/publish.h"
#include "tools/radarsim/simulator.h"

namespace {

using console::TConsole;
using console::TConsoleSettings;

// The test's thread is the main thread: calls handed to it run when the
// test pumps.
class TestMainThread : public console::TMainThread {
public:
    void Queue(std::function<void()> call) override {
        std::lock_guard<std::mutex> g(fLock);
        if (!fClosed) fCalls.push_back(std::move(call));
    }
    void Close() override {
        std::lock_guard<std::mutex> g(fLock);
        fClosed = true;
        fCalls.clear();
    }
    // Runs the calls handed over, a look every 5 ms, until pred holds;
    // false after `looks` looks.
    template <typename Pred>
    bool PumpUntil(Pred pred, int looks = 2000) {
        for (int look = 0; look < looks; ++look) {
            RunPending();
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return pred();
    }
    void RunPending() {
        for (;;) {
            std::function<void()> call;
            {
                std::lock_guard<std::mutex> g(fLock);
                if (fCalls.empty()) return;
                call = std::move(fCalls.front());
                fCalls.pop_front();
            }
            call();
        }
    }
    size_t Pending() {
        std::lock_guard<std::mutex> g(fLock);
        return fCalls.size();
    }

private:
    std::mutex fLock;
    std::deque<std::function<void()>> fCalls;
    bool fClosed = false;
};

// Records what the console shows.
class RecordingView : public console::TConsoleView {
public:
    void ShowConnectCaption(const std::string& text) override { caption = text; }
    void ShowSettings(const TConsoleSettings& s) override { settings = s; }
    void ShowConnected(bool on) override { connected = on; }
    void ShowSpeedTexts(const std::string& a, const std::string& b) override { speeds.push_back(a + " " + b); }
    void ShowNote(const std::string& text) override { notes.push_back(text); }
    std::string caption;
    TConsoleSettings settings;
    bool connected = false;
    std::vector<std::string> speeds;
    std::vector<std::string> notes;
};

std::vector<std::string> LinesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class ConsoleCore : public testing::Test {
protected:
    void SetUp() override {
        sim.SetConfiguration({0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0xCC, 0x0C});  // every first choice, -20 dB
        core.StartMeasurementThread();
    }
    void TearDown() override {
        core.Stop();
        ClosePort(link);
    }
    void Connect() {
        core.Connect([] {});
        ASSERT_TRUE(view.connected);
    }
    testsupport::TempDir sysfs, ports, files;
    platform::TTestSysfsRoot sysfsRoot{sysfs.path};  // no serial hardware
    platform::TTestPortsFolder portsFolder{ports.path};
    radarsim::RadarSim sim{radarsim::Model::Zuvrel};
    radarsim::PublishedEntry published = radarsim::PublishedEntry::Port("radar", sim.PortPath());
    TSerialLink link;
    TestMainThread main;
    RecordingView view;
    TConsole core{view, main, link};
};

TEST_F(ConsoleCore, ConnectShowsTheSettingsInForce) {
    sim.SetConfiguration({0x03, 0x00, 0x00, 0x00, 0x07, 0x03, 0x00, 0x80});
    Connect();
    EXPECT_EQ(view.caption, "Zuvrel connected to: radar");
    const TConsoleSettings expected{true, true, true, true, true, 0};
    EXPECT_EQ(view.settings, expected);
    EXPECT_EQ(core.Settings(), expected);
    EXPECT_TRUE(view.notes.empty());
}

// Every reading shown reaches the boxes, the plot and the log, and only
// those: a continuous run, a pause, one Measure Speed.
TEST_F(ConsoleCore, EveryReadingShownIsPlottedAndLogged) {
    ASSERT_EQ(core.OpenLog(files / "speeds.csv"), "");
    Connect();
    sim.SetTargets(2, 77, 66);
    core.SetContinuous(true);
    ASSERT_TRUE(main.PumpUntil([&] { return core.ReadingsShown() >= 5; }));
    core.SetContinuous(false);
    const int cycles = core.MeasurementThread()->Cycles();
    ASSERT_TRUE(main.PumpUntil([&] { return core.MeasurementThread()->Waiting() && main.Pending() == 0; }));
    EXPECT_LE(core.MeasurementThread()->Cycles(), cycles + 1);
    sim.SetTargets(1, 12, 0);
    core.MeasureOnce();
    main.RunPending();

    EXPECT_EQ(view.speeds.back(), "12 -");
    EXPECT_EQ(core.ReadingsShown(), view.speeds.size());
    EXPECT_EQ(core.PlotData().Samples().size(), view.speeds.size());
    EXPECT_EQ(core.Log()->Rows(), view.speeds.size());
    const auto lines = LinesOf(files / "speeds.csv");
    ASSERT_EQ(lines.size(), view.speeds.size() + 1) << "a header and a row per reading shown";
    EXPECT_NE(lines[1].find(",77,66,km/h,Stationary,Opposite direction (oncoming),-20\r"), std::string::npos) << lines[1];
    EXPECT_NE(lines.back().find(",12,,km/h,"), std::string::npos) << lines.back();
    EXPECT_EQ(core.PlotData().Samples().back().Speeds[0], 12);
    EXPECT_EQ(core.PlotData().Samples().back().Speeds[1], -1) << "no second target: a gap";
}

// A reading handed over by the thread never replaces a newer one that
// Measure Speed showed after waiting for the thread's exchange, and it is
// neither plotted nor logged.
TEST_F(ConsoleCore, NewestReadingRule) {
    ASSERT_EQ(core.OpenLog(files / "speeds.csv"), "");
    Connect();
    sim.SetTargets(1, 10, 0);
    const size_t before = sim.CommandCount();
    core.SetContinuous(true);
    ASSERT_TRUE(sim.WaitForCommands(before + 1));
    core.SetContinuous(false);  // the cycle under way finishes, no other starts
    // The thread's reading of 10 waits to be handed over; Measure Speed
    // waits for the thread's exchange, then reads 20 and shows it.
    sim.SetTargets(1, 20, 0);
    core.MeasureOnce();
    ASSERT_EQ(view.speeds, std::vector<std::string>{"20 -"});
    ASSERT_TRUE(main.PumpUntil([&] { return core.MeasurementThread()->Waiting() && main.Pending() == 0; }));
    EXPECT_EQ(view.speeds, std::vector<std::string>{"20 -"}) << "the older reading was dropped";
    EXPECT_EQ(core.ReadingsShown(), 1u);
    EXPECT_EQ(core.PlotData().Samples().size(), 1u);
    EXPECT_EQ(LinesOf(files / "speeds.csv").size(), 2u);

    // The same rule for readings given in any order.
    const console::TReadingTime now = console::ReadingTimeNow();
    core.ShowSpeedReading({2, 5, 6}, 1000, now);
    core.ShowSpeedReading({2, 7, 8}, 999, now);
    EXPECT_EQ(view.speeds.back(), "5 6");
    EXPECT_EQ(core.ReadingsShown(), 2u);
}

// A reply that came too late for Measure Speed does not confirm a write
// that the radar leaves unanswered; the settings in force stay those read.
TEST_F(ConsoleCore, OwedLateReplyAnswersNoLaterCommand) {
    ASSERT_EQ(core.OpenLog(files / "speeds.csv"), "");
    Connect();
    sim.SetTargets(1, 50, 0);
    sim.HoldReplies();
    core.MeasureOnce();
    EXPECT_TRUE(view.speeds.empty()) << "the request failed";
    sim.SilenceOn("21 04");
    sim.ReleaseReplies();  // the reading goes out now, too late
    TConsoleSettings mph = core.Settings();
    mph.Mph = true;
    core.WriteSettings(mph);
    EXPECT_EQ(view.notes, std::vector<std::string>{"Error writing configuration!"});
    EXPECT_FALSE(core.Settings().Mph);

    sim.ClearFaults();
    core.WriteSettings(mph);
    EXPECT_EQ(view.notes.back(), "Configuration saved");
    EXPECT_TRUE(core.Settings().Mph) << "written: in force";
    core.MeasureOnce();
    EXPECT_EQ(view.speeds, std::vector<std::string>{"50 -"});
    EXPECT_EQ(core.PlotData().Unit(), "MPH");
    const auto lines = LinesOf(files / "speeds.csv");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find(",50,,MPH,Stationary,"), std::string::npos) << lines[1];
}

// The radar pulled out during continuous measurement: the loss is handled
// once, after the thread finished its cycle, and the link is closed.
TEST_F(ConsoleCore, LossOfTheRadarDuringContinuousMeasurement) {
    Connect();
    sim.SetTargets(1, 55, 0);
    core.SetContinuous(true);
    ASSERT_TRUE(main.PumpUntil([&] { return !view.speeds.empty(); }));
    const uint64_t number = core.Connection().Current();
    sim.Vanish();
    published = radarsim::PublishedEntry();
    ASSERT_TRUE(main.PumpUntil([&] { return !view.notes.empty(); }));
    EXPECT_EQ(view.notes, std::vector<std::string>{"Radar lost (radar)"});
    EXPECT_FALSE(view.connected);
    EXPECT_FALSE(core.Connection().Connected());
    EXPECT_EQ(link.Reader, nullptr) << "the lost link is closed";
    EXPECT_TRUE(core.MeasurementThread()->Waiting());
    const int cycles = core.MeasurementThread()->Cycles();
    main.PumpUntil([] { return false; }, 20);
    EXPECT_EQ(core.MeasurementThread()->Cycles(), cycles) << "no cycle after the loss";

    // A late report of the same loss changes nothing.
    core.RadarLost(number);
    EXPECT_EQ(view.notes.size(), 1u);
}

TEST_F(ConsoleCore, StopDropsWhatWaitsForTheMainThread) {
    Connect();
    sim.SetTargets(1, 99, 0);
    const size_t before = sim.CommandCount();
    core.SetContinuous(true);
    ASSERT_TRUE(sim.WaitForCommands(before + 2));
    core.Stop();
    main.RunPending();
    EXPECT_TRUE(view.speeds.empty()) << "nothing reached the view after the stop";
    const size_t requests = sim.CommandCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sim.CommandCount(), requests) << "the measurement thread has ended";
}

// A log that cannot be written is said in one note; the console measures
// on without it.
TEST_F(ConsoleCore, UnwritableLogIsOneNoteAndTheConsoleRunsOn) {
    const std::string note = core.OpenLog(files / "missing/speeds.csv");
    EXPECT_EQ(note, "Cannot write the measurement log " + (files / "missing/speeds.csv") +
                        " (No such file or directory). The console runs on without a log.");
    EXPECT_EQ(core.Log(), nullptr);
    Connect();
    sim.SetTargets(0, 0, 0);
    core.MeasureOnce();
    EXPECT_EQ(view.speeds, std::vector<std::string>{"- -"});
    EXPECT_TRUE(view.notes.empty());
}

}  // namespace
