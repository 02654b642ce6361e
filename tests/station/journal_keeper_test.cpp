// The event journal kept from the station's event flow, without a window:
// the monitor's cases in the journal, the happenings the flow tells, the
// order of a photo's row and its entry, restarts, and a journal that
// cannot be written while the station runs on.
#include "station/journal_keeper.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "station/journal/journal_schema.h"
#include "station/journal/sha256.h"
#include "support/child.h"
#include "support/event_flow_support.h"
#include "support/sqlite_rows.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using platform::SYSTEMTIME;
using station::TEventFlow;
using station::TJournalKeeper;
using station::TPhotoArchive;
using testsupport::SqlRows;
using testsupport::SqlValue;

SYSTEMTIME At(int h, int mi, int s) {
    return SYSTEMTIME{2008, 3, 0, 7, static_cast<uint16_t>(h), static_cast<uint16_t>(mi), static_cast<uint16_t>(s), 0};
}

SettingsView View(TargetDirection d, int angle, int speed) {
    SettingsView v;
    v.Direction = d;
    v.Angle = angle;
    v.Speed = speed;
    return v;
}

// A station's flow and its journal in one archive folder. With `stored`,
// photos are stored in the background and their events complete when the
// test says so.
struct Station {
    Station(const std::string& archive, const std::function<SYSTEMTIME()>& clock,
            std::function<void()> stored = nullptr)
        : keeper(archive), flow(view, clock, TPhotoArchive::AtRoot(archive), std::move(stored)) {
        testsupport::MakeHandFedLink(link);
        flow.SetObserver(&keeper);
        keeper.SetOnNote([this](const std::string& note) { notes.push_back(note); });
    }
    void Pass(const Bytes& bytes) {
        testsupport::Arrive(link, bytes);
        testsupport::MonitorPass(link, flow, shownErrors);
    }
    testsupport::RecordingView view;
    TJournalKeeper keeper;
    TEventFlow flow;
    TSerialLink link;
    std::vector<std::string> notes, shownErrors;
};

class Keeper : public testing::Test {
protected:
    std::string Journal() const { return JournalPathIn(archive.path); }
    // Each speed event as "speed|capture id|photo|error|list text", NULL as "-".
    std::vector<std::string> SpeedRows() const {
        std::vector<std::string> rows;
        for (const auto& r : SqlRows(Journal(), "SELECT speed_kmh, capture_id, photo_path, photo_error, list_text "
                                                "FROM speed_event ORDER BY id")) {
            std::string row;
            for (const char* column : {"speed_kmh", "capture_id", "photo_path", "photo_error", "list_text"})
                row += (row.empty() ? "" : "|") + r.at(column).value_or("-");
            rows.push_back(row);
        }
        return rows;
    }
    // The station's happenings as "kind detail", one per row.
    std::vector<std::string> Happenings() const {
        std::vector<std::string> rows;
        for (const auto& r : SqlRows(Journal(), "SELECT kind, detail FROM station_event ORDER BY id"))
            rows.push_back(*r.at("kind") + (r.at("detail")->empty() ? "" : " " + *r.at("detail")));
        return rows;
    }

    testsupport::TempDir archive;
    SYSTEMTIME now = At(9, 5, 2);
    Station station{archive.path, [this] { return now; }};
};

// The monitor's cases, as the journal keeps them.
struct JournalCase {
    const char* name;
    bool savePhotos;
    int entriesBefore;
    std::vector<Bytes> passes;
    std::vector<std::string> rows;
    size_t entries;
};

void PrintTo(const JournalCase& c, std::ostream* out) { *out << c.name; }

