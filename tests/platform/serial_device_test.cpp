#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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
    platform::SetVirtualPortsFolder(folder.path);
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
    platform::SetVirtualPortsFolder("");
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
    platform::SetSysfsRoot(sys.path);
    EXPECT_TRUE(platform::IsConsoleDevice(makedev(4, 64)));
    EXPECT_FALSE(platform::IsConsoleDevice(makedev(4, 65)));
    platform::SetSysfsRoot("");
}

TEST(TermiosDevice, LineSettingsAreRawAndReadsDoNotWait) {
    radarsim::PseudoTerminal pty;
    auto dev = platform::OpenTermiosDevice(pty.SlavePath());
    ASSERT_NE(dev, nullptr);
    platform::DCB dcb;
    ASSERT_TRUE(dev->GetState(dcb));
    dcb.BaudRate = 9600;
    dcb.Flags = platform::dcbflag::fBinary;
    dcb.ByteSize = 8;
    EXPECT_TRUE(dev->SetState(dcb));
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
    // A second exclusive open of the same line is refused.
    EXPECT_EQ(platform::OpenTermiosDevice(pty.SlavePath()), nullptr);
}

}  // namespace
