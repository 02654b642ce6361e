// The station without a window: a simulated radar on a pseudo-terminal
// sends its own messages, the station's threads hand their calls to a main
// thread that the test runs, and a view records what the station tells it.
#include "station/station_core.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/portpaths.h"
#include "station/journal/sha256.h"
#include "support/event_flow_support.h"
#include "support/sqlite_rows.h"
#include "support/tempdir.h"
#include "tools/radarsim/simulator.h"

namespace {

using platform::SYSTEMTIME;
using station::TStation;

// The test's thread is the main thread: calls handed to it run when the
// test pumps.
class TestMainThread : public station::TMainThread {
public:
    void Queue(std::function<void()> call) override {
        std::lock_guard<std::mutex> g(fLock);
        if (!fClosed) fCalls.push_back(std::move(call));
        fChanged.notify_all();
    }
    bool Synchronize(std::function<void()> call) override {
        auto done = std::make_shared<bool>(false);
        std::unique_lock<std::mutex> g(fLock);
        if (fClosed) return false;
        fCalls.push_back([call = std::move(call), done, this] {
            call();
            std::lock_guard<std::mutex> held(fLock);
            *done = true;
            fChanged.notify_all();
        });
        fChanged.notify_all();
        fChanged.wait(g, [&] { return *done || fClosed; });
        return *done;
    }
    void Close() override {
        std::lock_guard<std::mutex> g(fLock);
        fClosed = true;
        fCalls.clear();
        fChanged.notify_all();
    }
    // Runs the calls handed over, a look every 5 ms, until pred holds; false
    // after `looks` looks.
    template <typename Pred>
    bool PumpUntil(Pred pred, int looks = 2000) {
        for (int look = 0; look < looks; ++look) {
            for (;;) {
                std::function<void()> call;
                {
                    std::lock_guard<std::mutex> g(fLock);
                    if (fCalls.empty()) break;
                    call = std::move(fCalls.front());
                    fCalls.pop_front();
                }
                call();
            }
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return pred();
    }

private:
    std::mutex fLock;
    std::condition_variable fChanged;
    std::deque<std::function<void()>> fCalls;
    bool fClosed = false;
};

class StationView : public testsupport::RecordingViewOf<station::TStationView> {
public:
    void ShowSettings(const SettingsView& s) override { settings.push_back(s.Angle); }
    void EnableSave(bool enabled) override { saveEnabled = enabled; }
    std::vector<int32_t> settings;  // the angle of each showing
    bool saveEnabled = true;
};

class Core : public testing::Test {
protected:
    Core() { radar.SetSettings(Block()); }
    // The link a station left open is the process's: closed for the next test.
    ~Core() override {
        if (station::StationLink.Reader) ClosePort(station::StationLink);
    }
    // A settings block as the window tests' radars hold it: flags 0x0006,
    // angle code 9460 (30 degrees), speed value 50.
    static std::array<uint8_t, 34> Block() {
        std::array<uint8_t, 34> b{};
        for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(0x40 + i);
        b[4] = 0x06, b[5] = 0x00;                                   // flags
        b[10] = static_cast<uint8_t>(9460), b[11] = 9460 >> 8;    // angle code
        b[28] = 50, b[29] = 0;                                      // speed value
        return b;
    }
    std::unique_ptr<TStation> Start() {
        return std::make_unique<TStation>(view, main, station::ArchiveLocation{archive.path});
    }
    bool HasEntry(const std::string& prefix) const {
        for (const std::string& entry : view.entries)
            if (entry.rfind(prefix, 0) == 0) return true;
        return false;
    }
    std::string Journal() const { return archive / "journal.sqlite"; }

