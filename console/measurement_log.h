// The console's measurement log: every speed reading the console shows, one
// CSV record each (csv/csv_text.h), appended to a file and handed to the
// system as soon as it is made, so that a console that stops keeps every
// record of the readings it showed.
//
// The file begins with one header row, written only when the file is empty
// when opened; a log opened again goes on after the rows already there.
// Each record holds the local time with milliseconds, the same instant in
// UTC, the speeds of target 1 and target 2 (empty when that target was not
// seen), and the settings in force: the speed unit, the measurement mode,
// the direction and the range threshold in whole decibels. Speeds and the
// range are numbers; the other cells are text.
#pragma once

#include <chrono>
#include <string>

#include "console/radar_settings.h"
#include "console/zuvrel_protocol.h"

namespace console {

inline constexpr const char* kLogHeader = "Local time,UTC,Target 1,Target 2,Unit,Mode,Direction,Range (dB)\r\n";

// One record, with its CRLF. The local time is the system's time zone's.
std::string LogRecord(std::chrono::system_clock::time_point time, const SpeedReading& reading,
                      const TConsoleSettings& settings);

class TMeasurementLog {
public:
    // Opens (creates) path for appending. Open() tells whether it can be
    // written, Problem() why not.
    explicit TMeasurementLog(const std::string& path);
    ~TMeasurementLog();
    TMeasurementLog(const TMeasurementLog&) = delete;
    TMeasurementLog& operator=(const TMeasurementLog&) = delete;

    bool Open() const { return fFd >= 0; }
    const std::string& Problem() const { return fProblem; }
    const std::string& Path() const { return fPath; }

    // Appends one record; false when the system refused the write (the
    // record is lost, later ones are tried again).
    bool Append(std::chrono::system_clock::time_point time, const SpeedReading& reading,
                const TConsoleSettings& settings);
    uint64_t Rows() const { return fRows; }
    uint64_t FailedRows() const { return fFailedRows; }

private:
    bool Write(const std::string& text);

    std::string fPath;
    int fFd = -1;
    std::string fProblem;
    uint64_t fRows = 0;
    uint64_t fFailedRows = 0;
};

// The note for the operator when the log cannot be written.
std::string LogProblemNote(const TMeasurementLog& log);

}  // namespace console
