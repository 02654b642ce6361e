// Local time and the program's own folder, as the station reads them.
// Tests override both.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/scoped_override.h"

namespace platform {

struct SYSTEMTIME {
    uint16_t wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

void GetLocalTime(SYSTEMTIME* time);

// The folder that holds the running program's file.
std::string ProgramFolder();

// Overrides (see scoped_override.h): a clock in place of the system's, a
// folder in place of the program's. An empty clock or folder is the real one.
using LocalClock = std::function<SYSTEMTIME()>;
LocalClock ExchangeClock(LocalClock clock);
std::string ExchangeProgramFolder(std::string folder);
using TTestClock = TScopedOverride<LocalClock, &ExchangeClock>;
using TTestProgramFolder = TScopedOverride<std::string, &ExchangeProgramFolder>;

}  // namespace platform
