// The running system's registry tree on Windows: the keys the port list
// reads, copied from the real registry at each call with their values'
// names, types and data as the system enumerates them. On the NT family
// that is the device map of serial ports; the enumeration tree of Windows
// 98 and Me (\Enum with the class keys) exists on no system this build
// runs on.
#include "registry_copy.h"

// Taken before <windows.h> makes the root key names macros of the system's
// handle type.
static constexpr platform::HKEY kMachineRoot = platform::HKEY_LOCAL_MACHINE;

#include <windows.h>

#include <algorithm>
#include <vector>

namespace {

// A value name is at most 16383 characters; its data is sized per value.
constexpr DWORD kMaxValueName = 16384;
constexpr size_t kMostValueData = 1 << 20;

// Copies every value of an open key, in the registry's enumeration order.
void CopyValues(HKEY from, platform::RegKey& into) {
    std::vector<char> name(kMaxValueName);
    std::vector<BYTE> data(256);
    for (DWORD index = 0;;) {
        DWORD nameLength = kMaxValueName;
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(data.size());
        const LONG result = RegEnumValueA(from, index, name.data(), &nameLength, nullptr, &type, data.data(), &size);
        if (result == ERROR_MORE_DATA) {
            // Larger than the buffer (or grown meanwhile): the same value
            // again. No port name needs a megabyte; such a value is left out.
            if (data.size() >= kMostValueData) {
                ++index;
                continue;
            }
            data.resize(std::min<size_t>(size > data.size() ? size : data.size() * 2, kMostValueData));
            continue;
        }
        if (result != ERROR_SUCCESS) return;  // ERROR_NO_MORE_ITEMS, or the key went away
        into.SetValue(std::string(name.data(), nameLength), type,
                      std::vector<uint8_t>(data.begin(), data.begin() + size));
        ++index;
    }
}

}  // namespace

namespace platform {

bool CopyRegistryValues(HKEY root, const std::string& path, RegKey& into) {
    // In this namespace HKEY is the layer's root key number; the system's
    // handle is ::HKEY, and its predefined roots have the same numbers.
    ::HKEY key = nullptr;
    if (RegOpenKeyExA(reinterpret_cast<::HKEY>(root), path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    CopyValues(key, *into.CreatePath(path));
    RegCloseKey(key);
    return true;
}

std::shared_ptr<const RegKey> BuildSystemRegistry() {
    auto root = std::make_shared<RegKey>();
    CopyRegistryValues(kMachineRoot, "HARDWARE\\DEVICEMAP\\SERIALCOMM", *root);
    return root;
}

}  // namespace platform
