#include "console/zuvrel_protocol.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/simlink.h"
#include "support/wait.h"

namespace {

using radarsim::Bytes;

TEST(Range, Decode) {
    const std::pair<uint16_t, int32_t> table[] = {{1, -90},     {16, -66},    {31, -60},    {34, -60},
                                                  {3276, -20},  {16384, -6},  {30935, 0},   {34709, 0},
                                                  {32768, 0},   {65535, 6}};
    for (auto [word, db] : table) EXPECT_EQ(DecodeRange(word), db) << word;
    EXPECT_LT(DecodeRange(0), -60) << "a word of 0 has no decibel value and shows as the lowest";
}

TEST(Range, Encode) {
    const std::pair<int32_t, uint16_t> table[] = {{-60, 32}, {-40, 327}, {-20, 3276}, {-6, 16422}, {-1, 29204}, {0, 32768}};
    for (auto [db, word] : table) EXPECT_EQ(EncodeRange(db), word) << db;
    for (int db = -60; db <= 0; ++db) EXPECT_EQ(DecodeRange(EncodeRange(db)), db) << db;
    EXPECT_EQ(EncodeRange(100000), 0) << "no value, no undefined conversion";
}

TEST(Frame, TheTwoFramesOfAllFirstAndAllSecondChoices) {
    EXPECT_EQ(BuildWriteFrame(0, EncodeRange(-20)),
              (TWriteFrame{0x21, 0x04, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0xCC, 0x0C}));
    const uint16_t all = kFlagMph | kFlagMoving | kFlagSameDirection | kFlagTarget1Strongest | kFlagTarget2Strongest;
    EXPECT_EQ(BuildWriteFrame(all, EncodeRange(0)),
              (TWriteFrame{0x21, 0x04, 0x03, 0x00, 0x00, 0x00, 0x07, 0x03, 0x00, 0x80}));
}

TEST(Record, FlagsAndRange) {
    const TConfigRecord all{0x03, 0x00, 0x00, 0x00, 0x07, 0x03, 0x00, 0x80};
    EXPECT_EQ(ConfigFlags(all), 0x0307);
    EXPECT_EQ(DecodeRange(RangeWord(all)), 0);
    const TConfigRecord noise{0x03, 0x00, 0x12, 0x34, 0xF8, 0xFC, 0xCC, 0x0C};  // ignored bits set
    EXPECT_EQ(ConfigFlags(noise), 0);
    EXPECT_EQ(DecodeRange(RangeWord(noise)), -20);
    EXPECT_EQ(BuildWriteFrame(ConfigFlags(noise), RangeWord(noise)),
              (TWriteFrame{0x21, 0x04, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0xCC, 0x0C}));
    const TConfigRecord one{0x03, 0x00, 0x00, 0x00, 0x05, 0x02, 0x00, 0x80};
    EXPECT_EQ(ConfigFlags(one), kFlagMph | kFlagSameDirection | kFlagTarget2Strongest);
}

using ZuvrelLink = testsupport::SimLink<radarsim::Model::Zuvrel>;

TEST_F(ZuvrelLink, IdentifiesAndReadsTheConfiguration) {
    sim.SetConfiguration({0x03, 0x00, 0x00, 0x00, 0x07, 0x03, 0x00, 0x80});
    EXPECT_TRUE(IdentifyRadar(link));
    const auto record = ReadConfiguration(link);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(*record, (TConfigRecord{0x03, 0x00, 0x00, 0x00, 0x07, 0x03, 0x00, 0x80}));
}

TEST_F(ZuvrelLink, IdentificationInsideOtherBytesIsDiscardedWithTheWindow) {
    sim.ReplyWith("80", {0x11, 0x22, 0xA7});
    EXPECT_TRUE(IdentifyRadar(link));
    EXPECT_EQ(Held(), 0) << "the bytes before A7 went with the window";
}

TEST_F(ZuvrelLink, SilenceAndWrongRepliesFail) {
    sim.SilenceOn("80");
    EXPECT_FALSE(IdentifyRadar(link));
    const Bytes wrong[] = {{0x01, 0x02, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09},  // no 03
                           {0x03, 0x00, 0x00}};                               // short
    for (const Bytes& reply : wrong) {
        // A fresh link for each case: a failed wait leaves its bytes in the window.
        ClosePort(link);
        OpenPort(link, sim.PortPath());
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
    sim.SilenceOn("21 06");
    EXPECT_FALSE(ReadSpeeds(link).Exchanged);
}

TEST_F(ZuvrelLink, EverySuccessfulLookEmptiesTheWindow) {
    // The radar's own reply stays away; what is already held answers the request.
    sim.SilenceOn("21 06");
    sim.Send({0x21, 0x02, 0x10, 0x20, 0x77, 0x76});
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Held() == 6; }));
    const SpeedReply r = ReadSpeeds(link);
    ASSERT_TRUE(r.HasReading);
    EXPECT_EQ(r.Reading.Speed1, 0x10);
    EXPECT_EQ(r.Reading.Speed2, 0x20);
    EXPECT_EQ(Held(), 0) << "the bytes behind the reply went too";
}

TEST_F(ZuvrelLink, WriteSendsTheFrameAndTakesAnyByte) {
    EXPECT_TRUE(WriteConfiguration(link, 0x0307, EncodeRange(0)));
    ASSERT_TRUE(sim.LastWriteFrame().has_value());
    EXPECT_EQ(*sim.LastWriteFrame(), (std::array<uint8_t, 10>{0x21, 0x04, 0x03, 0x00, 0x00, 0x00, 0x07, 0x03, 0x00, 0x80}));
    sim.ReplyWith("21 04", {0x00});
    EXPECT_TRUE(WriteConfiguration(link, 0, EncodeRange(-20))) << "an acknowledgement of 00 counts as saved";
    sim.ClearFaults();
    sim.SilenceOn("21 04");
    EXPECT_FALSE(WriteConfiguration(link, 0, EncodeRange(-20)));
}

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
    EXPECT_EQ(sim.CommandCount(), 20u);
}

TEST_F(ZuvrelLink, GarbageBeforeReplies) {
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
