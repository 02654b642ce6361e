/*
 * Checks ListSerialPorts against an in-memory registry tree. The reported OS version picks the
 * walk: the device map for platform 2 from major 4 up and for 1.4.0, the enumeration tree for
 * platform 1 above 4.0, and nothing otherwise. Names are added to the caller's list, skipping any
 * already there in another case. Registry type errors escape as ERegistryException, leaving what
 * was added before. Tree builds both layouts; PortList routes the walks to that tree through
 * TTestRegistry and fakes the version through TTestVersion only for the span of each List call.
 */
#include "seriallink/cplist.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

using Names = std::vector<std::string>;

// Builders for the two registry layouts.
struct Tree {
    std::shared_ptr<RegKey> root = std::make_shared<RegKey>();

    RegKey* DeviceMap() { return root->CreatePath("HARDWARE\\DEVICEMAP\\SERIALCOMM"); }
    // An enumeration-tree key that describes a port through class key `driver`.
    RegKey* Port(const std::string& path, const std::string& portName, const std::string& driver,
                 const std::string& cls = "Ports") {
        // A port in the enumeration tree needs three string values. Class must be accepted (PORTS
        // in any case, or modem). Driver must name a class key whose PortSubClass is nonzero.
        // PortName supplies the name; test EnumTreeTestsEachCondition drops each key that lacks
        // one condition.
        RegKey* k = root->CreatePath("Enum\\" + path);
        k->SetString("Class", cls);
        k->SetString("Driver", driver);
        k->SetString("PortName", portName);
        return k;
    }
    RegKey* ClassKey(const std::string& driver) {
        return root->CreatePath("System\\CurrentControlSet\\Services\\Class\\" + driver);
    }
    // PortSubClass is a single-byte binary value. 1 and 2 count as serial, 0 does not; a string or
    // a two-byte value throws.
    void SubClass(const std::string& driver, uint8_t value) { ClassKey(driver)->SetBinary("PortSubClass", {value}); }
};

class PortList : public testing::Test {
protected:
    // The defaults 2, 5, 1 select the device-map walk. The faked version ends with this call, so a
    // test that calls ListSerialPorts directly makes its own TTestVersion.
    Names List(uint32_t platformId = 2, uint32_t major = 5, uint32_t minor = 1) {
        TTestVersion version(platformId, major, minor);
        ListSerialPorts(list);
        return list.Items();
    }
    Tree tree;
    // The walks read the test's tree.
    TTestRegistry registry{[root = tree.root] { return root; }};
    TStringList list;
};

struct VersionCase {
    uint32_t platformId, major, minor;
    Names expected;
};

class VersionChoice : public PortList, public testing::WithParamInterface<VersionCase> {};

