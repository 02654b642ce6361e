/*
 * Exercises the radar simulator in process and as the radarsim program. Published port and camera
 * entries are placed in private test folders and must be removed with their owner. The command
 * parser is checked on garbage bytes and overlapped commands. A simulated radar vanishes and
 * reappears while keeping its settings. The program itself is run as a child with its own runtime
 * folder, driven by signals and timed options, and checked for the exit status it gives on bad
 * arguments.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/portpaths.h"
#include "platform/portstamp.h"
#include "platform/stringlist.h"
#include "seriallink/cplist.h"
#include "seriallink/linkloss.h"
#include "seriallink/serialport.h"
#include "support/tempdir.h"
#include "support/wait.h"
#include "tools/radarsim/publish.h"
#include "tools/radarsim/simulator.h"

// The environment is copied so the child gets everything but XDG_RUNTIME_DIR, which Start
// replaces.
extern char** environ;

namespace {

// The published link must be listed by name while its entry lives. After the block ends, lstat
// must fail on its path.
TEST(Publish, PortLinkIsListedAndRemoved) {
    testsupport::TempDir folder;
    const platform::TTestPortsFolder portsFolder(folder.path);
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
}

TEST(Publish, RefusesAFolderOthersMayWrite) {
    testsupport::TempDir folder;
    // A folder that anyone may write to is refused, and so is a name that climbs out of the
    // folder.
    chmod(folder.path.c_str(), 0777);
    const platform::TTestPortsFolder portsFolder(folder.path);
    EXPECT_THROW(radarsim::PublishedEntry::Port("x", "/dev/null"), std::runtime_error);
    EXPECT_THROW(radarsim::PublishedEntry::Port("../x", "/dev/null"), std::runtime_error);
}

// A cameras folder that does not exist yet is created and must pass IsTrustedFolder. Entries are
// placed directly inside it.
TEST(Publish, MissingFolderIsCreatedPrivate) {
    testsupport::TempDir parent;
    const platform::TTestCamerasFolder camerasFolder(parent / "cams");
    {
        auto cam = radarsim::PublishedEntry::Camera("cam1", "videotestsrc");
        EXPECT_TRUE(platform::IsTrustedFolder(parent / "cams"));
        EXPECT_EQ(cam.Path(), parent / "cams/cam1");
    }
}

TEST(Parser, GarbageBetweenCommandsIsCountedAndSkipped) {
    radarsim::RadarSim sim(radarsim::Model::Tavrin);
    // Write straight onto the line from the programs' side.
    const int fd = open(sim.PortPath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    // Only 21 03 is a command. 0x99, the 0x21 followed by 0x77, and the 0x77 itself make the three
    // malformed bytes counted.
    const uint8_t bytes[] = {0x99, 0x21, 0x77, 0x21, 0x03};
    ASSERT_EQ(write(fd, bytes, sizeof bytes), static_cast<ssize_t>(sizeof bytes));
    EXPECT_TRUE(sim.WaitForCommands(1));
    EXPECT_EQ(sim.Commands(), (std::vector<radarsim::Bytes>{{0x21, 0x03}}));
    EXPECT_EQ(sim.MalformedBytes(), 3);
    close(fd);
}

// The tavrin radar's answer to a control command: the link reaches it.
bool Answers(TSerialLink& link) {
    // The link is taken as reaching the radar when the one-byte reply 06 comes back.
    SendText(link, "21 06 02");
    TReplyBuffer reply{};
    return AwaitReply(link, 1, reply, "06", 50, true);
}

TEST(VanishAndReappear, NewLineServesTheSameRadar) {
    radarsim::RadarSim sim(radarsim::Model::Tavrin);
    // Byte 28 is a marker for checking that the radar keeps its settings across a vanish.
    std::array<uint8_t, 34> block{};
    block[28] = 77;
    sim.SetSettings(block);
    TSerialLink link;
    OpenPort(link, sim.PortPath());
    ASSERT_TRUE(Answers(link));

    sim.Vanish();
    EXPECT_TRUE(sim.Vanished());
    EXPECT_TRUE(testsupport::WaitUntil([&] { return LinkLost(link); }));
    ClosePort(link);
    // A second Vanish while the radar is already gone must change nothing.
    sim.Vanish();  // twice: nothing more happens

    sim.Reappear();
    EXPECT_FALSE(sim.Vanished());
    // The path is read again after Reappear, because the link is opened on the new line.
    const std::string path = sim.PortPath();
    OpenPort(link, path);
    ASSERT_TRUE(Answers(link));
    sim.Reappear();  // while there: nothing happens
    EXPECT_EQ(sim.PortPath(), path);
    EXPECT_TRUE(Answers(link));
    EXPECT_FALSE(LinkLost(link));
    SendText(link, "21 03");
    TReplyBuffer reply{};
    // The settings reply is 35 bytes long, and the marker shows up at index 28.
    ASSERT_TRUE(AwaitReply(link, 35, reply, "", 50, true));
    EXPECT_EQ(reply[28], 77) << "the radar kept its settings";
    ClosePort(link);
}

// The radarsim program: beside this test program (where a run copies both
// elsewhere), else where the build put it.
std::string RadarsimProgram() {
    // readlink does not add a terminator, so one byte is kept free and the string is built from
    // the n bytes returned. If no program is found beside this one, the build's RADARSIM_PATH is
    // used.
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string beside(self, static_cast<size_t>(n));
        beside = beside.substr(0, beside.find_last_of('/') + 1) + "radarsim";
        if (access(beside.c_str(), X_OK) == 0) return beside;
    }
    return RADARSIM_PATH;
}

// The radarsim command, run with its ports folder in a private folder of the test.
class RadarsimCommand : public testing::Test {
protected:
    void SetUp() override {
        program = RadarsimProgram();
        // The tests are skipped rather than failed when the program cannot be run.
        if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "radarsim cannot be run from here: " << program;
    }
    void TearDown() override {
        // A child left running by a failed test is killed and reaped, so it cannot outlive the
        // test.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        ClosePort(link);
    }
    // The program is placed first as argv[0]. The child's output is sent to /dev/null. Start
    // returns -1 when the spawn fails.
    pid_t Start(std::vector<std::string> args) {
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env{"XDG_RUNTIME_DIR=" + runtime.path};
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0) env.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        pid_t child = -1;
        if (posix_spawn(&child, argv[0], &files, nullptr, argv.data(), envp.data()) != 0) child = -1;
        posix_spawn_file_actions_destroy(&files);
        return child;
    }
    int Finish() {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return -1;
        pid = -1;
        // A child killed by a signal reports 128 plus the signal number. Resetting pid first keeps
        // TearDown from killing an already reaped child.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    static bool Listed(const std::string& name) { return platform::PortStamp(name).Present; }

    std::string program;
    testsupport::TempDir runtime;
    // The ports folder sits inside the same runtime folder handed to the child, so the test sees
    // the names the child publishes.
    const platform::TTestPortsFolder portsFolder{runtime / "radar-ports"};
    pid_t pid = -1;
    TSerialLink link;
};

TEST_F(RadarsimCommand, VanishesAfterItsTimeAndComesBackOnSignalUnderANewName) {
    // After 1.5 s the radar vanishes by itself. SIGUSR2 brings it back as simB, and SIGTERM must
    // end it with status 0 and remove simB.
    pid = Start({"tavrin", "--name", "simA", "--interval", "0", "--quiet", "--vanish-after", "1.5", "--reappear-as",
                 "simB"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(testsupport::WaitUntil([] { return Listed("simA"); }));
    OpenPort(link, "simA");
    EXPECT_TRUE(Answers(link));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return LinkLost(link); }));
    EXPECT_TRUE(testsupport::WaitUntil([] { return !Listed("simA"); })) << "the link went with the line";
    ClosePort(link);

    kill(pid, SIGUSR2);
    ASSERT_TRUE(testsupport::WaitUntil([] { return Listed("simB"); }));
    EXPECT_FALSE(Listed("simA"));
    OpenPort(link, "simB");
    EXPECT_TRUE(Answers(link));
    ClosePort(link);

    kill(pid, SIGTERM);
    EXPECT_EQ(Finish(), 0);
    EXPECT_FALSE(Listed("simB")) << "removed at exit";
}

TEST_F(RadarsimCommand, VanishesOnSignalAndComesBackAfterItsTime) {
    pid = Start({"tavrin", "--name", "simA", "--interval", "0", "--quiet", "--reappear-after", "0.3"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(testsupport::WaitUntil([] { return Listed("simA"); }));
    const platform::TPortStamp first = platform::PortStamp("simA");
    OpenPort(link, "simA");
    EXPECT_TRUE(Answers(link));

    // SIGUSR1 makes the radar vanish. It returns after 0.3 s under the same name, and a changed
    // port stamp shows that the line is new.
    kill(pid, SIGUSR1);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return LinkLost(link); }));
    ClosePort(link);
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        const platform::TPortStamp now = platform::PortStamp("simA");
        return now.Present && now != first;
    })) << "back under the same name, on a new line";
    OpenPort(link, "simA");
    EXPECT_TRUE(Answers(link));
    ClosePort(link);

    // Vanished when stopped: it exits all the same.
    kill(pid, SIGUSR1);
    ASSERT_TRUE(testsupport::WaitUntil([] { return !Listed("simA"); }));
    kill(pid, SIGTERM);
    EXPECT_EQ(Finish(), 0);
}

TEST_F(RadarsimCommand, RefusesBadTimesAndNames) {
    const std::vector<std::vector<std::string>> cases = {
        {"--vanish-after", "-1"},  {"--vanish-after", "soon"}, {"--reappear-after", "1x"},
        {"--reappear-after", ""},  {"--reappear-as", "a/b"},   {"--reappear-as", ".."},
        {"--duration", "1e99"},    {"--vanish-after"},
    };
    // Each case must end with status 2. The same pid member is reused, since Finish clears it
    // after each run.
    for (const auto& c : cases) {
        std::vector<std::string> args{"tavrin"};
        args.insert(args.end(), c.begin(), c.end());
        pid = Start(args);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(Finish(), 2) << c[0] << " " << (c.size() > 1 ? c[1] : "");
    }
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
        // The wait is bounded to 400 looks of 5 ms, and the function returns how many bytes
        // arrived.
        for (int look = 0; got.size() < n && look < 400; ++look) {
            if (read(fd, &byte, 1) == 1) got.push_back(byte); else usleep(5000);
        }
        return got.size();
    };
    // The descriptor is made non-blocking, so an empty read returns -1 at once instead of stalling
    // the test.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

    send({0x80});  // one at a time, each after its reply
    ASSERT_EQ(readReply(1), 1u);
    send({0x21, 0x06});
    ASSERT_EQ(readReply(4), 4u);
    EXPECT_EQ(sim.Overlaps(), 0);

    // The second command arrives before the first reply has gone out, which counts as one overlap.
    // The reply is 1 + 4 = 5 bytes.
    send({0x80, 0x21, 0x06});  // two in one go
    ASSERT_EQ(readReply(5), 5u);
    EXPECT_EQ(sim.Overlaps(), 1);

    sim.HoldReplies();  // the second is sent while the first reply is held back
    send({0x80});
    // Five commands so far: 80, 21 06, 80, 21 06 and the 80 just sent.
    ASSERT_TRUE(sim.WaitForCommands(5));
    send({0x21, 0x03});
    uint8_t byte;
    EXPECT_EQ(read(fd, &byte, 1), -1) << "nothing goes out while replies are held";
    sim.ReleaseReplies();
    // The held 0x80 reply is one byte, so the 21 03 reply makes up the other eight.
    ASSERT_EQ(readReply(9), 9u);
    EXPECT_EQ(sim.Overlaps(), 2);
    EXPECT_EQ(sim.MalformedBytes(), 0);
    close(fd);
}

}  // namespace
