// The name-to-path rule as the port list's callers meet it: a listed name
// opens as "\\.\" and the name (or as the bare name) and resolves into /dev
// or into the user's virtual ports folder, never anywhere else; a name that
// would climb out is refused. An absolute path is the one kind of name that
// opens as it is.
#pragma once

#include <string>

#include "fuzz_support.h"
#include "platform/portpaths.h"

namespace fuzzsupport {

inline bool PlainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

inline void CheckResolvedPath(const std::string& given, const std::string& portsFolder) {
    static const std::string kPrefix = "\\\\.\\";
    const std::string name = given.compare(0, kPrefix.size(), kPrefix) == 0 ? given.substr(kPrefix.size()) : given;
    const std::string path = platform::ResolvePortPath(given);
    if (!name.empty() && name[0] == '/') {
        FUZZ_CHECK(path == name, "absolute \"%s\" resolves to \"%s\"", given.c_str(), path.c_str());
    } else if (!PlainName(name)) {
        FUZZ_CHECK(path.empty(), "\"%s\" resolves to \"%s\"", given.c_str(), path.c_str());
    } else {
        FUZZ_CHECK(path == "/dev/" + name || path == portsFolder + "/" + name, "\"%s\" resolves to \"%s\"",
                   given.c_str(), path.c_str());
    }
}

// Both ways a listed name reaches the rule.
inline void CheckListedName(const std::string& name, const std::string& portsFolder) {
    CheckResolvedPath("\\\\.\\" + name, portsFolder);
    CheckResolvedPath(name, portsFolder);
}

}  // namespace fuzzsupport
