// The measurement log's records and its file: one header in a new or empty
// file, rows appended after what is there, files that cannot be written.
#include "console/measurement_log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "support/tempdir.h"

namespace {

using console::LogRecord;
using console::TConsoleSettings;
using console::TMeasurementLog;

std::string ContentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The local time of a fixed zone two hours east of UTC, for the test.
class FixedZone {
public:
    FixedZone() {
        if (const char* tz = std::getenv("TZ")) fEarlier = tz, fHad = true;
        setenv("TZ", "TST-2", 1);
        tzset();
    }
    ~FixedZone() {
        if (fHad) {
            setenv("TZ", fEarlier.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::string fEarlier;
    bool fHad = false;
};

// 2024-03-05 23:59:58.007 UTC.
const auto kTime = std::chrono::system_clock::time_point(std::chrono::milliseconds(1709683198007LL));

TEST(MeasurementLog, Records) {
    FixedZone zone;
    const TConsoleSettings first{};  // every first choice
    TConsoleSettings second{true, true, true, true, true, -60};
    struct {
        SpeedReading reading;
        TConsoleSettings settings;
        const char* record;
    } rows[] = {
        {{2, 200, 5}, first,
         "2024-03-06 01:59:58.007,2024-03-05T23:59:58.007Z,200,5,km/h,Stationary,Opposite direction (oncoming),0\r\n"},
        {{1, 88, 9}, second,
         "2024-03-06 01:59:58.007,2024-03-05T23:59:58.007Z,88,,MPH,Moving (patrol),Same direction (outgoing),-60\r\n"},
        {{0, 9, 9}, first,
         "2024-03-06 01:59:58.007,2024-03-05T23:59:58.007Z,,,km/h,Stationary,Opposite direction (oncoming),0\r\n"},
    };
    for (const auto& r : rows) EXPECT_EQ(LogRecord(kTime, r.reading, r.settings), r.record);
}

TEST(MeasurementLog, OneHeaderThenRowsAppended) {
    testsupport::TempDir dir;
    const std::string header = console::kLogHeader;
    const std::string row = LogRecord(kTime, {1, 42, 0}, {});
    {
        TMeasurementLog log(dir / "new.csv");
        ASSERT_TRUE(log.Open()) << log.Problem();
        EXPECT_TRUE(log.Append(kTime, {1, 42, 0}, {}));
        EXPECT_EQ(ContentOf(dir / "new.csv"), header + row) << "each row is in the file once appended";
    }
    {
        TMeasurementLog again(dir / "new.csv");
        again.Append(kTime, {1, 42, 0}, {});
        EXPECT_EQ(again.Rows(), 1u);
    }
    EXPECT_EQ(ContentOf(dir / "new.csv"), header + row + row) << "opened again: no second header";
    std::ofstream(dir / "empty.csv").close();
    TMeasurementLog empty(dir / "empty.csv");
    empty.Append(kTime, {1, 42, 0}, {});
    EXPECT_EQ(ContentOf(dir / "empty.csv"), header + row);
}

// What cannot be written, as root and as an operator. The read-only file
// and folder stop only a user who is not root.
TEST(MeasurementLog, UnwritableFiles) {
    testsupport::TempDir dir;
    mkdir((dir / "folder").c_str(), 0700);
    std::ofstream(dir / "readonly.csv") << "kept\r\n";
    chmod((dir / "readonly.csv").c_str(), 0444);
    mkdir((dir / "closed").c_str(), 0555);
    const bool root = geteuid() == 0;
    struct {
        std::string path;
        bool refused;
        const char* problem;
    } rows[] = {
        {dir / "folder", true, "Is a directory"},
        {dir / "missing/speeds.csv", true, "No such file or directory"},
        {dir / "readonly.csv", !root, "Permission denied"},
        {dir / "closed/speeds.csv", !root, "Permission denied"},
    };
    for (const auto& r : rows) {
        TMeasurementLog log(r.path);
        EXPECT_EQ(log.Open(), !r.refused) << r.path;
        if (!r.refused) continue;
        EXPECT_EQ(log.Problem(), r.problem) << r.path;
        EXPECT_FALSE(log.Append(kTime, {1, 1, 0}, {}));
        EXPECT_EQ(console::LogProblemNote(log), "Cannot write the measurement log " + r.path + " (" + r.problem +
                                                    "). The console runs on without a log.");
    }
    chmod((dir / "readonly.csv").c_str(), 0644);
    if (!root) {
        EXPECT_EQ(ContentOf(dir / "readonly.csv"), "kept\r\n") << "a refused file is left as it was";
    }
    chmod((dir / "closed").c_str(), 0700);
}

}  // namespace
