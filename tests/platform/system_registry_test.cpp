// The running Linux system's port tree: serial hardware from a sysfs laid
// out by the test, virtual ports from a trusted folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/portpaths.h"
#include "platform/system_registry.h"
#include "support/tempdir.h"
#include "tools/radarsim/pty.h"

using namespace platform;

namespace {

// A folder laid out like sysfs's tty class.
class FakeSysfs : public testing::Test {
protected:
    // tty0, ptmx and console get no device subfolder, and no hardware test expects them. The
    // console's active file names tty0 and ttyS0, which is how ttyS0 is marked as the console.
    void SetUp() override {
        Tty("tty0", false);
        Tty("ptmx", false);
        Tty("console", false);
        Write("class/tty/console/active", "tty0 ttyS0\n");
    }
    void Write(const std::string& rel, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(sys / rel).parent_path());
        std::ofstream(sys / rel) << text;
    }
    // uartType -1 writes no type file. ttyS3 shows that a ttyS entry without one is dropped, while
    // ttyUSB0, ttyACM0 and ttyAMA0 without one are kept.
    void Tty(const std::string& name, bool withDevice, int uartType = -1) {
        std::filesystem::create_directories(sys / ("class/tty/" + name));
        if (withDevice) std::filesystem::create_directories(sys / ("class/tty/" + name + "/device"));
        if (uartType >= 0) Write("class/tty/" + name + "/type", std::to_string(uartType) + "\n");
    }
    testsupport::TempDir sys, ports;
    // The guards redirect the layer to the temporary folders for each test. sys and ports are
    // declared first, so their paths exist when the guards are built.
    TTestSysfsRoot sysfsRoot{sys.path};
    TTestPortsFolder portsFolder{ports.path};
};

// Expected: ttyS0 is dropped as the console, ttyS1 as UART type 0, and ttyS3 for its missing type.
// The rest are in natural order, so ttyS2 comes before ttyS10.
TEST_F(FakeSysfs, HardwareInNameOrderWithoutConsoleOrUnknownUarts) {
    Tty("ttyS0", true, 4);   // the console
    Tty("ttyS1", true, 0);   // an empty legacy slot
    Tty("ttyS10", true, 4);
    Tty("ttyS2", true, 4);
    Tty("ttyS3", true);      // no type file: not known
    Tty("ttyUSB0", true);
    Tty("ttyACM0", true);
    Tty("ttyAMA0", true);
    EXPECT_EQ(HardwareSerialPorts(),
              (std::vector<std::string>{"ttyACM0", "ttyAMA0", "ttyS2", "ttyS10", "ttyUSB0"}));
}

// radar-b is linked first, yet the list is sorted by name. The dangling link and the plain file
// are both skipped.
TEST_F(FakeSysfs, VirtualPortsFromATrustedFolderOnly) {
    radarsim::PseudoTerminal a, b;
    ASSERT_EQ(symlink(b.SlavePath().c_str(), (ports / "radar-b").c_str()), 0);
    ASSERT_EQ(symlink(a.SlavePath().c_str(), (ports / "radar-a").c_str()), 0);
    ASSERT_EQ(symlink("/nonexistent/pts/99", (ports / "dangling").c_str()), 0);
    std::ofstream(ports / "plainfile") << "x";
    EXPECT_EQ(VirtualSerialPorts(), (std::vector<std::string>{"radar-a", "radar-b"}));
    // 0722 lets group and others write, which disqualifies the whole folder; 0700 is restored
    // afterwards.
    chmod(ports.path.c_str(), 0722);
    EXPECT_TRUE(VirtualSerialPorts().empty()) << "a folder others can write to is ignored as a whole";
    chmod(ports.path.c_str(), 0700);
}

TEST_F(FakeSysfs, SystemTreeListsHardwareThenVirtual) {
    Tty("ttyUSB0", true);
    radarsim::PseudoTerminal a;
    ASSERT_EQ(symlink(a.SlavePath().c_str(), (ports / "sim").c_str()), 0);
    // Exactly two values are expected, because none of SetUp's entries counts as hardware: the
    // hardware port comes first, the virtual one second.
    TRegistry reg(BuildSystemRegistry());
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\hardware\\devicemap\\serialcomm"));
    TStringList names;
    reg.GetValueNames(names);
    ASSERT_EQ(names.Count(), 2);
    EXPECT_EQ(reg.ReadString(names[0]), "ttyUSB0");
    EXPECT_EQ(reg.ReadString(names[1]), "sim");
}

// Runs of digits compare as numbers ("2" < "10"), a shorter prefix sorts first, and equal strings
// are not less.
TEST(NaturalLess, Orders) {
    EXPECT_TRUE(NaturalLess("ttyS2", "ttyS10"));
    EXPECT_FALSE(NaturalLess("ttyS10", "ttyS2"));
    EXPECT_TRUE(NaturalLess("a", "b"));
    EXPECT_TRUE(NaturalLess("ttyS", "ttyS0"));
    EXPECT_FALSE(NaturalLess("x", "x"));
}

}  // namespace
