// The stamps that tell a port that came back from one that stayed, on
// Linux: virtual ports linked to pseudo-terminals.
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/portpaths.h"
#include "seriallink/portsearch.h"
#include "support/tempdir.h"
#include "tools/radarsim/pty.h"

namespace {

using platform::TPortStamp;

// Stamps of virtual ports: a link to a pseudo-terminal, as radarsim makes it.
class Stamps : public testing::Test {
protected:
    void Publish(const std::string& name, const std::string& target) {
        unlink((folder / name).c_str());
        ASSERT_EQ(symlink(target.c_str(), (folder / name).c_str()), 0);
    }
    testsupport::TempDir folder;
    const platform::TTestPortsFolder portsFolder{folder.path};
};

TEST_F(Stamps, SamePortSameStampAnewAnother) {
    auto first = std::make_unique<radarsim::PseudoTerminal>();
    Publish("sim", first->SlavePath());
    const TPortStamp a = platform::PortStamp("sim");
    EXPECT_TRUE(a.Present);
    EXPECT_EQ(platform::PortStamp("sim"), a) << "a port that stayed";
    EXPECT_EQ(platform::PortStamp("\\\\.\\sim"), a) << "the name as CreateFileA takes it";

    Publish("sim", first->SlavePath());
    const TPortStamp b = platform::PortStamp("sim");
    EXPECT_NE(b, a) << "the link made anew";

    // The simulator vanishes and comes back on a new line under the same name.
    first.reset();
    EXPECT_FALSE(platform::PortStamp("sim").Present) << "a link whose line is gone";
    radarsim::PseudoTerminal second;
    Publish("sim", second.SlavePath());
    const TPortStamp c = platform::PortStamp("sim");
    EXPECT_TRUE(c.Present);
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
}

TEST_F(Stamps, NamesThatResolveToNothing) {
    for (const char* name : {"noSuchPort42", "", "../x", "pts/0"})
        EXPECT_FALSE(platform::PortStamp(name).Present) << name;
}

TEST_F(Stamps, SightPortsKeepsTheListOrder) {
    radarsim::PseudoTerminal line;
    Publish("b", line.SlavePath());
    Publish("a", line.SlavePath());
    platform::TStringList ports;
    ports.Add("b");
    ports.Add("a");
    ports.Add("gone");
    const std::vector<TPortSighting> seen = SightPorts(ports);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].Name, "b");
    EXPECT_EQ(seen[1].Name, "a");
    EXPECT_EQ(seen[0].Stamp.DeviceNumber, seen[1].Stamp.DeviceNumber) << "one line behind both";
    EXPECT_NE(seen[0].Stamp, seen[1].Stamp) << "two links";
    EXPECT_FALSE(seen[2].Stamp.Present);
}

}  // namespace
