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
// the direction and the range threshold in whole decibels, as the range
// track bar shows it. Speeds and the range are numbers; the other cells are
// text.
//
// Only a regular file is a log: a folder, a pipe or a device is refused when
// opened (and a pipe without a reader never holds the console up). Each row
// goes to the file whole or not at all: a row the system takes only in part
// (a full disk) is cut off again, so the rows after it start on a line of
// their own. A file removed or replaced while the console runs is begun
// again at its path, with a header.
#pragma once

#include <sys/types.h>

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
    // written, Problem() why not, or why the last row was lost.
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
    // Whether the last record was lost.
    bool Losing() const { return fLosing; }
    // Times the file was begun again at its path after it was removed or
    // replaced.
    uint64_t Begun() const { return fBegun; }

private:
    // Opens path as a log: the descriptor, or -1 with fProblem set.
    int OpenFile();
    // Writes text at the end of the file, whole or (as far as the system
    // lets it) not at all.
    bool WriteWhole(int fd, const std::string& text);
    // Whether the open file is still the one the path names.
    bool StillAtPath() const;

    std::string fPath;
    int fFd = -1;
    std::string fProblem;
    uint64_t fRows = 0;
    uint64_t fFailedRows = 0;
    bool fLosing = false;
    uint64_t fBegun = 0;
    off_t fCutAt = -1;  // a part of a row is left from here on; -1 when none
};

// The note for the operator when the log cannot be written.
std::string LogProblemNote(const TMeasurementLog& log);
// What the operator is told when rows start being lost, when the log is
// written again after `lost` rows were lost, and when it was begun again.
std::string LogLossText(const TMeasurementLog& log);
std::string LogWorksAgainText(const TMeasurementLog& log, uint64_t lost);
std::string LogBegunAgainText(const TMeasurementLog& log);

}  // namespace console
