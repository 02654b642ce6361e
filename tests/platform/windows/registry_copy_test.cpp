// The Windows side's copy of real registry keys: values written to a key of
// the current user's registry come into the layer's tree with their names,
// types and data, in order, and read there as the port list reads them.
#include "platform/windows/registry_copy.h"

#include <gtest/gtest.h>

#include "platform/stringlist.h"

// Taken before <windows.h> makes the root key names macros.
static constexpr platform::HKEY kUserRoot = platform::HKEY_CURRENT_USER;
static constexpr platform::HKEY kMachineRoot = platform::HKEY_LOCAL_MACHINE;

#include <windows.h>

namespace {

constexpr const char* kKey = "Software\\radarstation-test\\SERIALCOMM";

class RealRegistry : public testing::Test {
protected:
    void SetUp() override {
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\radarstation-test");
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        RegCloseKey(key);
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\radarstation-test");
    }
    void Set(const char* name, DWORD type, const std::string& data) {
        ASSERT_EQ(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                 static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
    }
    // The copy, opened at the key as the port list opens the device map.
    platform::TRegistry Copy() {
        auto root = std::make_shared<platform::RegKey>();
        EXPECT_TRUE(platform::CopyRegistryValues(kUserRoot, kKey, *root));
        platform::TRegistry reg(root);
        reg.RootKey = kMachineRoot;  // the copy's root holds the path
        EXPECT_TRUE(reg.OpenKeyReadOnly(std::string("\\") + kKey));
        return reg;
    }
    // The value names as the system enumerates them (Wine sorts them by
    // name, Windows keeps them as written).
    std::vector<std::string> Enumerated() {
        std::vector<std::string> names;
        char name[256];
        for (DWORD i = 0;; ++i) {
            DWORD length = sizeof name;
            if (RegEnumValueA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            names.emplace_back(name, length);
        }
        EXPECT_EQ(names.size(), 4u);
        return names;
    }
    HKEY key = nullptr;
};

TEST_F(RealRegistry, ValuesComeInOrderWithTheirTypes) {
    Set("\\Device\\Serial4", REG_SZ, std::string("COM5\0", 5));
    Set("\\Device\\Expand", REG_EXPAND_SZ, std::string("COM7\0", 5));
    Set("\\Device\\Number", REG_DWORD, std::string("\x07\0\0\0", 4));
    Set("\\Device\\Serial5", REG_SZ, std::string("COM6\0", 5));
    platform::TRegistry reg = Copy();
    platform::TStringList names;
    reg.GetValueNames(names);
    EXPECT_EQ(names.Items(), Enumerated()) << "the registry's own enumeration order";
    EXPECT_EQ(reg.GetDataType("\\Device\\Serial4"), platform::rdString);
    EXPECT_EQ(reg.ReadString("\\Device\\Serial4"), "COM5");
    EXPECT_EQ(reg.GetDataType("\\Device\\Expand"), platform::rdExpandString);
    EXPECT_EQ(reg.GetDataType("\\Device\\Number"), platform::rdInteger);
    EXPECT_THROW(reg.ReadString("\\Device\\Number"), platform::ERegistryException);
    EXPECT_EQ(reg.ReadString("\\Device\\Serial5"), "COM6");
}

TEST_F(RealRegistry, DataLargerThanTheFirstBufferComesWhole) {
    std::string big(5000, 'x');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    Set("big", REG_BINARY, big);
    Set("after", REG_SZ, std::string("COM9\0", 5));
    platform::TRegistry reg = Copy();
    std::string read(big.size(), '\0');
    EXPECT_EQ(reg.ReadBinaryData("big", read.data(), static_cast<int>(read.size())), static_cast<int>(big.size()));
    EXPECT_EQ(read, big);
    EXPECT_EQ(reg.ReadString("after"), "COM9") << "the value behind the large one";
}

TEST(RealRegistryKey, MissingKeyCopiesNothing) {
    platform::RegKey root;
    EXPECT_FALSE(platform::CopyRegistryValues(kUserRoot, "Software\\radarstation-test\\missing", root));
    EXPECT_TRUE(root.SubKeys().empty());
}

}  // namespace