    testsupport::TempDir archive, ports;
    SYSTEMTIME now{2008, 3, 0, 7, 9, 5, 2, 0};
    platform::TTestClock clock{[this] { return now; }};
    platform::TTestPortsFolder portsFolder{ports.path};
    radarsim::RadarSim radar{radarsim::Model::Tavrin};
    TestMainThread main;
    StationView view;
};

// Start-up finds the radar, the monitor hands the radar's own messages
// over, each event's photo and row are stored off the main thread, and the
// loss of the radar is noted; the stop is the journal's last row.
TEST_F(Core, FindsTheRadarRecordsItsEventsAndNotesItsLoss) {
    auto station = Start();
    platform::TStringList ports;
    ports.Add(radar.PortPath());
    ASSERT_TRUE(station->FindRadarAtStartUp(ports, [] {}));
    station->StartUpDone();
    EXPECT_TRUE(station->MonitorRunning());
    EXPECT_EQ(view.settings, std::vector<int32_t>{30}) << "the radar's settings are shown";
    EXPECT_TRUE(view.saveEnabled);
    EXPECT_EQ(view.entries, std::vector<std::string>{"RADAR connected to " + radar.PortPath()});
    radar.SendCaptureAndSpeed(60);
    ASSERT_TRUE(main.PumpUntil([&] { return HasEntry("2008.3.7 9:5:2 60 km/h * "); }));
    EXPECT_EQ(view.speed, "60 km/h");
    now.wSecond = 3;
    radar.SendCaptureAndSpeed(61);
    ASSERT_TRUE(main.PumpUntil([&] { return HasEntry("2008.3.7 9:5:3 61 km/h * "); }));
    radar.Vanish();
    ASSERT_TRUE(main.PumpUntil([&] { return HasEntry("RADAR lost (" + radar.PortPath() + ")"); }));
    EXPECT_FALSE(station->MonitorRunning());
    EXPECT_FALSE(view.saveEnabled);
    EXPECT_EQ(view.speed, station::kWaitingForSpeed);
    station->Stop();
    EXPECT_EQ(testsupport::SqlValue(Journal(), "SELECT group_concat(speed_kmh) FROM speed_event ORDER BY id"), "60,61");
    EXPECT_EQ(testsupport::SqlValue(Journal(), "SELECT count(*) FROM speed_event WHERE photo_sha256 IS NOT NULL"), "2");
    EXPECT_EQ(testsupport::SqlValue(Journal(), "SELECT group_concat(kind) FROM station_event ORDER BY id"),
              "start,radar connected,radar lost,stop");

    // Started again after a stop that cut one photo's row short: that photo
    // is recorded as found, with its hash; the photos with rows are not.
    station.reset();
    std::ofstream(archive / "2008/3/7/9_5_4.jpg") << "stored, then the station was killed";
    station = Start();
    station->Stop();
    EXPECT_EQ(testsupport::SqlValue(Journal(), "SELECT group_concat(detail) FROM station_event WHERE kind = 'photo found'"),
              "2008/3/7/9_5_4.jpg");
    EXPECT_EQ(testsupport::SqlValue(Journal(), "SELECT photo_sha256 FROM station_event WHERE kind = 'photo found'"),
              Sha256Hex(std::string("stored, then the station was killed")));
}

// No radar at start-up: the caller is told, "SAVE SETTINGS" is disabled,
// and the search looks for one.
TEST_F(Core, WithoutARadarTheSearchLooks) {
    auto station = Start();
    platform::TStringList none;
    EXPECT_FALSE(station->FindRadarAtStartUp(none, [] {}));
    station->StartUpDone();
    EXPECT_FALSE(view.saveEnabled);
    EXPECT_FALSE(station->MonitorRunning());
    EXPECT_TRUE(main.PumpUntil([&] { return station->Search().Relists() >= 1; }));
    station->Stop();
    EXPECT_TRUE(station->RequestStop()) << "a station stopped stays stopped";
}

// "SAVE SETTINGS": refused entries write nothing; written ones are in force
// and in the journal.
TEST_F(Core, SavingSettings) {
    auto station = Start();
    platform::TStringList ports;
    ports.Add(radar.PortPath());
    ASSERT_TRUE(station->FindRadarAtStartUp(ports, [] {}));
    const station::TSettingsEntries entries{0, 0, " 45 ", "50"};
    EXPECT_EQ(station->SaveSettings(entries, false), "");
    EXPECT_EQ(DecodeSettings(station->Settings()).Angle, 45);
    radar.SilenceOn("21 06 02");
    EXPECT_EQ(station->SaveSettings(entries, false), "ERROR WRITING CONFIG!");
    station->Stop();
    EXPECT_EQ(testsupport::SqlValue(Journal(), "SELECT count(*) FROM station_event WHERE kind = 'settings written'"),
              "1");
}

// The settings controls as the station reads them.
TEST(SettingsEntries, AsTheOperatorLeftThem) {
    struct Case {
        station::TSettingsEntries entries;
        TargetDirection direction;
        RoadPosition position;
        int32_t angle;
        int64_t speed;
    } cases[] = {
        {{1, 1, "45", "60"}, TargetDirection::Outgoing, RoadPosition::Across, 45, 60},
        {{-1, -1, "abc", ""}, TargetDirection::Oncoming, RoadPosition::Along, 0, 0},  // no choice, no numbers
        {{0, 0, " +12 ", "-3"}, TargetDirection::Oncoming, RoadPosition::Along, 12, -3},
        {{0, 0, "1 2", "7x"}, TargetDirection::Oncoming, RoadPosition::Along, 0, 0},
        {{0, 0, "99999999999", "99999999999999999999"}, TargetDirection::Oncoming, RoadPosition::Along, INT32_MAX, 0},
        {{0, 0, "-99999999999", "0x10"}, TargetDirection::Oncoming, RoadPosition::Along, INT32_MIN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries.Angle + " / " + c.entries.Speed);
        const SettingsView view = station::SettingsOfEntries(c.entries);
        EXPECT_EQ(view.Direction, c.direction);
        EXPECT_EQ(view.Position, c.position);
        EXPECT_EQ(view.Angle, c.angle);
        EXPECT_EQ(view.Speed, c.speed);
    }
}

}  // namespace
