// The console without a window: a simulated radar on a pseudo-terminal,
// published as a virtual port, the measurement thread handing its readings
// to a main thread that the test runs, and a view that records what the
// console tells it.
#include "console/console_core.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "console/file_size_limit.h"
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
    void Report(const std::string& text) override { reports.push_back(text); }
    std::string caption;
    TConsoleSettings settings;
    bool connected = false;
    std::vector<std::string> speeds;
    std::vector<std::string> notes;
    std::vector<std::string> reports;
};

std::vector<std::string> LinesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string ContentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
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
    EXPECT_EQ(core.LogSummary(), std::to_string(view.speeds.size()) + " readings shown, " +
                                     std::to_string(view.speeds.size()) + " logged in " + (files / "speeds.csv"));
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
    core.ShowSpeedReading({{2, 5, 6}, 1000, now, {}});
    core.ShowSpeedReading({{2, 7, 8}, 999, now, {}});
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

// A reading is plotted and logged with the settings in force when its
// request was made: the measurement thread's reading, taken before "Write
// Config" and shown after it, keeps the old unit; the readings' times follow
// the order of their requests.
TEST_F(ConsoleCore, ReadingsKeepTheSettingsOfTheirRequest) {
    ASSERT_EQ(core.OpenLog(files / "speeds.csv"), "");
    Connect();
    sim.SetTargets(1, 40, 0);
    const size_t before = sim.CommandCount();
    core.SetContinuous(true);
    ASSERT_TRUE(sim.WaitForCommands(before + 1));
    core.SetContinuous(false);
    // The write waits for the thread's exchange; its reading is handed over
    // and shown only after the write.
    TConsoleSettings mph = core.Settings();
    mph.Mph = true;
    mph.Moving = true;
    mph.RangeDb = -40;
    core.WriteSettings(mph);
    ASSERT_EQ(view.notes, std::vector<std::string>{"Configuration saved"});
    ASSERT_TRUE(main.PumpUntil([&] { return core.MeasurementThread()->Waiting() && main.Pending() == 0; }));
    const uint64_t fromThread = core.ReadingsShown();
    ASSERT_GE(fromThread, 1u);
    EXPECT_EQ(core.PlotData().Unit(), "km/h");
    core.MeasureOnce();
    EXPECT_EQ(core.PlotData().Unit(), "MPH");
    EXPECT_EQ(core.PlotData().Samples().size(), 1u) << "the new unit starts the plot afresh";

    const auto lines = LinesOf(files / "speeds.csv");
    ASSERT_EQ(lines.size(), fromThread + 2);
    for (size_t i = 1; i <= fromThread; ++i)
        EXPECT_NE(lines[i].find(",40,,km/h,Stationary,Opposite direction (oncoming),-20\r"), std::string::npos) << lines[i];
    EXPECT_NE(lines.back().find(",40,,MPH,Moving (patrol),Opposite direction (oncoming),-40\r"), std::string::npos)
        << lines.back();
    for (size_t i = 2; i < lines.size(); ++i) EXPECT_LE(lines[i - 1].substr(0, 23), lines[i].substr(0, 23));
}

// A full disk: the readings are shown and plotted all the same; the log
// loses whole rows, said once in a note for the session and on the
// terminal for each run of lost rows, and again when rows are written again.
TEST_F(ConsoleCore, FullDiskIsSaidOnceAndTheReadingsGoOn) {
    const std::string path = files / "speeds.csv";
    ASSERT_EQ(core.OpenLog(path), "");
    Connect();
    sim.SetTargets(1, 30, 0);
    core.MeasureOnce();
    const std::string whole = ContentOf(path);
    auto lose = [&](int readings) {
        testsupport::FileSizeLimit full(whole.size() + 10);
        for (int i = 0; i < readings; ++i) core.MeasureOnce();
    };
    lose(3);
    EXPECT_EQ(core.ReadingsShown(), 4u);
    EXPECT_EQ(core.PlotData().Samples().size(), 4u);
    EXPECT_EQ(ContentOf(path), whole) << "whole rows only";
    const std::string lost = "Cannot write the measurement log " + path +
                             " (File too large). Readings are shown and plotted but not logged until it can be "
                             "written again.";
    EXPECT_EQ(view.notes, std::vector<std::string>{lost});
    EXPECT_EQ(view.reports, std::vector<std::string>{lost});
    core.MeasureOnce();
    const std::string again = "The measurement log " + path + " is written again; 3 readings were not logged.";
    EXPECT_EQ(view.reports, (std::vector<std::string>{lost, again}));
    lose(1);
    core.MeasureOnce();
    EXPECT_EQ(view.notes.size(), 1u) << "one note for the session";
    EXPECT_EQ(view.reports,
              (std::vector<std::string>{lost, again, lost,
                                        "The measurement log " + path + " is written again; 1 reading was not logged."}));
    EXPECT_EQ(LinesOf(path).size(), 4u) << "a header and three whole rows";
    EXPECT_EQ(core.LogSummary(), "7 readings shown, 3 logged in " + path + ", 4 not logged");

    // Removed meanwhile: begun again at its path, and said.
    unlink(path.c_str());
    core.MeasureOnce();
    EXPECT_EQ(view.reports.back(), "The measurement log " + path + " was removed or replaced; it is begun again.");
    EXPECT_EQ(LinesOf(path).size(), 2u);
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
