// The link's lost state: a port whose device went away, against one that is
// merely silent, and workers that stay out of the kernel once it is lost.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/serialdevice.h"
#include "seriallink/linkloss.h"
#include "support/simlink.h"
#include "support/syscalls.h"
#include "support/wait.h"
#include "tools/radarsim/pty.h"

using testsupport::WaitUntil;

namespace {

// The real termios device, with each worker's passes counted and its thread noted.
class CountingDevice : public platform::SerialDevice {
public:
    // The counters are atomic because the reader and writer workers update them on their own
    // threads while the test polls them.
    struct Counts {
        std::atomic<int> reads{0}, writes{0};
        std::atomic<int> readerTid{0}, writerTid{0};
    };
    // counts is not owned. The fixture declares it before the opener and the link, and TearDown
    // closes the port, so it outlives every use.
    CountingDevice(std::unique_ptr<platform::SerialDevice> real, Counts* counts)
        : fReal(std::move(real)), fCounts(counts) {}
    bool GetState(platform::DCB& dcb) override { return fReal->GetState(dcb); }
    bool SetState(const platform::DCB& dcb) override { return fReal->SetState(dcb); }
    bool SetTimeouts(const platform::COMMTIMEOUTS& t) override { return fReal->SetTimeouts(t); }
    bool Purge(platform::DWORD flags) override { return fReal->Purge(flags); }
    bool Read(void* buffer, platform::DWORD toRead, platform::DWORD& read) override {
        fCounts->readerTid = testsupport::ThisThreadId();
        ++fCounts->reads;
        return fReal->Read(buffer, toRead, read);
    }
    bool Write(const void* buffer, platform::DWORD toWrite, platform::DWORD& written) override {
        fCounts->writerTid = testsupport::ThisThreadId();
        ++fCounts->writes;
        return fReal->Write(buffer, toWrite, written);
    }
    // Lost is forwarded so that the link sees the termios device's own lost state.
    bool Lost() const override { return fReal->Lost(); }

private:
    std::unique_ptr<platform::SerialDevice> fReal;
    Counts* fCounts;
};

class LostLink : public testing::Test {
protected:
    // OpenPort goes through the fixture's TTestDeviceOpener, so the link's device is a
    // CountingDevice wrapping the termios device.
    void SetUp() override { OpenPort(link, peer.SlavePath()); }
    void TearDown() override { ClosePort(link); }
    // Waits until the reader has made n more passes.
    bool ReaderPasses(int n) {
        // The target is taken from the count at the time of the call, so each call waits for new
        // passes, not a total.
        const int target = counts.reads + n;
        return WaitUntil([&] { return counts.reads >= target; }, 1000, 2);
    }

    CountingDevice::Counts counts;
    const platform::TTestDeviceOpener opener{
        [this](const std::string& path) -> std::unique_ptr<platform::SerialDevice> {
            auto real = platform::OpenTermiosDevice(path);
            // When the real open fails, nothing is wrapped and null is returned, as an unopenable
            // name would give.
            if (!real) return nullptr;
            return std::make_unique<CountingDevice>(std::move(real), &counts);
        }};
    radarsim::PseudoTerminal peer;
    TSerialLink link;
    TReplyBuffer reply{};
};

// A silent peer keeps the reader passing without loss. An unanswered command does not lose the
// link either, and a reply written later is still received.
TEST_F(LostLink, SilentRadarIsNotLost) {
    ASSERT_TRUE(ReaderPasses(50));
    EXPECT_FALSE(LinkLost(link));
    SendText(link, "21 03");
    // "21 03" decodes to two bytes, so the peer must read exactly two.
    EXPECT_EQ(peer.ReadCount(2, 2000).size(), 2u);
    EXPECT_FALSE(AwaitReply(link, 1, reply, "06", 50, true)) << "no answer";
    EXPECT_FALSE(LinkLost(link)) << "unanswered is not gone";
    peer.Write({0x06});
    EXPECT_TRUE(AwaitReply(link, 1, reply, "06", 50, true));
    ASSERT_TRUE(ReaderPasses(50));
    EXPECT_FALSE(LinkLost(link));
}

TEST_F(LostLink, PeerGoingAwayIsLostAndTheWorkersStayOutOfTheKernel) {
    peer.Write({0x06});  // a byte came and was taken: the reader's watcher rearmed
    ASSERT_TRUE(AwaitReply(link, 1, reply, "06", 50, true));
    peer.Vanish();
    ASSERT_TRUE(WaitUntil([&] { return LinkLost(link); }));
    SendText(link, "21 06 02");  // the writer now fails on every pass
    ASSERT_TRUE(ReaderPasses(5));
    ASSERT_TRUE(WaitUntil([&] { return counts.writes > 0; }));

    // The counting device noted which thread made each pass. Those ids let the test compare
    // per-thread kernel read and write counts before and after another 200 reader passes and 100
    // writes. Each pass still calls the wrapped device, so flat kernel counts show the device
    // itself makes no read or write calls once lost.
    const int reader = counts.readerTid, writer = counts.writerTid;
    const testsupport::IoCalls readerBefore = testsupport::ThreadIoCalls(reader);
    const testsupport::IoCalls writerBefore = testsupport::ThreadIoCalls(writer);
    const int writesBefore = counts.writes;
    ASSERT_TRUE(ReaderPasses(200));
    ASSERT_TRUE(WaitUntil([&] { return counts.writes >= writesBefore + 100; }));
    EXPECT_EQ(testsupport::ThreadIoCalls(reader).reads, readerBefore.reads) << "reader passes after the loss";
    EXPECT_EQ(testsupport::ThreadIoCalls(writer).writes, writerBefore.writes) << "writer passes after the loss";
    EXPECT_TRUE(LinkLost(link));

    // Closing clears the lost state: the link reports closed, not lost.
    ClosePort(link);
    EXPECT_FALSE(LinkLost(link)) << "a closed link is not lost, only closed";
}

// Neither a never-opened link nor one whose open of "noSuchPort42" failed counts as lost.
TEST(LinkLost, ClosedLinkAndUnopenedPortAreNotLost) {
    TSerialLink link;
    EXPECT_FALSE(LinkLost(link));
    OpenPort(link, "noSuchPort42");
    EXPECT_FALSE(LinkLost(link));
    ClosePort(link);
}

using TavrinLink = testsupport::SimLink<radarsim::Model::Tavrin>;

// The same loss, detected with the radar simulator fixture instead of a bare pseudo-terminal.
TEST_F(TavrinLink, SimulatorVanishingLosesTheLink) {
    SendText(link, "21 06 02");
    TReplyBuffer reply{};
    ASSERT_TRUE(AwaitReply(link, 1, reply, "06", 50, true));
    EXPECT_FALSE(LinkLost(link));
    sim.Vanish();
    EXPECT_TRUE(WaitUntil([&] { return LinkLost(link); }));
}

}  // namespace
