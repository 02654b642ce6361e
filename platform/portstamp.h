// What stands behind a port name at this moment: the name's own entry (the
// device node, or the link of a virtual port) and the device it opens. A
// port that went away and came back under the same name, or another device
// under that name, has another stamp, since its node or link was made anew;
// a port that merely stayed keeps its stamp.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace platform {

struct TPortStamp {
    bool Present = false;  // the name resolves to something that exists
    uint64_t EntryDevice = 0, EntryInode = 0;
    int64_t EntryChangeNs = 0;  // the entry's ctime: made, or owner or mode changed
    uint64_t DeviceNumber = 0, DeviceInode = 0;
    int64_t DeviceChangeNs = 0;
    bool operator==(const TPortStamp&) const = default;
};

// The stamp of a port name as CreateFileA would resolve it; not Present
// when the name resolves to nothing there. Opens nothing.
TPortStamp PortStamp(const std::string& portName);

}  // namespace platform
