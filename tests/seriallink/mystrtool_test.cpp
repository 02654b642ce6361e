/*
 * Table tests for the text and byte helpers. DecodeByteText splits text into fields on single
 * spaces and reads each field as HexTextToInt does, keeping the low byte. ExtractToken and
 * CountSeparators number and count those fields, TestBit and SetBit work on 16-bit words, and the
 * little-endian helpers read and write exactly two bytes.
 */
#include "seriallink/mystrtool.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

struct DecodeCase {
    const char* text;
    Bytes bytes;
};

class ByteTextDecoding : public testing::TestWithParam<DecodeCase> {};

// Each field goes through the hex reading and keeps its low byte. For example, "2106" reads as
// 0x2106 and becomes 0x06.
TEST_P(ByteTextDecoding, GivesTheBytesOfItsFields) {
    EXPECT_EQ(DecodeByteText(GetParam().text), GetParam().bytes) << '"' << GetParam().text << '"';
}

// Text made only of blanks has no fields, since CountSeparators(" \t ") is 0. A space next to a
// field, however, adds an empty field that decodes to 0x00.
INSTANTIATE_TEST_SUITE_P(
    Table, ByteTextDecoding,
    testing::Values(DecodeCase{"21 06 02", {0x21, 0x06, 0x02}}, DecodeCase{"80", {0x80}},
                    DecodeCase{"21 03", {0x21, 0x03}}, DecodeCase{"", {}}, DecodeCase{"   ", {}},
                    DecodeCase{"21 06 ", {0x21, 0x06, 0x00}},   // trailing space: an empty last field
                    DecodeCase{"21  06", {0x21, 0x00, 0x06}},   // two spaces: an empty field between
                    DecodeCase{" 21 06", {0x00, 0x21, 0x06}},   // leading space
                    DecodeCase{"2106", {0x06}},                 // four digits: the last byte
                    DecodeCase{"123", {0x12}},                  // three digits: the first two
                    DecodeCase{"7", {0x00}},                    // one digit: nothing decoded
                    DecodeCase{"21\t06", {0x21}},               // a tab does not split
                    DecodeCase{"fc FA", {0xFC, 0xFA}}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return "Row" + std::to_string(info.index); });

// Digits are taken in pairs from the left: "2106" gives 0x21, then 0x06, so 0x2106. A lone last
// digit is dropped ("123" gives 0x12, "7" gives 0), and reading stops at the first pair that is
// not hex.
TEST(HexTextToInt, Table) {
    struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"0A", 10},        {"0a", 10}, {"FFFF", 65535}, {"2106", 0x2106}, {"123", 0x12}, {"7", 0}, {"", 0},
        {"12 34", 0x12},   // decoding stops at the pair holding the space
        {"FFFFFFFF", -1},  // computed in 32 bits
        {"1g", 0},         // g (code 103) is outside the digit range: no pair decoded
        {"80", 0x80},
    };
    for (const auto& c : cases) EXPECT_EQ(HexTextToInt(c.text), c.value) << '"' << c.text << '"';
}

// Fields are numbered from 1. An index past the end yields the last field, and an index below 1
// yields an empty string.
TEST(ExtractToken, Fields) {
    EXPECT_EQ(ExtractToken("21 06 02", 1, " "), "21");
    EXPECT_EQ(ExtractToken("21 06 02", 2, " "), "06");
    EXPECT_EQ(ExtractToken("21 06 02", 3, " "), "02");
    EXPECT_EQ(ExtractToken("21 06 02", 5, " "), "02");  // past the end: the last field
    EXPECT_EQ(ExtractToken("21 06 02", 0, " "), "");
    EXPECT_EQ(ExtractToken("21 06 02", -1, " "), "");
    for (int n = -1; n < 4; ++n) EXPECT_EQ(ExtractToken("", n, " "), "") << n;
    // " a  b " splits into "", "a", "", "b" and "", so field 3 is empty.
    EXPECT_EQ(ExtractToken(" a  b ", 3, " "), "");   // fields are not trimmed
    EXPECT_EQ(ExtractToken("2008_3_7", 2, "_"), "3");
}

// The count is of fields, not separators: separators plus one for text that is not blank, so "21
// 06 " has 3.
TEST(CountSeparators, Fields) {
    EXPECT_EQ(CountSeparators("80", " "), 1);
    EXPECT_EQ(CountSeparators("21 03", " "), 2);
    EXPECT_EQ(CountSeparators("21 06 02", " "), 3);
    EXPECT_EQ(CountSeparators("", " "), 0);
    EXPECT_EQ(CountSeparators(" \t ", " "), 0);
    EXPECT_EQ(CountSeparators("21 06 ", " "), 3);
}

// Bits count from 0 at the low end: 4 has bit 2 set, and clearing bit 2 of 28 gives 24.
TEST(Bits, TestAndSet) {
    EXPECT_TRUE(TestBit(4, 2));
    EXPECT_FALSE(TestBit(4, 3));
    EXPECT_TRUE(TestBit(0x8000, 15));
    uint16_t v = 0;
    SetBit(v, 3, true);
    EXPECT_EQ(v, 8);
    v = 28;
    SetBit(v, 2, false);
    EXPECT_EQ(v, 24);
    v = 0xFFFF;
    SetBit(v, 15, false);
    EXPECT_EQ(v, 0x7FFF);
}

// The low byte comes first: 0xCC, 0x0C is 0x0CCC, or 3276. The third byte 0xEE must survive,
// showing that only two bytes are read and written.
TEST(LittleEndianWord, LowByteFirst) {
    const struct {
        uint8_t low, high;
        uint16_t word;
    } table[] = {{0x00, 0x00, 0}, {0x3C, 0x00, 60}, {0x00, 0x01, 256}, {0xCC, 0x0C, 3276}, {0xFF, 0x7F, 32767},
                 {0x00, 0x80, 32768}, {0xFF, 0xFF, 65535}};
    for (const auto& c : table) {
        const uint8_t bytes[3] = {c.low, c.high, 0xEE};
        EXPECT_EQ(LittleEndianWord(bytes), c.word) << c.word;
        uint8_t written[3] = {0x11, 0x22, 0xEE};
        PutLittleEndianWord(written, c.word);
        EXPECT_EQ(Bytes(written, written + 3), (Bytes{c.low, c.high, 0xEE})) << "two bytes only, for " << c.word;
    }
}

// Each byte becomes two upper-case hex digits, joined by single spaces. Decoding that text gives
// the same bytes back.
TEST(ByteText, EncodeIsUpperCaseWithLeadingZeros) {
    const uint8_t bytes[] = {0x21, 0x04, 0x0a, 0xff, 0x00};
    EXPECT_EQ(EncodeByteText(bytes, 5), "21 04 0A FF 00");
    EXPECT_EQ(EncodeByteText(bytes, 0), "");
    EXPECT_EQ(DecodeByteText(EncodeByteText(bytes, 5)), Bytes(bytes, bytes + 5));
}

}  // namespace
