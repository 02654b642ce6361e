// The station's camera over a run, driven by hand: a camera whose starts a
// test decides, the station's event flow with a recording view, and the
// ticks' times given by the test.
#include "station/camera_keeper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "station/event_flow.h"
#include "station/photo_archive.h"
#include "support/event_flow_support.h"
#include "support/tempdir.h"

namespace {

using station::TCameraKeeper;
using station::TCameraStart;

// Each start takes the next outcome planned; a start with none planned
// keeps starting.
class PlannedCamera : public station::TCameraControl {
public:
    void StartCamera(const std::string& name) override {
        started.push_back(name);
        if (!plan.empty()) {
            state = plan.front();
            plan.pop_front();
        } else {
            state = TCameraStart::Starting;
        }
    }
    TCameraStart CameraStart() override { return state; }

    std::deque<TCameraStart> plan;
    TCameraStart state = TCameraStart::Starting;
    std::vector<std::string> started;
};

class Recorder : public station::TStationObserver {
public:
    void CameraChosen(const Time&, const std::string& name) override { told.push_back("chosen " + name); }
    void CameraFailed(const Time&, const std::string& message) override { told.push_back("failed " + message); }
    void CameraBack(const Time&, const std::string& name) override { told.push_back("back " + name); }
    std::vector<std::string> told;
};

class CameraKeeper : public ::testing::Test {
protected:
    CameraKeeper()
        : flow(view, [] { return platform::SYSTEMTIME{2008, 3, 5, 7, 9, 5, 2, 0}; },
               station::TPhotoArchive::AtRoot(archive.path)),
          keeper(camera, flow, [this](const std::string& note) { view.ShowNote(note); }) {
        flow.SetObserver(&recorder);
    }
    ~CameraKeeper() override { flow.SetObserver(nullptr); }

