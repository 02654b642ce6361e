// The event journal and tavrin-report:
//  - one journal insert of a speed event with its photo's checksum (a
//    100 kB photo, as the station stores them), median and 90th percentile
//    over 300 inserts, each synced to the disk; also without a photo;
//  - `tavrin-report summary` and `html` over one million generated events
//    against the sqlite3 command computing the same per-day and total
//    counts, mean, maximum, share above the limit and nearest-rank
//    percentiles in SQL, in the same run (target: at most 1.5 times its
//    time), with each command's peak resident memory.
//
// Run: build/bin/journal_bench [events, default 1000000] [folder, default $TMPDIR or /tmp]
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "platform/clock.h"
#include "station/journal/journal.h"
#include "station/journal/journal_schema.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Turns a steady-clock span into fractional milliseconds.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes the vector by value, so sorting leaves the caller's order alone. The index is q * (n - 1)
// rounded down: for 300 times and q = 0.9 that is 269.1, so index 269.
double Quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * (v.size() - 1))];
}

// A local time on a fixed day in March 2008; the fields not set stay zero.
platform::SYSTEMTIME At(int day, int hour, int minute, int second) {
    platform::SYSTEMTIME t{};
    t.wYear = 2008;
    t.wMonth = 3;
    t.wDay = uint16_t(day);
    t.wHour = uint16_t(hour);
    t.wMinute = uint16_t(minute);
    t.wSecond = uint16_t(second);
    return t;
}

void InsertBench(const std::string& base) {
    const std::string archive = base + "/insert";
    fs::create_directories(archive + "/photos/2008/3/7");
    const std::string photo = archive + "/photos/2008/3/7/9_5_2.jpg";
    std::string bytes(100 * 1024, '\0');
    // Fills the 100 kB photo with varied bytes that are the same on every run, so each checksum
    // hashes the same input.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 2654435761u >> 13);
    std::ofstream(photo, std::ios::binary) << bytes;
    TEventJournal journal(archive);
    SettingsView view;
    journal.RadarConnected("ttyUSB0", view);
    // The first pass stores the photo's path with each event and the second stores none. Each pass
    // reports its own median and 90th percentile.
    for (bool withPhoto : {true, false}) {
        std::vector<double> times;
        for (int i = 0; i < 300; ++i) {
            TJournalSpeedEvent e;
            // Spreads the 300 events over 9:00:00 to 9:04:59, one a second: i = 75 gives 9:01:15.
            e.Time = At(7, 9, i / 60, i % 60);
            e.ListText = "2008.3.7 9:5:2 60 km/h";
            e.Speed = 60;
            e.CaptureId = static_cast<uint64_t>(i + 1);
            e.PhotosOn = withPhoto;
            if (withPhoto) e.PhotoPath = photo;
            // Only the SpeedEvent call is timed, not the building of the event.
            const auto start = Clock::now();
            // On the first failure, prints the journal's note and ends the whole bench, including
            // the pass still to come.
            if (!journal.SpeedEvent(e)) {
                std::printf("insert failed: %s\n", journal.TakeNote().c_str());
                return;
            }
            times.push_back(Ms(Clock::now() - start));
        }
        std::printf("journal insert %-28s median %.3f ms, 90th percentile %.3f ms (300 inserts, synced)\n",
                    withPhoto ? "with a 100 kB photo's SHA-256:" : "without a photo:", bench::Median(times),
                    Quantile(times, 0.9));
    }
}

