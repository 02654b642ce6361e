/*
 * Checks the TThread layer. A thread is created idle until Start, and it stops cooperatively:
 * Terminate sets the flag that Execute polls, and WaitFor joins it. The priority set before Start
 * shows up as the nice value read inside Execute. FreeOnTerminate makes a thread delete itself,
 * and WaitForAll joins a list of threads that may contain a null.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/sync.h"
#include "support/wait.h"

namespace {

class CountingThread : public platform::TThread {
public:
    std::atomic<int> passes{0};
    // -100 is a sentinel meaning Execute has not yet recorded a nice value; the priority test
    // waits until both threads have replaced it.
    std::atomic<int> niceSeen{-100};
    std::atomic<bool>* destroyed = nullptr;
    // Terminate and WaitFor run before the members are destroyed, because Execute keeps reading
    // passes and Terminated while it runs.
    ~CountingThread() override {
        Terminate();
        WaitFor();
        if (destroyed) destroyed->store(true);
    }

protected:
    void Execute() override {
        niceSeen = ThreadNice();
        while (!Terminated()) {
            ++passes;
            platform::Sleep(1);
        }
    }
};

class OneShot : public platform::TThread {
public:
    std::atomic<bool>* destroyed = nullptr;
    // destroyed is dereferenced without a check, so it must be set before the thread can be
    // deleted; the FreeOnTerminate test sets it before Start.
    ~OneShot() override { destroyed->store(true); }

protected:
    void Execute() override {}
};

TEST(TThread, StartsOnlyWhenToldAndStopsOnTerminate) {
    CountingThread t;
    platform::Sleep(20);
    EXPECT_EQ(t.passes.load(), 0) << "created not running";
    t.Start();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return t.passes.load() > 3; }));
    t.Terminate();
    t.WaitFor();
    EXPECT_TRUE(t.Finished());
    // After WaitFor the count must stay frozen: 10 ms later, no further pass has been made.
    const int after = t.passes.load();
    platform::Sleep(10);
    EXPECT_EQ(t.passes.load(), after);
}

TEST(TThread, LowerPriorityRaisesTheNiceValue) {
    CountingThread normal, lower;
    lower.SetPriority(platform::tpLower);
    normal.Start();
    lower.Start();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return normal.niceSeen > -100 && lower.niceSeen > -100; }));
    // A higher nice value is a lower scheduling priority, so tpLower must give the larger number.
    EXPECT_GT(lower.niceSeen.load(), normal.niceSeen.load());
}

TEST(TThread, RaisingNeverFailsTheStart) {
    CountingThread t;
    // Raising the priority may be refused for want of privileges; the test expects Start to run
    // the thread anyway.
    t.SetPriority(platform::tpTimeCritical);
    t.Start();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return t.passes.load() > 0; }));
}

TEST(TThread, FreeOnTerminateDeletesItself) {
    std::atomic<bool> destroyed{false};
    auto* t = new OneShot;
    t->destroyed = &destroyed;
    t->FreeOnTerminate = true;
    t->Start();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return destroyed.load(); }));
}

TEST(TThread, WaitForAllJoinsEveryThread) {
    CountingThread a, b;
    a.Start();
    b.Start();
    a.Terminate();
    b.Terminate();
    // The trailing nullptr is passed on purpose: WaitForAll must skip it and still join both
    // threads.
    platform::WaitForAll({&a, &b, nullptr});
    EXPECT_TRUE(a.Finished());
    EXPECT_TRUE(b.Finished());
}

}  // namespace
