/*
 * Writes the speed log. LogRecord formats one CSV row. TMeasurementLog opens the file for
 * appending, writes the header only into an empty file, and appends rows. Before each Append,
 * StillAtPath checks that the descriptor still names the file at the path; when it does not, the
 * file is reopened, with a header if it is empty. WriteWhole loops over partial writes and
 * truncates back to where the row began when a write fails midway; a truncation that itself fails
 * is remembered in fCutAt and retried before the next row. Counters track written rows, lost rows
 * and reopenings, and the text functions build operator messages from Path and Problem.
 */
#include "measurement_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "csv/csv_text.h"

namespace console {

namespace {

// "2024-05-01 14:03:07.123" (local) or "2024-05-01T12:03:07.123Z" (UTC).
std::string TimeText(std::chrono::system_clock::time_point time, bool utc) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    // Division truncates toward zero, so a time before the epoch needs the fix on the next line:
    // -1500 ms gives -1 s and -500 ms, corrected to -2 s and 500 ms.
    auto seconds = static_cast<time_t>(ms / 1000);
    int milli = static_cast<int>(ms % 1000);
    if (milli < 0) milli += 1000, --seconds;
    struct tm t {};
    if (utc) {
        gmtime_r(&seconds, &t);
    } else {
        localtime_r(&seconds, &t);
    }
    // The longest form is 24 characters, which leaves room for years wider than four digits.
    char text[64];
    std::snprintf(text, sizeof text, utc ? "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ" : "%04d-%02d-%02d %02d:%02d:%02d.%03d",
                  t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, milli);
    return text;
}

// Text cells go through SpreadsheetText before CSV quoting; numeric cells get CsvField only.
std::string TextCell(const std::string& text) { return CsvField(SpreadsheetText(text)); }

}  // namespace

std::string LogRecord(std::chrono::system_clock::time_point time, const SpeedReading& reading,
                      const TConsoleSettings& settings) {
    // Count is how many targets the reading holds: with 1 the Target 2 cell is empty, and with 0
    // both are.
    const std::string speed1 = reading.Count >= 1 ? std::to_string(reading.Speed1) : "";
    const std::string speed2 = reading.Count >= 2 ? std::to_string(reading.Speed2) : "";
    // The range cell is clamped by ShownRangeDb, so a RangeDb of -75 is logged as -60.
    return CsvLine({TextCell(TimeText(time, false)), TextCell(TimeText(time, true)), CsvField(speed1),
                    CsvField(speed2), TextCell(UnitText(settings)), TextCell(ModeText(settings)),
                    TextCell(DirectionText(settings)), CsvField(std::to_string(ShownRangeDb(settings)))});
}

// A failed open leaves fFd at -1 with fProblem set, and every Append then returns false without
// counting a lost row.
TMeasurementLog::TMeasurementLog(const std::string& path) : fPath(path) { fFd = OpenFile(); }

TMeasurementLog::~TMeasurementLog() {
    if (fFd >= 0) ::close(fFd);
}

int TMeasurementLog::OpenFile() {
    // Without O_NONBLOCK a pipe with no reader would hold the open forever.
    const int fd = ::open(fPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) {
        fProblem = errno == ENXIO ? "Not a regular file" : std::strerror(errno);  // ENXIO: a pipe or socket
        return -1;
    }
    struct stat st {};
    const int flags = fcntl(fd, F_GETFL);
    // Non-blocking mode is cleared once the file is known to be open, so later writes block
    // normally.
    if (fstat(fd, &st) != 0 || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        fProblem = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        fProblem = "Not a regular file";
    } else if (st.st_size > 0 || WriteWhole(fd, kLogHeader)) {
        return fd;
    }
    ::close(fd);
    return -1;
}

bool TMeasurementLog::WriteWhole(int fd, const std::string& text) {
    if (fCutAt >= 0) {
        // A part of a row from before: cut it off first.
        if (ftruncate(fd, fCutAt) != 0) {
            fProblem = std::strerror(errno);
            return false;
        }
        fCutAt = -1;
    }
    // The row's starting offset, to which a partial write is cut back.
    const off_t start = lseek(fd, 0, SEEK_END);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A write interrupted by a signal is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        // A zero-byte write counts as a failure, so the loop cannot spin forever.
        fProblem = n < 0 ? std::strerror(errno) : "Nothing written";
        // Only bytes already written need cutting. If the cut succeeds nothing is remembered; if
        // it fails, the next WriteWhole tries again from fCutAt.
        if (done > 0 && start >= 0 && ftruncate(fd, start) != 0) fCutAt = start;  // tried again before the next row
        return false;
    }
    return true;
}

bool TMeasurementLog::StillAtPath() const {
    struct stat mine {}, named {};
    // If the descriptor cannot be checked, the write is attempted on it anyway.
    if (fstat(fFd, &mine) != 0) return true;  // cannot tell: keep it
    // A link count of zero means the file was deleted; a failed stat means nothing exists at the
    // path.
    if (mine.st_nlink == 0 || stat(fPath.c_str(), &named) != 0) return false;
    // A different device or inode means another file now has the name, as after a rename.
    return mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

bool TMeasurementLog::Append(std::chrono::system_clock::time_point time, const SpeedReading& reading,
                             const TConsoleSettings& settings) {
    if (fFd < 0) return false;
    bool written = false;
    if (StillAtPath()) {
        written = WriteWhole(fFd, LogRecord(time, reading, settings));
    } else {
        // Removed or replaced: the rows go on in a file at the path again
        // (tried again with each row while it cannot be opened).
        fCutAt = -1;
        // If the reopen fails, the old descriptor stays and the row counts as lost; StillAtPath
        // stays false, so the next Append tries again.
        if (const int fd = OpenFile(); fd >= 0) {
            ::close(fFd);
            fFd = fd;
            ++fBegun;
            written = WriteWhole(fFd, LogRecord(time, reading, settings));
        }
    }
    // Tracks only the latest row, so one success clears it.
    fLosing = !written;
    if (!written) {
        ++fFailedRows;
        return false;
    }
    ++fRows;
    return true;
}

std::string LogProblemNote(const TMeasurementLog& log) {
    return "Cannot write the measurement log " + log.Path() + " (" + log.Problem() +
           "). The console runs on without a log.";
}

std::string LogLossText(const TMeasurementLog& log) {
    return "Cannot write the measurement log " + log.Path() + " (" + log.Problem() +
           "). Readings are shown and plotted but not logged until it can be written again.";
}

// For example lost 1 gives "1 reading was" and lost 3 gives "3 readings were".
std::string LogWorksAgainText(const TMeasurementLog& log, uint64_t lost) {
    return "The measurement log " + log.Path() + " is written again; " + std::to_string(lost) +
           (lost == 1 ? " reading was" : " readings were") + " not logged.";
}

std::string LogBegunAgainText(const TMeasurementLog& log) {
    return "The measurement log " + log.Path() + " was removed or replaced; it is begun again.";
}

}  // namespace console
