// Reply matching on a receive window laid out by hand: the reader worker is
// created but never started, so the window holds exactly what the test puts
// there, and pauses are counted through the sleep hook instead of taken.
#include <gtest/gtest.h>

#include <cstring>

#include "seriallink/serialport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The reply buffer is filled with 0xEE, so a test can tell whether PollReply wrote to it.
class ReplyMatching : public testing::Test {
protected:
    void SetUp() override {
        link.Reader = std::make_unique<TComPortReadWriteThread>(TComPortReadWriteThread::ModeRead);
        std::memset(reply, 0xEE, sizeof reply);
    }

    // Puts bytes at the front of the reader's window and sets its count without taking the lock,
    // because no worker runs alongside.
    void Hold(const Bytes& bytes) {
        std::copy(bytes.begin(), bytes.end(), link.Reader->FBuffer);
        link.Reader->FCount = static_cast<int32_t>(bytes.size());
    }
    Bytes Held() const { return Bytes(link.Reader->FBuffer, link.Reader->FBuffer + link.Reader->FCount); }

    // Sleep hook: it sums every pause. A 1 ms pause counts as one look. A 3 ms pause counts as one
    // try and hands its number to onTry, so a test can place bytes in the window at a chosen try.
    static void CountPause(void* self, uint32_t ms) {
        auto* t = static_cast<ReplyMatching*>(self);
        t->pausedMs += ms;
        if (ms == 1) ++t->looks;  // every look starts with a 1 ms pause
        if (ms == 3 && t->onTry) t->onTry(++t->tryPauses);
    }

    TSerialLink link;
    TReplyBuffer reply;
    int looks = 0;
    int tryPauses = 0;
    uint32_t pausedMs = 0;
    std::function<void(int)> onTry;
    // Declared after the counters it writes, so it is built after them and removed before them.
    const platform::TTestSleepHook countPauses{&ReplyMatching::CountPause, this};
};

// length is what PollReply is asked to take, and clear is its last argument.
struct PollCase {
    const char* name;
    Bytes window;
    int32_t length;
    const char* pattern;
    bool clear;
    bool found;
    Bytes left;          // the receive window afterwards
    bool replyCopied;    // the reply buffer holds the window as it stood
};

class PollTable : public ReplyMatching, public testing::WithParamInterface<PollCase> {};

// Each row makes one PollReply call over the held window. It checks the result, what stays in the
// window, whether the reply buffer received the window, and that exactly one look was made.
TEST_P(PollTable, LooksOnceAndConsumesTheFront) {
    const PollCase& c = GetParam();
    Hold(c.window);
    EXPECT_EQ(PollReply(link, c.length, reply, c.pattern, c.clear), c.found);
    EXPECT_EQ(Held(), c.left);
    if (c.replyCopied) {
        EXPECT_EQ(Bytes(reply, reply + c.window.size()), c.window);
    } else {
        EXPECT_EQ(reply[0], 0xEE) << "reply buffer must be untouched";
    }
    EXPECT_EQ(looks, 1);
}

// Without clear, a match removes length bytes from the front: CaptureKeepsTail removes FC and
// keeps FA 3C 00. With clear, the window is emptied. Holding fewer bytes than length (2 held, 3
// asked) or asking for 2049 fails and leaves the reply buffer untouched. A missing pattern (FA
// among 1..5) still copies the window but removes nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, PollTable,
    testing::Values(
        PollCase{"Ack", {0x06}, 1, "06", true, true, {}, true},
        PollCase{"AckBehindNoClear", {0x15, 0x06}, 1, "06", false, true, {0x06}, true},
        PollCase{"AckBehindClear", {0x15, 0x06}, 1, "06", true, true, {}, true},
        PollCase{"TooFewHeld", {0x01, 0x02}, 3, "01", true, false, {0x01, 0x02}, false},
        PollCase{"NoPatternCopiesAnyway", {1, 2, 3, 4, 5}, 3, "FA", true, false, {1, 2, 3, 4, 5}, true},
        PollCase{"EmptyPatternOneByte", {0x42}, 1, "", false, true, {}, true},
        PollCase{"EmptyPatternNothingHeld", {}, 1, "", false, false, {}, false},
        PollCase{"PatternEndsAtLastByte", {1, 2, 3, 0x10}, 4, "03 10", false, true, {}, true},
        PollCase{"CaptureKeepsTail", {0xFC, 0xFA, 0x3C, 0x00}, 1, "FC", false, true, {0xFA, 0x3C, 0x00}, true},
        PollCase{"SpeedClearsAll", {0xFA, 0x3C, 0x00, 0x99}, 3, "FA", true, true, {}, true},
        PollCase{"LengthAboveBuffer", {0x06}, 2049, "06", true, false, {0x06}, false}),
    [](const testing::TestParamInfo<PollCase>& info) { return std::string(info.param.name); });