// Writes n speed events over 30 days in one transaction, rows as the
// station writes them.
bool Generate(const std::string& archive, long n) {
    {
        // The journal is scoped so that it is destroyed before the raw sqlite3 connection below
        // opens the same file.
        TEventJournal journal(archive);  // makes the file with its schema
        if (!journal.StationStarted()) return false;
    }
    sqlite3* db = nullptr;
    sqlite3_open(JournalPathIn(archive).c_str(), &db);
    // One transaction with syncing off, so a million inserts are committed once and not one at a
    // time.
    sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    // ?1 is used both for local_time and for capture_local_time. Every row shares the same
    // checksum, direction, port and camera.
    sqlite3_prepare_v2(db,
                       "INSERT INTO speed_event(local_time, utc_time, utc_offset, list_time, list_text, speed_kmh,"
                       " capture_id, capture_local_time, photos_on, photo_path, photo_sha256, photo_error, direction,"
                       " position, angle, speed_value, port, camera) VALUES(?1,?2,'+01:00',?3,?4,?5,?6,?1,1,?7,"
                       "'9b73ce2e5c72e9c8eb35ae3f509ef901b26ed3e9811f0782f3633cceab140918',NULL,'Oncoming',"
                       "'Along the road','12','40','ttyUSB0','cam1')",
                       -1, &s, nullptr);
    uint64_t seed = 7;
    // A 64-bit linear congruential generator with a fixed seed, so every run writes the same
    // speeds. Its top 53 bits are scaled into [0, 1).
    auto uniform = [&] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(seed >> 11) / 9007199254740992.0;
    };
    char local[64], utc[64], list[64], text[96], path[96];
    for (long i = 0; i < n; ++i) {
        // Events are spread evenly over days 1 to 30, each day covering 24 hours. With n = 1000000
        // and i = 10: day 1, (300 * 86400) / n = 25, so 00:00:25.
        const int day = 1 + static_cast<int>(i * 30 / n);
        const int second = static_cast<int>((i * 30 % n) * 86400 / n);
        const int h = second / 3600, m = second / 60 % 60, sec = second % 60;
        // The sum of twelve uniforms minus 6 is roughly normal with mean 0 and spread 1. Speeds
        // therefore cluster around 47 km/h with a spread of 8, clamped to 5..140.
        double z = -6;
        for (int k = 0; k < 12; ++k) z += uniform();
        const int speed = std::clamp(static_cast<int>(std::lround(47 + 8 * z)), 5, 140);
        std::snprintf(local, sizeof local, "2008-03-%02d %02d:%02d:%02d", day, h, m, sec);
        std::snprintf(utc, sizeof utc, "2008-03-%02dT%02d:%02d:%02dZ", day, h, m, sec);
        std::snprintf(list, sizeof list, "2008.3.%d %d:%d:%d", day, h, m, sec);
        std::snprintf(text, sizeof text, "%s %d km/h", list, speed);
        std::snprintf(path, sizeof path, "photos/2008/3/%d/%d_%d_%d.jpg", day, h, m, sec);
        // SQLITE_TRANSIENT makes sqlite copy each buffer, since the same char arrays are rewritten
        // for the next row.
        sqlite3_bind_text(s, 1, local, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, utc, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 3, list, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 4, text, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(s, 5, speed);
        sqlite3_bind_int64(s, 6, i + 1);
        sqlite3_bind_text(s, 7, path, -1, SQLITE_TRANSIENT);
        if (sqlite3_step(s) != SQLITE_DONE) return false;
        // Reset readies the statement for the next row's bindings.
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    const bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);  // the last connection checkpoints and removes the log
    return ok;
}

// ms is wall time from fork to reap. maxRssKb is the child's peak resident size from rusage.
// status is the exit code, or -1 when the child did not exit normally.
struct Run {
    double ms;
    long maxRssKb;
    int status;
};

