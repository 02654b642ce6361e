// The camera watch on a virtual cameras folder of the test's own (udev off:
// no device of the machine is involved). Every step waits until the watch's
// thread has taken what the system told it (its passes), then counts the
// calls: no timing is asserted.
#include "platform/capture/camerawatch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>

#include "support/child.h"
#include "support/tempdir.h"
#include "support/wait.h"

namespace {

using platform::TCameraWatch;

class CameraWatch : public testing::Test {
protected:
    std::string Folder() const { return dir / "radar-cameras"; }
    void MakeFolder(mode_t mode = 0700) {
        ASSERT_EQ(mkdir(Folder().c_str(), 0700), 0);
        ASSERT_EQ(chmod(Folder().c_str(), mode), 0);
    }
    void Write(const std::string& path, const std::string& text = "videotestsrc is-live=true") {
        std::ofstream(path) << text << "\n";
    }
    // Does what `step` does and waits for the watch to have looked at it;
    // the calls it made.
    template <typename Step>
    int CallsAfter(TCameraWatch& watch, Step step) {
        const int before = calls.load();
        const uint64_t passes = watch.Passes();
        step();
        EXPECT_TRUE(testsupport::WaitUntil([&] { return watch.Passes() > passes; })) << "the watch saw nothing";
        return calls.load() - before;
    }
    TCameraWatch::TChanged Count() {
        return [this] { ++calls; };
    }
    testsupport::TempDir dir;
    std::atomic<int> calls{0};
};

TEST_F(CameraWatch, CameraWrittenMovedInOrRemovedIsAChange) {
    MakeFolder();
    TCameraWatch watch(Count(), Folder(), false);
    EXPECT_TRUE(watch.WatchesFolder());
    EXPECT_FALSE(watch.ListensToHardware());
    EXPECT_EQ(CallsAfter(watch, [&] { Write(Folder() + "/cam1"); }), 1);
    EXPECT_EQ(CallsAfter(watch, [&] {
                  Write(dir / "staged");
                  ASSERT_EQ(rename((dir / "staged").c_str(), (Folder() + "/cam2").c_str()), 0);
              }),
              1);
    EXPECT_EQ(CallsAfter(watch, [&] { ASSERT_EQ(unlink((Folder() + "/cam1").c_str()), 0); }), 1);
}

// A file beside the folder, or a camera file whose mode changes, is no change.
TEST_F(CameraWatch, WhatIsNotACameraIsNoChange) {
    MakeFolder();
    Write(Folder() + "/cam1");
    TCameraWatch watch(Count(), Folder(), false);
    EXPECT_EQ(CallsAfter(watch, [&] { ASSERT_EQ(chmod((Folder() + "/cam1").c_str(), 0600), 0); }), 0);
    // The parent is not watched while the folder is there: a change inside
    // the folder is the only thing that ends this step.
    std::ofstream(dir / "beside") << "x";
    EXPECT_EQ(CallsAfter(watch, [&] { Write(Folder() + "/cam2"); }), 1);
}

TEST_F(CameraWatch, MissingFolderCountsOnceItAppears) {
    TCameraWatch watch(Count(), Folder(), false);
    EXPECT_FALSE(watch.WatchesFolder());
    EXPECT_EQ(CallsAfter(watch, [&] { MakeFolder(); }), 1) << "the new folder may hold cameras already";
    EXPECT_TRUE(watch.WatchesFolder());
    EXPECT_EQ(CallsAfter(watch, [&] { Write(Folder() + "/cam1"); }), 1);
    // Gone with its cameras, then made again.
    unlink((Folder() + "/cam1").c_str());
    EXPECT_TRUE(testsupport::WaitUntil([&] { return calls.load() == 3; }));
    EXPECT_EQ(CallsAfter(watch, [&] { ASSERT_EQ(rmdir(Folder().c_str()), 0); }), 1);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !watch.WatchesFolder(); }));
    EXPECT_EQ(CallsAfter(watch, [&] { MakeFolder(); }), 1);
    EXPECT_EQ(CallsAfter(watch, [&] { Write(Folder() + "/cam1"); }), 1);
}

// A folder that others may write to is ignored as a whole, until it is
// made private: that is a change, and its cameras count from then on.
TEST_F(CameraWatch, FolderOthersMayWriteToCountsOnlyOnceMadePrivate) {
    MakeFolder(0777);
    TCameraWatch watch(Count(), Folder(), false);
    EXPECT_TRUE(watch.WatchesFolder());
    Write(Folder() + "/planted");
    // Nothing written into it wakes the watch; its mode changing does.
    EXPECT_EQ(CallsAfter(watch, [&] { ASSERT_EQ(chmod(Folder().c_str(), 0700), 0); }), 1);
    EXPECT_EQ(CallsAfter(watch, [&] { Write(Folder() + "/cam1"); }), 1);
    EXPECT_EQ(CallsAfter(watch, [&] { ASSERT_EQ(chmod(Folder().c_str(), 0777), 0); }), 1) << "its cameras are gone";
    EXPECT_EQ(CallsAfter(watch, [&] { ASSERT_EQ(chmod(Folder().c_str(), 0775), 0); }), 0) << "still not private";
}

TEST_F(CameraWatch, NoCallAfterTheWatchIsGone) {
    MakeFolder();
    {
        TCameraWatch watch(Count(), Folder(), false);
        EXPECT_EQ(CallsAfter(watch, [&] { Write(Folder() + "/cam1"); }), 1);
    }
    Write(Folder() + "/cam2");
    EXPECT_EQ(calls.load(), 1);
}

// The same as an operator meets it: the user's own folder, not root's.
TEST_F(CameraWatch, WatchesAsTheUnprivilegedUser) {
    if (geteuid() != 0) GTEST_SKIP() << "runs unprivileged already";
    ASSERT_EQ(chown(dir.path.c_str(), 65534, 65534), 0);
    const testsupport::ChildResult result = testsupport::RunInChild(
        [&] {
            if (mkdir(Folder().c_str(), 0700) != 0) return std::string("no folder");
            std::atomic<int> seen{0};
            TCameraWatch watch([&] { ++seen; }, Folder(), true);
            Write(Folder() + "/cam1");
            const bool called = testsupport::WaitUntil([&] { return seen.load() > 0; });
            return std::string(called ? "called" : "not called");
        },
        true);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.text, "called");
}

}  // namespace
