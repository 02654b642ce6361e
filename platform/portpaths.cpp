/*
 * Keeps the process-wide sysfs root and the virtual device folders behind one mutex, each falling
 * back to a default while empty, and turns port names into device paths. ResolvePortPath strips a
 * "\\.\" prefix, passes absolute paths through, refuses relative names with a slash and the dot
 * names, then prefers a symbolic link in the virtual ports folder when IsTrustedFolder accepts
 * that folder, else /dev. IsConsoleDevice checks fixed console numbers, then the dev file sysfs
 * gives for each active console name.
 */
#include "portpaths.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace platform {

namespace {

// One lock guards all three strings; the getters return copies, so no caller keeps a reference
// into them.
std::mutex gPathsLock;
std::string gSysfsRoot;  // empty: /sys
std::string gPortsFolder;
std::string gCamerasFolder;

// For example, XDG_RUNTIME_DIR=/run/user/1000 gives /run/user/1000/radar-ports, while an unset or
// empty variable gives /tmp/radar-ports-1000 for uid 1000.
std::string RuntimeFolder(const char* name) {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg) return std::string(xdg) + "/" + name;
    return std::string("/tmp/") + name + "-" + std::to_string(getuid());
}

}  // namespace

std::string SysfsRoot() {
    std::lock_guard<std::mutex> g(gPathsLock);
    return gSysfsRoot.empty() ? "/sys" : gSysfsRoot;
}

// Hands back the replaced value, which TScopedOverride keeps and restores when it is destroyed.
std::string ExchangeSysfsRoot(std::string root) {
    std::lock_guard<std::mutex> g(gPathsLock);
    std::swap(gSysfsRoot, root);
    return root;
}

std::string VirtualPortsFolder() {
    std::lock_guard<std::mutex> g(gPathsLock);
    return gPortsFolder.empty() ? RuntimeFolder("radar-ports") : gPortsFolder;
}

std::string VirtualCamerasFolder() {
    std::lock_guard<std::mutex> g(gPathsLock);
    return gCamerasFolder.empty() ? RuntimeFolder("radar-cameras") : gCamerasFolder;
}

std::string ExchangeVirtualPortsFolder(std::string folder) {
    std::lock_guard<std::mutex> g(gPathsLock);
    std::swap(gPortsFolder, folder);
    return folder;
}

std::string ExchangeVirtualCamerasFolder(std::string folder) {
    std::lock_guard<std::mutex> g(gPathsLock);
    std::swap(gCamerasFolder, folder);
    return folder;
}

bool IsTrustedFolder(const std::string& folder) {
    struct stat st {};
    // lstat does not follow a final symbolic link, so a link to a folder fails the S_ISDIR test
    // below.
    if (lstat(folder.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) return false;
    if (st.st_uid != getuid()) return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string ResolvePortPath(const std::string& fileName) {
    static const std::string kDevicePrefix = "\\\\.\\";
    std::string name = fileName;
    // For example, "\\.\ttyUSB0" becomes "ttyUSB0"; a name without the prefix is kept as given.
    if (name.compare(0, kDevicePrefix.size(), kDevicePrefix) == 0) name.erase(0, kDevicePrefix.size());
    if (name.empty()) return {};
    if (name[0] == '/') return name;
    // For example, "a/b", "." and ".." all give empty text, while "ttyUSB0" goes on.
    if (name.find('/') != std::string::npos || name == "." || name == "..") return {};
    // A virtual port is listed under its link's name and opens the link's
    // target, even where /dev holds a device of that name.
    const std::string folder = VirtualPortsFolder();
    if (IsTrustedFolder(folder)) {
        const std::string link = folder + "/" + name;
        struct stat st {};
        // Only a symbolic link counts here; the link's own path is returned, and any other kind of
        // entry falls through to /dev.
        if (lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return link;
    }
    return "/dev/" + name;
}

std::string ActiveConsoleNames() {
    std::ifstream in(SysfsRoot() + "/class/tty/console/active");
    std::string text;
    std::getline(in, text);
    return text;
}

bool IsConsoleDevice(dev_t rdev) {
    const unsigned maj = major(rdev), min = minor(rdev);
    if (maj == 5 && (min == 0 || min == 1)) return true;  // /dev/tty, /dev/console
    if (maj == 4 && min < 64) return true;                // virtual terminals
    // The active file holds whitespace-separated names such as "tty0 ttyS0". Each name's dev file
    // reads "MAJ:MIN", for example "4:64", and both numbers must match. A missing or malformed
    // file fails the extraction and is skipped.
    std::istringstream names(ActiveConsoleNames());
    std::string name;
    while (names >> name) {
        std::ifstream devFile(SysfsRoot() + "/class/tty/" + name + "/dev");
        unsigned a = 0, b = 0;
        char colon = 0;
        if (devFile >> a >> colon >> b && colon == ':' && a == maj && b == min) return true;
    }
    return false;
}

}  // namespace platform
