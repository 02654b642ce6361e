// The station's event flow without a window: the monitor's cases driven by
// bytes in a receive window laid out by hand, one monitor pass at a time,
// against a view that records what it is told, a test clock and an archive
// in a private folder.
#include "station/event_flow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "station/tavrin_protocol.h"
#include "support/event_flow_support.h"
#include "support/tempdir.h"

namespace {

using station::TPhotoArchive;

using Bytes = std::vector<uint8_t>;
using platform::SYSTEMTIME;
using station::TEventFlow;
using station::TSpeedEventRecord;

SYSTEMTIME At(int h, int mi, int s) {
    return SYSTEMTIME{2008, 3, 0, 7, static_cast<uint16_t>(h), static_cast<uint16_t>(mi), static_cast<uint16_t>(s), 0};
}

using testsupport::RecordingView;

class Flow : public testing::Test {
protected:
    Flow() : flow(view, [this] { return now; }, TPhotoArchive(program.path)) {
        testsupport::MakeHandFedLink(link);
        flow.OnSpeedEvent = [this](const TSpeedEventRecord& r) { records.push_back(r); };
    }
    void Arrive(const Bytes& bytes) { testsupport::Arrive(link, bytes); }
    void Pass() { testsupport::MonitorPass(link, flow, shownErrors); }
    std::string Day() const { return program / "photos/2008/3/7"; }
    std::string Photo(const std::string& name) const { return Day() + "/" + name; }
    std::string Read(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    size_t PhotosStored() const {
        size_t n = 0;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(program.path, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file()) ++n;
        return n;
    }

    testsupport::TempDir program;
    SYSTEMTIME now = At(9, 5, 2);
    RecordingView view;
    TEventFlow flow;
    TSerialLink link;
    std::vector<TSpeedEventRecord> records;
    std::vector<std::string> shownErrors;
};

// The monitor's cases: what arrives before each pass, and what the station
// shows and stores afterwards. "@" in an entry stands for the day's folder.
struct MonitorCase {
    const char* name;
    bool savePhotos;
    int entriesBefore;          // status lines already in the list
    std::vector<Bytes> passes;  // bytes arriving before each pass
    std::string speed;          // the speed display afterwards
    uint64_t captures;
    std::vector<std::string> lastEntries;  // the end of the event list
    size_t entries;                        // its length
    std::vector<int> recordedSpeeds;
    size_t photos;
};

void PrintTo(const MonitorCase& c, std::ostream* out) { *out << c.name; }

const MonitorCase kMonitorCases[] = {
    {"capture then speed in one pass", true, 0, {{0xFC, 0xFA, 0x3C, 0x00}}, "60 km/h", 1,
     {"2008.3.7 9:5:2 60 km/h * @/9_5_2.jpg"}, 1, {60}, 1},
    {"a second speed after one capture is dropped", true, 0, {{0xFC}, {0xFA, 0x3C, 0x00}, {0xFD, 0x50, 0x00}},
     "60 km/h", 1, {"2008.3.7 9:5:2 60 km/h * @/9_5_2.jpg"}, 1, {60}, 1},
    {"a speed before any capture is recorded with no picture to store", true, 0, {{0xFA, 0x3C, 0x00}}, "60 km/h", 0,
     {"2008.3.7 9:5:2 60 km/h"}, 1, {60}, 0},
    {"without Save JPG photos nothing is stored", false, 0, {{0xFC, 0xFA, 0x3C, 0x00}}, "60 km/h", 1,
     {"2008.3.7 9:5:2 60 km/h"}, 1, {60}, 0},
    {"speed byte 0", false, 0, {{0xFA, 0x00, 0x00}}, "0 km/h", 0, {"2008.3.7 9:5:2 0 km/h"}, 1, {0}, 0},
    {"speed byte 255 after FB", false, 0, {{0xFA, 0x00, 0x00}, {0xFB}, {0xFD, 0xFF, 0x00}}, "255 km/h", 1,
     {"2008.3.7 9:5:2 0 km/h", "2008.3.7 9:5:2 255 km/h"}, 2, {0, 255}, 0},
    {"FD and FB take the same ways as FA and FC", true, 0, {{0xFB, 0xFD, 0x28, 0x00}}, "40 km/h", 1,
     {"2008.3.7 9:5:2 40 km/h * @/9_5_2.jpg"}, 1, {40}, 1},
    {"a capture behind a speed message matches once per byte", false, 0, {{0xFA, 0x3C, 0x00, 0xFC}, {}, {}, {}, {}},
     "--- km/h", 4, {}, 0, {}, 0},
    {"at 100 entries the speed's entry is the 101st", false, 100, {{0xFC, 0xFA, 0x3C, 0x00}}, "60 km/h", 1,
     {"status", "2008.3.7 9:5:2 60 km/h"}, 101, {60}, 0},
    {"at 101 entries the list is emptied first", true, 101, {{0xFC, 0xFA, 0x3C, 0x00}}, "60 km/h", 1,
     {"2008.3.7 9:5:2 60 km/h * @/9_5_2.jpg"}, 1, {60}, 1},
};

class MonitorTable : public Flow, public testing::WithParamInterface<MonitorCase> {};

TEST_P(MonitorTable, DisplayListAndArchive) {
    const MonitorCase& c = GetParam();
    flow.SetSavePhotos(c.savePhotos);
    for (int i = 0; i < c.entriesBefore; ++i) flow.AddStatusLine("status");
    for (const Bytes& bytes : c.passes) {
        Arrive(bytes);
        Pass();
    }
    EXPECT_EQ(flow.SpeedText(), c.speed);
    EXPECT_EQ(view.speed, c.speed);
    EXPECT_EQ(flow.Captures(), c.captures);
    EXPECT_EQ(view.grabs, static_cast<int>(c.captures));
    ASSERT_EQ(view.entries.size(), c.entries);
    ASSERT_EQ(flow.Entries().size(), c.entries);
    std::vector<std::string> expected = c.lastEntries;
    for (std::string& e : expected)
        if (const size_t at = e.find('@'); at != std::string::npos) e.replace(at, 1, Day());
    const std::vector<std::string> last(view.entries.end() - static_cast<long>(expected.size()), view.entries.end());
    EXPECT_EQ(last, expected);
    std::vector<int> speeds;
    for (const TSpeedEventRecord& r : records) speeds.push_back(r.Speed);
    EXPECT_EQ(speeds, c.recordedSpeeds);
    EXPECT_EQ(PhotosStored(), c.photos);
    EXPECT_TRUE(shownErrors.empty());
    EXPECT_EQ(link.Reader->FCount, 0) << "every message consumed";
}

INSTANTIATE_TEST_SUITE_P(Monitor, MonitorTable, testing::ValuesIn(kMonitorCases),
                         [](const testing::TestParamInfo<MonitorCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST_F(Flow, TheStampIsTheEntryAndThePhotoHoldsIt) {
    Arrive({0xFC, 0xFA, 0x3C, 0x00});
    Pass();
    EXPECT_EQ(view.caption, "2008_3_7___9_5_2");
    EXPECT_EQ(Read(Photo("9_5_2.jpg")), "frame 1 [2008.3.7 9:5:2 60 km/h]") << "stamped before it was stored";
    EXPECT_EQ(view.scrolls, 1);
}

TEST_F(Flow, TheRecordCarriesTheCaptureTheEventAndThePhoto) {
    now = At(9, 5, 2);
    Arrive({0xFC});
    Pass();
    now = At(9, 5, 3);
    Arrive({0xFA, 0x3C, 0x00});
    Pass();
    ASSERT_EQ(records.size(), 1u);
    const TSpeedEventRecord& r = records[0];
    EXPECT_EQ(r.CaptureId, 1u);
    ASSERT_TRUE(r.CaptureTime.has_value());
    EXPECT_EQ(r.CaptureTime->wSecond, 2);
    EXPECT_EQ(r.EventTime.wSecond, 3);
    EXPECT_EQ(r.Speed, 60);
    EXPECT_EQ(r.ListText, "2008.3.7 9:5:3 60 km/h");
    EXPECT_TRUE(r.PhotosOn);
    EXPECT_EQ(r.PhotoPath, Photo("9_5_2.jpg")) << "named after the capture, not the speed";
    EXPECT_TRUE(r.SaveError.empty());
    ASSERT_TRUE(flow.Entries().back().Record.has_value());
    EXPECT_EQ(flow.Entries().back().Record->PhotoPath, r.PhotoPath);

    flow.SetSavePhotos(false);
    Arrive({0xFA, 0x50, 0x00, 0xFC, 0xFA, 0x50, 0x00});  // dropped; a capture; recorded
    Pass();
    Pass();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].CaptureId, 2u);
    EXPECT_FALSE(records[1].PhotosOn);
    EXPECT_TRUE(records[1].PhotoPath.empty());
}

TEST_F(Flow, AFailedSaveIsRecordedShownAndLeavesTheEntryAsItWas) {
    std::ofstream(program / "photos") << "in the way";
    Arrive({0xFC, 0xFA, 0x3C, 0x00});
    Pass();
    const std::string error = "Cannot create " + Day();
    EXPECT_EQ(view.notes, std::vector<std::string>{error});
    EXPECT_TRUE(shownErrors.empty()) << "a note, not an error of the monitor's action";
    EXPECT_EQ(view.entries.back(), "2008.3.7 9:5:2 60 km/h") << "the entry is not completed";
    ASSERT_EQ(records.size(), 1u) << "the event is recorded all the same";
    EXPECT_EQ(records[0].SaveError, error);
    EXPECT_TRUE(records[0].PhotoPath.empty());
    Arrive({0xFC});
    Pass();
    EXPECT_EQ(flow.Captures(), 2u) << "the monitor goes on";
}

// An archive that keeps failing (a full disk) is one note, then a count in
// one status line, until a photo is stored again; the next failure after
// that is a note again.
TEST_F(Flow, ArchiveFailuresAreOneNoteThenACountUntilAPhotoIsStored) {
    std::ofstream(program / "photos") << "in the way";
    const std::string error = "Cannot create " + Day();
    for (uint8_t speed : {60, 61, 62}) {
        Arrive({0xFC, 0xFA, speed, 0x00});
        Pass();
    }
    EXPECT_EQ(view.notes, std::vector<std::string>{error});
    EXPECT_EQ(view.entries, (std::vector<std::string>{"2008.3.7 9:5:2 60 km/h", "2008.3.7 9:5:2 61 km/h",
                                                      "Photos: 2 more not stored (" + error + ")",
                                                      "2008.3.7 9:5:2 62 km/h"}))
        << "one status line, changed in place";
    std::filesystem::remove(program / "photos");
    Arrive({0xFC, 0xFA, 0x3F, 0x00});
    Pass();
    EXPECT_EQ(view.entries[2], "Photos: stored again");
    EXPECT_EQ(view.entries.back(), "2008.3.7 9:5:2 63 km/h * " + Photo("9_5_2.jpg"));
    std::filesystem::remove_all(program / "photos");
    std::ofstream(program / "photos") << "in the way";
    Arrive({0xFC, 0xFA, 0x40, 0x00});
    Pass();
    EXPECT_EQ(view.notes, (std::vector<std::string>{error, error})) << "a new run of failures";
    EXPECT_EQ(records.size(), 5u);
}

// No camera picture: the event is logged and recorded as "no picture", and
// no photo file is made for it; the button says so.
TEST_F(Flow, AnEventWithoutAPictureIsRecordedAndStoresNoFile) {
    view.picture.clear();  // no frame was ever grabbed
    Arrive({0xFA, 0x3C, 0x00});
    Pass();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].SaveError, station::TPhotoWriter::kNoPicture);
    EXPECT_TRUE(records[0].PhotoPath.empty());
    EXPECT_EQ(view.entries.back(), "2008.3.7 9:5:2 60 km/h");
    EXPECT_TRUE(view.notes.empty()) << "no fault of the archive";
    EXPECT_EQ(PhotosStored(), 0u) << "no empty .jpg";
    try {
        flow.Save();
        ADD_FAILURE() << "a save with no picture stores nothing";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "There is no picture to save: the camera has given no frame.");
    }
    EXPECT_EQ(PhotosStored(), 0u);
}

