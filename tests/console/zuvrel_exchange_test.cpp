// The zuvrel dialogue over a pseudo-terminal with a simulated radar: the
// exchanges, replies that come late, and two threads sharing the link.
#include <gtest/gtest.h>

#include <thread>

#include "console/zuvrel_protocol.h"
#include "support/simlink.h"
#include "support/wait.h"

namespace {

using radarsim::Bytes;

using ZuvrelLink = testsupport::SimLink<radarsim::Model::Zuvrel>;

// ReadConfiguration returns the simulated radar's eight-byte record byte for byte; identification
// runs first on the same link.
TEST_F(ZuvrelLink, IdentifiesAndReadsTheConfiguration) {
    sim.SetConfiguration({0x03, 0x00, 0x00, 0x00, 0x07, 0x03, 0x00, 0x80});
    EXPECT_TRUE(IdentifyRadar(link));
    const auto record = ReadConfiguration(link);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(*record, (TConfigRecord{0x03, 0x00, 0x00, 0x00, 0x07, 0x03, 0x00, 0x80}));
}

TEST_F(ZuvrelLink, IdentificationInsideOtherBytesIsDiscardedWithTheWindow) {
    // The reply to 80 puts two other bytes before A7; identification still succeeds, and Held() of
    // 0 shows the whole window, those bytes included, is dropped with the match.
    sim.ReplyWith("80", {0x11, 0x22, 0xA7});
    EXPECT_TRUE(IdentifyRadar(link));
    EXPECT_EQ(Held(), 0) << "the bytes before A7 went with the window";
}

TEST_F(ZuvrelLink, SilenceAndWrongRepliesFail) {
    sim.SilenceOn("80");
    EXPECT_FALSE(IdentifyRadar(link));
    // Both replies answer 21 03 and both must fail: the first lacks the 03, the second has three
    // bytes where the good record has eight.
    const Bytes wrong[] = {{0x01, 0x02, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09},  // no 03
                           {0x03, 0x00, 0x00}};                               // short
    for (const Bytes& reply : wrong) {
        // A fresh link for each case: a failed wait leaves its bytes in the window.
        ClosePort(link);
        OpenPort(link, sim.PortPath());
        ASSERT_NE(link.Reader->FPortHandle, platform::INVALID_HANDLE_VALUE) << "the port opens again";
        sim.ClearFaults();
        sim.ReplyWith("21 03", reply);
        EXPECT_FALSE(ReadConfiguration(link).has_value()) << reply.size() << " bytes";
    }
}

struct SpeedCase {
    uint8_t count, s1, s2;
    bool hasReading;
};

TEST_F(ZuvrelLink, SpeedReplies) {
    // Counts 0, 1 and 2 all give a reading, even with no targets, while a count of 3 is exchanged
    // but yields none; both speeds are checked whatever the count.
    const SpeedCase table[] = {{0, 7, 7, true}, {1, 88, 9, true}, {2, 200, 5, true}, {3, 1, 1, false}};
    for (const SpeedCase& c : table) {
        sim.SetTargets(c.count, c.s1, c.s2);
        const SpeedReply r = ReadSpeeds(link);
        EXPECT_TRUE(r.Exchanged);
        EXPECT_EQ(r.HasReading, c.hasReading) << int(c.count);
        if (c.hasReading) {
            EXPECT_EQ(r.Reading.Count, c.count);
            EXPECT_EQ(r.Reading.Speed1, c.s1);
            EXPECT_EQ(r.Reading.Speed2, c.s2);
        }
    }
    // With 21 06 silenced no reply comes, so Exchanged is false, unlike the count-3 row where a
    // reply came but held no reading.
    sim.SilenceOn("21 06");
    EXPECT_FALSE(ReadSpeeds(link).Exchanged);
}

TEST_F(ZuvrelLink, EverySuccessfulLookEmptiesTheWindow) {
    // The pattern comes last, two bytes behind the 4-byte reply: the look
    // that finds it takes the reply from the front and drops the rest.
    sim.ReplyWith("21 06", {0x55, 0x02, 0x10, 0x20, 0x77, 0x21});
    const SpeedReply r = ReadSpeeds(link);
    ASSERT_TRUE(r.HasReading);
    EXPECT_EQ(r.Reading.Speed1, 0x10);
    EXPECT_EQ(r.Reading.Speed2, 0x20);
    EXPECT_EQ(Held(), 0) << "the bytes behind the reply went too";
}

TEST_F(ZuvrelLink, WriteSendsTheFrameAndTakesAnyByte) {
    // The default reply acknowledges this write; later a reply of 00 counts too, and only silence
    // on 21 04 returns false.
    EXPECT_TRUE(WriteConfiguration(link, 0x0307, EncodeRange(0)));
    ASSERT_TRUE(sim.LastWriteFrame().has_value());
    // Flags 0x0307 with EncodeRange(0) give the same ten bytes the protocol test builds for all
    // five flags at 0 dB.
    EXPECT_EQ(*sim.LastWriteFrame(), (std::array<uint8_t, 10>{0x21, 0x04, 0x03, 0x00, 0x00, 0x00, 0x07, 0x03, 0x00, 0x80}));
    sim.ReplyWith("21 04", {0x00});
    EXPECT_TRUE(WriteConfiguration(link, 0, EncodeRange(-20))) << "an acknowledgement of 00 counts as saved";
    sim.ClearFaults();
    sim.SilenceOn("21 04");
    EXPECT_FALSE(WriteConfiguration(link, 0, EncodeRange(-20)));
}

// 15 speed reads on a worker and 5 writes here must make 20 commands, with no malformed byte and
// no command sent before the reply ahead of it, so each exchange must keep the link from its
// command to its reply.
TEST_F(ZuvrelLink, ExchangesFromTwoThreadsNeverInterleave) {
    sim.SetTargets(2, 100, 50);
    int readings = 0, writes = 0;
    std::thread measuring([&] {
        for (int i = 0; i < 15; ++i) readings += ReadSpeeds(link).HasReading ? 1 : 0;
    });
    for (int i = 0; i < 5; ++i) writes += WriteConfiguration(link, kFlagMph, EncodeRange(-20)) ? 1 : 0;
    measuring.join();
    EXPECT_EQ(readings, 15);
    EXPECT_EQ(writes, 5);
    EXPECT_EQ(sim.MalformedBytes(), 0);
    EXPECT_EQ(sim.Overlaps(), 0) << "no command went out before the reply of the one ahead of it";
    EXPECT_EQ(sim.CommandCount(), 20u);
}

// A reply that comes after its wait ran out is the answer to nothing. The
// radar holds it back until the test lets it go: before the next command is
// queued, or once the next exchange holds the link. Either way the next
// exchange gets its own reply.
struct LateCase {
    const char* name;
    // True releases the held reply and waits until it sits in the link's window before the next
    // exchange; false releases it only once that exchange holds ExchangeLock.
    bool arrivedBeforeNextCommand;
};
void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }
const LateCase kLateCases[] = {{"arrived before the next command", true}, {"arriving during the next exchange", false}};