// Runs argv with stdout to a file, timing it and reading its peak memory.
Run RunCommand(const std::vector<std::string>& args, const std::string& out) {
    // Flushes before fork, so text buffered here is not written a second time by the child.
    std::fflush(stdout);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // Codes 126 and 127 tell apart a failed redirect and a failed exec, and _exit skips the
        // parent's inherited cleanup.
        if (!freopen(out.c_str(), "w", stdout)) _exit(126);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 reaps this child alone and returns its resource usage, which holds the peak memory.
    wait4(pid, &status, 0, &usage);
    return Run{Ms(Clock::now() - start), usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Three runs: the best time, the highest peak memory, and the first nonzero status. Any failure is
// kept even if later runs succeed. The time starts at 1e99 so that the first run always replaces
// it.
Run Best(const std::vector<std::string>& args, const std::string& out) {
    Run best{1e99, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const Run r = RunCommand(args, out);
        if (r.ms < best.ms) best.ms = r.ms;
        best.maxRssKb = std::max(best.maxRssKb, r.maxRssKb);
        best.status = best.status ? best.status : r.status;
    }
    return best;
}

std::string Quote(const std::vector<std::string>& args) {
    std::string line;
    // For display only: arguments with a space are wrapped in single quotes, so {"a", "b c"}
    // prints as a 'b c'.
    for (const auto& a : args) line += (line.empty() ? "" : " ") + (a.find(' ') == std::string::npos ? a : "'" + a + "'");
    return line;
}

// Per day, then the total: vehicles, mean, median, 85th, 98th percentile,
// maximum and share above 50 km/h; percentiles by nearest rank
// (rank ceil(P * n / 100)).
std::string FiguresSql(bool hours) {
    // row_number orders each group by speed, and count gives the group's size n. (n * P + 99) /
    // 100 is ceil(P * n / 100) in integer arithmetic. For n = 7 and P = 85: 694 / 100 = 6.
    // max(CASE ...) then picks the one speed at that rank.
    auto group = [](const std::string& key, const std::string& label) {
        return "SELECT " + label + ", n, round(avg(v), 1), max(CASE WHEN rk = (n * 50 + 99) / 100 THEN v END), "
               "max(CASE WHEN rk = (n * 85 + 99) / 100 THEN v END), max(CASE WHEN rk = (n * 98 + 99) / 100 THEN v END), "
               "max(v), round(100.0 * sum(v > 50) / n, 1) FROM (SELECT " + key + " AS k, speed_kmh AS v, "
               "row_number() OVER (PARTITION BY " + key + " ORDER BY speed_kmh) AS rk, count(*) OVER (PARTITION BY " +
               key + ") AS n FROM speed_event) GROUP BY k";
    };
    // The key is the date part of local_time for days, the constant 1 for a single total row, and
    // the hour digits when hours is set.
    std::string sql = group("substr(local_time, 1, 10)", "k") + " UNION ALL " + group("1", "'Total'");
    if (hours) sql += " UNION ALL " + group("substr(local_time, 12, 2)", "'hour ' || k");
    return sql + ";";
}

// The prefix test keeps the last line that begins with start, or gives an empty string when none
// does.
std::string LastLineWith(const std::string& file, const std::string& start) {
    std::ifstream in(file);
    std::string line, found;
    while (std::getline(in, line))
        if (line.rfind(start, 0) == 0) found = line;
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    const long events = argc > 1 ? std::atol(argv[1]) : 1000000;
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (argc > 2 ? argv[2] : (tmp ? tmp : "/tmp")) + std::string("/journalbenchXXXXXX");
    // mkdtemp replaces the trailing XXXXXX in place, which is why base keeps that suffix and its
    // buffer is passed.
    if (!mkdtemp(base.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    struct statfs fsInfo{};
    statfs(base.c_str(), &fsInfo);
    // Compares the filesystem type with the value the code labels tmpfs, where syncs reach no disk
    // and insert times say little about one.
    std::printf("folder %s (%s)\n", base.c_str(), fsInfo.f_type == 0x01021994 ? "tmpfs: syncs cost nothing" : "disk");
    InsertBench(base);

    const std::string archive = base + "/million";
    auto start = Clock::now();
    if (!Generate(archive, events)) {
        std::printf("generating the journal failed\n");
        return 1;
    }
    std::error_code ec;
    std::printf("generated %ld events in %.1f s; journal %.1f MB\n", events, Ms(Clock::now() - start) / 1000,
                fs::file_size(JournalPathIn(archive), ec) / 1e6);

    // tavrin-report is looked up beside this bench's own executable, found through /proc/self/exe.
    const std::string bin = fs::path(fs::read_symlink("/proc/self/exe")).parent_path().string();
    const std::string report = bin + "/tavrin-report";
    // immutable=1 lets sqlite3 read the journal without locking or checking for changes.
    const std::string uri = "file:" + JournalPathIn(archive) + "?immutable=1";
    struct Pair {
        const char* name;
        std::vector<std::string> ours, theirs;
    } pairs[] = {
        {"summary", {report, "--archive", archive, "summary", "--limit", "50"}, {"sqlite3", uri, FiguresSql(false)}},
        {"html", {report, "--archive", archive, "html", "-o", base + "/report.html", "--limit", "50"},
         {"sqlite3", uri, FiguresSql(true)}},
    };
    // Stays true only if every pair's ratio is at most 1.5, and it decides the exit status.
    bool within = true;
    for (const Pair& p : pairs) {
        const Run ours = Best(p.ours, base + "/ours.txt");
        const Run theirs = Best(p.theirs, base + "/theirs.txt");
        if (ours.status != 0 || theirs.status != 0) {
            std::printf("%s: a command failed (ours %d, sqlite3 %d)\n", p.name, ours.status, theirs.status);
            return 1;
        }
        const double ratio = ours.ms / theirs.ms;
        within = within && ratio <= 1.5;
        std::printf("\n%s over %ld events (best of 3):\n", p.name, events);
        std::printf("  tavrin-report %8.0f ms, peak resident %6ld kB   $ %s\n", ours.ms, ours.maxRssKb,
                    Quote(p.ours).c_str());
        std::printf("  sqlite3       %8.0f ms, peak resident %6ld kB   $ sqlite3 '%s' \"<SQL below>\"\n", theirs.ms,
                    theirs.maxRssKb, uri.c_str());
        std::printf("  ratio %.2f (target at most 1.5): %s\n", ratio, ratio <= 1.5 ? "within" : "OVER");
        // For the summary, the two Total lines are printed one above the other so their figures
        // can be compared by eye.
        if (std::string(p.name) == "summary") {
            std::printf("  totals: tavrin-report \"%s\"\n          sqlite3       \"%s\"\n",
                        LastLineWith(base + "/ours.txt", "Total").c_str(),
                        LastLineWith(base + "/theirs.txt", "Total").c_str());
        }
    }
    std::printf("\nSQL (summary; html adds the same grouped by hour of day):\n%s\n", FiguresSql(false).c_str());
    // The error code is passed so that removal failures do not throw at the end of a finished run.
    fs::remove_all(base, ec);
    return within ? 0 : 1;
}
