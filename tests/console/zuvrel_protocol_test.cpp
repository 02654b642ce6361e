// The zuvrel dialogue's records without a line: the range word, the
// configuration record and the write frame.
#include "console/zuvrel_protocol.h"

#include <gtest/gtest.h>

namespace {

// In the table 3276, a tenth of 32768, decodes to -20 and 16384, half of it, to -6; every word
// from 30935 to 34709 decodes to 0.
TEST(Range, Decode) {
    const std::pair<uint16_t, int32_t> table[] = {{1, -90},     {16, -66},    {31, -60},    {34, -60},
                                                  {3276, -20},  {16384, -6},  {30935, 0},   {34709, 0},
                                                  {32768, 0},   {65535, 6}};
    for (auto [word, db] : table) EXPECT_EQ(DecodeRange(word), db) << word;
    EXPECT_LT(DecodeRange(0), -60) << "a word of 0 has no decibel value and shows as the lowest";
}

TEST(Range, Encode) {
    // The expected words are 32768 scaled by 10^(dB/20) with the fraction dropped: -20 gives 3276
    // from 3276.8, -60 gives 32 from 32.77; the loop shows decoding undoes encoding for each whole
    // decibel from -60 to 0.
    const std::pair<int32_t, uint16_t> table[] = {{-60, 32}, {-40, 327}, {-20, 3276}, {-6, 16422}, {-1, 29204}, {0, 32768}};
    for (auto [db, word] : table) EXPECT_EQ(EncodeRange(db), word) << db;
    for (int db = -60; db <= 0; ++db) EXPECT_EQ(DecodeRange(EncodeRange(db)), db) << db;
    EXPECT_EQ(EncodeRange(100000), 0) << "no value, no undefined conversion";
}

TEST(Frame, TheTwoFramesOfAllFirstAndAllSecondChoices) {
    EXPECT_EQ(BuildWriteFrame(0, EncodeRange(-20)),
              (TWriteFrame{0x21, 0x04, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0xCC, 0x0C}));
    // The five flags together make the 0x0307 that the record test reads back from the same two
    // flag bytes.
    const uint16_t all = kFlagMph | kFlagMoving | kFlagSameDirection | kFlagTarget1Strongest | kFlagTarget2Strongest;
    EXPECT_EQ(BuildWriteFrame(all, EncodeRange(0)),
              (TWriteFrame{0x21, 0x04, 0x03, 0x00, 0x00, 0x00, 0x07, 0x03, 0x00, 0x80}));
}

TEST(Record, FlagsAndRange) {
    const TConfigRecord all{0x03, 0x00, 0x00, 0x00, 0x07, 0x03, 0x00, 0x80};
    EXPECT_EQ(ConfigFlags(all), 0x0307);
    EXPECT_EQ(DecodeRange(RangeWord(all)), 0);
    // Bits outside the flag and range fields are set throughout; ConfigFlags yields 0, and the
    // frame rebuilt from this record equals the one for no flags at -20 dB.
    const TConfigRecord noise{0x03, 0x00, 0x12, 0x34, 0xF8, 0xFC, 0xCC, 0x0C};  // ignored bits set
    EXPECT_EQ(ConfigFlags(noise), 0);
    EXPECT_EQ(DecodeRange(RangeWord(noise)), -20);
    EXPECT_EQ(BuildWriteFrame(ConfigFlags(noise), RangeWord(noise)),
              (TWriteFrame{0x21, 0x04, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0xCC, 0x0C}));
    const TConfigRecord one{0x03, 0x00, 0x00, 0x00, 0x05, 0x02, 0x00, 0x80};
    EXPECT_EQ(ConfigFlags(one), kFlagMph | kFlagSameDirection | kFlagTarget2Strongest);
}

}  // namespace
