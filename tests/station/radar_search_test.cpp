// The station's search for its radar, on its own thread, against simulated
// radars published as virtual ports: what it probes at each re-list, what
// it hands over, and how it ends. Re-lists are counted, never timed.
#include "station/radar_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/portpaths.h"
#include "support/tempdir.h"
#include "support/wait.h"
#include "tools/radarsim/publish.h"
#include "tools/radarsim/simulator.h"

using testsupport::WaitUntil;

namespace {

using radarsim::Bytes;

// A period long enough that only the folder watch wakes the search.
constexpr int kLongPeriod = 60000;
// A short one, for many re-lists.
constexpr int kShortPeriod = 10;

class RadarSearch : public testing::Test {
protected:
    void TearDown() override {
        search.reset();
        std::lock_guard<std::mutex> g(lock);
        for (auto& f : found) ClosePort(f.Link);
        published.clear();
        radars.clear();
    }
    // A tavrin radar published as port name; silent: it answers nothing.
    radarsim::RadarSim& AddRadar(const std::string& name, bool silent = false) {
        radars.push_back(std::make_unique<radarsim::RadarSim>(radarsim::Model::Tavrin));
        if (silent) radars.back()->SilenceOn("");
        TSettingsBlock block{};
        block[28] = static_cast<uint8_t>(radars.size());  // each radar's own speed value
        radars.back()->SetSettings(block);
        published[name] = radarsim::PublishedEntry::Port(name, radars.back()->PortPath());
        return *radars.back();
    }
    // The radar's line hangs up and its port goes; then it comes back as name.
    void Unplug(const std::string& name, radarsim::RadarSim& radar) {
        radar.Vanish();
        published.erase(name);
    }
    void Replug(const std::string& name, radarsim::RadarSim& radar) {
        radar.Reappear();
        published[name] = radarsim::PublishedEntry::Port(name, radar.PortPath());
    }
    station::TRadarSearch& Make(int periodMs, bool take = true) {
        search = std::make_unique<station::TRadarSearch>(
            [this, take](station::TFoundRadar& radar) {
                std::lock_guard<std::mutex> g(lock);
                ++offered;
                if (!take) return false;
                found.push_back(std::move(radar));
                return true;
            },
            ReadSettingsBlock, ports.path, periodMs, false);
        return *search;
    }
    size_t Found() {
        std::lock_guard<std::mutex> g(lock);
        return found.size();
    }
    int Offered() {
        std::lock_guard<std::mutex> g(lock);
        return offered;
    }
    // The probes a radar saw: each begins with the opening control command.
    static int Probes(const radarsim::RadarSim& radar) {
        const auto commands = radar.Commands();
        return static_cast<int>(std::count(commands.begin(), commands.end(), Bytes{0x21, 0x06, 0x02}));
    }
    bool RelistsReach(int n) {
        return WaitUntil([&] { return search->Relists() >= n; }, 1000, 5);
    }

