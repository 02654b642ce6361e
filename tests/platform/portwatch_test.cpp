// The port watch on a virtual ports folder of the test's own. Events that
// came before a Wait are queued, so most cases need no second thread; wakes
// are counted by their reasons, never timed.
#include "platform/portwatch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <vector>

#include "support/tempdir.h"

namespace {

using platform::TPortWake;
using platform::TPortWatch;

// Long enough that a wait ending this way means nothing was seen; bounds a
// test that fails instead of hanging it.
constexpr int kLong = 10000;
// Short: a wait that should see nothing ends soon.
constexpr int kShort = 30;

class PortWatch : public testing::Test {
protected:
    std::string Folder() const { return dir / "radar-ports"; }
    void MakeFolder(mode_t mode = 0700) {
        ASSERT_EQ(mkdir(Folder().c_str(), 0700), 0);
        chmod(Folder().c_str(), mode);
    }
    void Link(const std::string& name) { ASSERT_EQ(symlink("/dev/null", (Folder() + "/" + name).c_str()), 0); }
    testsupport::TempDir dir;
};

TEST_F(PortWatch, LinkCreatedOrMovedInWakesIt) {
    MakeFolder();
    TPortWatch watch(Folder(), kLong, false);
    EXPECT_TRUE(watch.WatchesFolder());
    Link("sim1");
    EXPECT_EQ(watch.Wait(), TPortWake::Appeared);
    ASSERT_EQ(symlink("/dev/null", (dir / "staged").c_str()), 0);
    ASSERT_EQ(rename((dir / "staged").c_str(), (Folder() + "/sim2").c_str()), 0);
    EXPECT_EQ(watch.Wait(), TPortWake::Appeared);
}

TEST_F(PortWatch, NothingElseWakesIt) {
    MakeFolder();
    Link("old");
    TPortWatch watch(Folder(), kShort, false);
    std::ofstream(dir / "beside") << "x";          // in the parent, another name
    unlink((Folder() + "/old").c_str());            // a port going is no port appearing
    ASSERT_EQ(symlink("/dev/null", (dir / "l").c_str()), 0);
    EXPECT_EQ(watch.Wait(), TPortWake::Period);
}

TEST_F(PortWatch, FallbackPeriodWakesItEachTime) {
    MakeFolder();
    TPortWatch watch(Folder(), kShort, false);
    std::vector<TPortWake> wakes;
    for (int i = 0; i < 3; ++i) wakes.push_back(watch.Wait());
    EXPECT_EQ(wakes, std::vector<TPortWake>(3, TPortWake::Period));
}

TEST_F(PortWatch, MissingFolderCountsOnceItAppears) {
    TPortWatch watch(Folder(), kShort, false);
    EXPECT_FALSE(watch.WatchesFolder());
    EXPECT_EQ(watch.Wait(), TPortWake::Period);
    MakeFolder();
    EXPECT_EQ(watch.Wait(), TPortWake::Appeared) << "the new folder may hold links already";
    EXPECT_TRUE(watch.WatchesFolder());
    Link("sim1");
    EXPECT_EQ(watch.Wait(), TPortWake::Appeared);

    // Removed, seen gone, made again.
    unlink((Folder() + "/sim1").c_str());
    ASSERT_EQ(rmdir(Folder().c_str()), 0);
    EXPECT_EQ(watch.Wait(), TPortWake::Period);
    EXPECT_FALSE(watch.WatchesFolder());
    MakeFolder();
    EXPECT_EQ(watch.Wait(), TPortWake::Appeared);

    // Removed and made again before the next wait.
    ASSERT_EQ(rmdir(Folder().c_str()), 0);
    MakeFolder();
    EXPECT_EQ(watch.Wait(), TPortWake::Appeared);
    Link("sim2");
    EXPECT_EQ(watch.Wait(), TPortWake::Appeared);
}

TEST_F(PortWatch, FolderOthersMayWriteCountsOnlyOnceItIsPrivate) {
    MakeFolder(0777);
    TPortWatch watch(Folder(), kShort, false);
    Link("planted");
    EXPECT_EQ(watch.Wait(), TPortWake::Period);
    chmod(Folder().c_str(), 0700);
    EXPECT_EQ(watch.Wait(), TPortWake::Appeared) << "its links count from now on";
    chmod(Folder().c_str(), 0770);
    Link("planted2");
    EXPECT_EQ(watch.Wait(), TPortWake::Period);
}

TEST_F(PortWatch, StopEndsAWaitInProgressAndEveryLaterOne) {
    MakeFolder();
    TPortWatch watch(Folder(), kLong, false);
    auto waiting = std::async(std::launch::async, [&] { return watch.Wait(); });
    watch.Stop();
    EXPECT_EQ(waiting.get(), TPortWake::Stopped);
    Link("sim1");
    EXPECT_EQ(watch.Wait(), TPortWake::Stopped);
}

TEST_F(PortWatch, WakeEndsOneWait) {
    TPortWatch watch(Folder(), kShort, false);
    watch.Wake();
    watch.Wake();
    EXPECT_EQ(watch.Wait(), TPortWake::Woken);
    EXPECT_EQ(watch.Wait(), TPortWake::Period);

    TPortWatch longWatch(Folder(), kLong, false);
    auto waiting = std::async(std::launch::async, [&] { return longWatch.Wait(); });
    longWatch.Wake();
    EXPECT_EQ(waiting.get(), TPortWake::Woken);
}

// With udev as well: where no udev daemon runs nothing comes from it, and
// the folder and Stop work all the same.
TEST_F(PortWatch, WithHardwareEventsTheFolderStillCounts) {
    MakeFolder();
    TPortWatch watch(Folder(), kLong, true);
    Link("sim1");
    EXPECT_EQ(watch.Wait(), TPortWake::Appeared);
    watch.Stop();
    EXPECT_EQ(watch.Wait(), TPortWake::Stopped);
}

}  // namespace
