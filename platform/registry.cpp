/*
 * An in-memory registry tree and its reader. RegKey owns its subkeys through unique_ptr and its
 * values in a vector. Names are matched case-insensitively by linear search, and new entries are
 * appended. The tree source is a process-wide function behind a mutex; CurrentRegistryTree falls
 * back to BuildSystemRegistry while that function is empty. TRegistry holds the tree it was made
 * with and a raw pointer to its current key inside that tree. OpenKeyReadOnly moves that pointer,
 * and the read methods act on it, giving empty, zero or false before any key is open.
 */
#include "registry.h"

#include <cstring>
#include <mutex>


namespace platform {

namespace {

std::mutex gSourceLock;
RegistrySource gSource;

// Refusing a backslash keeps a stored name from holding a path separator.
bool ValidKeyName(const std::string& name) { return !name.empty() && name.find('\\') == std::string::npos; }

// REG_NONE and any other type number give rdUnknown, which ReadBinaryData accepts as it accepts
// binary.
TRegDataType DataTypeOf(uint32_t type) {
    switch (type) {
    case REG_SZ: return rdString;
    case REG_EXPAND_SZ: return rdExpandString;
    case REG_DWORD: return rdInteger;
    case REG_BINARY: return rdBinary;
    default: return rdUnknown;
    }
}

[[noreturn]] void ReadError(const std::string& name) {
    throw ERegistryException("Invalid data type for '" + name + "'");
}

}  // namespace

// A case-insensitive match returns the existing key, so asking for "PORTS" after "Ports" gives the
// same key with its first spelling kept.
RegKey* RegKey::CreateSubKey(const std::string& name) {
    if (!ValidKeyName(name)) return nullptr;
    for (auto& k : fSubKeys)
        if (SameTextIgnoringCase(k->Name(), name)) return k.get();
    fSubKeys.push_back(std::make_unique<RegKey>(name));
    return fSubKeys.back().get();
}

// Empty segments are skipped: "\A\\B\" creates A, then B below it. An empty path returns this key.
// The <= bound lets the last segment be handled.
RegKey* RegKey::CreatePath(const std::string& path) {
    RegKey* key = this;
    size_t start = 0;
    while (key && start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) key = key->CreateSubKey(path.substr(start, end - start));
        start = end + 1;
    }
    return key;
}

const RegKey* RegKey::FindSubKey(const std::string& name) const {
    for (const auto& k : fSubKeys)
        if (SameTextIgnoringCase(k->Name(), name)) return k.get();
    return nullptr;
}

const RegValue* RegKey::FindValue(const std::string& name) const {
    for (const auto& v : fValues)
        if (SameTextIgnoringCase(v.Name, name)) return &v;
    return nullptr;
}

// A replaced value keeps its position and the spelling of its name as first given.
void RegKey::SetValue(const std::string& name, uint32_t type, std::vector<uint8_t> data) {
    for (auto& v : fValues) {
        if (SameTextIgnoringCase(v.Name, name)) {
            v.Type = type;
            v.Data = std::move(data);
            return;
        }
    }
    fValues.push_back(RegValue{name, type, std::move(data)});
}

// A trailing NUL is stored, so "COM1" takes 5 bytes; ReadString cuts the text at the first NUL.
void RegKey::SetText(const std::string& name, uint32_t type, const std::string& text) {
    std::vector<uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    SetValue(name, type, std::move(data));
}

// The value is stored little-endian: 0x12345678 gives the bytes 78 56 34 12.
void RegKey::SetDword(const std::string& name, uint32_t value) {
    SetValue(name, REG_DWORD,
             {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
              static_cast<uint8_t>(value >> 24)});
}

RegistrySource ExchangeRegistrySource(RegistrySource source) {
    std::lock_guard<std::mutex> g(gSourceLock);
    std::swap(gSource, source);
    return source;
}

// The source is copied under the lock and called after the lock is released, so it runs without
// gSourceLock held.
std::shared_ptr<const RegKey> CurrentRegistryTree() {
    RegistrySource source;
    {
        std::lock_guard<std::mutex> g(gSourceLock);
        source = gSource;
    }
    return source ? source() : BuildSystemRegistry();
}

TRegistry::TRegistry() : fMachine(CurrentRegistryTree()) {}

TRegistry::TRegistry(std::shared_ptr<const RegKey> machineRoot) : fMachine(std::move(machineRoot)) {}

// Any other root, or a null tree, gives one static empty key: every path from it fails and it
// lists nothing. RootKey starts as HKEY_CURRENT_USER, so a caller sets it first.
const RegKey* TRegistry::Root() const {
    static const RegKey kEmpty;
    if (RootKey == HKEY_LOCAL_MACHINE && fMachine) return fMachine.get();
    return &kEmpty;
}

// For example, "\A\\B" starts at the root at index 1 and visits A, skips the empty segment, then
// visits B. A relative path starts at the root while no key is open. An empty string makes the
// start key current and returns true.
bool TRegistry::OpenKeyReadOnly(const std::string& key) {
    const bool absolute = !key.empty() && key[0] == '\\';
    const RegKey* at = (absolute || !fCurrent) ? Root() : fCurrent;
    size_t start = absolute ? 1 : 0;
    while (start < key.size()) {
        size_t end = key.find('\\', start);
        if (end == std::string::npos) end = key.size();
        if (end > start) {
            at = at->FindSubKey(key.substr(start, end - start));
            if (!at) return false;
        }
        start = end + 1;
    }
    fCurrent = at;
    return true;
}

void TRegistry::GetValueNames(TStringList& names) const {
    names.Clear();
    if (!fCurrent) return;
    for (const auto& v : fCurrent->Values()) names.Add(v.Name);
}

void TRegistry::GetKeyNames(TStringList& names) const {
    names.Clear();
    if (!fCurrent) return;
    for (const auto& k : fCurrent->SubKeys()) names.Add(k->Name());
}

bool TRegistry::HasSubKeys() const { return fCurrent && !fCurrent->SubKeys().empty(); }

bool TRegistry::ValueExists(const std::string& name) const { return fCurrent && fCurrent->FindValue(name); }

TRegDataType TRegistry::GetDataType(const std::string& name) const {
    const RegValue* v = fCurrent ? fCurrent->FindValue(name) : nullptr;
    return v ? DataTypeOf(v->Type) : rdUnknown;
}

// A missing value gives empty text without raising; only a present value of a non-string type
// raises.
std::string TRegistry::ReadString(const std::string& name) const {
    const RegValue* v = fCurrent ? fCurrent->FindValue(name) : nullptr;
    if (!v) return {};
    const TRegDataType t = DataTypeOf(v->Type);
    if (t != rdString && t != rdExpandString) ReadError(name);
    std::string text(v->Data.begin(), v->Data.end());
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

// A zero-length value copies nothing and returns 0, the same as a missing value.
int TRegistry::ReadBinaryData(const std::string& name, void* buffer, int size) const {
    const RegValue* v = fCurrent ? fCurrent->FindValue(name) : nullptr;
    if (!v) return 0;
    const TRegDataType t = DataTypeOf(v->Type);
    const int dataSize = static_cast<int>(v->Data.size());
    if ((t != rdBinary && t != rdUnknown) || dataSize > size) ReadError(name);
    if (dataSize > 0) std::memcpy(buffer, v->Data.data(), static_cast<size_t>(dataSize));
    return dataSize;
}

}  // namespace platform
