/*
 * Builds a TPortStamp from two looks at the resolved path: lstat for the name's own entry, and
 * stat for what it leads to.
 */
#include "portstamp.h"

#include <sys/stat.h>

#include "portpaths.h"

namespace platform {

namespace {

// The ctime in nanoseconds: 2 s and 5 ns give 2000000005.
int64_t ChangeNs(const struct stat& st) {
    return static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

}  // namespace

TPortStamp PortStamp(const std::string& portName) {
    TPortStamp stamp;
    const std::string path = ResolvePortPath(portName);
    struct stat entry {}, device {};
    // Any failure returns the stamp all zero and not Present.
    if (path.empty() || lstat(path.c_str(), &entry) != 0 || stat(path.c_str(), &device) != 0) return stamp;
    stamp.Present = true;
    stamp.EntryDevice = entry.st_dev;
    stamp.EntryInode = entry.st_ino;
    stamp.EntryChangeNs = ChangeNs(entry);
    stamp.DeviceNumber = device.st_rdev;
    stamp.DeviceInode = device.st_ino;
    stamp.DeviceChangeNs = ChangeNs(device);
    return stamp;
}

}  // namespace platform
