/*
 * Publishes a simulated device as an entry in a folder the programs scan, and unlinks it when the
 * owning PublishedEntry is destroyed or assigned over. Port and Camera both check the name and run
 * EnsurePrivateFolder. Each then creates its entry and returns the one object that owns its path.
 * A moved-from entry holds an empty path and unlinks nothing.
 */
#include "publish.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/portpaths.h"

namespace radarsim {

namespace {

void CheckName(const std::string& name) {
    // Only a single plain path component is accepted, so the entry cannot land outside the folder
    // or on the folder itself.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        throw std::runtime_error("invalid device name '" + name + "'");
}

}  // namespace

void EnsurePrivateFolder(const std::string& folder) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot create " + folder + ": " + std::strerror(errno));
    if (!platform::IsTrustedFolder(folder))
        throw std::runtime_error(folder + " is not a private folder of this user (it must be owned by you and "
                                          "writable by no one else)");
}

PublishedEntry::~PublishedEntry() {
    if (!fPath.empty()) unlink(fPath.c_str());
}

PublishedEntry::PublishedEntry(PublishedEntry&& other) noexcept : fPath(std::move(other.fPath)) {
    other.fPath.clear();
}

PublishedEntry& PublishedEntry::operator=(PublishedEntry&& other) noexcept {
    if (this != &other) {
        if (!fPath.empty()) unlink(fPath.c_str());
        fPath = std::move(other.fPath);
        other.fPath.clear();
    }
    return *this;
}

PublishedEntry PublishedEntry::Port(const std::string& name, const std::string& target) {
    CheckName(name);
    const std::string folder = platform::VirtualPortsFolder();
    EnsurePrivateFolder(folder);
    const std::string path = folder + "/" + name;
    unlink(path.c_str());  // a stale link of an earlier run
    if (symlink(target.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot publish " + path + ": " + std::strerror(errno));
    PublishedEntry e;
    e.fPath = path;
    return e;
}

PublishedEntry PublishedEntry::Camera(const std::string& name, const std::string& description) {
    CheckName(name);
    const std::string folder = platform::VirtualCamerasFolder();
    EnsurePrivateFolder(folder);
    const std::string path = folder + "/" + name;
    // O_NOFOLLOW makes the open fail rather than write through a symbolic link already at that
    // name, and O_TRUNC replaces an older description.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw std::runtime_error("cannot publish " + path + ": " + std::strerror(errno));
    const std::string text = description + "\n";
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!ok) {
        unlink(path.c_str());
        throw std::runtime_error("cannot write " + path);
    }
    PublishedEntry e;
    e.fPath = path;
    return e;
}

}  // namespace radarsim
