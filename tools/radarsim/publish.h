// Publishing simulated devices where the programs look for virtual ones:
// a symbolic link in the virtual ports folder, a source description in the
// virtual cameras folder. Each is removed again when its owner goes.
#pragma once

#include <string>

namespace radarsim {

class PublishedEntry {
public:
    PublishedEntry() = default;
    ~PublishedEntry();
    PublishedEntry(PublishedEntry&& other) noexcept;
    PublishedEntry& operator=(PublishedEntry&& other) noexcept;

    // A link NAME -> target in the virtual ports folder.
    static PublishedEntry Port(const std::string& name, const std::string& target);
    // A file NAME holding a GStreamer source description in the virtual cameras folder.
    static PublishedEntry Camera(const std::string& name, const std::string& description);

    const std::string& Path() const { return fPath; }

private:
    std::string fPath;
};

// Creates the folder (mode 0700) when missing; throws std::runtime_error
// when it exists but is not a folder of this user that only this user may
// write to, since the programs would ignore it.
void EnsurePrivateFolder(const std::string& folder);

}  // namespace radarsim
