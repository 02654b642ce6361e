#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include <fstream>

#include "platform/portpaths.h"
#include "platform/serialdevice.h"
#include "support/tempdir.h"
#include "tools/radarsim/pty.h"

namespace {

TEST(ResolvePortPath, Table) {
    struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"\\\\.\\ttyUSB0", "/dev/ttyUSB0"}, {"ttyS1", "/dev/ttyS1"}, {"\\\\.\\/tmp/x", "/tmp/x"},
        {"/dev/pts/3", "/dev/pts/3"},       {"../etc/passwd", ""},     {"pts/3", ""},
        {"\\\\.\\", ""},                    {"..", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::ResolvePortPath(c.name), c.path) << c.name;
}

TEST(ResolvePortPath, VirtualLinksOnlyFromATrustedFolder) {
    testsupport::TempDir folder;
    const platform::TTestPortsFolder portsFolder(folder.path);
    radarsim::PseudoTerminal pty;
    ASSERT_EQ(symlink(pty.SlavePath().c_str(), (folder.path + "/simradar").c_str()), 0);
    EXPECT_EQ(platform::ResolvePortPath("\\\\.\\simradar"), folder.path + "/simradar");
    {
        platform::HANDLE h = platform::CreateFileA("\\\\.\\simradar", 0, 0, nullptr, 0, 0, nullptr);
        EXPECT_NE(h, platform::INVALID_HANDLE_VALUE);
        platform::CloseHandle(h);
    }
    chmod(folder.path.c_str(), 0777);
    EXPECT_FALSE(platform::IsTrustedFolder(folder.path));
    EXPECT_EQ(platform::ResolvePortPath("simradar"), "/dev/simradar") << "a world-writable folder is ignored";
    chmod(folder.path.c_str(), 0720);
    EXPECT_FALSE(platform::IsTrustedFolder(folder.path));
    chmod(folder.path.c_str(), 0700);
    EXPECT_TRUE(platform::IsTrustedFolder(folder.path));
}

TEST(ResolvePortPath, VirtualPortOpensItsTargetWhereDevHoldsTheName) {
    testsupport::TempDir folder;
    const platform::TTestPortsFolder portsFolder(folder.path);
    radarsim::PseudoTerminal pty;
    // /dev/null and /dev/zero are no terminals and /dev/tty is the console:
    // opening any of them would fail.
    for (const std::string name : {"null", "zero", "tty"}) {
        ASSERT_EQ(symlink(pty.SlavePath().c_str(), (folder / name).c_str()), 0);
        EXPECT_EQ(platform::ResolvePortPath(name), folder / name);
        platform::HANDLE h = platform::CreateFileA(("\\\\.\\" + name).c_str(), 0, 0, nullptr, 0, 0, nullptr);
        EXPECT_NE(h, platform::INVALID_HANDLE_VALUE) << name;
        platform::CloseHandle(h);
    }
    EXPECT_EQ(platform::ResolvePortPath("ttyS0"), "/dev/ttyS0") << "no link of that name";
}

TEST(TermiosDevice, RefusesWhatIsNotATerminal) {
    testsupport::TempDir folder;
    std::ofstream(folder.path + "/file") << "x";
    mkfifo((folder.path + "/fifo").c_str(), 0600);
    for (const std::string& p : {folder.path, folder.path + "/file", folder.path + "/fifo", std::string("/dev/null"),
                                 std::string("/dev/zero"), std::string("/nonexistent/tty"), std::string()})
        EXPECT_EQ(platform::OpenTermiosDevice(p), nullptr) << p;
}

TEST(TermiosDevice, NeverOpensTheConsole) {
    struct stat st {};
    if (stat("/dev/console", &st) == 0) {
        EXPECT_TRUE(platform::IsConsoleDevice(st.st_rdev));
    }
    EXPECT_TRUE(platform::IsConsoleDevice(makedev(5, 1)));
    EXPECT_TRUE(platform::IsConsoleDevice(makedev(4, 0)));
    EXPECT_FALSE(platform::IsConsoleDevice(makedev(188, 0))) << "ttyUSB0 is a port";
    EXPECT_EQ(platform::CreateFileA("\\\\.\\console", 0, 0, nullptr, 0, 0, nullptr), platform::INVALID_HANDLE_VALUE);
}

TEST(TermiosDevice, ActiveConsoleFromSysfsIsRefused) {
    testsupport::TempDir sys;
    const std::string ttyDir = sys.path + "/class/tty";
    std::system(("mkdir -p '" + ttyDir + "/console' '" + ttyDir + "/ttyS0'").c_str());
    std::ofstream(ttyDir + "/console/active") << "ttyS0\n";
    std::ofstream(ttyDir + "/ttyS0/dev") << "4:64\n";
    const platform::TTestSysfsRoot sysfsRoot(sys.path);
    EXPECT_TRUE(platform::IsConsoleDevice(makedev(4, 64)));
    EXPECT_FALSE(platform::IsConsoleDevice(makedev(4, 65)));
}

// A descriptor of the test's own on the line, opened before the device
// claims it: it sees the terminal settings and the exclusive flag that the
// device leaves on the line, as any other program would.
class OnTheLine : public testing::Test {
protected:
    void SetUp() override { ASSERT_GE(fFd, 0); }
    void TearDown() override { close(fFd); }
    bool Exclusive() {
        int excl = -1;
        EXPECT_EQ(ioctl(fFd, TIOCGEXCL, &excl), 0);
        return excl != 0;
    }
    bool Locked() {
        if (flock(fFd, LOCK_EX | LOCK_NB) != 0) return true;
        flock(fFd, LOCK_UN);
        return false;
    }
    radarsim::PseudoTerminal pty;
    int fFd = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
};