const JournalCase kJournalCases[] = {
    {"one capture and one speed", true, 0, {{0xFC, 0xFA, 0x3C, 0x00}},
     {"60|1|2008/3/7/9_5_2.jpg|-|2008.3.7 9:5:2 60 km/h"}, 1},
    {"two speeds after one capture: the second is dropped", true, 0, {{0xFC}, {0xFA, 0x3C, 0x00}, {0xFD, 0x50, 0x00}},
     {"60|1|2008/3/7/9_5_2.jpg|-|2008.3.7 9:5:2 60 km/h"}, 1},
    {"a speed before any capture, with no picture", true, 0, {{0xFA, 0x2A, 0x00}},
     {"42|-|-|no picture|2008.3.7 9:5:2 42 km/h"}, 1},
    {"without Save JPG photos", false, 0, {{0xFC, 0xFA, 0x00, 0x00}, {0xFB, 0xFD, 0xFF, 0x00}},
     {"0|1|-|-|2008.3.7 9:5:2 0 km/h", "255|2|-|-|2008.3.7 9:5:2 255 km/h"}, 2},
    {"the 101st entry empties the list, not the journal", true, 101, {{0xFC, 0xFA, 0x3C, 0x00}},
     {"60|1|2008/3/7/9_5_2.jpg|-|2008.3.7 9:5:2 60 km/h"}, 1},
};

class KeeperMonitor : public Keeper, public testing::WithParamInterface<JournalCase> {};

TEST_P(KeeperMonitor, RowsOfTheMonitorsCases) {
    const JournalCase& c = GetParam();
    station.flow.SetSavePhotos(c.savePhotos);
    for (int i = 0; i < c.entriesBefore; ++i) station.flow.AddStatusLine("status");
    for (const Bytes& bytes : c.passes) station.Pass(bytes);
    EXPECT_EQ(SpeedRows(), c.rows);
    EXPECT_EQ(station.view.entries.size(), c.entries);
    EXPECT_TRUE(station.notes.empty());
    EXPECT_TRUE(station.shownErrors.empty());
}

