// What stands behind a port name on Windows: the device its DOS name leads
// to (QueryDosDevice). A name that leads to another device than before has
// another stamp; one that leads to the same device name has the same stamp,
// so a port that came back is seen as returning when a re-list missed it.
#include "../portstamp.h"

#include <windows.h>

#include <functional>
#include <string>

namespace platform {

TPortStamp PortStamp(const std::string& portName) {
    TPortStamp stamp;
    char target[4096];
    const DWORD length = QueryDosDeviceA(portName.c_str(), target, sizeof target);
    if (length == 0) return stamp;
    stamp.Present = true;
    // The first of the NUL-terminated names is the device in use.
    stamp.DeviceNumber = std::hash<std::string>{}(std::string(target));
    return stamp;
}

}  // namespace platform
