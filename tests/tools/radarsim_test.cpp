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

// A command sent before the reply to the one ahead of it has gone out is an
// overlap; one sent after reading that reply is not.
TEST(Parser, CommandsSentBeforeTheReplyAheadAreOverlaps) {
    radarsim::RadarSim sim(radarsim::Model::Zuvrel);
    const int fd = open(sim.PortPath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    auto send = [&](std::initializer_list<uint8_t> bytes) {
        const std::vector<uint8_t> b(bytes);
        ASSERT_EQ(write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    };
    auto readReply = [&](size_t n) {
        std::vector<uint8_t> got;
        uint8_t byte;
        for (int look = 0; got.size() < n && look < 400; ++look) {
            if (read(fd, &byte, 1) == 1) got.push_back(byte); else usleep(5000);
        }
        return got.size();
    };
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

    send({0x80});  // one at a time, each after its reply
    ASSERT_EQ(readReply(1), 1u);
    send({0x21, 0x06});
    ASSERT_EQ(readReply(4), 4u);
    EXPECT_EQ(sim.Overlaps(), 0);

    send({0x80, 0x21, 0x06});  // two in one go
    ASSERT_EQ(readReply(5), 5u);
    EXPECT_EQ(sim.Overlaps(), 1);

    sim.HoldReplies();  // the second is sent while the first reply is held back
    send({0x80});
    ASSERT_TRUE(sim.WaitForCommands(5));
    send({0x21, 0x03});
    uint8_t byte;
    EXPECT_EQ(read(fd, &byte, 1), -1) << "nothing goes out while replies are held";
    sim.ReleaseReplies();
    ASSERT_EQ(readReply(9), 9u);
    EXPECT_EQ(sim.Overlaps(), 2);
    EXPECT_EQ(sim.MalformedBytes(), 0);
    close(fd);
}

}  // namespace
