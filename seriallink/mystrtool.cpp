#include "mystrtool.h"

namespace {

// Value of one digit character; the range 0..f is what HexTextToInt accepts.
int DigitValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // Codes between '9' and 'f' that are not digits: counted from '0' as the
    // plain subtraction gives them, which no byte text of ours ever holds.
    return c - '0';
}

bool InPairRange(unsigned char c) { return c >= 48 && c <= 102; }

}  // namespace

int32_t HexTextToInt(const std::string& text) {
    uint32_t result = 0;  // wraps in 32 bits, so eight F digits give -1
    const size_t pairs = text.size() / 2;
    for (size_t i = 0; i < pairs; ++i) {
        const auto hi = static_cast<unsigned char>(text[2 * i]);
        const auto lo = static_cast<unsigned char>(text[2 * i + 1]);
        if (!InPairRange(hi) || !InPairRange(lo)) break;
        const uint32_t byte = static_cast<uint32_t>(DigitValue(hi) * 16 + DigitValue(lo)) & 0xFFu;
        result = (result << 8) | byte;
    }
    return static_cast<int32_t>(result);
}

std::string ExtractToken(const std::string& text, int32_t n, const std::string& separator) {
    if (separator.empty()) return n >= 1 ? text : std::string();
    std::string s = text + separator;
    std::string field;
    for (int32_t i = 0; i < n; ++i) {
        const size_t at = s.find(separator);
        if (at == std::string::npos) break;  // the last field stays
        field = s.substr(0, at);
        s.erase(0, at + separator.size());
    }
    return field;
}

int32_t CountSeparators(const std::string& text, const std::string& separator) {
    size_t first = 0, last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= 32) ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32) --last;
    if (first == last) return 0;
    if (separator.empty()) return 1;
    int32_t count = 1;  // the separator appended at the end
    for (char c : text)
        if (c == separator[0]) ++count;
    return count;
}

bool TestBit(uint16_t value, uint8_t n) { return n < 16 && ((value >> n) & 1u) != 0; }

void SetBit(uint16_t& value, uint8_t n, bool on) {
    if (n >= 16) return;
    const uint16_t mask = static_cast<uint16_t>(1u << n);
    value = on ? static_cast<uint16_t>(value | mask) : static_cast<uint16_t>(value & ~mask);
}

std::vector<uint8_t> DecodeByteText(const std::string& text) {
    std::vector<uint8_t> bytes;
    const int32_t fields = CountSeparators(text, " ");
    bytes.reserve(static_cast<size_t>(fields));
    // Fields are walked once rather than re-extracted from the start for each
    // index; the result is the same as ExtractToken(text, i, " ") for i = 1..F.
    size_t start = 0;
    for (int32_t i = 0; i < fields; ++i) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        bytes.push_back(static_cast<uint8_t>(HexTextToInt(text.substr(start, end - start)) & 0xFF));
        start = end + 1;
    }
    return bytes;
}

std::string EncodeByteText(const uint8_t* data, size_t count) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(count * 3);
    for (size_t i = 0; i < count; ++i) {
        if (i) text += ' ';
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 0xF];
    }
    return text;
}

uint16_t LittleEndianWord(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }

void PutLittleEndianWord(uint8_t* bytes, uint16_t value) {
    bytes[0] = static_cast<uint8_t>(value & 0xFFu);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}