// When try_lock fails some exchange holds the lock; when it succeeds the lock is given straight
// back, so the probe never keeps it.
bool ExchangeUnderWay() {
    if (!ExchangeLock().try_lock()) return true;
    ExchangeLock().unlock();
    return false;
}

class LateReply : public ZuvrelLink, public testing::WithParamInterface<LateCase> {
protected:
    // The radar sends the held reply of lateLength bytes, timed as the case
    // says, and the next exchange runs.
    template <typename Next>
    auto LateThen(int32_t lateLength, Next next) -> decltype(next()) {
        // Already-held case: the late bytes must show in Held() first, so the next exchange starts
        // with stale bytes already in the window.
        if (GetParam().arrivedBeforeNextCommand) {
            sim.ReleaseReplies();
            EXPECT_TRUE(testsupport::WaitUntil([&] { return Held() == lateLength; }));
            return next();
        }
        // In-flight case: the helper thread waits until an exchange holds the lock, then releases
        // the late reply, so it lands while next() waits for its own reply.
        std::thread release([&] {
            testsupport::WaitUntil(ExchangeUnderWay, 1000, 1);
            sim.ReleaseReplies();
        });
        auto result = next();
        release.join();
        return result;
    }
};

TEST_P(LateReply, NeverAnswersTheNextSpeedRequest) {
    sim.SetTargets(1, 11, 0);
    // HoldReplies keeps the reply back, so this read times out while its four-byte answer carrying
    // 11 stays due.
    sim.HoldReplies();
    EXPECT_FALSE(ReadSpeeds(link).Exchanged);
    sim.SetTargets(2, 22, 33);  // the held reply still says 11
    const SpeedReply r = LateThen(4, [&] { return ReadSpeeds(link); });
    ASSERT_TRUE(r.HasReading);
    EXPECT_EQ(r.Reading.Count, 2);
    EXPECT_EQ(r.Reading.Speed1, 22) << "not the late reading of 11";
    EXPECT_EQ(r.Reading.Speed2, 33);
    sim.SetTargets(1, 44, 0);
    EXPECT_EQ(ReadSpeeds(link).Reading.Speed1, 44) << "and the readings after it are not one behind";
    EXPECT_EQ(sim.Overlaps(), 0) << "no command went out while the late reply was still due";
}

