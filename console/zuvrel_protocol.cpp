#include "zuvrel_protocol.h"

#include <atomic>
#include <cmath>
#include <map>
#include <string>

#include "seriallink/mystrtool.h"

namespace {

// A reply whose wait ran out may still come: the radar answers every command
// in turn, only late. It is owed on the link until the next exchange has
// waited for it (and discarded it) or given up on it. Guarded by the
// exchange lock.
struct OwedReply {
    int32_t Length = 0;
    std::string Pattern;
};

std::map<const TSerialLink*, OwedReply>& OwedReplies() {
    static std::map<const TSerialLink*, OwedReply> owed;
    return owed;
}

// Discards every byte the reader holds.
void DiscardReceived(TSerialLink& link) {
    if (!link.Reader) return;
    link.Reader->FLock.Enter();
    link.Reader->FCount = 0;
    link.Reader->FLock.Leave();
}

// Called with the exchange lock held, before the command is queued: a reply
// owed by an earlier exchange is waited for (within the try limit) and
// dropped, then whatever else arrived goes too. What then comes is the
// answer to this exchange's command; nothing earlier can be taken for it.
void BeginExchange(TSerialLink& link) {
    auto& owed = OwedReplies();
    const auto late = owed.find(&link);
    if (late != owed.end()) {
        const OwedReply reply = late->second;
        owed.erase(late);
        TReplyBuffer discarded;
        AwaitReply(link, reply.Length, discarded, reply.Pattern, kZuvrelTryLimit, true);
    }
    DiscardReceived(link);
}

// Waits for the exchange's reply; a wait that runs out leaves the reply owed.
bool EndExchange(TSerialLink& link, int32_t replyLength, TReplyBuffer& reply, const std::string& pattern) {
    if (AwaitReply(link, replyLength, reply, pattern, kZuvrelTryLimit, true)) return true;
    OwedReplies()[&link] = OwedReply{replyLength, pattern};
    return false;
}

std::atomic<uint64_t> gSpeedExchanges{0};

}  // namespace

std::mutex& ExchangeLock() {
    static std::mutex lock;
    return lock;
}

bool IdentifyRadar(TSerialLink& link) {
    std::lock_guard<std::mutex> g(ExchangeLock());
    // The identification opens the dialogue on a port just opened: nothing
    // is owed on it from a port that was closed before.
    OwedReplies().erase(&link);
    DiscardReceived(link);
    SendText(link, "80");
    TReplyBuffer reply;
    return EndExchange(link, 1, reply, "A7");
}

std::optional<TConfigRecord> ReadConfiguration(TSerialLink& link) {
    std::lock_guard<std::mutex> g(ExchangeLock());
    BeginExchange(link);
    SendText(link, "21 03");
    TReplyBuffer reply;
    if (!EndExchange(link, 8, reply, "03")) return std::nullopt;
    TConfigRecord record;
    std::copy(reply, reply + record.size(), record.begin());
    return record;
}

SpeedReply ReadSpeeds(TSerialLink& link) {
    std::lock_guard<std::mutex> g(ExchangeLock());
    SpeedReply result;
    result.Sequence = ++gSpeedExchanges;
    BeginExchange(link);
    SendText(link, "21 06");
    TReplyBuffer reply;
    if (!EndExchange(link, 4, reply, "21")) return result;
    result.Exchanged = true;
    if (reply[1] > 2) return result;
    result.HasReading = true;
    result.Reading = SpeedReading{reply[1], reply[2], reply[3]};
    return result;
}

bool WriteConfiguration(TSerialLink& link, uint16_t flags, uint16_t rangeWord) {
    const TWriteFrame frame = BuildWriteFrame(flags, rangeWord);
    std::lock_guard<std::mutex> g(ExchangeLock());
    BeginExchange(link);
    SendBytes(link, frame.data(), static_cast<int32_t>(frame.size()));
    TReplyBuffer reply;
    return EndExchange(link, 1, reply, "");
}

uint16_t ConfigFlags(const TConfigRecord& record) { return LittleEndianWord(&record[4]) & kConfigFlagsMask; }

uint16_t RangeWord(const TConfigRecord& record) { return LittleEndianWord(&record[6]); }

TWriteFrame BuildWriteFrame(uint16_t flags, uint16_t rangeWord) {
    TWriteFrame frame{0x21, 0x04, 0x03, 0x00, 0x00, 0x00};
    PutLittleEndianWord(&frame[6], static_cast<uint16_t>(flags & kConfigFlagsMask));
    PutLittleEndianWord(&frame[8], rangeWord);
    return frame;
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