// The camera gave a frame once and none for this capture (it went away):
// the photo window keeps the earlier vehicle, which is not this event's
// photo; the event is recorded with no picture and stores no file. The
// next capture the camera gives a frame for is stored again.
TEST_F(Flow, AnEventWhoseCaptureGotNoFrameStoresNotTheEarlierPicture) {
    Arrive({0xFC, 0xFA, 0x3C, 0x00});
    Pass();
    ASSERT_EQ(PhotosStored(), 1u);
    view.grabGives = false;
    Arrive({0xFC, 0xFA, 0x3D, 0x00});
    Pass();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].SaveError, station::TPhotoWriter::kNoPicture);
    EXPECT_TRUE(records[1].PhotoPath.empty());
    EXPECT_EQ(PhotosStored(), 1u);
    EXPECT_EQ(view.picture.rfind("frame 1", 0), 0u) << "the photo window keeps what it held";
    view.grabGives = true;
    Arrive({0xFC, 0xFA, 0x3E, 0x00});
    Pass();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].SaveError, "");
    EXPECT_FALSE(records[2].PhotoPath.empty());
}

TEST_F(Flow, AfterTheStartUpNoteTheArchivesRefusalsAreQuiet) {
    std::ofstream(program / "photos") << "in the way";
    flow.KeepArchiveErrorsQuiet();
    Arrive({0xFC, 0xFA, 0x3C, 0x00});
    Pass();
    EXPECT_TRUE(shownErrors.empty()) << "no note per photo";
    EXPECT_EQ(view.entries.back(), "2008.3.7 9:5:2 60 km/h") << "the entry is not completed";
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].SaveError, "Cannot create " + Day()) << "the record keeps why";
    EXPECT_EQ(flow.Save(), "");
    std::filesystem::remove(program / "photos");
    EXPECT_EQ(flow.Save(), Photo("9_5_2.jpg")) << "once the folder can be made, saves store again";
}

