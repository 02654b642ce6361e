#include "station/tavrin_protocol.h"

#include <gtest/gtest.h>

#include "seriallink/mystrtool.h"
#include "support/simlink.h"
#include "support/wait.h"

namespace {

using radarsim::Bytes;
using Commands = std::vector<Bytes>;

TSettingsBlock NumberedBlock() {
    TSettingsBlock b;
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(0x30 + i);  // no byte 10 inside
    return b;
}

TEST(Angle, Decode) {
    const std::pair<uint16_t, int32_t> table[] = {{0, 0},      {8192, 0},  {8193, 0},      {8194, 1},
                                                  {9460, 30},  {16386, 60}, {47182, 80},  {65535, 83}};
    for (auto [code, degrees] : table) EXPECT_EQ(DecodeAngle(code), degrees) << code;
}

TEST(Angle, Encode) {
    const std::pair<int32_t, uint16_t> table[] = {{0, 8193},      {1, 8194},  {30, 9460},     {45, 11587},
                                                  {60, 16386},    {80, 47182}, {82, 58869},   {-30, 9460},
                                                  {-82, 58869},   {83, 0},     {-83, 0},      {90, 0}};
    for (auto [degrees, code] : table) EXPECT_EQ(EncodeAngle(degrees), code) << degrees;
    for (int d = -82; d <= 82; ++d) EXPECT_EQ(DecodeAngle(EncodeAngle(d)), d < 0 ? -d : d) << d;
}

struct FlagsCase {
    uint16_t flags;
    TargetDirection direction;
    RoadPosition position;
    uint16_t saved;  // the flags word written back unchanged
};

TEST(Settings, FlagsReadAndRewrite) {
    const FlagsCase table[] = {
        {0xFFFF, TargetDirection::Outgoing, RoadPosition::Across, 0x001E},
        {0x0000, TargetDirection::Oncoming, RoadPosition::Along, 0x0002},
        {0x0008, TargetDirection::None, RoadPosition::Along, 0x0002},  // saved without a choice: oncoming
        {0x0014, TargetDirection::None, RoadPosition::Across, 0x0006},
        {0x001A, TargetDirection::Outgoing, RoadPosition::Along, 0x001A},
    };
    for (const FlagsCase& c : table) {
        TSettingsBlock block = NumberedBlock();
        SetBlockWord(block, 2, c.flags);
        const SettingsView view = DecodeSettings(block);
        EXPECT_EQ(view.Direction, c.direction) << std::hex << c.flags;
        EXPECT_EQ(view.Position, c.position) << std::hex << c.flags;
        const auto saved = EncodeSettings(block, view);
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(BlockWord(*saved, 2), c.saved) << std::hex << c.flags;
    }
}

TEST(Settings, EncodeTouchesOnlyItsWords) {
    const TSettingsBlock block = NumberedBlock();
    SettingsView view;
    view.Direction = TargetDirection::Outgoing;
    view.Position = RoadPosition::Across;
    view.Angle = -45;
    view.Speed = 65535;
    const auto out = EncodeSettings(block, view);
    ASSERT_TRUE(out.has_value());
    for (int w = 0; w < 17; ++w) {
        if (w == 2 || w == 5 || w == 14) continue;
        EXPECT_EQ(BlockWord(*out, w), BlockWord(block, w)) << "word " << w;
    }
    EXPECT_EQ(BlockWord(*out, 5), 11587);
    EXPECT_EQ(BlockWord(*out, 14), 65535);
    const SettingsView back = DecodeSettings(*out);
    EXPECT_EQ(back.Angle, 45);
    EXPECT_EQ(back.Speed, 65535);
}

TEST(Settings, EntriesWithoutACodeAreRefused) {
    const TSettingsBlock block{};
    struct {
        int32_t angle;
        int64_t speed;
        const char* message;
    } table[] = {{83, 0, "Angle must be between -82 and 82 degrees."},
                 {-83, 0, "Angle must be between -82 and 82 degrees."},
                 {0, -1, "Speed must be between 0 and 65535."},
                 {0, 65536, "Speed must be between 0 and 65535."},
                 {82, 65535, ""}};
    for (const auto& c : table) {
        SettingsView v;
        v.Angle = c.angle;
        v.Speed = c.speed;
        EXPECT_EQ(SettingsEntryError(v), c.message);
        EXPECT_EQ(EncodeSettings(block, v).has_value(), std::string(c.message).empty());
    }
}

TEST(Settings, WriteCommandOfZeros) {
    std::string expected = "21 04";
    for (int i = 0; i < 34; ++i) expected += " 00";
    EXPECT_EQ(WriteCommandText(TSettingsBlock{}), expected);
    EXPECT_EQ(DecodeByteText(expected).size(), 36u);
}

using TavrinLink = testsupport::SimLink<radarsim::Model::Tavrin>;

TEST_F(TavrinLink, ReadsTheSettingsBlock) {
    sim.SetSettings(NumberedBlock());
    const auto block = ReadSettingsBlock(link);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(*block, NumberedBlock());
    EXPECT_EQ(sim.Commands(), (Commands{{0x21, 0x06, 0x02}, {0x21, 0x03}}));
}

TEST_F(TavrinLink, ReadFailsWithoutAcknowledgement) {
    sim.SilenceOn("21 06 02");
    EXPECT_FALSE(ReadSettingsBlock(link).has_value());
    EXPECT_EQ(sim.Commands(), (Commands{{0x21, 0x06, 0x02}})) << "no settings read after a missing ack";
    EXPECT_EQ(link.Tries, kTavrinTryLimit + 1);
}

TEST_F(TavrinLink, ReplyShapesThatAreNotASettingsBlock) {
    Bytes noTen(35, 0x20);               // 35 bytes, no 10
    Bytes tooShort(33, 0x20);            // 34 bytes with 10
    tooShort.push_back(0x10);
    for (const Bytes& reply : {noTen, tooShort}) {
        sim.ClearFaults();
        sim.ReplyWith("21 03", reply);
        EXPECT_FALSE(ReadSettingsBlock(link).has_value()) << reply.size() << " bytes";
    }
}

TEST_F(TavrinLink, SplitAndDelayedRepliesStillCount) {
    sim.SetSettings(NumberedBlock());
    sim.SplitReplies(20, 40);
    sim.DelayReplies(30);
    const auto block = ReadSettingsBlock(link);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(*block, NumberedBlock());
}

TEST_F(TavrinLink, WriteWithAndWithoutFlash) {
    TSettingsBlock block = NumberedBlock();
    EXPECT_TRUE(WriteSettingsBlock(link, block, false));
    ASSERT_TRUE(sim.WaitForCommands(3));
    EXPECT_EQ(sim.Settings(), block);
    EXPECT_EQ(sim.Selectors(), (Bytes{0x02, 0x01}));
    EXPECT_FALSE(sim.FlashRequested());
    const Commands commands = sim.Commands();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[1].size(), 36u);
    EXPECT_EQ(commands[1][0], 0x21);
    EXPECT_EQ(commands[1][1], 0x04);

