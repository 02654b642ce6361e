// Local time and the program's own folder, as the station reads them.
// Tests set both.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

struct SYSTEMTIME {
    uint16_t wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

void GetLocalTime(SYSTEMTIME* time);
// A clock of the test's in place of the system's; nullptr restores it.
void SetClockForTest(std::function<SYSTEMTIME()> clock);

// The folder that holds the running program's file.
std::string ProgramFolder();
// Empty restores the real folder.
void SetProgramFolderForTest(const std::string& folder);

}  // namespace platform