INSTANTIATE_TEST_SUITE_P(Monitor, KeeperMonitor, testing::ValuesIn(kJournalCases),
                         [](const testing::TestParamInfo<JournalCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// The list empties itself beyond 100 entries again and again; the journal
// keeps every event, each with its own photo.
TEST_F(Keeper, TheListForgetsTheJournalKeepsEveryRow) {
    station.flow.AddStatusLine("RADAR connected to radar");
    for (int i = 0; i < 205; ++i) {
        now = At(10, i / 60, i % 60);
        station.Pass({0xFC, 0xFA, static_cast<uint8_t>(i % 200), 0x00});
        ASSERT_LE(station.view.entries.size(), 101u);
    }
    EXPECT_LT(station.view.entries.size(), 100u) << "the list was emptied";
    const auto rows = SqlRows(Journal(), "SELECT list_text, photo_path, photo_sha256 FROM speed_event ORDER BY id");
    ASSERT_EQ(rows.size(), 205u);
    for (int i = 0; i < 205; ++i) {
        const SYSTEMTIME t = At(10, i / 60, i % 60);
        const std::string photo = "2008/3/7/10_" + std::to_string(i / 60) + "_" + std::to_string(i % 60) + ".jpg";
        EXPECT_EQ(rows[i].at("list_text"), "2008.3.7 10:" + std::to_string(t.wMinute) + ":" + std::to_string(t.wSecond) +
                                               " " + std::to_string(i % 200) + " km/h");
        EXPECT_EQ(rows[i].at("photo_path"), photo);
        EXPECT_EQ(rows[i].at("photo_sha256"), FileSha256Hex(archive / photo)) << photo;
    }
}

// When the window shows a photo's path at its entry, the photo's row is in
// the journal already, where any other reader finds it: for a speed event
// and for a save by the button.
TEST_F(Keeper, APhotosRowIsWrittenBeforeItsEntrySaysStored) {
    std::vector<std::string> seen;
    station.view.onEntryChanged = [&](const std::string& text) {
        seen.push_back(text.substr(text.rfind(" * ") + 3) + " " +
                       SqlValue(Journal(), "SELECT count(*) FROM speed_event WHERE photo_sha256 IS NOT NULL") + " " +
                       SqlValue(Journal(), "SELECT count(*) FROM station_event WHERE kind = 'photo saved'"));
    };
    station.Pass({0xFC, 0xFA, 0x3C, 0x00});
    now = At(9, 6, 0);
    station.flow.Capture();
    station.flow.Save();
    EXPECT_EQ(seen, (std::vector<std::string>{archive / "2008/3/7/9_5_2.jpg 1 0", archive / "2008/3/7/9_6_0.jpg 1 1"}));
}

TEST_F(Keeper, TheFlowsHappeningsAndWhatSpeedEventsCarry) {
    station.flow.StationStarted();
    station.flow.CameraChosen("cam1");
    station.flow.RadarConnected("ttyUSB0", View(TargetDirection::Oncoming, 30, 50));
    station.Pass({0xFC, 0xFA, 60, 0x00});
    station.flow.RadarLost("ttyUSB0");
    now = At(9, 6, 0);
    station.flow.RadarConnected("ttyUSB1", View(TargetDirection::Outgoing, 60, 80));
    station.Pass({0xFA, 70, 0x00});
    station.flow.StationStopped();
    station.flow.StationStopped();  // closing and the end of the program both stop it
    EXPECT_EQ(Happenings(), (std::vector<std::string>{"start", "camera chosen cam1", "radar connected ttyUSB0",
                                                       "radar lost ttyUSB0", "radar connected ttyUSB1", "stop"}));
    EXPECT_EQ(SqlValue(Journal(), "SELECT new_value FROM station_event WHERE detail = 'ttyUSB1'"),
              "Target Outgoing; Position Along the road; Angle 60; Speed 80");
    const auto speeds = SqlRows(Journal(), "SELECT speed_kmh, port, camera, direction, angle, speed_value "
                                           "FROM speed_event ORDER BY id");
    ASSERT_EQ(speeds.size(), 2u);
    EXPECT_EQ(speeds[0].at("port"), "ttyUSB0");
    EXPECT_EQ(speeds[0].at("angle"), "30");
    EXPECT_EQ(speeds[1].at("speed_kmh"), "70") << "the first speed after the radar is back is recorded";
    EXPECT_EQ(speeds[1].at("port"), "ttyUSB1");
    EXPECT_EQ(speeds[1].at("direction"), "Outgoing");
    EXPECT_EQ(speeds[1].at("speed_value"), "80");
    EXPECT_EQ(speeds[1].at("camera"), "cam1");
}

// A photo stored in the background completes its event's row later; the
// row keeps the port, settings and camera in force at the event, not what
// the operator changed while the photo was on its way.
TEST_F(Keeper, AnEventStoredLaterKeepsWhatWasInForceAtIt) {
    std::promise<void> photoStored;
    std::atomic<int> stored{0};
    Station later{archive.path, [this] { return now; }, [&] {
                      // camera chosen, radar connected, then the photo
                      if (++stored == 3) photoStored.set_value();
                  }};
    later.flow.CameraChosen("cam1");
    later.flow.RadarConnected("ttyUSB0", View(TargetDirection::Oncoming, 30, 50));
    later.Pass({0xFC, 0xFA, 60, 0x00});
    later.flow.SettingsWritten(View(TargetDirection::Oncoming, 30, 50), View(TargetDirection::Outgoing, 45, 90), true);
    later.flow.CameraChosen("cam2");
    later.flow.RadarLost("ttyUSB0");
    later.flow.RadarConnected("ttyUSB1", View(TargetDirection::Outgoing, 60, 80));
    ASSERT_EQ(photoStored.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(SpeedRows().size(), 1u) << "the row is written as the photo is stored, before the event completes";
    ASSERT_TRUE(later.flow.CompleteNextStore());
    later.Pass({0xFA, 70, 0x00});
    later.flow.FinishStores();
    const auto speeds = SqlRows(Journal(), "SELECT speed_kmh, port, camera, direction, angle, speed_value "
                                           "FROM speed_event ORDER BY id");
    ASSERT_EQ(speeds.size(), 2u);
    EXPECT_EQ(speeds[0].at("port"), "ttyUSB0");
    EXPECT_EQ(speeds[0].at("camera"), "cam1");
    EXPECT_EQ(speeds[0].at("direction"), "Oncoming");
    EXPECT_EQ(speeds[0].at("angle"), "30");
    EXPECT_EQ(speeds[1].at("port"), "ttyUSB1");
    EXPECT_EQ(speeds[1].at("camera"), "cam2");
    EXPECT_EQ(speeds[1].at("angle"), "60");
    EXPECT_EQ(SqlValue(Journal(), "SELECT new_value FROM station_event WHERE kind = 'settings written'"),
              "Target Outgoing; Position Along the road; Angle 45; Speed 90");
}

// The button's saves: a photo stored, the archive's error shown to the
// operator, and one kept quiet after the start-up note.
TEST_F(Keeper, SavesByTheButtonAndTheirFailures) {
    station.flow.Capture();
    const std::string stored = station.flow.Save();
    fs::create_directories(archive / "2008/3");
    std::ofstream(archive / "2008/3/8") << "in the way";
    now = SYSTEMTIME{2008, 3, 0, 8, 9, 0, 0, 0};
    station.flow.Capture();
    EXPECT_THROW(station.flow.Save(), std::runtime_error);
    station.flow.KeepArchiveErrorsQuiet();
    EXPECT_EQ(station.flow.Save(), "");
    const auto rows = SqlRows(Journal(), "SELECT kind, detail, photo_path, photo_sha256 FROM station_event ORDER BY id");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].at("kind"), "photo saved");
    EXPECT_EQ(rows[0].at("photo_path"), "2008/3/7/9_5_2.jpg");
    EXPECT_EQ(rows[0].at("photo_sha256"), FileSha256Hex(stored));
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(rows[i].at("kind"), "save failed");
        EXPECT_EQ(rows[i].at("detail"), "Cannot create " + archive / "2008/3/8");
        EXPECT_EQ(rows[i].at("photo_path"), std::nullopt);
    }
    EXPECT_TRUE(SpeedRows().empty());
}

