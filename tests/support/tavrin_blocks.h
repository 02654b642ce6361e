// A tavrin settings block whose every byte tells its place.
#pragma once

#include <cstdint>

#include "station/tavrin_protocol.h"

namespace testsupport {

inline TSettingsBlock NumberedBlock() {
    TSettingsBlock b;
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(0x30 + i);  // no byte 10 inside
    return b;
}

}  // namespace testsupport
