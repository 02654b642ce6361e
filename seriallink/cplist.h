// The machine's serial ports, read from the registry.
#pragma once

#include <cstdint>

#include "platform/osversion.h"
#include "platform/registry.h"
#include "platform/stringlist.h"

// Appends the names of the machine's serial ports to list, each once (letter
// case ignored), in the order found. Raises platform::ERegistryException
// when a port's class key holds a PortSubClass of the wrong type; the names
// appended before stay in the list.
void ListSerialPorts(platform::TStringList& list);
int32_t GetPlatformId(platform::OSVERSIONINFOA& info);
void ListDeviceMapPorts(platform::TRegistry& reg, platform::TStringList& list);
void ListEnumTreePorts(const std::string& keyPath, platform::TRegistry& reg, platform::TStringList& list);
