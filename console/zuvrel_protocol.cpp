#include "zuvrel_protocol.h"

#include <cmath>

namespace {

uint16_t Word(const uint8_t* p) {
    return static_cast<uint16_t>(static_cast<uint16_t>(p[0]) | static_cast<uint16_t>(static_cast<uint16_t>(p[1]) << 8));
}

}  // namespace

std::mutex& ExchangeLock() {
    static std::mutex lock;
    return lock;
}

bool IdentifyRadar(TSerialLink& link) {
    std::lock_guard<std::mutex> g(ExchangeLock());
    SendText(link, "80");
    TReplyBuffer reply;
    return AwaitReply(link, 1, reply, "A7", kZuvrelTryLimit, true);
}

std::optional<TConfigRecord> ReadConfiguration(TSerialLink& link) {
    std::lock_guard<std::mutex> g(ExchangeLock());
    SendText(link, "21 03");
    TReplyBuffer reply;
    if (!AwaitReply(link, 8, reply, "03", kZuvrelTryLimit, true)) return std::nullopt;
    TConfigRecord record;
    std::copy(reply, reply + record.size(), record.begin());
    return record;
}

SpeedReply ReadSpeeds(TSerialLink& link) {
    std::lock_guard<std::mutex> g(ExchangeLock());
    SendText(link, "21 06");
    TReplyBuffer reply;
    SpeedReply result;
    if (!AwaitReply(link, 4, reply, "21", kZuvrelTryLimit, true)) return result;
    result.Exchanged = true;
    if (reply[1] > 2) return result;
    result.HasReading = true;
    result.Reading = SpeedReading{reply[1], reply[2], reply[3]};
    return result;
}

bool WriteConfiguration(TSerialLink& link, uint16_t flags, uint16_t rangeWord) {
    const TWriteFrame frame = BuildWriteFrame(flags, rangeWord);
    std::lock_guard<std::mutex> g(ExchangeLock());
    SendBytes(link, frame.data(), static_cast<int32_t>(frame.size()));
    TReplyBuffer reply;
    return AwaitReply(link, 1, reply, "", kZuvrelTryLimit, true);
}

uint16_t ConfigFlags(const TConfigRecord& record) { return Word(&record[4]) & kConfigFlagsMask; }

uint16_t RangeWord(const TConfigRecord& record) { return Word(&record[6]); }

TWriteFrame BuildWriteFrame(uint16_t flags, uint16_t rangeWord) {
    flags &= kConfigFlagsMask;
    return TWriteFrame{0x21,
                       0x04,
                       0x03,
                       0x00,
                       0x00,
                       0x00,
                       static_cast<uint8_t>(flags & 0xFFu),
                       static_cast<uint8_t>(flags >> 8),
                       static_cast<uint8_t>(rangeWord & 0xFFu),
                       static_cast<uint8_t>(rangeWord >> 8)};
}

int32_t DecodeRange(uint16_t word) {
    if (word == 0) return kRangeWordZeroDb;
    return static_cast<int32_t>(std::nearbyint(20.0 * std::log10(word / 32768.0)));  // -90 to +6
}

uint16_t EncodeRange(int32_t decibels) {
    const double value = std::trunc(std::pow(10.0, decibels / 20.0) * 32768.0);
    if (!std::isfinite(value) || value < 0) return 0;
    // The low 16 bits of the truncated value, taken without converting an
    // out-of-range double to an integer.
    return static_cast<uint16_t>(std::fmod(value, 65536.0));
}