    testsupport::TempDir archive;
    testsupport::RecordingView view;
    station::TEventFlow flow;
    PlannedCamera camera;
    Recorder recorder;
    TCameraKeeper keeper;
};

const std::string kCouldNotStart =
    "The camera \"cam\" could not be started. The station runs on and tries it again; until it runs, events are "
    "recorded without a photo.";
std::string StoppedNote(const std::string& why) {
    return "The camera stopped (" + why +
           "). The station runs on and tries it again; until it is back, events are recorded without a photo.";
}

// A camera that comes up: chosen, started once, said nothing more of.
TEST_F(CameraKeeper, ACameraThatStartsIsChosenAndLeftAlone) {
    camera.plan = {TCameraStart::Starting};
    keeper.Choose("cam");
    EXPECT_EQ(view.entries, std::vector<std::string>{"Camera selected: cam"});
    keeper.Tick(200);
    camera.state = TCameraStart::Running;
    keeper.Tick(400);
    EXPECT_TRUE(keeper.Running());
    for (int64_t t = 600; t < 120000; t += 200) keeper.Tick(t);
    EXPECT_EQ(camera.started, std::vector<std::string>{"cam"});
    EXPECT_TRUE(view.notes.empty());
    EXPECT_EQ(recorder.told, std::vector<std::string>{"chosen cam"});
    keeper.Choose("other");
    EXPECT_EQ(keeper.Chosen(), "cam") << "one camera is chosen per run";
}

// A camera that cannot start: one note, on the tick after the start (the
// station's start-up is over by then), then tries 2, 4, 8 ... s apart, at
// most a minute, none of them a note; once it runs, "Camera NAME back".
TEST_F(CameraKeeper, ACameraThatCannotStartIsTriedAgainLessAndLessOften) {
    camera.plan = {TCameraStart::Failed};
    keeper.Choose("cam");
    EXPECT_TRUE(view.notes.empty()) << "no note before the first tick";
    keeper.Tick(100);
    EXPECT_EQ(view.notes, std::vector<std::string>{kCouldNotStart});
    EXPECT_TRUE(keeper.Away());
    camera.plan.assign(20, TCameraStart::Failed);
    std::vector<int64_t> tries;
    for (int64_t t = 200; t <= 400000; t += 100) {
        const int before = keeper.Starts();
        keeper.Tick(t);
        if (keeper.Starts() > before) tries.push_back(t);
    }
    ASSERT_GE(tries.size(), 8u);
    std::vector<int64_t> gaps;
    for (size_t i = 1; i < 8; ++i) gaps.push_back(tries[i] - tries[i - 1]);
    EXPECT_EQ(tries[0], 2100);
    // Each try is looked at on the tick after it (100 ms here).
    EXPECT_EQ(gaps, (std::vector<int64_t>{4100, 8100, 16100, 32100, 60100, 60100, 60100}));
    EXPECT_EQ(view.notes.size(), 1u);
    camera.plan = {TCameraStart::Running};
    keeper.DevicesChanged(400100);
    keeper.Tick(400200);
    EXPECT_TRUE(keeper.Running());
    EXPECT_EQ(view.entries.back(), "Camera cam back");
    EXPECT_EQ(recorder.told.back(), "back cam");
    EXPECT_EQ(recorder.told[1], "failed " + kCouldNotStart);
}

// A running camera that stops: the list line, one note, its journal row;
// tried again; back without a click. A second stop while the first note is
// up is no second note, but is in the list.
TEST_F(CameraKeeper, ACameraThatStopsComesBackAndEachStopIsListed) {
    camera.plan = {TCameraStart::Running};
    keeper.Choose("cam");
    keeper.Tick(200);
    ASSERT_TRUE(keeper.Running());
    keeper.Stopped("device unplugged", 1000);
    keeper.Stopped("device unplugged", 1001);  // reported twice by the layer: once here
    const std::string note = StoppedNote("device unplugged");
    EXPECT_EQ(view.notes, std::vector<std::string>{note});
    EXPECT_EQ(view.entries.back(), "Camera cam stopped");
    EXPECT_EQ(keeper.NextTryMs(), 3000);
    camera.plan = {TCameraStart::Running};
    keeper.Tick(2999);
    EXPECT_EQ(keeper.Starts(), 1);
    keeper.Tick(3000);
    keeper.Tick(3200);
    EXPECT_EQ(view.entries.back(), "Camera cam back");
    // While its note waits for a click the ticks go on: the camera comes
    // back and stops again, which is listed and recorded, not a note over
    // the note.
    view.onNote = [&](const std::string&) {
        camera.plan = {TCameraStart::Running};
        keeper.Tick(9000);  // 4 s on: it had run only 2 s before it stopped
        keeper.Tick(9100);
        keeper.Stopped("again", 9200);
    };
    keeper.Stopped("device unplugged", 5000);
    EXPECT_EQ(view.notes.size(), 2u);
    EXPECT_EQ(std::count(view.entries.begin(), view.entries.end(), "Camera cam stopped"), 3);
    const std::string again = StoppedNote("again");
    EXPECT_EQ(recorder.told, (std::vector<std::string>{"chosen cam", "failed " + note, "back cam", "failed " + note,
                                                       "back cam", "failed " + again}));
}

// A camera that drops out soon after each start is tried less and less
// often, as one that does not start; one that ran a minute starts afresh.
TEST_F(CameraKeeper, ACameraThatKeepsDroppingOutIsTriedLessOften) {
    camera.plan = {TCameraStart::Running};
    keeper.Choose("cam");
    keeper.Tick(0);
    std::vector<int64_t> waits;
    int64_t now = 1000;
    for (int i = 0; i < 5; ++i) {
        keeper.Stopped("dropped", now);
        waits.push_back(keeper.NextTryMs() - now);
        now = keeper.NextTryMs();
        camera.plan = {TCameraStart::Running};
        keeper.Tick(now);  // started
        keeper.Tick(now);  // runs
        ASSERT_TRUE(keeper.Running());
        now += 1000;  // for a second
    }
    EXPECT_EQ(waits, (std::vector<int64_t>{2000, 4000, 8000, 16000, 32000}));
    keeper.Stopped("dropped", now + TCameraKeeper::kLongestRetryMs);
    EXPECT_EQ(keeper.NextTryMs() - (now + TCameraKeeper::kLongestRetryMs), 2000) << "it had run a minute";
}

// The camera list changing brings a camera away back at once; one that
// runs or was never chosen is left as it is.
TEST_F(CameraKeeper, AChangedCameraListTriesACameraAwayAtOnce) {
    keeper.DevicesChanged(0);
    EXPECT_TRUE(camera.started.empty()) << "no camera chosen";
    camera.plan = {TCameraStart::Failed, TCameraStart::Running};
    keeper.Choose("cam");
    keeper.Tick(100);
    ASSERT_TRUE(keeper.Away());
    keeper.DevicesChanged(500);
    EXPECT_EQ(camera.started.size(), 2u) << "not waiting for the 2 s";
    keeper.Tick(600);
    EXPECT_TRUE(keeper.Running());
    keeper.DevicesChanged(700);
    EXPECT_EQ(camera.started.size(), 2u) << "a running camera is not started again";
}

// A change while a start is under way (a camera file written to a
// temporary name and moved into place: two changes) is tried as soon as
// that start has failed, not after the back-off.
TEST_F(CameraKeeper, AChangeDuringAStartIsTriedOnceItFails) {
    camera.plan = {TCameraStart::Failed, TCameraStart::Starting};
    keeper.Choose("cam");
    keeper.Tick(100);
    ASSERT_TRUE(keeper.Away());
    keeper.DevicesChanged(500);  // the temporary file: the old text is started
    ASSERT_EQ(camera.started.size(), 2u);
    keeper.DevicesChanged(520);  // the file moved into place, mid-start
    camera.state = TCameraStart::Failed;
    camera.plan = {TCameraStart::Running};
    keeper.Tick(600);  // the start fails
    keeper.Tick(800);
    EXPECT_EQ(camera.started.size(), 3u) << "tried again at once";
    keeper.Tick(1000);
    EXPECT_TRUE(keeper.Running());
}

}  // namespace
