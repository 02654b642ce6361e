// A local time of the tests' choosing, to the second.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace testsupport {

inline platform::SYSTEMTIME At(int year, int month, int day, int hour, int minute, int second) {
    platform::SYSTEMTIME t{};
    t.wYear = static_cast<uint16_t>(year);
    t.wMonth = static_cast<uint16_t>(month);
    t.wDay = static_cast<uint16_t>(day);
    t.wHour = static_cast<uint16_t>(hour);
    t.wMinute = static_cast<uint16_t>(minute);
    t.wSecond = static_cast<uint16_t>(second);
    return t;
}

}  // namespace testsupport
