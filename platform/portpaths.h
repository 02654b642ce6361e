// Where serial ports and virtual devices are found on this system.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/scoped_override.h"

namespace platform {

// The root of the sysfs tree (normally /sys).
std::string SysfsRoot();

// The folder whose symbolic links are virtual serial ports:
// $XDG_RUNTIME_DIR/radar-ports, or /tmp/radar-ports-UID without XDG_RUNTIME_DIR.
std::string VirtualPortsFolder();
// The folder whose files describe virtual cameras (same rule, radar-cameras).
std::string VirtualCamerasFolder();

// Overrides (see scoped_override.h): tests point the sysfs tree and the
// virtual device folders at folders of their own; an empty path is the
// default.
std::string ExchangeSysfsRoot(std::string root);
std::string ExchangeVirtualPortsFolder(std::string folder);
std::string ExchangeVirtualCamerasFolder(std::string folder);
using TTestSysfsRoot = TScopedOverride<std::string, &ExchangeSysfsRoot>;
using TTestPortsFolder = TScopedOverride<std::string, &ExchangeVirtualPortsFolder>;
using TTestCamerasFolder = TScopedOverride<std::string, &ExchangeVirtualCamerasFolder>;

// A folder counts only when it is a real folder owned by this user and
// writable by no one else; anything planted in a folder that others can
// write to could make the programs open an arbitrary device.
bool IsTrustedFolder(const std::string& folder);

// Turns the file name given to CreateFileA into a device path:
// "\\.\NAME" and "NAME" give the link NAME in the virtual ports folder when
// there is one (whatever /dev holds), else /dev/NAME; an absolute path stays
// as it is. A relative name that holds a slash resolves to nothing
// (empty text), so that a name cannot climb out of /dev.
std::string ResolvePortPath(const std::string& fileName);

// True for the device numbers of the system console and of virtual
// terminals: /dev/console, /dev/tty, tty0 to tty63, and every tty that
// <sysfs>/class/tty/console/active names. These are never serial ports.
bool IsConsoleDevice(dev_t rdev);
// The names listed in <sysfs>/class/tty/console/active.
std::string ActiveConsoleNames();

}  // namespace platform
