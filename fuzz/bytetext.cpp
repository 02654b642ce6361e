// Byte texts: any string through DecodeByteText and the helpers it rests on.
// The decode must agree with its field rule, fields must put the text back
// together, and bytes formatted as a byte text must decode to themselves.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "seriallink/mystrtool.h"

namespace {

bool AllHexDigits(const std::string& s) {
    for (unsigned char c : s)
        if (!std::isxdigit(c)) return false;
    return true;
}

void CheckFields(const std::string& text, const std::string& sep) {
    const int32_t fields = CountSeparators(text, sep);
    FUZZ_CHECK(fields >= 0, "negative field count");
    FUZZ_CHECK(ExtractToken(text, 0, sep).empty() && ExtractToken(text, -1, sep).empty(), "field 0 not empty");
    if (fields == 0) return;
    FUZZ_CHECK(ExtractToken(text, fields + 7, sep) == ExtractToken(text, fields, sep), "beyond the last field");
    FUZZ_CHECK(ExtractToken(text, INT32_MAX, sep) == ExtractToken(text, fields, sep), "huge field number");
    // Field i is re-extracted from the start each time: keep that quadratic walk short.
    if (fields > 64) return;
    std::string joined;
    for (int32_t i = 1; i <= fields; ++i) {
        if (i > 1) joined += sep;
        joined += ExtractToken(text, i, sep);
    }
    FUZZ_CHECK(joined == text, "fields do not rebuild the text (%d fields)", fields);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // The decoding rule: one byte per field, the field's value modulo 256.
    const std::vector<uint8_t> bytes = DecodeByteText(text);
    const int32_t fields = CountSeparators(text, " ");
    FUZZ_CHECK(bytes.size() == static_cast<size_t>(fields), "%zu bytes for %d fields", bytes.size(), fields);
    for (int32_t i = 0; i < fields && i < 48; ++i) {
        const uint8_t expected = static_cast<uint8_t>(HexTextToInt(ExtractToken(text, i + 1, " ")) & 0xFF);
        FUZZ_CHECK(bytes[i] == expected, "byte %d is %02X, field rule gives %02X", i, bytes[i], expected);
    }

    for (const char* sep : {" ", "_", "*"}) CheckFields(text, sep);

    // Leading hexadecimal pairs: whole digit texts of up to eight digits
    // read as the big-endian value of their pairs, a lone last digit ignored.
    if (text.size() <= 8 && AllHexDigits(text)) {
        const std::string pairs = text.substr(0, text.size() & ~size_t{1});
        const uint32_t expected = pairs.empty() ? 0u : static_cast<uint32_t>(std::strtoul(pairs.c_str(), nullptr, 16));
        FUZZ_CHECK(static_cast<uint32_t>(HexTextToInt(text)) == expected, "HexTextToInt(%s)", text.c_str());
    } else {
        (void)HexTextToInt(text);
    }

    // Any bytes formatted as a byte text decode to themselves.
    const size_t n = size < 2048 ? size : 2048;
    const std::string formatted = EncodeByteText(data, n);
    FUZZ_CHECK(DecodeByteText(formatted) == std::vector<uint8_t>(data, data + n), "byte text round trip");

    // Bit helpers on the first bytes: bits 0 to 15 set and clear alone;
    // higher bit numbers, which no caller passes, change nothing.
    if (size >= 3) {
        uint16_t value = static_cast<uint16_t>(data[0] | (data[1] << 8));
        const uint8_t bit = data[2];
        const uint16_t before = value;
        SetBit(value, bit, true);
        if (bit < 16) {
            FUZZ_CHECK(TestBit(value, bit) && (value & ~(1u << bit)) == (before & ~(1u << bit)), "SetBit on");
            SetBit(value, bit, false);
            FUZZ_CHECK(!TestBit(value, bit) && (value | (1u << bit)) == (before | (1u << bit)), "SetBit off");
        } else {
            FUZZ_CHECK(value == before && !TestBit(value, bit), "bit %u beyond the word", bit);
        }
    }
    return 0;
}
