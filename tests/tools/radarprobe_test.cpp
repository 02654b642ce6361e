// radarprobe's probe of one port against simulated radars: which radar it
// names, what each radar was sent, and a port that is silent or missing.
#include "tools/radarprobe/probe.h"

#include <gtest/gtest.h>

#include "tools/radarsim/pty.h"
#include "tools/radarsim/simulator.h"

namespace {

using radarprobe::ProbePort;
using radarprobe::TFinding;
using Commands = std::vector<radarsim::Bytes>;

// The probe must name the radar and close the link again. The simulator must have received exactly
// the three commands listed, in that order.
TEST(RadarProbe, NamesTheTavrinAndLeavesItMeasuring) {
    radarsim::RadarSim sim(radarsim::Model::Tavrin);
    TSerialLink link;
    EXPECT_EQ(ProbePort(link, sim.PortPath()), TFinding::Tavrin);
    EXPECT_FALSE(link.Reader) << "the link is closed again";
    ASSERT_TRUE(sim.WaitForCommands(3));
    EXPECT_EQ(sim.Commands(), (Commands{{0x21, 0x06, 0x02}, {0x21, 0x03}, {0x21, 0x06, 0x01}}))
        << "the settings read, then the closing control command";
}

// Only the last two commands are checked, since the probe sends other commands first.
TEST(RadarProbe, NamesTheZuvrelAfterTheTavrinProbeFailed) {
    radarsim::RadarSim sim(radarsim::Model::Zuvrel);
    TSerialLink link;
    EXPECT_EQ(ProbePort(link, sim.PortPath()), TFinding::Zuvrel);
    EXPECT_FALSE(link.Reader);
    const Commands sent = sim.Commands();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 2], radarsim::Bytes{0x80});
    EXPECT_EQ(sent.back(), (radarsim::Bytes{0x21, 0x03}));
}

// A radar that stays silent on the settings read is reported as no radar, not as the other model.
TEST(RadarProbe, ATavrinWhoseReadFailsIsNoRadar) {
    radarsim::RadarSim sim(radarsim::Model::Tavrin);
    sim.SilenceOn("21 03");
    TSerialLink link;
    EXPECT_EQ(ProbePort(link, sim.PortPath()), TFinding::NoRadar);
}

// A pseudo-terminal that never answers gives NoRadar, while a path that does not exist gives
// NotOpened. The same link is reused and is left closed.
TEST(RadarProbe, SilentAndMissingPorts) {
    radarsim::PseudoTerminal silent;
    TSerialLink link;
    EXPECT_EQ(ProbePort(link, silent.SlavePath()), TFinding::NoRadar);
    EXPECT_EQ(ProbePort(link, "/nonexistent/radar"), TFinding::NotOpened);
    EXPECT_FALSE(link.Reader);
}

}  // namespace
