// The console's configuration record and speed reply: any bytes read from
// the radar through the console's own exchanges, as on connecting (the
// identification, then the configuration read) and then a speed request;
// each reply arrives while its exchange waits, once its command went out.
// The record is decoded into its flags and range, written back as the
// write frame, and the frame's record decoded again. Flags and range word
// survive the round trip exactly; the range as the console shows it (whole
// decibels, -60 to 0) encodes to a word that decodes to it again.
//
// Input: the configuration reply (its first 8 bytes are the record), then
// the reply to the speed request.
#include <algorithm>
#include <cstring>
#include <vector>

#include "console/zuvrel_protocol.h"
#include "fuzz_support.h"
#include "platform/sync.h"

namespace {

// A radar that answers each command, once it has gone out, with the next
// of its replies.
struct Radar {
    TSerialLink* Link;
    std::vector<std::vector<uint8_t>> Replies;
    size_t Next = 0;
};

void OnPause(void* context, uint32_t ms) {
    auto* radar = static_cast<Radar*>(context);
    TComPortReadWriteThread& w = *radar->Link->Writer;
    if (ms != 3 || w.FCount == 0) return;
    w.FCount = 0;  // the command went out
    if (radar->Next == radar->Replies.size()) return;
    TComPortReadWriteThread& r = *radar->Link->Reader;
    for (uint8_t b : radar->Replies[radar->Next++])
        if (r.FCount < kLinkBufferSize) r.FBuffer[r.FCount++] = b;
}

bool Holds(const std::vector<uint8_t>& bytes, size_t length, uint8_t pattern) {
    const size_t seen = std::min<size_t>(bytes.size(), kLinkBufferSize);
    return seen >= length && std::find(bytes.begin(), bytes.begin() + static_cast<long>(seen), pattern) !=
                                 bytes.begin() + static_cast<long>(seen);
}

void CheckRecord(const TConfigRecord& record) {
    const uint16_t flags = ConfigFlags(record);
    const uint16_t range = RangeWord(record);
    FUZZ_CHECK((flags & ~kConfigFlagsMask) == 0, "flags %04X beyond the five settings", flags);

    const TWriteFrame frame = BuildWriteFrame(flags, range);
    const uint8_t head[6] = {0x21, 0x04, 0x03, 0x00, 0x00, 0x00};
    FUZZ_CHECK(std::equal(head, head + 6, frame.begin()), "write frame head");
    TConfigRecord written;
    std::copy(frame.begin() + 2, frame.end(), written.begin());
    FUZZ_CHECK(ConfigFlags(written) == flags && RangeWord(written) == range, "record round trip %04X %04X", flags,
               range);

    const int32_t db = DecodeRange(range);
    if (range == 0) {
        FUZZ_CHECK(db == kRangeWordZeroDb, "range word 0");
    } else {
        FUZZ_CHECK(db >= -90 && db <= 6, "range word %u gives %d dB", range, db);
    }
    // The console's track bar holds -60 to 0 dB.
    const int32_t shown = std::clamp(db, -60, 0);
    const uint16_t word = EncodeRange(shown);
    FUZZ_CHECK(word >= 32 && word <= 32768 && DecodeRange(word) == shown, "%d dB encodes to %u", shown, word);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> configReply(data, data + std::min<size_t>(size, 8));
    const std::vector<uint8_t> speedReply(data + configReply.size(), data + size);

    TSerialLink link;
    link.Reader = std::make_unique<TComPortReadWriteThread>(TComPortReadWriteThread::ModeRead);
    link.Writer = std::make_unique<TComPortReadWriteThread>(TComPortReadWriteThread::ModeWrite);
    Radar radar{&link, {{0xA7}, configReply, speedReply}};
    const platform::TTestSleepHook answerOnPauses(&OnPause, &radar);

    FUZZ_CHECK(IdentifyRadar(link), "identification");
    const std::optional<TConfigRecord> record = ReadConfiguration(link);
    FUZZ_CHECK(record.has_value() == Holds(configReply, 8, 0x03), "configuration reply taken or not");
    if (record) {
        FUZZ_CHECK(std::equal(record->begin(), record->end(), configReply.begin()), "record is not the reply");
        CheckRecord(*record);
    }
    // Any 8 bytes as a record, whether or not the radar would send them.
    TConfigRecord raw{};
    std::copy(configReply.begin(), configReply.end(), raw.begin());
    CheckRecord(raw);

    // After a configuration read that got no reply, the speed request first
    // waits in vain for that reply, then takes its own.
    const SpeedReply reply = ReadSpeeds(link);
    FUZZ_CHECK(reply.Exchanged == Holds(speedReply, 4, 0x21), "speed reply taken or not");
    if (reply.Exchanged) {
        FUZZ_CHECK(reply.HasReading == (speedReply[1] <= 2), "target count %u", speedReply[1]);
        if (reply.HasReading)
            FUZZ_CHECK(reply.Reading.Count == speedReply[1] && reply.Reading.Speed1 == speedReply[2] &&
                           reply.Reading.Speed2 == speedReply[3],
                       "speed reading");
    }
    FUZZ_CHECK(link.Reader->FCount == 0 || !reply.Exchanged, "a taken speed reply left bytes");
    return 0;
}
