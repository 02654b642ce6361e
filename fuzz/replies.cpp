// Reply matching: any received byte stream, fed into the receive window as
// the reader worker would (bytes beyond 2048 dropped), looked at with the
// reply lengths and patterns of both programs, or with ones taken from the
// input. Every look is checked against the matching rule: enough bytes, the
// pattern anywhere among them, the whole buffer copied, the reply consumed
// from the front (everything with the clear flag).
//
// Input: byte 0 chooses the looks (0 the station's event monitor, 1 the
// station's exchanges, 2 the console's exchanges, 3 looks from the input),
// byte 1 how many bytes arrive between two passes (1 to 64, more for long
// streams); with 3, byte 2 the number of looks, each written as a 4-byte
// reply length, a flag byte (bit 0 clear, bits 1-3 pattern length) and the
// pattern bytes. The rest is the stream.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/sync.h"
#include "seriallink/mystrtool.h"
#include "seriallink/serialport.h"
#include "station/tavrin_protocol.h"

namespace {

struct Look {
    int32_t Length;
    std::string Pattern;
    bool Clear;
    std::vector<uint8_t> Bytes = DecodeByteText(Pattern);
};

// The waits of the station's exchanges and of the console's, as their
// protocol modules make them.
const std::vector<Look> kStationWaits = {{1, "06", true}, {35, "10", true}, {1, "", true}};
const std::vector<Look> kConsoleWaits = {{1, "A7", true}, {8, "03", true}, {4, "21", true}, {1, "", true}};

struct Feed {
    TComPortReadWriteThread* Reader;
    const uint8_t* Next;
    const uint8_t* End;
    size_t Chunk;
    int Looks = 0;
    size_t SinceLook = 0;