TEST_F(Flow, TheButtonsSaveWithoutARecord) {
    flow.AddStatusLine("RADAR connected to radar");
    flow.Capture();
    EXPECT_EQ(flow.Save(), Photo("9_5_2.jpg"));
    EXPECT_EQ(view.entries.back(), "RADAR connected to radar * " + Photo("9_5_2.jpg"));
    EXPECT_EQ(flow.Save(), Photo("9_5_2.jpg")) << "the same capture again: its own file";
    flow.Capture();
    flow.SetSavePhotos(false);
    EXPECT_EQ(flow.Save(), Photo("9_5_2_2.jpg")) << "another capture in the same second goes beside";
    EXPECT_EQ(view.entries.back(), "RADAR connected to radar * " + Photo("9_5_2.jpg") + " * " + Photo("9_5_2.jpg"));
    EXPECT_TRUE(records.empty());
}

TEST_F(Flow, ASaveWithoutACaptureUsesTheTimeNowAndAnEmptyListStaysEmpty) {
    now = At(0, 0, 0);
    view.picture = "reopened";
    EXPECT_EQ(flow.Save(), program / "photos/2008/3/7/0_0_0.jpg");
    EXPECT_TRUE(view.entries.empty());
    EXPECT_EQ(view.scrolls, 0);
}

