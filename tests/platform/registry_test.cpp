/*
 * Tests an in-memory registry tree and the TRegistry reader over it. Keys are built by path under
 * a root, and typed values are stored in each key. TRegistry finds keys only under
 * HKEY_LOCAL_MACHINE, with case-insensitive absolute or relative paths, keeps its current key when
 * an open fails, lists names in insertion order and checks type and size on binary reads.
 * GetVersionExA's record-size check is covered as well.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include "platform/osversion.h"

using namespace platform;

namespace {

// One key holds a value of every type the reads test, plus an empty-named one. bin1 and bin2
// differ only in length.
std::shared_ptr<RegKey> SampleTree() {
    auto root = std::make_shared<RegKey>();
    RegKey* k = root->CreatePath("Hardware\\DeviceMap\\SerialComm");
    k->SetString("Serial0", "COM1");
    k->SetExpandString("Serial1", "COM2");
    k->SetDword("Serial2", 7);
    k->SetBinary("bin1", {1});
    k->SetBinary("bin2", {1, 2});
    k->SetValue("none", REG_NONE, {2});
    // The empty-named value holds a NUL-terminated 'd'. ReadString("") gives "d", so the
    // terminator is dropped.
    k->SetValue("", REG_SZ, {'d', 0});
    root->CreatePath("Hardware\\Other");
    return root;
}

TEST(Registry, OpenIsCaseInsensitiveAndKeepsTheCurrentKeyOnFailure) {
    TRegistry reg(SampleTree());
    reg.RootKey = HKEY_LOCAL_MACHINE;
    EXPECT_TRUE(reg.OpenKeyReadOnly("\\HARDWARE\\devicemap\\serialcomm"));
    EXPECT_FALSE(reg.OpenKeyReadOnly("\\hardware\\nothing"));
    EXPECT_EQ(reg.ReadString("serial0"), "COM1") << "the failed open left serialcomm current";
    EXPECT_TRUE(reg.OpenKeyReadOnly("\\hardware"));
    // Resolved from \hardware this opens Hardware\Other, which has no subkeys.
    EXPECT_TRUE(reg.OpenKeyReadOnly("other")) << "a relative path starts at the current key";
    EXPECT_FALSE(reg.HasSubKeys());
}

TEST(Registry, OnlyTheMachineRootHoldsKeys) {
    TRegistry reg(SampleTree());
    // RootKey is left at its default here, and under it the same path is not found.
    EXPECT_FALSE(reg.OpenKeyReadOnly("\\hardware"));
}

TEST(Registry, NamesInInsertionOrder) {
    TRegistry reg(SampleTree());
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\hardware\\devicemap\\serialcomm"));
    TStringList names;
    reg.GetValueNames(names);
    EXPECT_EQ(names.Items(), (std::vector<std::string>{"Serial0", "Serial1", "Serial2", "bin1", "bin2", "none", ""}));
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\hardware"));
    reg.GetKeyNames(names);
    EXPECT_EQ(names.Items(), (std::vector<std::string>{"DeviceMap", "Other"}));
}

TEST(Registry, BinaryReadsAndTheirErrors) {
    TRegistry reg(SampleTree());
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\hardware\\devicemap\\serialcomm"));
    uint8_t b = 0;
    EXPECT_EQ(reg.ReadBinaryData("bin1", &b, 1), 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(reg.ReadBinaryData("none", &b, 1), 1) << "untyped data reads as binary";
    EXPECT_EQ(reg.ReadBinaryData("missing", &b, 1), 0);
    struct {
        const char* name;
    } errors[] = {{"Serial0"}, {"Serial1"}, {"Serial2"}, {"bin2"}};
    for (const auto& e : errors) {
        try {
            reg.ReadBinaryData(e.name, &b, 1);
            ADD_FAILURE() << e.name << " should not read";
        } catch (const ERegistryException& x) {
            EXPECT_EQ(std::string(x.what()), std::string("Invalid data type for '") + e.name + "'");
        }
    }
    EXPECT_EQ(reg.GetDataType("Serial1"), rdExpandString);
    EXPECT_EQ(reg.GetDataType("Serial2"), rdInteger);
    EXPECT_EQ(reg.GetDataType("missing"), rdUnknown);
    EXPECT_EQ(reg.ReadString(""), "d");
}

TEST(Registry, KeyNamesAreNeverEmpty) {
    RegKey root;
    EXPECT_EQ(root.CreateSubKey(""), nullptr);
    // CreateSubKey refuses an empty name and a name holding a backslash, returning nullptr.
    EXPECT_EQ(root.CreateSubKey("a\\b"), nullptr);
    // CreatePath skips leading, trailing and doubled separators, so a and then b are made under
    // root.
    EXPECT_EQ(root.CreatePath("\\a\\\\b\\")->Name(), "b");
    EXPECT_EQ(root.SubKeys().size(), 1u);
}

TEST(OsVersion, RecordSizeAndSystemAnswer) {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = 100;
    EXPECT_FALSE(GetVersionExA(&info));
    info.dwOSVersionInfoSize = 148;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_GT(info.dwMajorVersion, 4u);
}

}  // namespace
