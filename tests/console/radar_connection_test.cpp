// The console's connection numbers: a loss ends the connection it was seen
// on, once, and never a later one.
#include <gtest/gtest.h>

#include "console/radar_connection.h"

namespace {

using console::RadarLostNote;
using console::TRadarConnection;

// Each Connect hands out a new number, and Lose ends the connection only when given the number it
// currently holds, returning that port's name once; any other number leaves the state as it was.
TEST(RadarConnection, LossEndsItsOwnConnectionOnce) {
    TRadarConnection c;
    EXPECT_FALSE(c.Connected());
    EXPECT_EQ(c.Lose(0), std::nullopt) << "no connection, nothing to lose";
    const uint64_t first = c.Connect("ttyUSB0");
    EXPECT_NE(first, 0u);
    EXPECT_EQ(c.Current(), first);
    EXPECT_EQ(c.Port(), "ttyUSB0");
    EXPECT_EQ(c.Lose(first), std::optional<std::string>("ttyUSB0"));
    EXPECT_FALSE(c.Connected());
    EXPECT_EQ(c.Port(), "");
    EXPECT_EQ(c.Lose(first), std::nullopt) << "the same loss again";

    const uint64_t second = c.Connect("ttyUSB1");
    EXPECT_NE(second, first);
    // The first number stays stale after the reconnect, so a loss reported late for ttyUSB0 cannot
    // end the ttyUSB1 connection.
    EXPECT_EQ(c.Lose(first), std::nullopt) << "a late report of the old loss";
    EXPECT_EQ(c.Current(), second);
    EXPECT_EQ(c.Lose(second), std::optional<std::string>("ttyUSB1"));
}

TEST(RadarConnection, Note) { EXPECT_EQ(RadarLostNote("ttyUSB1"), "Radar lost (ttyUSB1)"); }

}  // namespace
