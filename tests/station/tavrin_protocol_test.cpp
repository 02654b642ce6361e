// The tavrin dialogue's codes and records, without a line: the angle code,
// the settings block and the write command.
#include "station/tavrin_protocol.h"

#include <gtest/gtest.h>

#include "seriallink/mystrtool.h"
#include "support/tavrin_blocks.h"

namespace {

using testsupport::NumberedBlock;

// The table fixes DecodeAngle at chosen codes: every code up to 8193 reads as 0 degrees, and the
// top code 65535 reads as 83, one past the range that EncodeAngle accepts.
TEST(Angle, Decode) {
    const std::pair<uint16_t, int32_t> table[] = {{0, 0},      {8192, 0},  {8193, 0},      {8194, 1},
                                                  {9460, 30},  {16386, 60}, {47182, 80},  {65535, 83}};
    for (auto [code, degrees] : table) EXPECT_EQ(DecodeAngle(code), degrees) << code;
}

// EncodeAngle gives 0 for anything beyond 82 degrees either way, and it drops the sign: -30 and 30
// both give 9460. The loop checks that every entry in the range comes back from DecodeAngle as its
// absolute value.
TEST(Angle, Encode) {
    const std::pair<int32_t, uint16_t> table[] = {{0, 8193},      {1, 8194},  {30, 9460},     {45, 11587},
                                                  {60, 16386},    {80, 47182}, {82, 58869},   {-30, 9460},
                                                  {-82, 58869},   {83, 0},     {-83, 0},      {90, 0}};
    for (auto [degrees, code] : table) EXPECT_EQ(EncodeAngle(degrees), code) << degrees;
    for (int d = -82; d <= 82; ++d) EXPECT_EQ(DecodeAngle(EncodeAngle(d)), d < 0 ? -d : d) << d;
}

// Each row gives the flags word placed at word 2, the direction and position DecodeSettings should
// read from it, and the word EncodeSettings should write back from that view.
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
        // Each byte of a numbered block differs, so a word the encoder copies through unchanged
        // can be told apart from one it rewrites.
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

// The settings block holds 17 words. Only words 2, 5 and 14 may change, and -45 degrees is stored
// as the code for 45, so the decoded angle comes back positive.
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
    // An all-zero block is enough here because each row's outcome depends only on the entry's
    // range checks.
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
        // EncodeSettings refuses the view exactly when SettingsEntryError gives a message. The
        // last row sits on both upper bounds and must pass.
        EXPECT_EQ(EncodeSettings(block, v).has_value(), std::string(c.message).empty());
    }
}

TEST(Settings, WriteCommandOfZeros) {
    // The command text is the two leading bytes followed by the 34 bytes of the block, so it holds
    // 36 bytes in all.
    std::string expected = "21 04";
    for (int i = 0; i < 34; ++i) expected += " 00";
    EXPECT_EQ(WriteCommandText(TSettingsBlock{}), expected);
    EXPECT_EQ(DecodeByteText(expected).size(), 36u);
}

}  // namespace
