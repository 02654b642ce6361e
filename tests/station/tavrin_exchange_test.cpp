// The tavrin dialogue over a pseudo-terminal with a simulated radar: the
// exchanges, what goes on the wire and the radar's own messages.
#include <gtest/gtest.h>

#include "station/tavrin_protocol.h"
#include "support/simlink.h"
#include "support/tavrin_blocks.h"
#include "support/wait.h"

namespace {

using radarsim::Bytes;
using Commands = std::vector<Bytes>;
using testsupport::NumberedBlock;

using TavrinLink = testsupport::SimLink<radarsim::Model::Tavrin>;

// Drives the station's tavrin read, write and message-poll calls against a simulated radar through
// the SimLink fixture, checking both the values returned and the exact command bytes the simulator
// logged. Each test first sets up the simulator with settings, silences, split or delayed replies,
// or canned replies, then calls the protocol function, then inspects the simulator's record. A
// read sends 21 06 02 and then 21 03. If 21 06 02 goes unacknowledged, neither a read nor a write
// sends anything further.
TEST_F(TavrinLink, ReadsTheSettingsBlock) {
    sim.SetSettings(NumberedBlock());
    const auto block = ReadSettingsBlock(link);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(*block, NumberedBlock());
    EXPECT_EQ(sim.Commands(), (Commands{{0x21, 0x06, 0x02}, {0x21, 0x03}}));
}

TEST_F(TavrinLink, ReadFailsWithoutAcknowledgement) {
    sim.SilenceOn("21 06 02");
    EXPECT_FALSE(ReadSettingsBlock(link).has_value());
    EXPECT_EQ(sim.Commands(), (Commands{{0x21, 0x06, 0x02}})) << "no settings read after a missing ack";
    // Tries equal to kTavrinTryLimit + 1 means the first attempt and every retry were spent on the
    // unanswered command.
    EXPECT_EQ(link.Tries, kTavrinTryLimit + 1);
}

TEST_F(TavrinLink, ReplyShapesThatAreNotASettingsBlock) {
    Bytes noTen(35, 0x20);               // 35 bytes, no 10
    Bytes tooShort(33, 0x20);            // 34 bytes with 10
    tooShort.push_back(0x10);
    for (const Bytes& reply : {noTen, tooShort}) {
        // Clearing runs on each pass so that one shape's canned reply does not linger into the
        // next.
        sim.ClearFaults();
        sim.ReplyWith("21 03", reply);
        EXPECT_FALSE(ReadSettingsBlock(link).has_value()) << reply.size() << " bytes";
    }
}

TEST_F(TavrinLink, SplitAndDelayedRepliesStillCount) {
    sim.SetSettings(NumberedBlock());
    // Replies arrive late and in pieces, so the read must gather the whole reply rather than
    // accept the first chunk.
    sim.SplitReplies(20, 40);
    sim.DelayReplies(30);
    const auto block = ReadSettingsBlock(link);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(*block, NumberedBlock());
}

TEST_F(TavrinLink, WriteWithAndWithoutFlash) {
    TSettingsBlock block = NumberedBlock();
    EXPECT_TRUE(WriteSettingsBlock(link, block, false));
    // The simulator may still be logging after the write returns, so the test waits for all three
    // commands: 21 06 02, the write, then 21 06 01.
    ASSERT_TRUE(sim.WaitForCommands(3));
    EXPECT_EQ(sim.Settings(), block);
    EXPECT_EQ(sim.Selectors(), (Bytes{0x02, 0x01}));
    EXPECT_FALSE(sim.FlashRequested());
    const Commands commands = sim.Commands();
    ASSERT_EQ(commands.size(), 3u);
    // The 36 bytes are the 21 04 header followed by the 34-byte block.
    EXPECT_EQ(commands[1].size(), 36u);
    EXPECT_EQ(commands[1][0], 0x21);
    EXPECT_EQ(commands[1][1], 0x04);

    EXPECT_TRUE(WriteSettingsBlock(link, block, true));
    // Flash adds 21 06 05 between the write and 21 06 01, so four more commands bring the log to
    // seven.
    ASSERT_TRUE(sim.WaitForCommands(7));
    EXPECT_EQ(sim.Selectors(), (Bytes{0x02, 0x01, 0x02, 0x05, 0x01}));
    EXPECT_TRUE(sim.FlashRequested());
}

TEST_F(TavrinLink, WriteWithoutFirstAckSendsNothingElse) {
    sim.SilenceOn("21 06 02");
    EXPECT_FALSE(WriteSettingsBlock(link, NumberedBlock(), true));
    EXPECT_EQ(sim.Commands(), (Commands{{0x21, 0x06, 0x02}}));
    EXPECT_EQ(sim.WriteCount(), 0);
}

// Only the acknowledgement of 21 06 02 decides the result, so later silence still returns true and
// the block is stored once.
TEST_F(TavrinLink, SilentRadarAfterTheFirstAckStillCountsAsSaved) {
    sim.SilenceOn("21 04");
    sim.SilenceOn("21 06 05");
    sim.SilenceOn("21 06 01");
    EXPECT_TRUE(WriteSettingsBlock(link, NumberedBlock(), true));
    EXPECT_EQ(sim.WriteCount(), 1);
}

TEST_F(TavrinLink, SpeedAndCaptureMessagesMatch) {
    TReplyBuffer copy;
    sim.Send({0xFA, 0x3C, 0x00});
    // Held counts bytes the link holds unread, so this waits until all three bytes of the
    // unsolicited message have arrived.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Held() == 3; }));
    const RadarMessagePoll& speed = kRadarMessagePolls[1];
    EXPECT_TRUE(PollReply(link, speed.Length, copy, speed.Pattern, speed.Clear));
    // The second byte, 0x3C, is read as the speed 60.
    EXPECT_EQ(MessageSpeed(copy), 60);
    EXPECT_EQ(Held(), 0);

    sim.Send({0xFC, 0x11, 0x22});
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Held() == 3; }));
    const RadarMessagePoll& capture = kRadarMessagePolls[0];
    EXPECT_TRUE(PollReply(link, capture.Length, copy, capture.Pattern, capture.Clear));
    EXPECT_EQ(Held(), 2) << "a capture message consumes only its own byte";
}

TEST_F(TavrinLink, VanishedRadarFailsTheRead) {
    sim.Vanish();
    EXPECT_FALSE(ReadSettingsBlock(link).has_value());
}

}  // namespace