// A speed event whose photo cannot be stored is kept with the reason.
TEST_F(Keeper, ASpeedEventWhoseSaveFailedKeepsWhy) {
    std::ofstream(archive / "2008") << "in the way";
    station.Pass({0xFC, 0xFA, 0x3C, 0x00});
    EXPECT_EQ(station.view.notes, std::vector<std::string>{"Cannot create " + archive / "2008/3/7"});
    EXPECT_EQ(SpeedRows(),
              std::vector<std::string>{"60|1|-|Cannot create " + archive / "2008/3/7" + "|2008.3.7 9:5:2 60 km/h"});
}

// A station started again continues the journal its last run left.
TEST(KeeperRestart, EarlierRowsStay) {
    testsupport::TempDir archive;
    SYSTEMTIME now = At(9, 5, 2);
    for (int run = 0; run < 2; ++run) {
        Station station(archive.path, [&now] { return now; });
        station.flow.StationStarted();
        station.flow.RadarConnected("radar", SettingsView{});
        for (int i = 0; i < 2; ++i) {
            now.wSecond = static_cast<uint16_t>(now.wSecond + 1);
            station.Pass({0xFC, 0xFA, static_cast<uint8_t>(50 + 10 * run + i), 0x00});
        }
        station.flow.StationStopped();
        EXPECT_TRUE(station.notes.empty()) << station.notes[0];
    }
    const std::string journal = JournalPathIn(archive.path);
    EXPECT_EQ(SqlValue(journal, "SELECT group_concat(speed_kmh) FROM speed_event"), "50,51,60,61");
    EXPECT_EQ(SqlValue(journal, "SELECT group_concat(kind) FROM station_event"),
              "start,radar connected,stop,start,radar connected,stop");
    EXPECT_EQ(SqlValue(journal, "SELECT count(DISTINCT photo_path) FROM speed_event"), "4");
}

// What a station does against a journal it cannot write, run in a child
// (as the unprivileged user, to whom modes apply): its notes, what the
// operator was shown besides, the entries and the photos stored.
std::string RunAgainst(const std::string& archive) {
    SYSTEMTIME now = At(9, 5, 2);
    Station station(archive, [&now] { return now; });
    station.flow.StationStarted();
    for (int i = 0; i < 3; ++i) {
        now.wSecond = static_cast<uint16_t>(2 + i);
        station.Pass({0xFC, 0xFA, 0x3C, 0x00});
    }
    station.flow.Capture();
    try {
        station.flow.Save();
    } catch (const std::exception& e) {
        station.shownErrors.push_back(e.what());
    }
    station.flow.StationStopped();
    size_t stored = 0;
    for (const std::string& entry : station.view.entries) stored += entry.find(" * ") != std::string::npos;
    std::ostringstream out;
    out << "notes " << station.notes.size() << "|archive notes " << station.view.notes.size() << "|errors "
        << station.shownErrors.size() << "|entries "
        << station.view.entries.size() << "|stored " << stored << "|"
        << (station.notes.empty() ? std::string() : station.notes[0]);
    return out.str();
}