TEST_F(Flow, ReopeningUsesTheEntrysPhotoNotItsText) {
    // A status line whose text holds a "*" shows no photo: it has none.
    flow.AddStatusLine("Camera selected: cam * 2");
    flow.Reopen(0);
    EXPECT_EQ(view.caption, "TavrinSpeed2008v10b");
    flow.Reopen(5);  // no such entry
    flow.Reopen(-1);
    EXPECT_EQ(view.caption, "TavrinSpeed2008v10b");

    // A photo whose path holds a "*" of its own is shown all the same.
    testsupport::TempDir starred;
    const std::string folder = starred / "a*b";
    std::filesystem::create_directory(folder);
    RecordingView otherView;
    TEventFlow other(otherView, [this] { return now; }, TPhotoArchive(folder));
    other.AddStatusLine("entry");
    other.Capture();
    const std::string path = other.Save();
    ASSERT_EQ(otherView.entries.back(), "entry * " + path);
    otherView.picture = "frame 9";
    other.Reopen(0);
    EXPECT_EQ(otherView.caption, " " + path) << "the path, after a space";
    EXPECT_EQ(otherView.picture, "frame 1");
}

TEST_F(Flow, AReopenedPhotoIsSavedAsANewOneAndAFailedReopeningKeepsThePicture) {
    flow.AddStatusLine("entry");
    flow.Capture();
    const std::string first = flow.Save();
    flow.Capture();
    flow.SetSavePhotos(false);
    const std::string second = flow.Save();
    flow.Reopen(0);
    EXPECT_EQ(view.picture, "frame 1");
    now = At(9, 7, 0);
    EXPECT_EQ(flow.Save(), Photo("9_7_0.jpg")) << "not the last capture's file";
    EXPECT_EQ(Read(second), "frame 2");

    std::ofstream(first) << "garbage";
    view.picture = "frame 5";
    EXPECT_THROW(flow.Reopen(0), std::runtime_error);
    EXPECT_EQ(view.picture, "frame 5");
    std::filesystem::remove(first);
    try {
        flow.Reopen(0);
        ADD_FAILURE() << "a missing photo is an error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + first + "\".");
    }
    EXPECT_EQ(view.caption, " " + first) << "the caption changes first";
}

}  // namespace

