// The hand-over from a thread to the main thread.
#include "platform/forms/handover.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/qt_pump.h"

namespace {

using testsupport::PumpUntil;

TEST(MainThreadGate, SynchronizeRunsOnTheMainThreadAndWaits) {
    platform::TMainThreadGate gate;
    const std::thread::id mainId = std::this_thread::get_id();
    std::atomic<bool> returned{false}, ran{false}, result{false};
    std::thread::id ranOn;
    std::thread worker([&] {
        result = gate.Synchronize([&] {
            ranOn = std::this_thread::get_id();
            ran = true;
        });
        returned = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(result);
    EXPECT_EQ(ranOn, mainId);
}

TEST(MainThreadGate, QueuedCallsRunInOrder) {
    platform::TMainThreadGate gate;
    std::vector<int> order;
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i) gate.Queue([&order, i] { order.push_back(i); });
    });
    worker.join();
    ASSERT_TRUE(PumpUntil([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(MainThreadGate, CloseReleasesAWaiterAndDropsPendingCalls) {
    platform::TMainThreadGate gate;
    std::atomic<bool> returned{false}, result{true};
    int ran = 0;
    std::thread worker([&] {
        gate.Queue([&] { ++ran; });
        result = gate.Synchronize([&] { ++ran; });
        returned = true;
    });
    // The main thread does not run its loop; it closes the gate instead,
    // while the worker waits (or, on a slow machine, before it asks).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate.Close();
    worker.join();
    EXPECT_TRUE(returned);
    EXPECT_FALSE(result) << "the waiting call was abandoned";
    testsupport::Pump(10);
    EXPECT_EQ(ran, 0) << "nothing handed over runs after the gate closed";
    gate.Queue([&] { ++ran; });
    EXPECT_FALSE(gate.Synchronize([&] { ++ran; }));
    testsupport::Pump(5);
    EXPECT_EQ(ran, 0);
}

// A queued call that runs the event loop inside itself (as a modal note
// does) lets a waiter whose call ran meanwhile go on at once, not only once
// the note is closed.
TEST(MainThreadGate, AWaiterGoesOnWhileAnEarlierCallShowsANote) {
    platform::TMainThreadGate gate;
    std::atomic<bool> noteUp{false}, returned{false};
    bool returnedWhileUp = false;
    gate.Queue([&] {
        noteUp = true;
        returnedWhileUp = PumpUntil([&] { return returned.load(); });
        noteUp = false;
    });
    std::thread worker([&] {
        while (!noteUp) std::this_thread::yield();
        gate.Synchronize([] {});
        returned = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(returnedWhileUp) << "the waiter was held until the note was closed";
}

TEST(MainThreadGate, CopiesShareTheGate) {
    platform::TMainThreadGate gate;
    platform::TMainThreadGate copy = gate;
    gate.Close();
    EXPECT_TRUE(copy.Closed());
}

}  // namespace
