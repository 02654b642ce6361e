#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/portpaths.h"
#include "platform/stringlist.h"
#include "seriallink/cplist.h"
#include "support/tempdir.h"
#include "tools/radarsim/publish.h"
#include "tools/radarsim/simulator.h"

namespace {

TEST(Publish, PortLinkIsListedAndRemoved) {
    testsupport::TempDir folder;
    platform::SetVirtualPortsFolder(folder.path);
    radarsim::RadarSim sim(radarsim::Model::Zuvrel);
    std::string path;
    {
        radarsim::PublishedEntry port = radarsim::PublishedEntry::Port("simz", sim.PortPath());
        path = port.Path();
        platform::TStringList list;
        ListSerialPorts(list);
        EXPECT_GE(list.IndexOf("simz"), 0);
    }
    struct stat st {};
    EXPECT_NE(lstat(path.c_str(), &st), 0) << "the link goes with its owner";
    platform::SetVirtualPortsFolder("");
}

TEST(Publish, RefusesAFolderOthersMayWrite) {
    testsupport::TempDir folder;
    chmod(folder.path.c_str(), 0777);
    platform::SetVirtualPortsFolder(folder.path);
    EXPECT_THROW(radarsim::PublishedEntry::Port("x", "/dev/null"), std::runtime_error);
    EXPECT_THROW(radarsim::PublishedEntry::Port("../x", "/dev/null"), std::runtime_error);
    platform::SetVirtualPortsFolder("");
}

TEST(Publish, MissingFolderIsCreatedPrivate) {
    testsupport::TempDir parent;
    platform::SetVirtualCamerasFolder(parent / "cams");
    {
        auto cam = radarsim::PublishedEntry::Camera("cam1", "videotestsrc");
        EXPECT_TRUE(platform::IsTrustedFolder(parent / "cams"));
        EXPECT_EQ(cam.Path(), parent / "cams/cam1");
    }
    platform::SetVirtualCamerasFolder("");
}

TEST(Parser, GarbageBetweenCommandsIsCountedAndSkipped) {
    radarsim::RadarSim sim(radarsim::Model::Tavrin);
    // Write straight onto the line from the programs' side.
    const int fd = open(sim.PortPath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    const uint8_t bytes[] = {0x99, 0x21, 0x77, 0x21, 0x03};
    ASSERT_EQ(write(fd, bytes, sizeof bytes), static_cast<ssize_t>(sizeof bytes));
    EXPECT_TRUE(sim.WaitForCommands(1));
    EXPECT_EQ(sim.Commands(), (std::vector<radarsim::Bytes>{{0x21, 0x03}}));
    EXPECT_EQ(sim.MalformedBytes(), 3);
    close(fd);
}

}  // namespace
