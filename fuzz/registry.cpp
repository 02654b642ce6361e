// The port list over any registry content: both walks (the device map and
// the enumeration tree, chosen by the version) through ListSerialPorts. No
// crash; the one error that may leave the walk is the registry's own
// "Invalid data type" of the enumeration tree; the list keeps what it held
// in front, holds no name twice (letter case ignored), and every name added
// is the text of a plain string value of the tree. Every name then goes
// through the name-to-path rule.
//
// Input, one line each:
//   V platform major minor    the version the query answers
//   K path                    creates the key path (backslashes) and makes it current
//   S name=text  E name=text  plain and expandable string values of the current key
//   D name=number             a number value
//   B name=hex  T type name=hex   binary data, or data of any type
//   L text                    a name the list holds before the walk
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/osversion.h"
#include "platform/portpaths.h"
#include "platform/registry.h"
#include "portnames.h"
#include "seriallink/cplist.h"

using namespace platform;

namespace {

const fuzzsupport::ScratchFolder gPorts;  // an empty, trusted virtual ports folder

std::vector<uint8_t> HexBytes(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16) & 0xFF));
    return bytes;
}

bool IsHex(const std::string& text) {
    return text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

void SplitValue(const std::string& rest, std::string& name, std::string& value) {
    const size_t eq = rest.find('=');
    name = rest.substr(0, eq);
    value = eq == std::string::npos ? std::string() : rest.substr(eq + 1);
}

void CollectStrings(const RegKey& key, std::set<std::string>& texts) {
    for (const RegValue& v : key.Values()) {
        if (v.Type != REG_SZ) continue;
        std::string text(v.Data.begin(), v.Data.end());
        const size_t nul = text.find('\0');
        if (nul != std::string::npos) text.resize(nul);
        texts.insert(text);
    }
    for (const auto& sub : key.SubKeys()) CollectStrings(*sub, texts);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto root = std::make_shared<RegKey>();
    RegKey* current = root.get();
    TStringList list;
    bool enumTree = false;
    std::optional<TVersionAnswer> version;  // the system's unless the input gives one

    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 2 || line[1] != ' ') continue;
        const std::string rest = line.substr(2);
        std::string name, value;
        SplitValue(rest, name, value);
        switch (line[0]) {
        case 'V': {
            unsigned p = 0, major = 0, minor = 0;
            if (std::sscanf(rest.c_str(), "%u %u %u", &p, &major, &minor) == 3) {
                version = TVersionAnswer{false, p, major, minor};
                enumTree = static_cast<int32_t>(p) > 0 && major == 4 && minor > 0;
            }
            break;
        }
        case 'K': current = root->CreatePath(rest); break;
        case 'S': if (current) current->SetString(name, value); break;
        case 'E': if (current) current->SetExpandString(name, value); break;
        case 'D': if (current) current->SetDword(name, static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 0))); break;
        case 'B': if (current && IsHex(value)) current->SetBinary(name, HexBytes(value)); break;
        case 'T': {
            const size_t space = rest.find(' ');
            if (!current || space == std::string::npos) break;
            SplitValue(rest.substr(space + 1), name, value);
            if (IsHex(value))
                current->SetValue(name, static_cast<uint32_t>(std::strtoul(rest.substr(0, space).c_str(), nullptr, 10)),
                                  HexBytes(value));
            break;
        }
        case 'L': list.Add(rest); break;
        default: break;
        }
    }

    const std::vector<std::string> before = list.Items();
    {
        std::shared_ptr<const RegKey> tree = root;
        const TTestRegistry registry([tree] { return tree; });
        const TTestPortsFolder portsFolder(gPorts.path);
        std::optional<TTestVersion> answer;
        if (version) answer.emplace(version->PlatformId, version->Major, version->Minor);
        try {
            ListSerialPorts(list);
        } catch (const ERegistryException& e) {
            FUZZ_CHECK(enumTree, "registry error outside the enumeration tree: %s", e.what());
            FUZZ_CHECK(std::string(e.what()).rfind("Invalid data type for '", 0) == 0, "message %s", e.what());
        }
    }

    const std::vector<std::string>& after = list.Items();
    FUZZ_CHECK(after.size() >= before.size() && std::equal(before.begin(), before.end(), after.begin()),
               "the names held before were changed");
    std::set<std::string> texts;
    CollectStrings(*root, texts);
    for (size_t i = before.size(); i < after.size(); ++i) {
        FUZZ_CHECK(texts.count(after[i]), "\"%s\" is no string of the tree", after[i].c_str());
        for (size_t j = 0; j < i; ++j)
            FUZZ_CHECK(!SameTextIgnoringCase(after[i], after[j]), "\"%s\" twice", after[i].c_str());
    }
    for (const std::string& name : after) fuzzsupport::CheckListedName(name, gPorts.path);
    return 0;
}
