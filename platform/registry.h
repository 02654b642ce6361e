// The registry: a tree of keys with typed values under HKEY_LOCAL_MACHINE,
// and the read-only reader (TRegistry) the port list walks it with.
//
// Key and value names compare case-insensitively; enumeration keeps the
// order of insertion. A key name is never empty and holds no backslash, so
// every path names keys strictly below the one it starts from.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/scoped_override.h"
#include "platform/stringlist.h"

namespace platform {

constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;

enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

struct RegValue {
    std::string Name;
    uint32_t Type = REG_NONE;
    std::vector<uint8_t> Data;
};

class RegKey {
public:
    explicit RegKey(std::string name = {}) : fName(std::move(name)) {}

    const std::string& Name() const { return fName; }
    // The subkey of that name, created when missing; nullptr for a name that
    // is empty or holds a backslash.
    RegKey* CreateSubKey(const std::string& name);
    // Creates every key along a backslash-separated path below this one.
    RegKey* CreatePath(const std::string& path);
    const RegKey* FindSubKey(const std::string& name) const;
    const RegValue* FindValue(const std::string& name) const;

    // Sets (or replaces, in place) a value of any type.
    void SetValue(const std::string& name, uint32_t type, std::vector<uint8_t> data);
    void SetString(const std::string& name, const std::string& text) { SetText(name, REG_SZ, text); }
    void SetExpandString(const std::string& name, const std::string& text) { SetText(name, REG_EXPAND_SZ, text); }
    void SetDword(const std::string& name, uint32_t value);
    void SetBinary(const std::string& name, std::vector<uint8_t> data) { SetValue(name, REG_BINARY, std::move(data)); }

    const std::vector<RegValue>& Values() const { return fValues; }
    const std::vector<std::unique_ptr<RegKey>>& SubKeys() const { return fSubKeys; }

private:
    void SetText(const std::string& name, uint32_t type, const std::string& text);

    std::string fName;
    std::vector<RegValue> fValues;
    std::vector<std::unique_ptr<RegKey>> fSubKeys;
};

// The error the reader raises for a read of the wrong type.
class ERegistryException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The running system's tree, built afresh at each call from the machine:
// on Linux from sysfs and the virtual ports folder (system_registry.h), on
// Windows from the real registry.
std::shared_ptr<const RegKey> BuildSystemRegistry();

// Where TRegistry takes its tree from: by default the running system's tree,
// built afresh for each reader.
using RegistrySource = std::function<std::shared_ptr<const RegKey>()>;
std::shared_ptr<const RegKey> CurrentRegistryTree();
// Override (see scoped_override.h): tests give a tree of their own; an
// empty source is the system's.
RegistrySource ExchangeRegistrySource(RegistrySource source);
using TTestRegistry = TScopedOverride<RegistrySource, &ExchangeRegistrySource>;

using HKEY = uintptr_t;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

class TRegistry {
public:
    TRegistry();  // takes the tree from the current source
    explicit TRegistry(std::shared_ptr<const RegKey> machineRoot);

    // Only HKEY_LOCAL_MACHINE holds keys; any other root is empty.
    HKEY RootKey = HKEY_CURRENT_USER;

    // A path with a leading backslash starts at the root key, any other at
    // the current key. On success the key becomes current; on failure the
    // current key stays as it was.
    bool OpenKeyReadOnly(const std::string& key);

    void GetValueNames(TStringList& names) const;
    void GetKeyNames(TStringList& names) const;
    bool HasSubKeys() const;
    bool ValueExists(const std::string& name) const;
    TRegDataType GetDataType(const std::string& name) const;
    // The text of a string value; empty when the value is missing. Raises
    // ERegistryException for a value that is not a string.
    std::string ReadString(const std::string& name) const;
    // Copies a binary (or untyped) value into buffer and returns its size; 0
    // when the value is missing. Raises ERegistryException "Invalid data type
    // for '<name>'" for strings and numbers and for data larger than size.
    int ReadBinaryData(const std::string& name, void* buffer, int size) const;

private:
    const RegKey* Root() const;

    std::shared_ptr<const RegKey> fMachine;
    const RegKey* fCurrent = nullptr;
};

}  // namespace platform
