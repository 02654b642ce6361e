// The serial link over the real termios path: a pseudo-terminal pair, the
// link on the slave side and the test as the peer on the master side.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <fstream>

#include "platform/serialdevice.h"
#include "seriallink/serialport.h"
#include "support/wait.h"
#include "tools/radarsim/pty.h"

using testsupport::WaitUntil;

namespace {

using Bytes = std::vector<uint8_t>;

// Reads the count under the reader's lock, since here the reader worker fills the window from the
// pseudo-terminal.
int32_t ReaderCount(TSerialLink& link) {
    link.Reader->FLock.Enter();
    const int32_t n = link.Reader->FCount;
    link.Reader->FLock.Leave();
    return n;
}

class LinkOnPty : public testing::Test {
protected:
    void TearDown() override { ClosePort(link); }
    radarsim::PseudoTerminal peer;
    TSerialLink link;
    TReplyBuffer reply{};
};

// SendText sends the hex text as bytes: "21 06 02" reaches the peer as three bytes. The peer's 15
// 06 is then matched on 06, and the clear flag empties the window.
TEST_F(LinkOnPty, SendsTextAndFindsTheReply) {
    OpenPort(link, peer.SlavePath());
    ASSERT_NE(link.Reader->FPortHandle, platform::INVALID_HANDLE_VALUE);
    SendText(link, "21 06 02");
    EXPECT_EQ(peer.ReadCount(3, 2000), (Bytes{0x21, 0x06, 0x02}));
    peer.Write({0x15, 0x06});
    EXPECT_TRUE(AwaitReply(link, 1, reply, "06", 50, true));
    EXPECT_EQ(reply[0], 0x15);
    EXPECT_EQ(ReaderCount(link), 0);
}

// All 256 byte values are sent in each direction. The wait for all 256 comes first because
// PollReply looks only once. FF is the last byte, so the match ends the window.
TEST_F(LinkOnPty, EveryByteValuePassesUnchanged) {
    OpenPort(link, peer.SlavePath());
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    SendBytes(link, all.data(), 256);
    EXPECT_EQ(peer.ReadCount(256, 2000), all);
    peer.Write(all);
    ASSERT_TRUE(WaitUntil([&] { return ReaderCount(link) == 256; }));
    EXPECT_TRUE(PollReply(link, 256, reply, "FF", true));
    EXPECT_EQ(Bytes(reply, reply + 256), all);
}

// The three bytes are written before the open, and the pause gives them time to reach the line.
// Without clear, reply[0] shows what the window held first after opening.
TEST_F(LinkOnPty, BytesSentBeforeOpeningAreNeverSeen) {
    peer.Write({0xAA, 0xBB, 0xCC});
    usleep(20000);
    OpenPort(link, peer.SlavePath());
    peer.Write({0x06});
    EXPECT_TRUE(AwaitReply(link, 1, reply, "06", 50, false));
    EXPECT_EQ(reply[0], 0x06) << "the purge at opening dropped the earlier bytes";
}

// A count of zero or below and an empty text queue nothing. ReadSome(100) coming back empty shows
// no more than the 10 bytes went out.
TEST_F(LinkOnPty, SendBytesQueuesExactlyCount) {
    OpenPort(link, peer.SlavePath());
    const uint8_t block[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    SendBytes(link, block, 0);
    SendBytes(link, block, -3);
    SendText(link, "");
    SendBytes(link, block, 10);
    EXPECT_EQ(peer.ReadCount(10, 2000), Bytes(block, block + 10));
    EXPECT_TRUE(peer.ReadSome(100).empty());
}

// 2100 bytes arrive, but the window keeps only the first kLinkBufferSize in order. After the pause
// for the rest to arrive, the count has not grown.
TEST_F(LinkOnPty, ReceiveBufferKeepsTheFirst2048) {
    OpenPort(link, peer.SlavePath());
    Bytes flood(2100);
    for (size_t i = 0; i < flood.size(); ++i) flood[i] = static_cast<uint8_t>(i * 7);
    peer.Write(flood);
    ASSERT_TRUE(WaitUntil([&] { return ReaderCount(link) == kLinkBufferSize; }, 1000));
    usleep(100000);  // the remaining 52 bytes arrive and are dropped
    link.Reader->FLock.Enter();
    EXPECT_EQ(link.Reader->FCount, kLinkBufferSize);
    EXPECT_EQ(0, std::memcmp(link.Reader->FBuffer, flood.data(), kLinkBufferSize));
    link.Reader->FLock.Leave();
}

// Both directions have pending bytes at the close. ReadAvailable drains whatever the first opening
// sent, so the later read of one byte can only come from the reopened link.
TEST_F(LinkOnPty, ReopenStartsWithEmptyBuffers) {
    OpenPort(link, peer.SlavePath());
    peer.Write({0x01, 0x02});
    ASSERT_TRUE(WaitUntil([&] { return ReaderCount(link) == 2; }));
    SendText(link, "01 02 03");
    ClosePort(link);
    EXPECT_EQ(link.Reader, nullptr);
    EXPECT_EQ(link.Writer, nullptr);
    peer.ReadAvailable();
    OpenPort(link, peer.SlavePath());
    ASSERT_NE(link.Reader->FPortHandle, platform::INVALID_HANDLE_VALUE) << "the closed port opens again at once";
    EXPECT_EQ(ReaderCount(link), 0);
    link.Writer->FLock.Enter();
    EXPECT_EQ(link.Writer->FCount, 0);
    link.Writer->FLock.Leave();
    SendText(link, "80");
    EXPECT_EQ(peer.ReadCount(1, 2000), Bytes{0x80}) << "nothing of the first opening was sent";
    peer.Write({0xA7});
    EXPECT_TRUE(AwaitReply(link, 1, reply, "A7", 50, true));
}

// A refused open still creates the workers, with an invalid handle. The sends on that link go
// nowhere, and its wait on an empty pattern fails after 5 tries.
TEST_F(LinkOnPty, SecondLinkOnAHeldPortDoesNotOpen) {
    OpenPort(link, peer.SlavePath());
    TSerialLink other;
    OpenPort(other, peer.SlavePath());
    EXPECT_EQ(other.Reader->FPortHandle, platform::INVALID_HANDLE_VALUE);
    SendText(other, "80");
    EXPECT_FALSE(AwaitReply(other, 1, reply, "", 5, true));
    ClosePort(other);
    // The first link is untouched by the refused open.
    SendText(link, "80");
    EXPECT_EQ(peer.ReadCount(1, 2000), Bytes{0x80});
    // Once the first link closes, the other one gets the port.
    ClosePort(link);
    OpenPort(other, peer.SlavePath());
    EXPECT_NE(other.Reader->FPortHandle, platform::INVALID_HANDLE_VALUE);
    SendText(other, "21 03");
    EXPECT_EQ(peer.ReadCount(2, 2000), (Bytes{0x21, 0x03}));
    ClosePort(other);
}

// After the device vanishes, the wait fails like one on a silent port (Tries 51), and closing
// still frees the workers.
TEST_F(LinkOnPty, VanishedDeviceFailsWaitsAndCloses) {
    OpenPort(link, peer.SlavePath());
    peer.Vanish();
    SendText(link, "21 03");
    EXPECT_FALSE(AwaitReply(link, 1, reply, "", 50, true));
    EXPECT_EQ(link.Tries, 51);
    ClosePort(link);
    EXPECT_EQ(link.Reader, nullptr);
}

// A link that was never opened, or was closed again: every command fails
// as on a port that does not answer, and none of them touches a worker.
TEST(LinkNotOpen, EveryCommandFailsAsOnASilentPort) {
    // The lambda captures nothing and gets the counters through its void pointer, as the hook's
    // function form requires.
    struct Pauses {
        int looks = 0;
        uint32_t ms = 0;
    } pauses;
    TReplyBuffer reply;
    std::memset(reply, 0xEE, sizeof reply);
    const uint8_t block[3] = {0x21, 0x04, 0x00};
    TSerialLink never, closed;
    radarsim::PseudoTerminal peer;
    // This link was opened and closed once, so it has been through both calls.
    OpenPort(closed, peer.SlavePath());
    ClosePort(closed);
    const platform::TTestSleepHook countPauses(
        [](void* self, uint32_t ms) {
            auto* p = static_cast<Pauses*>(self);
            p->ms += ms;
            if (ms == 1) ++p->looks;
        },
        &pauses);
    // Both links must behave alike. Each send pauses 1 ms once, which the hook counts as a look.
    // PollReply fails even with length 0 and an empty pattern. Closing twice leaves no workers.
    for (TSerialLink* link : {&never, &closed}) {
        pauses = {};
        SendText(*link, "21 06 02");
        SendBytes(*link, block, 3);
        EXPECT_EQ(pauses.looks, 2) << "each send keeps its pause";
        EXPECT_FALSE(PollReply(*link, 0, reply, "", false)) << "not even an empty pattern matches";
        pauses = {};
        EXPECT_FALSE(AwaitReply(*link, 1, reply, "06", 50, true));
        EXPECT_EQ(link->Tries, 51);
        EXPECT_EQ(pauses.looks, 50);
        EXPECT_EQ(pauses.ms, 206u) << "the floor of a failed wait";
        ClosePort(*link);
        ClosePort(*link);
        EXPECT_EQ(link->Reader, nullptr);
        EXPECT_EQ(link->Writer, nullptr);
    }
    EXPECT_EQ(reply[0], 0xEE) << "the reply buffer is left alone";
    // The peer's side stays empty, which shows neither link sent anything.
    EXPECT_TRUE(peer.ReadSome(50).empty()) << "nothing reached the line";
}

// Each name is one that is not a serial port. "DIR" and "FILE" are swapped for a temporary folder
// and a plain file inside it.
class LinkOnNonPort : public testing::TestWithParam<std::string> {};

TEST_P(LinkOnNonPort, OpensNothingAndClosesQuietly) {
    std::string name = GetParam();
    char folder[] = "/tmp/linktestXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    std::ofstream(dir + "/plain") << "not a device";
    if (name == "DIR") name = dir;
    if (name == "FILE") name = dir + "/plain";

    TSerialLink link;
    OpenPort(link, name);
    // The open fails, but the reader is still created with an invalid handle.
    EXPECT_EQ(link.Reader->FPortHandle, platform::INVALID_HANDLE_VALUE);
    SendText(link, "21 06 02");
    TReplyBuffer reply{};
    EXPECT_FALSE(AwaitReply(link, 1, reply, "", 3, true));
    link.Writer->FLock.Enter();
    // The three bytes of "21 06 02" stay queued in the writer, since there is no device to take
    // them.
    EXPECT_EQ(link.Writer->FCount, 3) << "queued bytes stay unsent";
    link.Writer->FLock.Leave();
    ClosePort(link);
    EXPECT_EQ(link.Reader, nullptr);
    unlink((dir + "/plain").c_str());
    rmdir(dir.c_str());
}

INSTANTIATE_TEST_SUITE_P(Names, LinkOnNonPort,
                         testing::Values("noSuchPort42", "DIR", "FILE", "null", "/dev/null", "../dev/null",
                                         "console", "tty"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string n;
                             for (char c : info.param) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return n + std::to_string(info.index);
                         });

// A driver that takes at most three bytes per write, which no
// pseudo-terminal does on demand.
class TrickleDevice : public platform::SerialDevice {
public:
    // Records each chunk it accepts into the test's vector, which must outlive the link.
    explicit TrickleDevice(std::vector<Bytes>* writes) : fWrites(writes) {}
    bool GetState(platform::DCB&) override { return true; }
    bool SetState(const platform::DCB&) override { return true; }
    bool SetTimeouts(const platform::COMMTIMEOUTS&) override { return true; }
    bool Purge(platform::DWORD) override { return true; }
    bool Read(void*, platform::DWORD, platform::DWORD& read) override {
        read = 0;
        return true;
    }
    bool Write(const void* buffer, platform::DWORD toWrite, platform::DWORD& written) override {
        // Accepts at most 3 bytes per call. For 10 bytes, the writer must call again with the
        // rest: 3, 3, 3, 1.
        written = toWrite < 3 ? toWrite : 3;
        const auto* b = static_cast<const uint8_t*>(buffer);
        std::lock_guard<std::mutex> g(gLock);
        fWrites->emplace_back(b, b + written);
        return true;
    }
    // Write runs on the writer worker while the test reads the vector, so both sides take this
    // lock.
    static std::mutex gLock;

private:
    std::vector<Bytes>* fWrites;
};
std::mutex TrickleDevice::gLock;

// The opener hook returns a TrickleDevice for any name, so "fake0" opens. The test waits for 10
// bytes, then closes. The chunks must add up to 1 to 10 in order, in exactly 4 writes.
TEST(LinkOnFakeDevice, PartialWritesSendTheRestInOrder) {
    std::vector<Bytes> writes;
    const platform::TTestDeviceOpener opener(
        [&](const std::string&) { return std::make_unique<TrickleDevice>(&writes); });
    TSerialLink link;
    OpenPort(link, "fake0");
    SendText(link, "01 02 03 04 05 06 07 08 09 0A");
    auto sent = [&] {
        std::lock_guard<std::mutex> g(TrickleDevice::gLock);
        Bytes all;
        for (const auto& w : writes) all.insert(all.end(), w.begin(), w.end());
        return all;
    };
    EXPECT_TRUE(WaitUntil([&] { return sent().size() >= 10; }));
    ClosePort(link);
    EXPECT_EQ(sent(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10})) << "nothing repeated, nothing lost";
    EXPECT_EQ(writes.size(), 4u);
}

// This name cannot be opened, so the writer's queue only grows. The two texts are appended in call
// order. The 3000-byte block then fills the queue to kLinkBufferSize and the rest is dropped.
TEST(LinkOnFakeDevice, TwoTextsQueueInCallOrder) {
    TSerialLink link;
    OpenPort(link, "noSuchPort42");  // the writer keeps everything queued
    SendText(link, "21 06");
    SendText(link, "02");
    link.Writer->FLock.Enter();
    EXPECT_EQ(Bytes(link.Writer->FBuffer, link.Writer->FBuffer + link.Writer->FCount), (Bytes{0x21, 0x06, 0x02}));
    link.Writer->FLock.Leave();
    Bytes big(3000, 0x55);
    SendBytes(link, big.data(), 3000);
    link.Writer->FLock.Enter();
    EXPECT_EQ(link.Writer->FCount, kLinkBufferSize) << "what does not fit is dropped";
    link.Writer->FLock.Leave();
    ClosePort(link);
}

}  // namespace