    EXPECT_TRUE(WriteSettingsBlock(link, block, true));
    ASSERT_TRUE(sim.WaitForCommands(7));
    EXPECT_EQ(sim.Selectors(), (Bytes{0x02, 0x01, 0x02, 0x05, 0x01}));
    EXPECT_TRUE(sim.FlashRequested());
}

TEST_F(TavrinLink, WriteWithoutFirstAckSendsNothingElse) {
    sim.SilenceOn("21 06 02");
    EXPECT_FALSE(WriteSettingsBlock(link, NumberedBlock(), true));
    EXPECT_EQ(sim.Commands(), (Commands{{0x21, 0x06, 0x02}}));
    EXPECT_EQ(sim.WriteCount(), 0);
}

TEST_F(TavrinLink, SilentRadarAfterTheFirstAckStillCountsAsSaved) {
    sim.SilenceOn("21 04");
    sim.SilenceOn("21 06 05");
    sim.SilenceOn("21 06 01");
    EXPECT_TRUE(WriteSettingsBlock(link, NumberedBlock(), true));
    EXPECT_EQ(sim.WriteCount(), 1);
}

TEST_F(TavrinLink, SpeedAndCaptureMessagesMatch) {
    TReplyBuffer copy;
    sim.Send({0xFA, 0x3C, 0x00});
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Held() == 3; }));
    const RadarMessagePoll& speed = kRadarMessagePolls[1];
    EXPECT_TRUE(PollReply(link, speed.Length, copy, speed.Pattern, speed.Clear));
    EXPECT_EQ(MessageSpeed(copy), 60);
    EXPECT_EQ(Held(), 0);

    sim.Send({0xFC, 0x11, 0x22});
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Held() == 3; }));
    const RadarMessagePoll& capture = kRadarMessagePolls[0];
    EXPECT_TRUE(PollReply(link, capture.Length, copy, capture.Pattern, capture.Clear));
    EXPECT_EQ(Held(), 2) << "a capture message consumes only its own byte";
}

TEST_F(TavrinLink, VanishedRadarFailsTheRead) {
    sim.Vanish();
    EXPECT_FALSE(ReadSettingsBlock(link).has_value());
}

}  // namespace