    // What arrives during one pause: the reader adds byte after byte and
    // drops what does not fit.
    void Arrive() {
        const size_t n = std::min(Chunk, static_cast<size_t>(End - Next));
        for (size_t i = 0; i < n; ++i)
            if (Reader->FCount < kLinkBufferSize) Reader->FBuffer[Reader->FCount++] = Next[i];
        Next += n;
        SinceLook += n;
    }
};

void OnPause(void* context, uint32_t ms) {
    auto* feed = static_cast<Feed*>(context);
    if (ms == 1) {  // every look starts with a 1 ms pause
        ++feed->Looks;
        feed->SinceLook = 0;
    } else {
        feed->Arrive();
    }
}

bool Occurs(const uint8_t* window, size_t held, const std::vector<uint8_t>& pattern) {
    if (pattern.size() > held) return false;
    if (pattern.empty()) return true;
    return std::search(window, window + held, pattern.begin(), pattern.end()) != window + held;
}

// One look, checked against the rule. (Fixed buffers: the sanitizer's fill
// of every fresh allocation would cost more than the look.)
void CheckedLook(TSerialLink& link, const Look& look) {
    TComPortReadWriteThread& r = *link.Reader;
    static uint8_t before[kLinkBufferSize];
    static TReplyBuffer reply;
    std::memcpy(before, r.FBuffer, kLinkBufferSize);
    const int32_t held = r.FCount;
    std::memset(reply, 0xA5, sizeof reply);
    const bool found = PollReply(link, look.Length, reply, look.Pattern, look.Clear);
    const auto windowIs = [&r](const uint8_t* bytes, int32_t count) {
        return r.FCount == count && std::memcmp(r.FBuffer, bytes, static_cast<size_t>(count)) == 0;
    };
    if (held < look.Length) {
        FUZZ_CHECK(!found, "found with %d bytes held for a reply of %d", held, look.Length);
        FUZZ_CHECK(windowIs(before, held), "too few bytes, yet the window changed");
        FUZZ_CHECK(std::all_of(reply, reply + kLinkBufferSize, [](uint8_t b) { return b == 0xA5; }),
                   "too few bytes, yet the reply buffer was written");
        return;
    }
    FUZZ_CHECK(std::memcmp(before, reply, kLinkBufferSize) == 0, "the reply buffer is not the whole window copy");
    const bool expected = Occurs(before, static_cast<size_t>(held), look.Bytes);
    FUZZ_CHECK(found == expected, "pattern \"%s\" in %d bytes: found %d, rule says %d", look.Pattern.c_str(), held,
               found, expected);
    if (!found) {
        FUZZ_CHECK(windowIs(before, held), "nothing found, yet the window changed");
    } else if (look.Clear) {
        FUZZ_CHECK(r.FCount == 0, "cleared look left %d bytes", r.FCount);
    } else {
        const int32_t take = std::max<int32_t>(look.Length, 0);
        FUZZ_CHECK(windowIs(before + take, held - take), "the front %d bytes were not what was consumed", take);
    }
}

// A wait as the exchanges make it, the stream arriving during its pauses.
void CheckedWait(TSerialLink& link, Feed& feed, const Look& look, int32_t tryLimit) {
    TReplyBuffer reply;
    const int looksBefore = feed.Looks;
    const bool found = AwaitReply(link, look.Length, reply, look.Pattern, tryLimit, look.Clear);
    const int looks = feed.Looks - looksBefore;
    FUZZ_CHECK(looks <= std::max(tryLimit, 0), "%d looks within a try limit of %d", looks, tryLimit);
    if (found) {
        FUZZ_CHECK(link.Tries == looks, "found at look %d, %d tries counted", looks, link.Tries);
        if (look.Clear)
            FUZZ_CHECK(static_cast<size_t>(link.Reader->FCount) == std::min<size_t>(feed.SinceLook, kLinkBufferSize),
                       "a cleared wait left more than what came after its look");
    } else {
        FUZZ_CHECK(looks == std::max(tryLimit, 0) && link.Tries == std::max(tryLimit, 0) + 1,
                   "failed wait: %d looks, %d tries for a limit of %d", looks, link.Tries, tryLimit);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t mode = data[0] % 4;
    const size_t chunk = 1 + data[1] % 64;
    const uint8_t* p = data + 2;
    const uint8_t* end = data + size;

    std::vector<Look> looks;
    switch (mode) {
    case 0:
        for (const RadarMessagePoll& poll : kRadarMessagePolls) looks.push_back({poll.Length, poll.Pattern, poll.Clear});
        break;
    case 1: looks = kStationWaits; break;
    case 2: looks = kConsoleWaits; break;
    default: {
        if (p >= end) return 0;
        const int count = 1 + *p++ % 8;
        for (int i = 0; i < count && end - p >= 5; ++i) {
            int32_t length;
            std::memcpy(&length, p, 4);
            const uint8_t flags = p[4];
            p += 5;
            const size_t patternLength = std::min<size_t>((flags >> 1) & 7, static_cast<size_t>(end - p));
            looks.push_back({length, EncodeByteText(p, patternLength), (flags & 1) != 0});
            p += patternLength;
        }
        if (looks.empty()) return 0;
    }
    }

    // At most some 256 passes per input, however long the stream.
    const size_t passChunk = std::max(chunk, static_cast<size_t>(end - p) / 256);

    TSerialLink link;
    link.Reader = std::make_unique<TComPortReadWriteThread>(TComPortReadWriteThread::ModeRead);
    Feed feed{link.Reader.get(), p, end, passChunk};
    const platform::TTestSleepHook feedOnPauses(&OnPause, &feed);

    // Passes of looks, as the polling threads make them, until the stream
    // has arrived and one more pass has looked at what is left.
    for (bool last = false; !last;) {
        last = feed.Next == feed.End;
        feed.Arrive();
        for (const Look& look : looks) CheckedLook(link, look);
    }

    // The exchanges wait rather than poll: run each of their waits over the
    // same stream again, with a try limit from the input.
    if (mode == 1 || mode == 2) {
        link.Reader->FCount = 0;
        feed.Next = p;
        const int32_t tryLimit = static_cast<int32_t>(data[1] >> 6) * 20 - 10;  // -10, 10, 30, 50
        while (feed.Next != feed.End)
            for (const Look& look : looks) CheckedWait(link, feed, look, tryLimit);
    }

    // The search on its own, over the whole buffer with every held count.
    const size_t n = std::min<size_t>(size, kLinkBufferSize);
    uint8_t window[kLinkBufferSize] = {};
    std::memcpy(window, data, n);
    const int32_t patternLength = std::min<int32_t>(static_cast<int32_t>(data[1] % 5), static_cast<int32_t>(n));
    const std::vector<uint8_t> pattern(data + n - patternLength, data + n);
    for (int32_t held : {0, 1, static_cast<int32_t>(n / 2), static_cast<int32_t>(n)}) {
        FUZZ_CHECK(FindPattern(window, pattern.data(), held, patternLength) ==
                       Occurs(window, static_cast<size_t>(held), pattern),
                   "FindPattern over %d bytes", held);
    }
    return 0;
}