// The match sits at the very last byte of a full window. Without clear, 35 bytes leave the front,
// so kLinkBufferSize - 35 remain.
TEST_F(ReplyMatching, FullWindowMatchesAtTheEnd) {
    Bytes window(kLinkBufferSize, 0x00);
    window.back() = 0x10;
    Hold(window);
    EXPECT_TRUE(PollReply(link, 35, reply, "10", false));
    EXPECT_EQ(link.Reader->FCount, kLinkBufferSize - 35);
}

// The pattern has kLinkBufferSize + 1 bytes, one more than the window can hold, so even with clear
// the window keeps all its bytes.
TEST_F(ReplyMatching, PatternLongerThanTheBufferNeverMatches) {
    Hold(Bytes(kLinkBufferSize, 0x00));
    std::string longPattern = "00";
    for (int i = 0; i < kLinkBufferSize; ++i) longPattern += " 00";
    EXPECT_FALSE(PollReply(link, 1, reply, longPattern, true));
    EXPECT_EQ(link.Reader->FCount, kLinkBufferSize);
}

// The arguments are data, pattern, bytes held, and pattern length. A match must lie fully inside
// the held bytes: {3,4} fails when only 3 bytes are held.
TEST(FindPattern, Table) {
    uint8_t data[kLinkBufferSize] = {1, 2, 3, 4};
    const uint8_t p34[] = {3, 4}, p45[] = {4, 5}, p1[] = {1};
    EXPECT_TRUE(FindPattern(data, p34, 4, 2));
    EXPECT_FALSE(FindPattern(data, p34, 3, 2)) << "must stay inside the held bytes";
    EXPECT_FALSE(FindPattern(data, p45, 4, 2));
    EXPECT_TRUE(FindPattern(data, p1, 1, 1));
    EXPECT_TRUE(FindPattern(data, nullptr, 0, 0)) << "empty pattern, nothing held";
    EXPECT_FALSE(FindPattern(data, p34, 1, 2)) << "pattern longer than held";
}

// Nothing is ever held. The wait makes exactly 50 looks, leaves Tries at 51 and pauses 206 ms in
// total.
TEST_F(ReplyMatching, FailedWaitMakesTryLimitLooksAndPausesItsFloor) {
    EXPECT_FALSE(AwaitReply(link, 1, reply, "06", 50, true));
    EXPECT_EQ(looks, 50);
    EXPECT_EQ(link.Tries, 51);
    EXPECT_EQ(pausedMs, 206u);
}

// The ack appears at the 50th try, in time for the 50th look. Tries stays at 50 and the pauses sum
// to 4 ms per look plus 3.
TEST_F(ReplyMatching, ReplyInTimeForTheLastLookCounts) {
    onTry = [this](int tryNo) {
        if (tryNo == 50) Hold({0x06});
    };
    EXPECT_TRUE(AwaitReply(link, 1, reply, "06", 50, true));
    EXPECT_EQ(looks, 50);
    EXPECT_EQ(link.Tries, 50);
    EXPECT_EQ(pausedMs, 4u * 50 + 3);
}

// A 51st try would come only after the last of the 50 looks, so the ack placed there is never
// seen.
TEST_F(ReplyMatching, ReplyOneTryTooLateFails) {
    onTry = [this](int tryNo) {
        if (tryNo == 51) Hold({0x06});
    };
    EXPECT_FALSE(AwaitReply(link, 1, reply, "06", 50, true));
    EXPECT_EQ(looks, 50);
}

// Found at the 7th look: 4 * 7 + 3 = 31 ms. reply[0] being 0x15 shows the reply holds the window
// from its front, not from the match.
TEST_F(ReplyMatching, ReplyAtLookKReturnsAfterItsFloor) {
    onTry = [this](int tryNo) {
        if (tryNo == 7) Hold({0x15, 0x06, 0x99});
    };
    EXPECT_TRUE(AwaitReply(link, 1, reply, "06", 50, true));
    EXPECT_EQ(looks, 7);
    EXPECT_EQ(pausedMs, 4u * 7 + 3);
    EXPECT_EQ(reply[0], 0x15);
    EXPECT_EQ(link.Reader->FCount, 0) << "the clear flag empties the window";
}

// A limit of zero or below makes no look at all, so the held ack is neither matched nor removed.
TEST_F(ReplyMatching, TryLimitZeroOrLessMakesNoLook) {
    Hold({0x06});
    EXPECT_FALSE(AwaitReply(link, 1, reply, "06", 0, true));
    EXPECT_FALSE(AwaitReply(link, 1, reply, "06", -5, true));
    EXPECT_EQ(looks, 0);
    EXPECT_EQ(link.Reader->FCount, 1);
}

}  // namespace