namespace {

// A lost radar: its status line, and the display waits for a speed again,
// so the first speed after the radar is back is recorded, as at start-up;
// nothing logged before goes.
TEST_F(Flow, RadarLostWaitsForASpeedAgain) {
    flow.SetSavePhotos(false);
    flow.AddStatusLine("RADAR connected to ttyUSB0");
    Arrive({0xFC, 0xFA, 60, 0x00});
    Pass();
    ASSERT_EQ(view.speed, "60 km/h");
    flow.RadarLost("ttyUSB0");
    EXPECT_EQ(view.speed, station::kWaitingForSpeed);
    EXPECT_TRUE(flow.WaitingForSpeed());
    flow.AddStatusLine("RADAR connected to ttyUSB1");
    Arrive({0xFA, 70, 0x00});  // no capture message since the radar came back
    Pass();
    EXPECT_EQ(view.speed, "70 km/h");
    EXPECT_EQ(view.entries, (std::vector<std::string>{"RADAR connected to ttyUSB0", "2008.3.7 9:5:2 60 km/h",
                                                      "RADAR lost (ttyUSB0)", "RADAR connected to ttyUSB1",
                                                      "2008.3.7 9:5:2 70 km/h"}));
    EXPECT_EQ(records.size(), 2u);
}

}  // namespace

namespace {

// The same case with photos saved: the first speed after the radar is back
// comes without a capture message, so it has no capture of its own. Its
// photo must not take the place of the photo of the event before the loss.
TEST_F(Flow, SpeedAfterALossKeepsThePhotoOfTheEventBeforeIt) {
    Arrive({0xFC, 0xFA, 60, 0x00});
    Pass();
    ASSERT_EQ(records.size(), 1u);
    const std::string first = records[0].PhotoPath;
    ASSERT_FALSE(first.empty());
    const std::string firstPhoto = Read(first);
    flow.RadarLost("ttyUSB0");
    now = At(9, 6, 0);
    Arrive({0xFA, 70, 0x00});
    Pass();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[1].PhotoPath, first) << "the second event's photo went into the first event's file";
    EXPECT_EQ(Read(first), firstPhoto) << "the photo of the event before the loss was replaced";
    EXPECT_EQ(PhotosStored(), 2u);
}

}  // namespace

namespace {

// Photos stored in the background, as the window stores them: each entry
// shows at once, and its photo's path once that photo is stored and its
// event completed, in the order of the events.
class BackgroundFlow : public Flow {
protected:
    BackgroundFlow() : background(view, [this] { return now; }, TPhotoArchive(program.path), [this] { ++stored; }) {
        background.OnSpeedEvent = [this](const TSpeedEventRecord& r) { records.push_back(r); };
    }
    void Pass() { testsupport::MonitorPass(link, background, shownErrors); }
    // Waits (a look every 5 ms, at most 1000 looks) until `count` photos
    // are stored.
    bool Stored(int count) {
        for (int look = 0; look < 1000 && stored.load() < count; ++look)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return stored.load() >= count;
    }

