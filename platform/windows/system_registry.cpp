// The running system's registry tree on Windows: the keys the port list
// reads, copied from the real registry at each call with their values'
// names, types and data as the system enumerates them. On the NT family
// that is the device map of serial ports; the enumeration tree of Windows
// 98 and Me (\Enum with the class keys) exists on no system this build
// runs on.
#include "../registry.h"

#include <windows.h>

#include <vector>

namespace {

// A value name is at most 16383 characters; its data is sized per value.
constexpr DWORD kMaxValueName = 16384;

// Copies every value of an open key, in the registry's enumeration order.
void CopyValues(HKEY from, platform::RegKey& into) {
    std::vector<char> name(kMaxValueName);
    std::vector<BYTE> data;
    for (DWORD index = 0;;) {
        DWORD nameLength = kMaxValueName;
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(data.size());
        const LONG result =
            RegEnumValueA(from, index, name.data(), &nameLength, nullptr, &type, data.empty() ? nullptr : data.data(), &size);
        if (result == ERROR_MORE_DATA) {
            data.resize(size > data.size() ? size : data.size() * 2 + 64);  // grown meanwhile: ask again
            continue;
        }
        if (result != ERROR_SUCCESS) return;  // ERROR_NO_MORE_ITEMS, or the key went away
        into.SetValue(std::string(name.data(), nameLength), type, std::vector<uint8_t>(data.begin(), data.begin() + size));
        ++index;
    }
}

// Copies the values of the key at path below HKEY_LOCAL_MACHINE into the
// key of the same path below root; nothing when it cannot be opened for
// reading. (Out here HKEY is the system's handle; in the layer's namespace it
// is the layer's root key number.)
void CopyMachineKey(const char* path, platform::RegKey& root) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    CopyValues(key, *root.CreatePath(path));
    RegCloseKey(key);
}

}  // namespace

namespace platform {

std::shared_ptr<const RegKey> BuildSystemRegistry() {
    auto root = std::make_shared<RegKey>();
    CopyMachineKey("HARDWARE\\DEVICEMAP\\SERIALCOMM", *root);
    return root;
}

}  // namespace platform