// An archive the operator may not write (photos and journal both refused)
// and a journal file of another user in an archive the operator owns
// (photos stored, the journal refused): one note on the journal each time,
// every event still logged.
TEST(KeeperFailing, ReadOnlyArchiveAndReadOnlyJournalGiveOneNote) {
    char base[] = "/tmp/keeperroXXXXXX";
    ASSERT_TRUE(mkdtemp(base));
    chmod(base, 0755);
    const std::string readOnly = std::string(base) + "/readonly", owned = std::string(base) + "/owned";
    fs::create_directories(readOnly);
    chmod(readOnly.c_str(), 0555);
    fs::create_directories(owned);
    { TEventJournal journal(owned); }  // made by root: the operator may read it, not write it
    chmod(JournalPathIn(owned).c_str(), 0444);
    if (geteuid() == 0) chown(owned.c_str(), 65534, 65534);

    struct Case {
        std::string archive;
        std::string expected;
    } cases[] = {
        {readOnly, "notes 1|archive notes 1|errors 1|entries 4|stored 0|The event journal " + JournalPathIn(readOnly) +
                       " cannot be written: "},
        {owned, "notes 1|archive notes 0|errors 0|entries 3|stored 3|The event journal " + JournalPathIn(owned) +
                    " cannot be written: the file is read-only."},
    };
    for (const Case& c : cases) {
        const auto result = testsupport::RunInChild([&] { return RunAgainst(c.archive); }, true);
        ASSERT_TRUE(result.exited) << c.archive;
        EXPECT_EQ(result.text.substr(0, c.expected.size()), c.expected) << result.text;
    }
    EXPECT_EQ(SqlValue(JournalPathIn(owned), "SELECT count(*) FROM speed_event"), "0") << "the journal is untouched";
    chmod(readOnly.c_str(), 0755);
    fs::remove_all(base);
}

// A full disk under a running station: the journal's note once, the
// station runs on, and the journal takes rows again once there is room.
TEST(KeeperFailing, FullDiskGivesOneNoteAndTheJournalGoesOnAfter) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    testsupport::TempDir base;
    const std::string disk = base / "disk";
    fs::create_directories(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk};
    SYSTEMTIME now = At(9, 5, 0);
    {
        Station station(disk, [&now] { return now; });
        station.flow.StationStarted();
        station.Pass({0xFC, 0xFA, 40, 0x00});
        {
            std::ofstream filler(disk + "/filler", std::ios::binary);
            const std::string block(4096, 'f');
            while (filler.write(block.data(), block.size())) filler.flush();
        }
        {
            std::ofstream filler(disk + "/filler", std::ios::binary | std::ios::app);
            while (filler.put('f') && filler.flush()) {
            }
        }
        for (int i = 1; i <= 5; ++i) {
            now.wSecond = static_cast<uint16_t>(i);
            station.Pass({0xFC, 0xFA, static_cast<uint8_t>(40 + i), 0x00});
        }
        ASSERT_EQ(station.notes.size(), 1u);
        EXPECT_EQ(station.notes[0], "The event journal " + JournalPathIn(disk) +
                                        " cannot be written: database or disk is full. The station runs on; its "
                                        "events wait and are written to the journal as soon as it can be written.");
        EXPECT_EQ(station.view.entries.size(), 7u) << "every event logged, and one status line";
        EXPECT_EQ(station.view.notes.size(), 1u) << "one note on the photos the full disk refuses";
        EXPECT_EQ(station.keeper.Journal().Waiting(), 5u);
        fs::remove(disk + "/filler");
        now.wSecond = 6;
        station.Pass({0xFC, 0xFA, 46, 0x00});
        EXPECT_FALSE(station.keeper.RetryWaiting()) << "nothing is left waiting";
        EXPECT_EQ(station.notes.size(), 1u);
        EXPECT_TRUE(station.keeper.Journal().Usable());
    }
    EXPECT_EQ(SqlValue(JournalPathIn(disk), "SELECT group_concat(speed_kmh) FROM speed_event"), "40,41,42,43,44,45,46")
        << "the rows that waited are written in order once there is room";
}