    std::atomic<int> stored{0};
    TEventFlow background;
};

TEST_F(BackgroundFlow, EachEntryShowsAtOnceAndItsPhotoOnceStored) {
    Arrive({0xFC, 0xFA, 0x3C, 0x00});
    Pass();
    now = At(9, 5, 3);
    Arrive({0xFC, 0xFA, 0x3D, 0x00});
    Pass();
    EXPECT_EQ(view.entries, (std::vector<std::string>{"2008.3.7 9:5:2 60 km/h", "2008.3.7 9:5:3 61 km/h"}));
    EXPECT_TRUE(records.empty()) << "no record is complete before its photo is stored";
    ASSERT_TRUE(Stored(2));
    EXPECT_EQ(background.PendingStores(), 2u);
    ASSERT_TRUE(background.CompleteNextStore());
    EXPECT_EQ(view.entries[0], "2008.3.7 9:5:2 60 km/h * " + Photo("9_5_2.jpg")) << "the event's own entry";
    EXPECT_EQ(view.entries[1], "2008.3.7 9:5:3 61 km/h");
    ASSERT_TRUE(background.CompleteNextStore());
    EXPECT_EQ(view.entries[1], "2008.3.7 9:5:3 61 km/h * " + Photo("9_5_3.jpg"));
    EXPECT_FALSE(background.CompleteNextStore());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Speed, 60);
    EXPECT_EQ(records[1].PhotoPath, Photo("9_5_3.jpg"));
    EXPECT_EQ(background.Entries()[0].PhotoPath, Photo("9_5_2.jpg")) << "a click on it shows its photo";
    EXPECT_EQ(Read(Photo("9_5_2.jpg")), "frame 1 [2008.3.7 9:5:2 60 km/h]") << "the picture as it was at its event";
}

TEST_F(BackgroundFlow, AnEventWhoseEntryIsGoneIsRecordedAllTheSame) {
    for (int i = 0; i < 100; ++i) background.AddStatusLine("status");
    Arrive({0xFC, 0xFA, 0x3C, 0x00});
    Pass();  // the 101st entry
    now = At(9, 5, 3);
    Arrive({0xFC, 0xFA, 0x3D, 0x00});
    Pass();  // empties the list first
    ASSERT_TRUE(Stored(2));
    background.FinishStores();
    EXPECT_EQ(view.entries, std::vector<std::string>{"2008.3.7 9:5:3 61 km/h * " + Photo("9_5_3.jpg")});
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].PhotoPath, Photo("9_5_2.jpg"));
}

// A "testsave" of a new capture can be stored before the event's own photo:
// a click on the entry still shows the event's own.
TEST_F(BackgroundFlow, AnEntryShowsItsOwnPhotoWhenASaveWasStoredFirst) {
    Arrive({0xFC, 0xFA, 0x3C, 0x00});
    Pass();
    now = At(9, 5, 3);
    background.Capture();
    EXPECT_EQ(background.Save(), Photo("9_5_3.jpg"));
    ASSERT_TRUE(Stored(1));
    ASSERT_TRUE(background.CompleteNextStore());
    EXPECT_EQ(view.entries[0], "2008.3.7 9:5:2 60 km/h * " + Photo("9_5_3.jpg") + " * " + Photo("9_5_2.jpg"));
    EXPECT_EQ(background.Entries()[0].PhotoPath, Photo("9_5_2.jpg"));
}

TEST_F(BackgroundFlow, AFailedSaveIsShownWhenItsEventCompletesAndKeptQuietAtTheEnd) {
    std::ofstream(program / "photos") << "in the way";
    Arrive({0xFC, 0xFA, 0x3C, 0x00});
    Pass();
    now = At(9, 5, 3);
    Arrive({0xFC, 0xFA, 0x3E, 0x00});
    Pass();
    EXPECT_TRUE(view.notes.empty()) << "nothing is known before the save is over";
    ASSERT_TRUE(Stored(2));
    // The window's note runs the event loop while it waits for its click,
    // and the next completion runs inside it: it must not open a second.
    int inside = 0;
    view.onNote = [&](const std::string&) {
        ++inside;
        EXPECT_TRUE(background.CompleteNextStore());
    };
    EXPECT_TRUE(background.CompleteNextStore());
    EXPECT_EQ(inside, 1) << "one note, none inside it";
    EXPECT_EQ(view.notes, std::vector<std::string>{"Cannot create " + Day()});
    ASSERT_EQ(records.size(), 2u) << "recorded before the error is shown";
    EXPECT_EQ(records[0].SaveError, "Cannot create " + Day());
    view.onNote = nullptr;
    Arrive({0xFC, 0xFA, 0x3D, 0x00});
    Pass();
    EXPECT_NO_THROW(background.FinishStores()) << "the station is closing: no note";
    EXPECT_EQ(view.notes.size(), 1u);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].SaveError, "Cannot create " + Day());
    EXPECT_EQ(view.entries.back(), "2008.3.7 9:5:3 61 km/h") << "the entry is not completed";
    EXPECT_EQ(background.PendingStores(), 0u);
}

}  // namespace