    testsupport::TempDir sysfs, ports;
    const platform::TTestSysfsRoot sysfsRoot{sysfs.path};  // no serial hardware
    const platform::TTestPortsFolder portsFolder{ports.path};
    std::vector<std::unique_ptr<radarsim::RadarSim>> radars;
    std::map<std::string, radarsim::PublishedEntry> published;
    std::unique_ptr<station::TRadarSearch> search;
    std::mutex lock;
    std::vector<station::TFoundRadar> found;
    int offered = 0;
};

TEST_F(RadarSearch, FindsARadarThatAppearsLater) {
    station::TRadarSearch& s = Make(kLongPeriod);
    s.Start();
    EXPECT_FALSE(s.Searching()) << "created resting";
    s.Search();
    ASSERT_TRUE(RelistsReach(1));
    EXPECT_EQ(s.Probes(), 0) << "no port yet";
    radarsim::RadarSim& radar = AddRadar("sim1");
    ASSERT_TRUE(WaitUntil([&] { return Found() == 1; }));
    EXPECT_EQ(s.Relists(), 2) << "the port's link woke the search once";
    EXPECT_FALSE(s.Searching()) << "resting once the radar is handed over";
    EXPECT_EQ(found[0].Port, "sim1");
    EXPECT_EQ(found[0].Settings, radar.Settings());
    EXPECT_EQ(Probes(radar), 1);
    // The link came over open, its workers running.
    EXPECT_TRUE(SendControl(found[0].Link, kSelectorClose));
    EXPECT_EQ(radar.Selectors().back(), kSelectorClose);
}

// A radar that stays away costs one look at the port list per re-list:
// ports that stayed as they were and stay quiet are probed again less and
// less often (after 3, 6, then 12 re-lists), not at every re-list.
TEST_F(RadarSearch, QuietPortsThatStayAreProbedLessAndLessOften) {
    radarsim::RadarSim& a = AddRadar("quiet-a", true);
    radarsim::RadarSim& b = AddRadar("quiet-b", true);
    station::TRadarSearch& s = Make(kShortPeriod);
    s.Start();
    s.Search();
    ASSERT_TRUE(RelistsReach(30));
    // Probed at the 1st, 5th, 12th and (by now, perhaps) the 25th re-list.
    for (radarsim::RadarSim* quiet : {&a, &b}) {
        EXPECT_GE(Probes(*quiet), 3);
        EXPECT_LE(Probes(*quiet), 4);
    }
    // One of them goes and comes back: it is new, and probed at once.
    const int before = Probes(a);
    Unplug("quiet-a", a);
    Replug("quiet-a", a);
    ASSERT_TRUE(WaitUntil([&] { return Probes(a) == before + 1; }));
    EXPECT_EQ(Found(), 0u);
    EXPECT_TRUE(s.Searching());
    EXPECT_LE(s.Probes(), s.Relists()) << "at most one probe per re-list here";
}

// Start-up's own probes count: a station that found nothing at start-up
// does not probe the same ports again at once while they stay.
TEST_F(RadarSearch, StartUpProbesAreNotRepeatedAtOnce) {
    radarsim::RadarSim& a = AddRadar("quiet-a", true);
    platform::TStringList listed;
    listed.Add("quiet-a");
    station::TRadarSearch& s = Make(kShortPeriod);
    s.Seed(SightPorts(listed), {{"quiet-a", TProbeResult::NoAnswer}});
    s.Start();
    s.Search();
    ASSERT_TRUE(RelistsReach(2));
    EXPECT_EQ(s.Probes(), 0);
    EXPECT_EQ(Probes(a), 0);
    // Its wait over, the quiet port is probed once more.
    ASSERT_TRUE(WaitUntil([&] { return Probes(a) == 1; }));
}

// The port the radar was lost on counts as new, even when it looks as it
// did: the radar it held answered before and is probed again.
TEST_F(RadarSearch, LostPortIsProbedAgain) {
    radarsim::RadarSim& radar = AddRadar("sim1");
    platform::TStringList listed;
    listed.Add("sim1");
    station::TRadarSearch& s = Make(kShortPeriod);
    s.Seed(SightPorts(listed), {{"sim1", TProbeResult::Answered}});
    s.Start();
    s.Search();
    ASSERT_TRUE(RelistsReach(5));
    EXPECT_EQ(Found(), 0u) << "a port that answered and stayed is not probed";
    s.Search("sim1");
    ASSERT_TRUE(WaitUntil([&] { return Found() == 1; }));
    EXPECT_EQ(Probes(radar), 1);
}

// The radar lost under the station and back under a new name; then lost
// and back under its old one. Each loss starts a search of its own.
TEST_F(RadarSearch, FindsTheRadarAgainUnderANewNameAndTheOld) {
    radarsim::RadarSim& radar = AddRadar("ttyUSB0");
    station::TRadarSearch& s = Make(kLongPeriod);
    s.Start();
    s.Search();
    ASSERT_TRUE(WaitUntil([&] { return Found() == 1; }));
    const std::pair<std::string, std::string> moves[] = {{"ttyUSB0", "ttyUSB1"}, {"ttyUSB1", "ttyUSB0"}};
    size_t n = 1;
    for (const auto& [from, to] : moves) {
        Unplug(from, radar);
        {
            std::lock_guard<std::mutex> g(lock);
            ClosePort(found.back().Link);
        }
        s.Search(from);
        EXPECT_TRUE(s.Searching());
        Replug(to, radar);
        ASSERT_TRUE(WaitUntil([&] { return Found() == n + 1; })) << to;
        EXPECT_EQ(found.back().Port, to);
        ++n;
    }
    EXPECT_EQ(Probes(radar), 3);
}

// A port that another program holds is tried again at the next re-list,
// and the radar on it is found once it is let go.
TEST_F(RadarSearch, HeldPortIsTriedAgainAtEachRelist) {
    radarsim::RadarSim& radar = AddRadar("sim1");
    TSerialLink other;
    OpenPort(other, "sim1");
    ASSERT_NE(other.Reader->FPortHandle, platform::INVALID_HANDLE_VALUE);
    station::TRadarSearch& s = Make(kShortPeriod);
    s.Start();
    s.Search();
    ASSERT_TRUE(RelistsReach(5));
    EXPECT_GE(s.Probes(), 4) << "tried at every re-list";
    EXPECT_LE(s.Probes(), s.Relists()) << "at most once per re-list";
    EXPECT_EQ(Probes(radar), 0) << "never reached the radar";
    ClosePort(other);
    ASSERT_TRUE(WaitUntil([&] { return Found() == 1; }));
    EXPECT_EQ(Probes(radar), 1);
}

// A radar found while the station closes is not taken: its port is closed
// again (another link can open it) and counts as new.
TEST_F(RadarSearch, RadarNotTakenIsClosedAgain) {
    radarsim::RadarSim& radar = AddRadar("sim1");
    station::TRadarSearch& s = Make(kShortPeriod, false);
    s.Start();
    s.Search();
    ASSERT_TRUE(WaitUntil([&] { return Offered() >= 2; })) << "the search goes on after a refusal";
    s.Stop();
    EXPECT_EQ(Probes(radar), Offered()) << "probed again after each refusal";
    TSerialLink again;
    OpenPort(again, "sim1");
    EXPECT_NE(again.Reader->FPortHandle, platform::INVALID_HANDLE_VALUE) << "the port was let go";
    ClosePort(again);
}

// Stopping ends the thread from every state: resting, waiting for a port
// (with a period far longer than any test), and inside a probe.
TEST_F(RadarSearch, StopsFromEveryState) {
    Make(kLongPeriod).Start();
    search->Stop();
    EXPECT_TRUE(search->Finished());

    Make(kLongPeriod).Start();
    search->Search();
    ASSERT_TRUE(RelistsReach(1));
    search->Stop();
    EXPECT_TRUE(search->Finished());

    radarsim::RadarSim& quiet = AddRadar("quiet", true);
    Make(kLongPeriod).Start();
    search->Search();
    ASSERT_TRUE(quiet.WaitForCommands(1)) << "the probe waits for its acknowledgement";
    search->Stop();
    EXPECT_TRUE(search->Finished());
    EXPECT_EQ(Found(), 0u);
    TSerialLink again;
    OpenPort(again, "quiet");
    EXPECT_NE(again.Reader->FPortHandle, platform::INVALID_HANDLE_VALUE) << "the probed port was closed";
    ClosePort(again);
}

}  // namespace

namespace {

// A radar whose adapter comes up before the radar itself answers (both
// powered up again after a power dip; the radar's own start takes longer):
// the first probe of its port meets silence. Once the radar answers, a
// later re-list finds it, even though the port stayed as it was.
TEST_F(RadarSearch, RadarThatAnswersOnlyAfterItsPortAppearedIsFound) {
    radarsim::RadarSim& radar = AddRadar("ttyUSB0", true);
    station::TRadarSearch& s = Make(kShortPeriod);
    s.Start();
    s.Search();
    ASSERT_TRUE(WaitUntil([&] { return Probes(radar) == 1; }));
    radar.ClearFaults();  // the radar has started and answers from now on
    const int relists = s.Relists();
    ASSERT_TRUE(WaitUntil([&] { return Found() == 1; }, 1000, 5)) << "a port that stayed silent once is never probed again";
    EXPECT_LE(s.Relists() - relists, 4) << "probed again once its first wait of 3 re-lists was over";
    EXPECT_EQ(Probes(radar), 2);
}

}  // namespace