// The two layouts carry different names, so the result shows which walk ran: COM1 means the device
// map, COM7 the enumeration tree.
TEST_P(VersionChoice, PicksTheWalkByVersion) {
    tree.DeviceMap()->SetString("Serial0", "COM1");
    tree.Port("Root\\Ports\\0000", "COM7", "Ports\\0000");
    tree.SubClass("Ports\\0000", 1);
    const VersionCase& c = GetParam();
    EXPECT_EQ(List(c.platformId, c.major, c.minor), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, VersionChoice,
                         testing::Values(VersionCase{2, 5, 1, {"COM1"}},   // NT family
                                         VersionCase{2, 10, 0, {"COM1"}},  //
                                         VersionCase{2, 4, 0, {"COM1"}},   // NT 4.0: device map too
                                         VersionCase{1, 4, 0, {"COM1"}},   // 95: 4.0 takes the device map
                                         VersionCase{1, 4, 10, {"COM7"}},  // 98: enumeration tree
                                         VersionCase{1, 4, 90, {"COM7"}},  // Me
                                         VersionCase{2, 3, 51, {}},        // below 4: nothing read
                                         VersionCase{0, 5, 1, {}}));       // platform id 0: nothing read

// When the version query fails, no walk runs and the COM9 already in the list stays alone.
TEST_F(PortList, FailedVersionQueryLeavesTheListAlone) {
    tree.DeviceMap()->SetString("Serial0", "COM1");
    list.Add("COM9");
    TTestVersion version(TTestVersion::QueryFails{});
    ListSerialPorts(list);
    EXPECT_EQ(list.Items(), Names{"COM9"});
}

// Trace: COM3 is already present, so Serial2 adds nothing. COM1 is added. The expand string, the
// DWORD and the binary value are skipped. "com1" matches COM1 ignoring case. The empty value name
// still contributes " odd name ", untrimmed.
TEST_F(PortList, DeviceMapTakesPlainStringsOnceIgnoringCase) {
    RegKey* map = tree.DeviceMap();
    map->SetString("\\Device\\Serial0", "COM1");
    map->SetExpandString("\\Device\\Serial1", "COM4");
    map->SetString("\\Device\\Serial2", "COM3");
    map->SetDword("\\Device\\Serial3", 5);
    map->SetString("\\Device\\Serial4", "com1");
    map->SetString("", " odd name ");
    map->SetBinary("\\Device\\Serial5", {'C', 'O', 'M', '8', 0});
    list.Add("COM3");
    EXPECT_EQ(List(), (Names{"COM3", "COM1", " odd name "}));
}

TEST_F(PortList, MissingDeviceMapGivesNothing) { EXPECT_TRUE(List().empty()); }

// Pre-order visits A, A\Child, A\Child\Grand, then B. B\Twin's "com1" repeats COM1 and is left
// out.
TEST_F(PortList, EnumTreeIsDepthFirstPreOrder) {
    tree.Port("A", "COM1", "d1");
    tree.Port("A\\Child", "COM2", "d1");
    tree.Port("A\\Child\\Grand", "COM3", "d2", "modem");
    tree.Port("B", "COM4", "d2", "PORTS");
    tree.Port("B\\Twin", "com1", "d1");  // same name, another spelling: kept once, first place
    tree.SubClass("d1", 1);
    tree.SubClass("d2", 2);
    EXPECT_EQ(List(1, 4, 10), (Names{"COM1", "COM2", "COM3", "COM4"}));
}

// Value names match in any case: the DWORD "class" replaces the string Class, dropping COM7, and
// the lower-case names of Enum\Lower still give COM8. Inner is created last, but it lies under
// OtherClass, so COM9 comes before COM8.
TEST_F(PortList, EnumTreeTestsEachCondition) {
    tree.Port("Good", "COM1", "ok");
    tree.SubClass("ok", 2);
    tree.Port("OtherClass", "COM2", "ok", "Net");
    tree.Port("NoSubClass", "COM3", "bare");
    tree.ClassKey("bare");
    tree.Port("SubClassZero", "COM4", "zero");
    tree.SubClass("zero", 0);
    tree.Port("NoClassKey", "COM5", "missing");
    RegKey* noPortName = tree.Port("NoPortName", "x", "ok");
    noPortName->SetDword("PortName", 6);
    RegKey* classNotString = tree.Port("ClassDword", "COM7", "ok");
    classNotString->SetDword("class", 1);
    RegKey* lower = tree.root->CreatePath("Enum\\Lower");
    lower->SetString("class", "ports");
    lower->SetString("driver", "ok");
    lower->SetString("portname", "COM8");
    // The subkeys of a key that contributes nothing are still walked.
    tree.Port("OtherClass\\Inner", "COM9", "ok");
    EXPECT_EQ(List(1, 4, 10), (Names{"COM1", "COM9", "COM8"}));
}

// A adds COM1 before B's string PortSubClass throws; C is never reached, so the list holds COM1
// only.
TEST_F(PortList, WrongPortSubClassTypeEndsTheWalkKeepingWhatWasFound) {
    tree.Port("A", "COM1", "good");
    tree.SubClass("good", 1);
    tree.Port("B", "COM2", "bad");
    tree.ClassKey("bad")->SetString("PortSubClass", "1");
    tree.Port("C", "COM3", "good");
    TTestVersion version(1, 4, 10);
    try {
        ListSerialPorts(list);
        ADD_FAILURE() << "the registry error must leave the walk";
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Invalid data type for 'PortSubClass'");
    }
    EXPECT_EQ(list.Items(), Names{"COM1"});
}

TEST_F(PortList, PortSubClassOfTwoBytesIsAnError) {
    tree.Port("A", "COM1", "wide");
    tree.ClassKey("wide")->SetBinary("PortSubClass", {1, 0});
    TTestVersion version(1, 4, 90);
    EXPECT_THROW(ListSerialPorts(list), ERegistryException);
}

// A chain 300 keys deep and 2000 siblings; w1999 is walked last among them, so COM_WIDE follows
// COM_DEEP.
TEST_F(PortList, DeepAndWideTreesFinish) {
    std::string path = "Deep";
    for (int i = 0; i < 300; ++i) path += "\\k" + std::to_string(i);
    tree.Port(path, "COM_DEEP", "ok");
    tree.SubClass("ok", 1);
    for (int i = 0; i < 2000; ++i) tree.root->CreatePath("Enum\\Wide\\w" + std::to_string(i));
    tree.Port("Wide\\w1999", "COM_WIDE", "ok");
    EXPECT_EQ(List(1, 4, 10), (Names{"COM_DEEP", "COM_WIDE"}));
}

}  // namespace
