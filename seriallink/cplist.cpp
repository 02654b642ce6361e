/*
 * Lists serial port names from the registry, choosing the source by system version. With a
 * platform id above 0, major version 4 and a minor version above 0, it walks the \enum tree
 * recursively; from version 4 on otherwise, it reads the values of the hardware device map. Both
 * paths append through AppendOnce, which adds a name only when IndexOf does not already find it.
 * The tree walk shares one TRegistry whose current key DescribesPort can move, so the walker
 * reopens its own key before listing the subkeys.
 */
#include "cplist.h"

#include <memory>

using namespace platform;

namespace {

void AppendOnce(TStringList& list, const std::string& name) {
    if (list.IndexOf(name) < 0) list.Add(name);
}

std::string AsciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

int32_t GetPlatformId(OSVERSIONINFOA& info) {
    info.dwOSVersionInfoSize = 148;
    if (!GetVersionExA(&info)) return -1;
    return static_cast<int32_t>(info.dwPlatformId);
}

void ListSerialPorts(TStringList& list) {
    OSVERSIONINFOA info{};
    // GetPlatformId returns -1 when the version query fails, so a failed query and platform id 0
    // both leave the list unchanged.
    if (GetPlatformId(info) <= 0) return;
    if (info.dwMajorVersion < 4) return;
    auto reg = std::make_unique<TRegistry>();
    reg->RootKey = HKEY_LOCAL_MACHINE;
    if (info.dwMajorVersion == 4 && info.dwMinorVersion > 0) {
        ListEnumTreePorts("\\enum", *reg, list);
    } else {
        ListDeviceMapPorts(*reg, list);
    }
}

void ListDeviceMapPorts(TRegistry& reg, TStringList& list) {
    if (!reg.OpenKeyReadOnly("\\hardware\\devicemap\\serialcomm")) return;
    TStringList names;
    reg.GetValueNames(names);
    for (int i = 0; i < names.Count(); ++i) {
        // Only string values count, and each one's data, not the value's name, is the port name.
        if (reg.GetDataType(names[i]) == rdString) AppendOnce(list, reg.ReadString(names[i]));
    }
}

namespace {

// The tests, in order, that make key K (the current key) describe a port.
bool DescribesPort(TRegistry& reg, const TStringList& names, std::string& portName) {
    int classIndex = -1;
    // The class value's name is matched without regard to case, and the first match wins.
    for (int i = 0; i < names.Count() && classIndex < 0; ++i)
        if (SameTextIgnoringCase(names[i], "class")) classIndex = i;
    if (classIndex < 0 || reg.GetDataType(names[classIndex]) != rdString) return false;
    const std::string cls = AsciiLower(reg.ReadString(names[classIndex]));
    // AsciiLower makes the class test ignore case, so "Ports" and "MODEM" both pass.
    if (cls != "ports" && cls != "modem") return false;
    if (!reg.ValueExists("driver") || reg.GetDataType("driver") != rdString) return false;
    if (!reg.ValueExists("portname") || reg.GetDataType("portname") != rdString) return false;
    const std::string driver = reg.ReadString("driver");
    portName = reg.ReadString("portname");
    // Opening the driver's class key leaves it current for the caller, which is why
    // ListEnumTreePorts reopens its own key. portName is already filled by this point, even when a
    // later test fails.
    if (!reg.OpenKeyReadOnly("\\System\\CurrentControlSet\\Services\\Class\\" + driver)) return false;
    uint8_t subClass = 0;
    // Exactly one byte must be read, and only subclass 1 or 2 marks a port.
    if (reg.ReadBinaryData("PortSubClass", &subClass, 1) != 1) return false;
    return subClass == 1 || subClass == 2;
}

}  // namespace

void ListEnumTreePorts(const std::string& keyPath, TRegistry& reg, TStringList& list) {
    if (!reg.OpenKeyReadOnly(keyPath)) return;
    TStringList names;
    reg.GetValueNames(names);
    std::string portName;
    if (DescribesPort(reg, names, portName)) AppendOnce(list, portName);
    reg.OpenKeyReadOnly(keyPath);  // the class key may have become current
    if (!reg.HasSubKeys()) return;
    TStringList subKeys;
    reg.GetKeyNames(subKeys);
    for (int i = 0; i < subKeys.Count(); ++i) ListEnumTreePorts(keyPath + "\\" + subKeys[i], reg, list);
}