TEST_P(LateReply, NeverConfirmsAWrite) {
    sim.HoldReplies();
    EXPECT_FALSE(ReadSpeeds(link).Exchanged);
    // The late bytes answer a speed read and the write's own 21 04 is silenced, so only those
    // stale four bytes could answer the write; it must still fail.
    sim.SilenceOn("21 04");
    EXPECT_FALSE(LateThen(4, [&] { return WriteConfiguration(link, kFlagMph, EncodeRange(-20)); }))
        << "the late speed reply is no acknowledgement";
    EXPECT_TRUE(sim.LastWriteFrame().has_value()) << "the radar got the frame and stayed silent";
    sim.ClearFaults();
    EXPECT_TRUE(WriteConfiguration(link, kFlagMph, EncodeRange(-20))) << "its own acknowledgement confirms it";
}

TEST_P(LateReply, LateAcknowledgementNeverCorruptsTheNextReading) {
    sim.HoldReplies();
    // The write times out with its one-byte acknowledgement held; LateThen(1, ...) then lets that
    // single byte arrive around the next speed read.
    EXPECT_FALSE(WriteConfiguration(link, 0, EncodeRange(0)));
    sim.SetTargets(2, 120, 7);
    const SpeedReply r = LateThen(1, [&] { return ReadSpeeds(link); });
    ASSERT_TRUE(r.HasReading) << "the acknowledgement 06 is not read as a target count";
    EXPECT_EQ(r.Reading.Speed1, 120);
    EXPECT_EQ(r.Reading.Speed2, 7);
}

// Names the two instances AlreadyHeld and InFlight after the timing flag, so each LateReply test
// runs once per case.
INSTANTIATE_TEST_SUITE_P(Timing, LateReply, testing::ValuesIn(kLateCases), [](const testing::TestParamInfo<LateCase>& i) {
    return i.param.arrivedBeforeNextCommand ? std::string("AlreadyHeld") : std::string("InFlight");
});

TEST_F(ZuvrelLink, GarbageBeforeReplies) {
    // The garbage stays for both exchanges, so the speed reply also arrives behind 55 66.
    sim.GarbageBefore({0x55, 0x66});
    EXPECT_TRUE(IdentifyRadar(link)) << "A7 anywhere in the window identifies";
    sim.SetTargets(1, 88, 0);
    const SpeedReply r = ReadSpeeds(link);
    EXPECT_TRUE(r.Exchanged);
    EXPECT_FALSE(r.HasReading) << "fields are read from the front: a count of 0x66 is no reading";
}

TEST_F(ZuvrelLink, PacedLineStillAnswers) {
    sim.SetPacing(true);
    sim.SetTargets(1, 42, 0);
    const SpeedReply r = ReadSpeeds(link);
    EXPECT_TRUE(r.HasReading);
    EXPECT_EQ(r.Reading.Speed1, 42);
}

}  // namespace
