// The Windows side's copy of real registry keys into the layer's key tree,
// the way BuildSystemRegistry reads the serial device map.
#pragma once

#include <string>

#include "platform/registry.h"

namespace platform {

// Copies the values of the key at path below a predefined root key
// (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER: the same numbers as the system's)
// into the key of the same path below `into`: names, types and data as
// stored, in the registry's enumeration order. False, copying nothing, when
// the key cannot be opened for reading.
bool CopyRegistryValues(HKEY root, const std::string& path, RegKey& into);

}  // namespace platform
