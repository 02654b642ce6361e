/*
 * Tests the station's event journal, an SQLite file in the archive folder that takes one row per
 * speed event and per station happening. Each test builds a TEventJournal on a temporary archive
 * and calls its recording methods in the order a station run would, from StationStarted through
 * CameraChosen, RadarConnected and SpeedEvent to StationStopped. It then reads the file back with
 * SqlRows and SqlValue and checks the columns. The fixture pins TZ to central European rules and
 * installs a fixed clock, so every station_event row carries the same local and UTC time. Failure
 * tests use a read-only folder, a file-size limit or a full tmpfs, mostly in child processes, and
 * expect exactly one note from TakeNote while every later call returns false without throwing.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "station/journal/journal.h"
#include "station/journal/journal_schema.h"
#include "station/journal/journal_time.h"
#include "station/journal/sha256.h"
#include "support/child.h"
#include "support/sqlite_rows.h"
#include "support/systime.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::SqlRows;
using testsupport::SqlValue;

using testsupport::At;

// Gives the file's bytes as they are. A missing file yields an empty string, which lets the tests
// compare a journal byte for byte before and after a run that must not touch it.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Makes the parent folders first so a photo or journal can be placed at a path that does not exist
// yet. Any file already there is truncated.
void WriteAll(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A station clock fixed at 2008-03-07 09:05:02 in central European time.
class JournalTest : public ::testing::Test {
protected:
    // Keeps the caller's TZ, and whether it was set at all, so TearDown can put it back or unset
    // it again. The tzset call after setenv is what makes the C library's local-time conversions
    // use the new rules.
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        if (tz) fSavedTz = tz;
        fHadTz = tz != nullptr;
        // A POSIX TZ rule: standard time one hour ahead of UTC, and summer time between the last
        // Sunday of March and the last Sunday of October. The daylight-saving cases in
        // TimesKeptAsLocalUtcAndOffset depend on these switch days.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    // Restores the zone for later tests in the process, which matters because
    // TimesKeptAsLocalUtcAndOffset sets other zones partway through.
    void TearDown() override {
        if (fHadTz) setenv("TZ", fSavedTz.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    // The journal's own file inside the temporary archive. JournalPathIn decides its name, so the
    // tests never spell it out.
    std::string JournalFile() const { return JournalPathIn(archive.path); }

    testsupport::TempDir archive;
    std::string fSavedTz;
    bool fHadTz = false;
    // Every request for the current time returns this instant. That is why all nine station_event
    // rows in HappeningsAndTheSettingsInForce show 09:05:02 local and 08:05:02 UTC.
    platform::TTestClock clock{[] { return At(2008, 3, 7, 9, 5, 2); }};
};

// Builds radar settings as the journal receives them on a radar connect or a settings write.
SettingsView View(TargetDirection d, RoadPosition p, int angle, int speed) {
    SettingsView v;
    v.Direction = d;
    v.Position = p;
    v.Angle = angle;
    v.Speed = speed;
    return v;
}

// JournalTimeOf turns a local SYSTEMTIME into three texts. In March the offset is +01:00, and 1
// July falls in summer time, so 12:00 becomes 10:00Z. Midnight on New Year's Day lands on the
// previous UTC day, 2008-12-31T23:00:00Z.
TEST_F(JournalTest, TimesKeptAsLocalUtcAndOffset) {
    struct Case {
        platform::SYSTEMTIME local;
        const char *text, *utc, *offset;
    } cases[] = {
        {At(2008, 3, 7, 9, 5, 2), "2008-03-07 09:05:02", "2008-03-07T08:05:02Z", "+01:00"},
        {At(2008, 7, 1, 12, 0, 0), "2008-07-01 12:00:00", "2008-07-01T10:00:00Z", "+02:00"},
        {At(2009, 1, 1, 0, 0, 0), "2009-01-01 00:00:00", "2008-12-31T23:00:00Z", "+01:00"},
    };
    for (const Case& c : cases) {
        const TJournalTime t = JournalTimeOf(c.local);
        EXPECT_EQ(t.Local, c.text);
        EXPECT_EQ(t.Utc, c.utc);
        EXPECT_EQ(t.Offset, c.offset);
    }
    // The repeated autumn hour: the same reading, twice, an hour apart; each
    // is the instant nearer the moment it was recorded.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    const time_t first = 1698539400;  // 2023-10-29T00:30:00Z, 02:30 summer time
    // near is the moment of recording. first + 5 lies in the first, summer pass of 02:30 and gives
    // 00:30Z at +02:00. first + 3605 lies in the second, winter pass and gives 01:30Z at +01:00.
    // The expectations switch at first + 3600.
    for (const time_t near : {first + 5, first + 3600 + 5}) {
        const TJournalTime twice = JournalTimeOf(At(2023, 10, 29, 2, 30, 0), near);
        EXPECT_EQ(twice.Local, "2023-10-29 02:30:00");
        EXPECT_EQ(twice.Utc, near < first + 3600 ? "2023-10-29T00:30:00Z" : "2023-10-29T01:30:00Z");
        EXPECT_EQ(twice.Offset, near < first + 3600 ? "+02:00" : "+01:00");
    }
    // The hour skipped in spring is read as the C library moves it on.
    EXPECT_EQ(JournalTimeOf(At(2023, 3, 26, 2, 30, 0)).Utc, "2023-03-26T01:30:00Z");
    setenv("TZ", "<-0330>3:30", 1);  // west of Greenwich, half an hour
    tzset();
    // 09:05:02 at -03:30 is 09:05:02 plus three and a half hours, which is 12:35:02 UTC.
    const TJournalTime t = JournalTimeOf(At(2008, 3, 7, 9, 5, 2));
    EXPECT_EQ(t.Utc, "2008-03-07T12:35:02Z");
    EXPECT_EQ(t.Offset, "-03:30");
}

// The rows of the monitor's cases, each from the record the station passes.
TEST_F(JournalTest, SpeedEventRows) {
    // The photos are written inside the archive so the journal can hash them and store their paths
    // relative to the archive folder.
    const std::string photo = archive.path + "/photos/2008/3/7/9_5_2.jpg";
    WriteAll(photo, "jpeg bytes of the first photo");
    const std::string photo2 = archive.path + "/photos/2008/3/7/9_6_0.jpg";
    WriteAll(photo2, "second");

    // Each case maps only the columns it checks. Columns not named in the map are not compared for
    // that row.
    struct Case {
        const char* name;
        TJournalSpeedEvent event;
        // expected columns; nothing means NULL
        std::map<std::string, std::optional<std::string>> columns;
    };
    // The fields in order are: event time, list text, speed, capture id, capture time, photos on,
    // photo path and save error. Together they map onto local_time through photo_error in the
    // expected rows.
    TJournalSpeedEvent captured{At(2008, 3, 7, 9, 5, 3), "2008.3.7 9:5:3 60 km/h", 60, 1, At(2008, 3, 7, 9, 5, 2),
                                true, photo, ""};
    TJournalSpeedEvent photosOff{At(2008, 3, 7, 9, 5, 4), "2008.3.7 9:5:4 0 km/h", 0, 2, At(2008, 3, 7, 9, 5, 4),
                                 false, "", ""};
    TJournalSpeedEvent saveFailed{At(2008, 3, 7, 9, 5, 5), "2008.3.7 9:5:5 255 km/h", 255, 3, At(2008, 3, 7, 9, 5, 5),
                                  true, "", "Cannot create /archive/photos/2008/3/7"};
    // A capture id of 0 with no capture time gives NULL in both capture columns, while the photo
    // is still hashed and stored relative to the archive.
    TJournalSpeedEvent noCapture{At(2008, 3, 7, 9, 6, 0), "2008.3.7 9:6:0 48 km/h", 48, 0, std::nullopt, true, photo2,
                                 ""};
    // A path outside the archive is kept absolute. Because the file does not exist, photo_error
    // holds the system's error text and photo_sha256 stays NULL.
    TJournalSpeedEvent outside{At(2008, 3, 7, 9, 6, 1), "2008.3.7 9:6:1 50 km/h", 50, 4, std::nullopt, true,
                               "/elsewhere/9_6_1.jpg", ""};
    const Case cases[] = {
        {"one capture and one speed, stored",
         captured,
         {{"local_time", "2008-03-07 09:05:03"},
          {"utc_time", "2008-03-07T08:05:03Z"},
          {"utc_offset", "+01:00"},
          {"list_time", "2008.3.7 9:5:3"},
          {"list_text", "2008.3.7 9:5:3 60 km/h"},
          {"speed_kmh", "60"},
          {"capture_id", "1"},
          {"capture_local_time", "2008-03-07 09:05:02"},
          {"photos_on", "1"},
          {"photo_path", "photos/2008/3/7/9_5_2.jpg"},
          {"photo_sha256", Sha256Hex(std::string("jpeg bytes of the first photo"))},
          {"photo_error", std::nullopt},
          {"direction", "Outgoing"},
          {"position", "Across the road"},
          {"angle", "-12"},
          {"speed_value", "40"},
          {"port", "ttyUSB0"},
          {"camera", "cam, \"one\""}}},
        {"photos off: no photo, no error",
         photosOff,
         {{"speed_kmh", "0"}, {"photos_on", "0"}, {"photo_path", std::nullopt}, {"photo_sha256", std::nullopt},
          {"photo_error", std::nullopt}}},
        {"save failed: the error, no photo",
         saveFailed,
         {{"speed_kmh", "255"},
          {"photos_on", "1"},
          {"photo_path", std::nullopt},
          {"photo_error", "Cannot create /archive/photos/2008/3/7"}}},
        {"speed before any capture",
         noCapture,
         {{"capture_id", std::nullopt}, {"capture_local_time", std::nullopt}, {"photo_path", "photos/2008/3/7/9_6_0.jpg"},
          {"photo_sha256", Sha256Hex(std::string("second"))}}},
        {"photo outside the archive: kept as given, unreadable noted",
         outside,
         {{"photo_path", "/elsewhere/9_6_1.jpg"},
          {"photo_sha256", std::nullopt},
          {"photo_error", "the stored photo cannot be read back: No such file or directory"}}},
    };

    // The camera and radar given here are copied into every later speed row, along with the
    // settings, as direction, position, angle and speed_value. The camera name with a comma and
    // quotes checks that it is stored verbatim.
    TEventJournal journal(archive.path);
    journal.CameraChosen("cam, \"one\"");
    journal.RadarConnected("ttyUSB0", View(TargetDirection::Outgoing, RoadPosition::Across, -12, 40));
    for (const Case& c : cases) EXPECT_TRUE(journal.SpeedEvent(c.event)) << c.name;
    // An empty note means nothing went wrong that the operator should be told about.
    EXPECT_EQ(journal.TakeNote(), "");

    // Ordering by id puts the rows in insert order, so rows[i] belongs to cases[i].
    const auto rows = SqlRows(JournalFile(), "SELECT * FROM speed_event ORDER BY id");
    ASSERT_EQ(rows.size(), std::size(cases));
    for (size_t i = 0; i < rows.size(); ++i)
        for (const auto& [column, value] : cases[i].columns)
            EXPECT_EQ(rows[i].at(column), value) << cases[i].name << ": " << column;
}

// The event list empties itself beyond 100 entries; the journal keeps every row.
TEST_F(JournalTest, KeepsEveryEventBeyondTheListsHundred) {
    // 150 rows, more than the event list's 100. Minutes are i/60 and seconds i%60, so i = 75 gives
    // 10:01:15. Ids start at 1, so id 101 holds entry 100. The speeds 0 through 149 sum to 11175.
    TEventJournal journal(archive.path);
    for (int i = 0; i < 150; ++i) {
        TJournalSpeedEvent e;
        e.Time = At(2008, 3, 7, 10, i / 60, i % 60);
        e.Speed = i;
        e.ListText = "entry " + std::to_string(i);
        ASSERT_TRUE(journal.SpeedEvent(e));
    }
    EXPECT_EQ(SqlValue(JournalFile(), "SELECT count(*) FROM speed_event"), "150");
    EXPECT_EQ(SqlValue(JournalFile(), "SELECT list_text FROM speed_event WHERE id = 101"), "entry 100");
    EXPECT_EQ(SqlValue(JournalFile(), "SELECT sum(speed_kmh) FROM speed_event"), std::to_string(149 * 150 / 2));
}

TEST_F(JournalTest, RestartKeepsEarlierRowsInWalMode) {
    {
        // This journal closes when the block ends. The next constructor must reopen the same file
        // and append to it, not start over.
        TEventJournal journal(archive.path);
        journal.StationStarted();
        // The return value is not checked here. The second run's rows prove that this write was
        // stored.
        journal.SpeedEvent({At(2008, 3, 7, 9, 5, 3), "first", 61, 0, std::nullopt, false, "", ""});
        journal.StationStopped();
    }
    TEventJournal journal(archive.path);
    EXPECT_TRUE(journal.Usable());
    journal.StationStarted();
    EXPECT_TRUE(journal.SpeedEvent({At(2008, 3, 7, 9, 6, 3), "second", 62, 0, std::nullopt, false, "", ""}));
    const auto rows = SqlRows(JournalFile(), "SELECT list_text FROM speed_event ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].at("list_text"), "first");
    EXPECT_EQ(rows[1].at("list_text"), "second");
    // The rows span both runs: the first run's start and stop, then the second run's start.
    EXPECT_EQ(SqlValue(JournalFile(), "SELECT group_concat(kind, ',') FROM station_event"), "start,stop,start");
    // WAL mode is a setting kept in the file, so reading it through a separate connection shows
    // the journal switched the file to it.
    EXPECT_EQ(SqlValue(JournalFile(), "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(SqlValue(JournalFile(), "PRAGMA user_version"), std::to_string(JournalSchemaVersion()));
    EXPECT_EQ(journal.TakeNote(), "");
}

TEST_F(JournalTest, HappeningsAndTheSettingsInForce) {
    const std::string photo = archive.path + "/photos/2008/3/7/9_5_2.jpg";
    WriteAll(photo, "button photo");
    TEventJournal journal(archive.path);
    // TargetDirection::None is written as an empty direction in speed rows but as "Target (none)"
    // in a station_event settings text.
    const SettingsView read = View(TargetDirection::None, RoadPosition::Along, 12, 50);
    const SettingsView written = View(TargetDirection::Oncoming, RoadPosition::Across, 20, 60);
    // Each of these calls adds one station_event row. SpeedEvent writes to speed_event instead,
    // which is why nine kinds are expected from eleven calls.
    ASSERT_TRUE(journal.StationStarted("tavrin"));
    ASSERT_TRUE(journal.CameraChosen("cam1"));
    ASSERT_TRUE(journal.RadarConnected("ttyS1", read));
    ASSERT_TRUE(journal.SpeedEvent({At(2008, 3, 7, 9, 5, 3), "a", 50, 0, std::nullopt, false, "", ""}));
    // Passing true here gives the detail "to flash ROM". The row holds the settings before the
    // write as old_value and after it as new_value.
    ASSERT_TRUE(journal.SettingsWritten(read, written, true));
    ASSERT_TRUE(journal.SpeedEvent({At(2008, 3, 7, 9, 5, 4), "b", 51, 0, std::nullopt, false, "", ""}));
    ASSERT_TRUE(journal.CameraFailed("The camera \"cam1\" could not be started."));
    ASSERT_TRUE(journal.PhotoSaved(photo));
    ASSERT_TRUE(journal.SaveFailed("Cannot create /x"));
    ASSERT_TRUE(journal.RadarLost("ttyS1"));
    ASSERT_TRUE(journal.StationStopped());

    const auto rows = SqlRows(JournalFile(), "SELECT * FROM station_event ORDER BY id");
    ASSERT_EQ(rows.size(), 9u);
    const char* kinds[] = {"start", "camera chosen", "radar connected", "settings written", "camera failed",
                           "photo saved", "save failed", "radar lost", "stop"};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].at("kind"), kinds[i]);
        EXPECT_EQ(rows[i].at("local_time"), "2008-03-07 09:05:02");
        EXPECT_EQ(rows[i].at("utc_time"), "2008-03-07T08:05:02Z");
    }
    EXPECT_EQ(rows[0].at("detail"), "tavrin");
    EXPECT_EQ(rows[1].at("detail"), "cam1");
    EXPECT_EQ(rows[2].at("detail"), "ttyS1");
    EXPECT_EQ(rows[2].at("new_value"), "Target (none); Position Along the road; Angle 12; Speed 50");
    // The settings-written row is at index 3, not 4: the speed event between RadarConnected and
    // SettingsWritten did not add a station_event row.
    EXPECT_EQ(rows[3].at("detail"), "to flash ROM");
    EXPECT_EQ(rows[3].at("old_value"), "Target (none); Position Along the road; Angle 12; Speed 50");
    EXPECT_EQ(rows[3].at("new_value"), "Target Oncoming; Position Across the road; Angle 20; Speed 60");
    EXPECT_EQ(rows[4].at("detail"), "The camera \"cam1\" could not be started.");
    // PhotoSaved stores the path relative to the archive and a hash of the file's current bytes.
    EXPECT_EQ(rows[5].at("photo_path"), "photos/2008/3/7/9_5_2.jpg");
    EXPECT_EQ(rows[5].at("photo_sha256"), Sha256Hex(std::string("button photo")));
    EXPECT_EQ(rows[6].at("detail"), "Cannot create /x");
    EXPECT_EQ(rows[7].at("detail"), "ttyS1");

    const auto speeds = SqlRows(JournalFile(), "SELECT direction, position, angle, speed_value, port, camera "
                                               "FROM speed_event ORDER BY id");
    ASSERT_EQ(speeds.size(), 2u);
    // The first speed row still carries the settings read on connect. The second carries the
    // settings written just before it.
    EXPECT_EQ(speeds[0].at("direction"), "");
    EXPECT_EQ(speeds[0].at("angle"), "12");
    EXPECT_EQ(speeds[1].at("direction"), "Oncoming");
    EXPECT_EQ(speeds[1].at("position"), "Across the road");
    EXPECT_EQ(speeds[1].at("speed_value"), "60");
    EXPECT_EQ(speeds[1].at("port"), "ttyS1");
    EXPECT_EQ(speeds[1].at("camera"), "cam1");
}

// A zero-length file is taken as a new database and migrated in place, so nothing is set aside.
TEST_F(JournalTest, EmptyFileMigratesToTheCurrentVersion) {
    WriteAll(JournalFile(), "");
    TEventJournal journal(archive.path);
    EXPECT_TRUE(journal.Usable());
    EXPECT_TRUE(journal.StationStarted());
    EXPECT_EQ(SqlValue(JournalFile(), "PRAGMA user_version"), std::to_string(JournalSchemaVersion()));
    EXPECT_TRUE(journal.SetAside().empty());
}

// A version-1 journal made by hand, in SQLite's default rollback mode, is
// taken as it is: switched to WAL, its rows kept, new rows appended.
TEST_F(JournalTest, HandMadeVersionOneJournalIsContinued) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(JournalFile().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, JournalMigration(0), nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA user_version=1;"
                           "INSERT INTO speed_event(local_time, utc_time, utc_offset, list_time, list_text, speed_kmh,"
                           " photos_on, direction, position, angle, speed_value, port, camera) VALUES("
                           "'2008-03-06 12:00:00', '2008-03-06T11:00:00Z', '+01:00', '2008.3.6 12:0:0',"
                           " '2008.3.6 12:0:0 33 km/h', 33, 0, '', 'Along the road', '0', '0', 'ttyS0', '')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // Before the journal opens the file, it is still in SQLite's default rollback mode.
    ASSERT_EQ(SqlValue(JournalFile(), "PRAGMA journal_mode"), "delete");

    TEventJournal journal(archive.path);
    EXPECT_TRUE(journal.SpeedEvent({At(2008, 3, 7, 9, 5, 3), "2008.3.7 9:5:3 44 km/h", 44, 0, std::nullopt, false, "", ""}));
    EXPECT_EQ(SqlValue(JournalFile(), "PRAGMA journal_mode"), "wal");
    // The hand-made row stays first and the new event follows it.
    EXPECT_EQ(SqlValue(JournalFile(), "SELECT group_concat(speed_kmh) FROM speed_event"), "33,44");
    EXPECT_EQ(journal.TakeNote(), "");
}

// Version 1 kept photo paths relative to the folder above the journal's
// (photos/2008/...); opened by this station they become relative to the
// journal's own folder, the archive's, as the rows it adds are.
TEST_F(JournalTest, VersionOnePhotoPathsAreMadeRelativeToTheJournalsFolder) {
    // Worked cases: photos/2008/3/6/12_0_0.jpg loses its photos/ prefix. /elsewhere/12_0_1.jpg is
    // absolute and kept. Photos/12_0_2.jpg does not match the archive folder's name because of its
    // case, so it gets ../ in front. A NULL path stays NULL.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(JournalFile().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, JournalMigration(0), nullptr, nullptr, nullptr), SQLITE_OK);
    const char* rows =
        "PRAGMA user_version=1;"
        "INSERT INTO speed_event(local_time, utc_time, utc_offset, list_time, list_text, speed_kmh, photos_on,"
        " photo_path, direction, position, angle, speed_value, port, camera) VALUES"
        " ('2008-03-06 12:00:00', '', '', '', 'a', 33, 1, 'photos/2008/3/6/12_0_0.jpg', '', '', '', '', '', ''),"
        " ('2008-03-06 12:00:01', '', '', '', 'b', 34, 1, '/elsewhere/12_0_1.jpg', '', '', '', '', '', ''),"
        " ('2008-03-06 12:00:02', '', '', '', 'c', 35, 1, 'Photos/12_0_2.jpg', '', '', '', '', '', ''),"
        " ('2008-03-06 12:00:03', '', '', '', 'd', 36, 0, NULL, '', '', '', '', '', '');"
        "INSERT INTO station_event(local_time, utc_time, utc_offset, kind, detail, photo_path) VALUES"
        " ('2008-03-06 12:01:00', '', '', 'photo saved', 'photos/2008/3/6/12_1_0.jpg', 'photos/2008/3/6/12_1_0.jpg'),"
        " ('2008-03-06 12:01:01', '', '', 'save failed', 'Cannot create photos/x', NULL)";
    ASSERT_EQ(sqlite3_exec(db, rows, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);

    TEventJournal journal(archive.path);
    ASSERT_TRUE(journal.Usable()) << journal.TakeNote();
    EXPECT_EQ(SqlValue(JournalFile(), "PRAGMA user_version"), "2");
    EXPECT_EQ(SqlValue(JournalFile(), "SELECT group_concat(ifnull(photo_path, '-'), ' ') FROM speed_event"),
              "2008/3/6/12_0_0.jpg /elsewhere/12_0_1.jpg ../Photos/12_0_2.jpg -");
    // The photo-saved row's detail, which holds the path, is rewritten as well. The save-failed
    // text keeps its "photos/" because it is an error message, not a path column.
    EXPECT_EQ(SqlValue(JournalFile(), "SELECT group_concat(detail || ' ' || ifnull(photo_path, '-'), ', ') "
                                      "FROM station_event"),
              "2008/3/6/12_1_0.jpg 2008/3/6/12_1_0.jpg, Cannot create photos/x -");
}

TEST_F(JournalTest, JournalOfANewerStationIsLeftAlone) {
    {
        TEventJournal journal(archive.path);
        journal.StationStarted();
    }
    // The sqlite return codes are ignored here. Only the version number needs to change, to one
    // above what this station knows.
    sqlite3* db = nullptr;
    sqlite3_open(JournalFile().c_str(), &db);
    sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const std::string before = ReadAll(JournalFile());

    TEventJournal journal(archive.path);
    // The journal refuses to write a version it does not know. The first failing call leaves one
    // note, and the later StationStopped fails with no second note.
    EXPECT_FALSE(journal.StationStarted());
    const std::string note = journal.TakeNote();
    EXPECT_NE(note.find("written by a newer station (journal version 99"), std::string::npos) << note;
    EXPECT_FALSE(journal.StationStopped());
    EXPECT_EQ(journal.TakeNote(), "");
    // The newer file is left byte for byte as it was, and it is not set aside either.
    EXPECT_EQ(ReadAll(JournalFile()), before);
    EXPECT_TRUE(journal.SetAside().empty());
}

TEST_F(JournalTest, DamagedFileIsSetAsideNeverOverwritten) {
    // Five thousand bytes of one repeated value cannot be read as an SQLite database, so opening
    // the journal must find it damaged.
    const std::string garbage(5000, '\x5a');
    WriteAll(JournalFile(), garbage);
    WriteAll(JournalFile() + ".corrupt-20080307-090502", "an earlier one");

    TEventJournal journal(archive.path);
    EXPECT_TRUE(journal.StationStarted());
    // The set-aside name is the journal's path, ".corrupt-" and the clock's time. Since that name
    // is already taken, "-2" is added, and the earlier file keeps its contents.
    const std::string kept = JournalFile() + ".corrupt-20080307-090502-2";
    ASSERT_EQ(journal.SetAside(), std::vector<std::string>{kept});
    EXPECT_EQ(ReadAll(kept), garbage);
    EXPECT_EQ(ReadAll(JournalFile() + ".corrupt-20080307-090502"), "an earlier one");
    EXPECT_EQ(journal.TakeNote(), "The event journal " + JournalFile() + " was damaged. It is kept as " + kept +
                                      " and a new journal was started.");
    // The new journal holds only this run's start.
    EXPECT_EQ(SqlValue(JournalFile(), "SELECT count(*) FROM station_event"), "1");
}

// A table page damaged while the station is away shows on the next append.
TEST_F(JournalTest, DamageFoundOnAppendSetsAsideAndKeepsTheEvent) {
    {
        TEventJournal journal(archive.path);
        for (int i = 0; i < 3; ++i) journal.SpeedEvent({At(2008, 3, 7, 9, 5, i), "old", 40, 0, std::nullopt, false, "", ""});
    }
    // The speed_event table's root page is found, then overwritten with 0xff bytes. SQLite numbers
    // its pages from 1, so the page starts at (page - 1) * page_size.
    const int page = std::stoi(SqlValue(JournalFile(), "SELECT rootpage FROM sqlite_master WHERE name = 'speed_event'"));
    const std::string pageSize = SqlValue(JournalFile(), "PRAGMA page_size");
    {
        std::fstream f(JournalFile(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(page - 1) * std::stoi(pageSize));
        f << std::string(std::stoi(pageSize), '\xff');
    }
    const std::string damaged = ReadAll(JournalFile());

    TEventJournal journal(archive.path);
    // The damage is found only when writing, yet the event is still stored: the damaged file is
    // set aside and the new journal holds only "new".
    EXPECT_TRUE(journal.SpeedEvent({At(2008, 3, 7, 9, 6, 0), "new", 41, 0, std::nullopt, false, "", ""}));
    ASSERT_EQ(journal.SetAside().size(), 1u);
    EXPECT_EQ(ReadAll(journal.SetAside()[0]), damaged);
    EXPECT_EQ(SqlValue(JournalFile(), "SELECT group_concat(list_text) FROM speed_event"), "new");
    EXPECT_NE(journal.TakeNote().find("was damaged"), std::string::npos);
}

// What a run of the station does against a failing journal: one note, every
// call false and quiet, nothing thrown; returns "first|later|notes".
std::string FailingRun(const std::string& archiveFolder) {
    TEventJournal journal(archiveFolder);
    const bool first = journal.StationStarted();
    const std::string note = journal.TakeNote();
    // Once one call stores, || skips the later ones. So "failed" means all three calls returned
    // false.
    bool later = false;
    for (int i = 0; i < 3; ++i)
        later = later || journal.SpeedEvent({At(2008, 3, 7, 9, 5, i), "x", 50, 0, std::nullopt, false, "", ""});
    return std::string(first ? "stored" : "failed") + "|" + (later ? "stored" : "failed") + "|" + note + "|" +
           journal.TakeNote();
}

TEST_F(JournalTest, ReadOnlyFolderGivesOneNoteAndTheStationRunsOn) {
    // A folder the operator may read but not write, with and without an
    // earlier journal; run as an unprivileged user, since root ignores modes.
    char base[] = "/tmp/journalroXXXXXX";
    ASSERT_TRUE(mkdtemp(base));
    const std::string empty = std::string(base) + "/empty", earlier = std::string(base) + "/earlier";
    fs::create_directories(empty);
    {
        TEventJournal journal(earlier);
        journal.StationStarted();
    }
    const std::string before = ReadAll(JournalPathIn(earlier));
    // base stays open to others so the unprivileged child can reach the folders. The folders and
    // the earlier journal are made read-only.
    chmod(base, 0755);
    chmod(empty.c_str(), 0555);
    chmod(earlier.c_str(), 0555);
    chmod(JournalPathIn(earlier).c_str(), 0444);

    for (const std::string& folder : {empty, earlier}) {
        const auto result = testsupport::RunInChild([&] { return FailingRun(folder); }, true);
        ASSERT_TRUE(result.exited) << folder;
        std::vector<std::string> parts;
        std::stringstream s(result.text);
        // getline drops a trailing empty field. Three parts therefore mean the second TakeNote
        // returned nothing.
        for (std::string part; std::getline(s, part, '|');) parts.push_back(part);
        ASSERT_GE(parts.size(), 3u) << result.text;
        EXPECT_EQ(parts[0], "failed") << folder;
        EXPECT_EQ(parts[1], "failed") << folder;
        EXPECT_NE(parts[2].find("cannot be written"), std::string::npos) << parts[2];
        EXPECT_NE(parts[2].find("The station runs on"), std::string::npos) << parts[2];
        EXPECT_EQ(parts.size(), 3u) << "a second note: " << result.text;
    }
    // Neither failing run changed the earlier journal's bytes.
    EXPECT_EQ(ReadAll(JournalPathIn(earlier)), before);
    // Write modes are restored first, so remove_all can delete the folders.
    chmod(empty.c_str(), 0755);
    chmod(earlier.c_str(), 0755);
    fs::remove_all(base);
}

// A journal that cannot grow: writes fail with the file-size limit set
// just above what the journal holds (in a child: the limit is per process).
TEST_F(JournalTest, JournalThatCannotGrowGivesOneNote) {
    const auto result = testsupport::RunInChild(
        [&] {
            // With SIGXFSZ ignored, passing the size limit gives the writer an error instead of
            // killing the child.
            signal(SIGXFSZ, SIG_IGN);
            TEventJournal journal(archive.path);
            if (!journal.StationStarted()) return std::string("first write failed");
            std::error_code ec;
            const auto wal = fs::file_size(JournalFile() + "-wal", ec);
            // The soft limit is the larger of the WAL file and the main file as they stand after
            // the start, so any growth of either fails. A missing WAL file counts as size 0
            // through the error_code overload.
            const rlimit limit{static_cast<rlim_t>(std::max<uintmax_t>(wal, fs::file_size(JournalFile()))),
                               RLIM_INFINITY};
            setrlimit(RLIMIT_FSIZE, &limit);
            const bool second = journal.SpeedEvent({At(2008, 3, 7, 9, 5, 3), "x", 50, 0, std::nullopt, false, "", ""});
            const std::string note = journal.TakeNote();
            const bool third = journal.SpeedEvent({At(2008, 3, 7, 9, 5, 4), "y", 50, 0, std::nullopt, false, "", ""});
            return std::string(second ? "stored" : "failed") + "|" + (third ? "stored" : "failed") + "|" + note + "|" +
                   journal.TakeNote();
        },
        false);
    ASSERT_TRUE(result.exited);
    // "failed|failed|" is the first fourteen characters: both appends failed and a note follows.
    EXPECT_EQ(result.text.substr(0, 14), "failed|failed|") << result.text;
    EXPECT_NE(result.text.find("cannot be written"), std::string::npos) << result.text;
    // A final '|' means the second TakeNote was empty, so the outage produced one note.
    EXPECT_EQ(result.text.back(), '|') << "a second note: " << result.text;
}

// A real full disk: a small tmpfs (needs root and a kernel that lets us mount).
TEST_F(JournalTest, FullDiskGivesOneNoteAndRecoversWhenSpaceReturns) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    // The tmpfs is mounted inside the temporary archive, so its journal is separate from the
    // fixture's.
    const std::string mountPoint = archive / "disk";
    fs::create_directories(mountPoint);
    if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    {
        TEventJournal journal(mountPoint);
        ASSERT_TRUE(journal.StationStarted());
        // Fill the disk to its last byte.
        {
            std::ofstream filler(mountPoint + "/filler", std::ios::binary);
            const std::string block(4096, 'f');
            // Blocks are written until a write fails, which is when the 256k file system is full.
            while (filler.write(block.data(), block.size())) {
            }
        }
        // A second file is tried after the first one's stream failed.
        std::ofstream(mountPoint + "/filler2", std::ios::binary) << std::string(4096, 'f');
        bool stored = true;
        for (int i = 0; i < 40 && stored; ++i)  // WAL frames may still fit in its last block
            stored = journal.SpeedEvent({At(2008, 3, 7, 9, 5, i), "x", 50, 0, std::nullopt, false, "", ""});
        EXPECT_FALSE(stored);
        const std::string note = journal.TakeNote();
        EXPECT_NE(note.find("cannot be written: database or disk is full"), std::string::npos) << note;
        // After the note, further failures stay quiet and Usable reports false until a write
        // succeeds again.
        EXPECT_FALSE(journal.SpeedEvent({At(2008, 3, 7, 9, 6, 0), "y", 50, 0, std::nullopt, false, "", ""}));
        EXPECT_EQ(journal.TakeNote(), "");
        EXPECT_FALSE(journal.Usable());
        // Once space is freed, the next event is stored, Usable turns true, and recovery itself
        // gives no note.
        fs::remove(mountPoint + "/filler");
        EXPECT_TRUE(journal.SpeedEvent({At(2008, 3, 7, 9, 7, 0), "after", 50, 0, std::nullopt, false, "", ""}));
        EXPECT_TRUE(journal.Usable());
        EXPECT_EQ(journal.TakeNote(), "");
        // The disk fills up again later: that is a new note, not silence.
        {
            std::ofstream filler(mountPoint + "/filler", std::ios::binary);
            const std::string block(4096, 'f');
            while (filler.write(block.data(), block.size())) {
            }
        }
        stored = true;
        for (int i = 0; i < 40 && stored; ++i)
            stored = journal.SpeedEvent({At(2008, 3, 7, 9, 8, i), "x", 50, 0, std::nullopt, false, "", ""});
        EXPECT_FALSE(stored);
        EXPECT_NE(journal.TakeNote().find("cannot be written"), std::string::npos) << "the second outage is said too";
        fs::remove(mountPoint + "/filler");
        EXPECT_TRUE(journal.SpeedEvent({At(2008, 3, 7, 9, 9, 0), "after", 50, 0, std::nullopt, false, "", ""}));
    }
    // After the journal has closed, the file on the tmpfs ends with the last "after" row.
    EXPECT_EQ(SqlValue(JournalPathIn(mountPoint), "SELECT list_text FROM speed_event ORDER BY id DESC LIMIT 1"),
              "after");
    // MNT_DETACH unmounts even if something still holds the file system.
    umount2(mountPoint.c_str(), MNT_DETACH);
}

}  // namespace
