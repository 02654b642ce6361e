// The measurement log's records and its file: one header in a new or empty
// file, rows appended after what is there, files that cannot be written,
// rows on a full disk, a file removed or replaced under the log.
#include "console/measurement_log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>

#include "console/file_size_limit.h"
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
    // The range as the track bar shows it: a range word of 0 and the words
    // below -60 dB show at -60, those above 0 dB at 0.
    TConsoleSettings lowest{}, low{}, high{};
    lowest.RangeDb = -100;
    low.RangeDb = -90;
    high.RangeDb = 6;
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
        {{1, 1, 0}, lowest,
         "2024-03-06 01:59:58.007,2024-03-05T23:59:58.007Z,1,,km/h,Stationary,Opposite direction (oncoming),-60\r\n"},
        {{1, 1, 0}, low,
         "2024-03-06 01:59:58.007,2024-03-05T23:59:58.007Z,1,,km/h,Stationary,Opposite direction (oncoming),-60\r\n"},
        {{1, 1, 0}, high,
         "2024-03-06 01:59:58.007,2024-03-05T23:59:58.007Z,1,,km/h,Stationary,Opposite direction (oncoming),0\r\n"},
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
// and folder stop only a user who is not root. Only a regular file is a
// log: a pipe is refused whether or not anything reads it, without waiting
// for a reader.
TEST(MeasurementLog, UnwritableFiles) {
    testsupport::TempDir dir;
    mkdir((dir / "folder").c_str(), 0700);
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir / "read-pipe").c_str(), 0600), 0);
    const int reader = open((dir / "read-pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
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
        {dir / "pipe", true, "Not a regular file"},
        {dir / "read-pipe", true, "Not a regular file"},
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
    char nothing;
    EXPECT_LE(read(reader, &nothing, 1), 0) << "nothing went into the pipe";
    close(reader);
}

// On a full disk a row goes whole or not at all: a row the system took in
// part is cut off again, so the file holds whole rows only and the rows
// after it start on a line of their own once there is room again.
TEST(MeasurementLog, FullDiskLosesWholeRows) {
    testsupport::TempDir dir;
    const std::string path = dir / "speeds.csv";
    const std::string header = console::kLogHeader;
    auto row = [](int speed) { return LogRecord(kTime, {1, uint8_t(speed), 0}, {}); };
    TMeasurementLog log(path);
    ASSERT_TRUE(log.Append(kTime, {1, 11, 0}, {}));
    {
        testsupport::FileSizeLimit full(header.size() + row(11).size() + 10);  // room for a part of a row
        EXPECT_FALSE(log.Append(kTime, {1, 22, 0}, {}));
        EXPECT_TRUE(log.Losing());
        EXPECT_EQ(log.Problem(), "File too large");
        EXPECT_EQ(ContentOf(path), header + row(11)) << "the part of the row was cut off";
        EXPECT_FALSE(log.Append(kTime, {1, 33, 0}, {}));
    }
    EXPECT_TRUE(log.Append(kTime, {1, 44, 0}, {}));
    EXPECT_FALSE(log.Losing());
    EXPECT_EQ(ContentOf(path), header + row(11) + row(44));
    EXPECT_EQ(log.Rows(), 2u);
    EXPECT_EQ(log.FailedRows(), 2u);
    EXPECT_EQ(console::LogLossText(log).rfind("Cannot write the measurement log " + path + " (", 0), 0u);
    EXPECT_EQ(console::LogWorksAgainText(log, 2),
              "The measurement log " + path + " is written again; 2 readings were not logged.");
}

// A log removed, moved away or replaced while the console runs: the next
// row goes to a file at the path again (a new one with its header), and
// nothing to the file that went.
TEST(MeasurementLog, RemovedOrReplacedFileIsBegunAgain) {
    testsupport::TempDir dir;
    const std::string path = dir / "speeds.csv";
    const std::string header = console::kLogHeader;
    auto row = [](int speed) { return LogRecord(kTime, {1, uint8_t(speed), 0}, {}); };
    TMeasurementLog log(path);
    ASSERT_TRUE(log.Append(kTime, {1, 1, 0}, {}));
    const struct {
        const char* change;
        std::function<void()> make;
    } rows[] = {
        {"removed", [&] { unlink(path.c_str()); }},
        {"moved away", [&] { rename(path.c_str(), (dir / "old.csv").c_str()); }},
        {"replaced by a file with its header",
         [&] {
             std::ofstream(dir / "other.csv", std::ios::binary) << header;
             rename((dir / "other.csv").c_str(), path.c_str());
         }},
    };
    uint64_t begun = 0;
    int speed = 10;
    for (const auto& r : rows) {
        r.make();
        EXPECT_TRUE(log.Append(kTime, {1, uint8_t(++speed), 0}, {})) << r.change;
        EXPECT_EQ(log.Begun(), ++begun) << r.change;
        EXPECT_EQ(ContentOf(path), header + row(speed)) << r.change;
        EXPECT_TRUE(log.Append(kTime, {1, uint8_t(++speed), 0}, {})) << r.change;
        EXPECT_EQ(log.Begun(), begun) << r.change << ": once";
        EXPECT_EQ(ContentOf(path), header + row(speed - 1) + row(speed)) << r.change;
    }
    EXPECT_EQ(ContentOf(dir / "old.csv"), header + row(11) + row(12)) << "nothing more went to the file moved away";
    EXPECT_EQ(console::LogBegunAgainText(log), "The measurement log " + path + " was removed or replaced; it is begun again.");
}

}  // namespace
