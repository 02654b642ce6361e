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
    auto seconds = static_cast<time_t>(ms / 1000);
    int milli = static_cast<int>(ms % 1000);
    if (milli < 0) milli += 1000, --seconds;
    struct tm t {};
    if (utc) {
        gmtime_r(&seconds, &t);
    } else {
        localtime_r(&seconds, &t);
    }
    char text[64];
    std::snprintf(text, sizeof text, utc ? "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ" : "%04d-%02d-%02d %02d:%02d:%02d.%03d",
                  t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, milli);
    return text;
}

std::string TextCell(const std::string& text) { return CsvField(SpreadsheetText(text)); }

}  // namespace

std::string LogRecord(std::chrono::system_clock::time_point time, const SpeedReading& reading,
                      const TConsoleSettings& settings) {
    const std::string speed1 = reading.Count >= 1 ? std::to_string(reading.Speed1) : "";
    const std::string speed2 = reading.Count >= 2 ? std::to_string(reading.Speed2) : "";
    return CsvLine({TextCell(TimeText(time, false)), TextCell(TimeText(time, true)), CsvField(speed1),
                    CsvField(speed2), TextCell(UnitText(settings)), TextCell(ModeText(settings)),
                    TextCell(DirectionText(settings)), CsvField(std::to_string(settings.RangeDb))});
}

TMeasurementLog::TMeasurementLog(const std::string& path) : fPath(path) {
    fFd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fFd < 0) {
        fProblem = std::strerror(errno);
        return;
    }
    struct stat st {};
    if (fstat(fFd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 && !Write(kLogHeader)) {
        fProblem = std::strerror(errno);
        ::close(fFd);
        fFd = -1;
    }
}

TMeasurementLog::~TMeasurementLog() {
    if (fFd >= 0) ::close(fFd);
}

bool TMeasurementLog::Write(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fFd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool TMeasurementLog::Append(std::chrono::system_clock::time_point time, const SpeedReading& reading,
                             const TConsoleSettings& settings) {
    if (fFd < 0) return false;
    if (!Write(LogRecord(time, reading, settings))) {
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

}  // namespace console