struct LineCase {
    platform::DWORD baud;
    platform::BYTE byteSize, parity, stopBits;
    platform::DWORD flags;
    speed_t speed;
    tcflag_t size;
};

TEST_F(OnTheLine, LineSettingsAreWhatTheTerminalHolds) {
    using namespace platform;
    // The line starts far from each case, so nothing passes by being left as
    // it was. (A pseudo-terminal keeps 8 data bits and no parity whatever is
    // asked; a real line would show those too.)
    termios start{};
    ASSERT_EQ(tcgetattr(fFd, &start), 0);
    start.c_cflag |= CSTOPB | CRTSCTS;
    start.c_iflag |= IXON | IXOFF | ICRNL;
    start.c_lflag |= ICANON | ECHO;
    cfsetispeed(&start, B1200);
    cfsetospeed(&start, B1200);
    ASSERT_EQ(tcsetattr(fFd, TCSANOW, &start), 0);

    auto dev = OpenTermiosDevice(pty.SlavePath());
    ASSERT_NE(dev, nullptr);
    const LineCase cases[] = {
        {19200, 8, NOPARITY, TWOSTOPBITS, dcbflag::fBinary | dcbflag::fOutxCtsFlow | dcbflag::fOutX, B19200, CS8},
        {9600, 8, NOPARITY, ONESTOPBIT, dcbflag::fBinary, B9600, CS8},  // the radars' line, last
    };
    for (const LineCase& c : cases) {
        DCB dcb;
        ASSERT_TRUE(dev->GetState(dcb));
        dcb.BaudRate = c.baud;
        dcb.ByteSize = c.byteSize;
        dcb.Parity = c.parity;
        dcb.StopBits = c.stopBits;
        dcb.Flags = c.flags;
        ASSERT_TRUE(dev->SetState(dcb)) << c.baud;
        termios t{};
        ASSERT_EQ(tcgetattr(fFd, &t), 0);
        EXPECT_EQ(cfgetispeed(&t), c.speed) << c.baud;
        EXPECT_EQ(cfgetospeed(&t), c.speed) << c.baud;
        EXPECT_EQ(t.c_cflag & CSIZE, c.size) << c.baud;
        EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parity != NOPARITY) << c.baud;
        EXPECT_EQ((t.c_cflag & PARODD) != 0, c.parity == ODDPARITY) << c.baud;
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.stopBits == TWOSTOPBITS) << c.baud;
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, (c.flags & dcbflag::fOutxCtsFlow) != 0) << c.baud;
        EXPECT_EQ((t.c_iflag & IXON) != 0, (c.flags & dcbflag::fOutX) != 0) << c.baud;
        EXPECT_EQ(t.c_iflag & IXOFF, 0u) << c.baud;
        EXPECT_TRUE(t.c_cflag & CREAD) << c.baud;
        EXPECT_TRUE(t.c_cflag & CLOCAL) << c.baud;
        // Raw: every byte value passes unchanged, no echo, no line editing.
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u) << c.baud;
        EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK), 0u) << c.baud;
        EXPECT_EQ(t.c_oflag & OPOST, 0u) << c.baud;
        // And the state read back through the device says the same.
        DCB back;
        ASSERT_TRUE(dev->GetState(back));
        EXPECT_EQ(back.BaudRate, c.baud);
        EXPECT_EQ(back.ByteSize, c.byteSize);
        EXPECT_EQ(back.Parity, c.parity);
        EXPECT_EQ(back.StopBits, c.stopBits);
    }
}

TEST_F(OnTheLine, ReadsDoNotWait) {
    auto dev = platform::OpenTermiosDevice(pty.SlavePath());
    ASSERT_NE(dev, nullptr);
    platform::COMMTIMEOUTS t;
    t.ReadIntervalTimeout = platform::MAXDWORD;
    dev->SetTimeouts(t);
    uint8_t b = 0;
    platform::DWORD got = 7;
    EXPECT_TRUE(dev->Read(&b, 1, got));
    EXPECT_EQ(got, 0u) << "nothing there: returns at once with none";
    pty.Write({0x00});
    for (int i = 0; i < 100 && got == 0; ++i) {
        usleep(1000);
        dev->Read(&b, 1, got);
    }
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(b, 0x00);
}

// Closing gives up everything the open took, so that this or any other
// program can open the port again at once while the far side stays up; only
// root would get past a claim that stayed behind.
TEST_F(OnTheLine, ClosingGivesUpTheClaim) {
    for (int round = 0; round < 2; ++round) {
        auto dev = platform::OpenTermiosDevice(pty.SlavePath());
        ASSERT_NE(dev, nullptr) << "open " << round + 1;
        EXPECT_TRUE(Exclusive());
        EXPECT_TRUE(Locked());
        EXPECT_EQ(platform::OpenTermiosDevice(pty.SlavePath()), nullptr) << "a second open is refused";
        EXPECT_TRUE(Exclusive()) << "a refused open leaves the holder's claim alone";
        dev.reset();
        EXPECT_FALSE(Exclusive()) << "close " << round + 1;
        EXPECT_FALSE(Locked()) << "close " << round + 1;
    }
}

// The programs keep their radar's port open until they end; a program that
// ends with the port open leaves it free for the next one.
platform::SerialDevice* gKeptOpen = nullptr;

TEST_F(OnTheLine, ExitingWithThePortOpenGivesUpTheClaim) {
    EXPECT_EXIT(
        {
            gKeptOpen = platform::OpenTermiosDevice(pty.SlavePath()).release();
            std::exit(gKeptOpen && Exclusive() ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_FALSE(Exclusive());
    EXPECT_FALSE(Locked());
    EXPECT_NE(platform::OpenTermiosDevice(pty.SlavePath()), nullptr);
}

}  // namespace
