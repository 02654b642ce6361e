// Writes an event journal and its photos for the report's command-line
// tests through the station's own journal writer. DIR is the archive as
// the station keeps it: journal.sqlite beside the year folders.
//
//   journal_fixture DIR            a few events, with photos and awkward texts
//   journal_fixture DIR --many N   N events over three days, a plausible road
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "station/journal/journal.h"
#include "station/timestamp.h"
#include "support/systime.h"

namespace {

// Every event in the fixture falls in the year and month fixed here. Only the day and the time of
// day vary.
platform::SYSTEMTIME At(int d, int h, int mi, int s) { return testsupport::At(2008, 3, d, h, mi, s); }

// Names are not zero-padded, so a photo taken at 9:05:03 is saved as 9_5_3.jpg in its day's
// folder.
std::string Photo(const std::string& dir, const platform::SYSTEMTIME& t, const std::string& bytes) {
    const std::string folder = dir + "/2008/3/" + std::to_string(t.wDay);
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + std::to_string(t.wHour) + "_" + std::to_string(t.wMinute) + "_" +
                             std::to_string(t.wSecond) + ".jpg";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// The list text is the station's timestamp text followed by the speed, for example "... 40 km/h".
TJournalSpeedEvent Event(const platform::SYSTEMTIME& t, int speed) {
    TJournalSpeedEvent e;
    e.Time = t;
    e.Speed = speed;
    e.ListText = station::TimestampText(1, t) + " " + std::to_string(speed) + " km/h";
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    // Only DIR alone, or DIR --many N, is accepted. Anything else prints the usage and exits with
    // 2.
    if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--many")) {
        std::fprintf(stderr, "Usage: journal_fixture DIR [--many N]\n");
        return 2;
    }
    const std::string dir = argv[1];
    // A fixed zone with summer-time rules makes the stored local times the same on any machine.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    TEventJournal journal(dir);
    SettingsView view;
    view.Direction = TargetDirection::Oncoming;
    view.Angle = 12;
    view.Speed = 40;
    journal.StationStarted("journal_fixture");
    journal.CameraChosen("cam \"one\", the road");
    journal.RadarConnected("ttyUSB0", view);
    bool ok = true;
    if (argc == 4) {
        // atol reads a non-numeric N as 0, which writes no speed events.
        const long n = std::atol(argv[3]);
        // A fixed seed writes the same journal on every run.
        uint64_t seed = 12345;
        auto uniform = [&] {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            // The top 53 bits divided by 2^53 give a double in [0, 1).
            return static_cast<double>(seed >> 11) / 9007199254740992.0;
        };
        for (long i = 0; i < n && ok; ++i) {
            // Traffic by hour: quiet nights, peaks at 8 and 17.
            int hour;
            // Rejection sampling picks the hours. An hour is kept with a chance equal to its
            // weight: hour 8 weighs about 1.08 and is always kept, while hour 3 weighs about 0.08
            // and is kept about one time in twelve.
            do hour = static_cast<int>(uniform() * 24);
            while (uniform() > 0.08 + std::exp(-std::pow(hour - 8, 2) / 4.0) + std::exp(-std::pow(hour - 17, 2) / 6.0));
            // Faster at night; roughly normal about 47 km/h.
            const double night = hour < 6 || hour > 21 ? 6 : 0;
            // The sum of twelve uniforms minus 6 has mean 0 and variance 1, which is close to a
            // standard normal.
            double z = -6;
            for (int k = 0; k < 12; ++k) z += uniform();
            // A night draw with z = 1 gives 47 + 6 + 8 = 61 km/h. The result is clamped to 5..140.
            const int speed = std::clamp(static_cast<int>(std::lround(47 + night + 8 * z)), 5, 140);
            // i * 3 / n spreads the events in order over three days. With n = 10, events 0-3 fall
            // on day 7, 4-6 on day 8 and 7-9 on day 9.
            TJournalSpeedEvent e = Event(At(7 + static_cast<int>(i * 3 / n), hour, static_cast<int>(uniform() * 60),
                                            static_cast<int>(uniform() * 60)),
                                         speed);
            e.PhotosOn = false;
            // The first failed write ends the loop and leads to exit status 1.
            ok = journal.SpeedEvent(e);
        }
    } else {
        const int speeds[] = {30, 40, 40, 50, 50, 50, 60, 70, 80, 100};
        for (int i = 0; i < 10 && ok; ++i) {
            // Every event falls in the same minute with its own second, so each photo gets its own
            // file name.
            TJournalSpeedEvent e = Event(At(7, 9, 5, i), speeds[i]);
            e.CaptureId = static_cast<uint64_t>(i + 1);
            e.CaptureTime = e.Time;
            e.PhotosOn = true;
            // Event 3 carries a save error with a line break and quotes in place of a photo.
            if (i == 3) e.SaveError = "Cannot create /archive/photos/2008/3/7\nsecond line, \"quoted\"";
            else e.PhotoPath = Photo(dir, e.Time, "photo " + std::to_string(i));
            ok = journal.SpeedEvent(e);
        }
        TJournalSpeedEvent off = Event(At(8, 17, 0, 0), 42);
        ok = ok && journal.SpeedEvent(off);
        ok = ok && journal.PhotoSaved(Photo(dir, At(8, 17, 0, 1), "saved by the button"));
    }
    journal.StationStopped();
    // A failed call or any note left by the journal fails the run and prints that note.
    const std::string note = journal.TakeNote();
    if (!ok || !note.empty()) {
        std::fprintf(stderr, "journal_fixture: %s\n", note.c_str());
        return 1;
    }
    return 0;
}
