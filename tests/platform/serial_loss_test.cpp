// A serial device that goes away: hung up, its node removed, writes failing
// with EIO. The termios device on a pseudo-terminal whose far side closes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/serialdevice.h"
#include "platform/winserial.h"
#include "support/syscalls.h"
#include "support/wait.h"
#include "tools/radarsim/pty.h"

namespace {

using namespace platform;
using testsupport::IoCalls;
using testsupport::WaitUntil;

// The device opened and set up the way the serial link does it.
class LineOnPty : public testing::Test {
protected:
    void SetUp() override {
        h = CreateFileA(peer.SlavePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DCB dcb;
        GetCommState(h, &dcb);
        dcb.BaudRate = 9600;
        dcb.Flags = dcbflag::fBinary;
        dcb.ByteSize = 8;
        ASSERT_TRUE(SetCommState(h, &dcb));
        COMMTIMEOUTS t;
        t.ReadIntervalTimeout = MAXDWORD;
        SetCommTimeouts(h, &t);
    }
    void TearDown() override { CloseHandle(h); }

    bool Lost() {
        DWORD errors = 7;
        const bool present = ClearCommError(h, &errors, nullptr);
        if (present) {
            EXPECT_EQ(errors, 0u);
        }
        return !present;
    }
    DWORD ReadOne(uint8_t& byte) {
        DWORD got = 0;
        ReadFile(h, &byte, 1, &got, nullptr);
        return got;
    }
    // Reads until a byte comes (a bounded number of looks).
    bool ReadByte(uint8_t& byte) {
        return WaitUntil([&] { return ReadOne(byte) == 1; }, 500, 2);
    }

    radarsim::PseudoTerminal peer;
    HANDLE h = INVALID_HANDLE_VALUE;
};

TEST_F(LineOnPty, HangUpMakesTheDeviceLost) {
    EXPECT_FALSE(Lost());
    const std::string node = peer.SlavePath();
    peer.Vanish();
    // The watcher sees the hang-up by itself, with no read or write asked for.
    EXPECT_TRUE(WaitUntil([&] { return Lost(); }));
    struct stat st {};
    EXPECT_NE(stat(node.c_str(), &st), 0) << "the node went with the line";
    uint8_t byte = 0;
    DWORD got = 9;
    EXPECT_FALSE(ReadFile(h, &byte, 1, &got, nullptr));
    EXPECT_EQ(got, 0u);
    DWORD put = 9;
    EXPECT_FALSE(WriteFile(h, "x", 1, &put, nullptr));
    EXPECT_EQ(put, 0u);
}

TEST_F(LineOnPty, SilentLineIsNotLost) {
    uint8_t byte = 0;
    for (int i = 0; i < 200; ++i) ASSERT_EQ(ReadOne(byte), 0u);
    EXPECT_FALSE(Lost());
    peer.Write({0x42});
    ASSERT_TRUE(ReadByte(byte));
    EXPECT_EQ(byte, 0x42);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(ReadOne(byte), 0u);
    EXPECT_FALSE(Lost()) << "a radar that stops talking is still there";
}

// While input waits unread the watcher does not poll; a write then finds the
// line gone with EIO, and that alone marks the device lost.
TEST_F(LineOnPty, WriteThatFailsWithEioMakesTheDeviceLost) {
    peer.Write({0x01, 0x02});
    uint8_t byte = 0;
    ASSERT_TRUE(ReadByte(byte));  // the watcher raised its flag and waits for a read to drop it
    peer.Vanish();
    DWORD put = 0;
    EXPECT_FALSE(WriteFile(h, "x", 1, &put, nullptr));
    EXPECT_TRUE(Lost()) << "right after the failed write";
}

// The same moment seen by the reader: the watcher waits, the reads find the
// line empty, and the watcher, woken by them, sees the hang-up.
TEST_F(LineOnPty, HangUpWhileInputWaitedIsNoticedThroughTheReads) {
    peer.Write({0x01, 0x02});
    uint8_t byte = 0;
    ASSERT_TRUE(ReadByte(byte));
    peer.Vanish();
    EXPECT_TRUE(WaitUntil([&] {
        ReadOne(byte);
        return Lost();
    }));
}

// Reads with nothing there, and every read and write of a lost device, are
// answered without a system call: the link asks once a millisecond.
TEST_F(LineOnPty, IdleAndLostPassesStayOutOfTheKernel) {
    const int self = testsupport::ThisThreadId();
    auto callsFor200Passes = [&] {
        const IoCalls before = testsupport::ThreadIoCalls(self);
        uint8_t byte = 0;
        DWORD put = 0;
        for (int i = 0; i < 200; ++i) {
            ReadOne(byte);
            if (Lost()) WriteFile(h, "x", 1, &put, nullptr);
        }
        const IoCalls after = testsupport::ThreadIoCalls(self);
        return IoCalls{after.reads - before.reads, after.writes - before.writes};
    };
    uint8_t byte = 0;
    ReadOne(byte);
    IoCalls idle = callsFor200Passes();
    EXPECT_LE(idle.reads, 2u) << "nothing ever received";

    peer.Write({0x42});
    ASSERT_TRUE(ReadByte(byte));
    ReadOne(byte);  // finds the queue empty
    idle = callsFor200Passes();
    EXPECT_LE(idle.reads, 2u) << "after a byte came and was taken";

    peer.Vanish();
    ASSERT_TRUE(WaitUntil([&] { return Lost(); }));
    const IoCalls lost = callsFor200Passes();
    EXPECT_LE(lost.reads, 2u) << "lost";
    EXPECT_EQ(lost.writes, 0u) << "lost";
}

TEST_F(LineOnPty, QueueCountsOnRequest) {
    peer.Write({1, 2, 3});
    COMSTAT stat;
    DWORD errors = 0;
    EXPECT_TRUE(WaitUntil([&] { return ClearCommError(h, &errors, &stat) && stat.cbInQue == 3; }));
    EXPECT_EQ(stat.cbOutQue, 0u);
}

TEST(ClearCommError, FailsOnHandlesThatAreNotOpen) {
    DWORD errors = 0;
    COMSTAT stat;
    EXPECT_FALSE(ClearCommError(INVALID_HANDLE_VALUE, &errors, &stat));
    EXPECT_FALSE(ClearCommError(nullptr, &errors, nullptr));
    EXPECT_FALSE(ClearCommError(reinterpret_cast<HANDLE>(uintptr_t{987654}), &errors, nullptr));
}

}  // namespace