// Another program holds the journal in a write transaction (an analyst's
// sqlite3): the events go on, their rows wait in order, the waiting count
// is told, and once it lets go every row is written, none twice.
TEST_F(Keeper, RowsWaitWhileAnotherProgramHoldsTheJournal) {
    std::vector<size_t> waiting;
    station.keeper.SetOnWaiting([&](size_t rows) { waiting.push_back(rows); });
    station.flow.StationStarted();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(Journal().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    for (int i = 0; i < 4; ++i) {
        now.wSecond = static_cast<uint16_t>(10 + i);
        station.Pass({0xFC, 0xFA, static_cast<uint8_t>(50 + i), 0x00});
    }
    station.flow.RadarLost("ttyUSB0");
    EXPECT_TRUE(station.keeper.RetryWaiting()) << "still held";
    ASSERT_EQ(station.notes.size(), 1u);
    EXPECT_NE(station.notes[0].find("database is locked"), std::string::npos) << station.notes[0];
    EXPECT_EQ(station.view.entries.size(), 5u) << "every event logged, and the loss";
    EXPECT_NE(station.view.entries[3].find(" * "), std::string::npos) << "photos are stored as ever";
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_FALSE(station.keeper.RetryWaiting());
    EXPECT_EQ(waiting, (std::vector<size_t>{1, 2, 3, 4, 5, 0}));
    EXPECT_EQ(SqlValue(Journal(), "SELECT group_concat(speed_kmh) FROM speed_event ORDER BY id"), "50,51,52,53");
    EXPECT_EQ(SqlValue(Journal(), "SELECT group_concat(local_time) FROM speed_event ORDER BY id"),
              "2008-03-07 09:05:10,2008-03-07 09:05:11,2008-03-07 09:05:12,2008-03-07 09:05:13")
        << "each row keeps its own time, not the time it was written";
    EXPECT_EQ(Happenings(), (std::vector<std::string>{"start", "radar lost ttyUSB0"}));
    station.Pass({0xFC, 0xFA, 70, 0x00});
    EXPECT_EQ(SqlValue(Journal(), "SELECT count(*) FROM speed_event"), "5") << "and the journal goes on";
}

// A stop while another program holds the journal: the stop tries the
// waiting rows again, so a hold that ends soon loses nothing; one that does
// not end is said, with how many rows are lost.
TEST_F(Keeper, AStopWaitsABitForAHeldJournalAndSaysWhatIsLost) {
    for (const bool letGo : {true, false}) {
        SCOPED_TRACE(letGo ? "let go during the stop" : "held through the stop");
        testsupport::TempDir folder;
        Station held{folder.path, [this] { return now; }};
        std::vector<std::string> lost;
        held.keeper.SetOnLost([&](const std::string& text) { lost.push_back(text); });
        held.flow.StationStarted();
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(JournalPathIn(folder.path).c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        held.Pass({0xFC, 0xFA, 50, 0x00});
        held.Pass({0xFC, 0xFA, 51, 0x00});
        std::thread analyst([&] {
            if (letGo) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
            }
        });
        held.flow.StationStopped();
        analyst.join();
        if (!letGo) sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        const std::string journal = JournalPathIn(folder.path);
        if (letGo) {
            EXPECT_TRUE(lost.empty()) << lost[0];
            EXPECT_EQ(SqlValue(journal, "SELECT group_concat(speed_kmh) FROM speed_event"), "50,51");
            EXPECT_EQ(SqlValue(journal, "SELECT group_concat(kind) FROM station_event"), "start,stop");
        } else {
            ASSERT_EQ(lost.size(), 1u);
            EXPECT_EQ(lost[0], "3 rows of this run, the stop's among them, could not be written to the event journal " +
                                   journal + " and are lost.");
            EXPECT_EQ(SqlValue(journal, "SELECT count(*) FROM speed_event"), "0");
        }
    }
}

}  // namespace
