// The running system's registry tree on Linux (BuildSystemRegistry of
// registry.h), built afresh at each call: \hardware\devicemap\serialcomm
// holds one plain-string value per serial port, the port's name as its data.
// First the machine's serial hardware found in sysfs (SysfsRoot()), then the
// virtual ports of the virtual ports folder. Nothing is opened to find them.
#pragma once

#include <string>
#include <vector>

#include "platform/registry.h"

namespace platform {

// The serial hardware in sysfs, in name order: ttys with a device behind
// them, a ttyS only when its UART type is known, never the active console.
std::vector<std::string> HardwareSerialPorts();
// The virtual ports: symbolic links of a trusted virtual ports folder whose
// targets exist, in name order.
std::vector<std::string> VirtualSerialPorts();

// Orders names so that embedded numbers count as numbers: ttyS2 before ttyS10.
bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace platform
