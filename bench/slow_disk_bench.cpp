// The station's record path on a slow disk, without a window: the event
// flow with its photo writer on a thread of its own and the journal kept
// from it (TEventFlow, TPhotoWriter, TJournalKeeper, as the station makes
// them), 5 speed events a second for 60 s, with each sync held 0, 50, 300
// and 1000 ms: the photos' and their folders' syncs (the platform's sync
// overrides) and the journal's (an SQLite VFS, made the default, that
// waits in xSync before the real sync).
//
// The bench's main thread stands for the station's: it hands each event
// (capture message, then speed message) to the flow when the radar sends
// it, and completes the stored photos when the writer says one is ready.
// Beyond 128 photos waiting, a photo is not stored and its event's row says
// so. Should the flow hold the main thread past the next event's time, the
// radar's messages would collect in the receive window and only the newest
// be heard, as the station's monitor hears them; such events are counted as
// not heard.
//
// Per hold: events sent, logged, rows written, photos stored, photos not
// stored beyond the bound (and when the first was), events not heard; the
// main thread's busy time per event (the flow's calls for it: the capture
// and speed messages, and its completion); the time from the speed message
// to its entry showing the stored photo's path; the most records waiting
// and the peak resident memory. Each run ends as a closing station does:
// once every record handed in is written.
//
// Run: build/bin/slow_disk_bench [seconds, default 60] [folder, default $TMPDIR or /tmp] [holds, default 0,50,300,1000]
#include <sqlite3.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "platform/files.h"
#include "platform/jpeg/jpeg.h"
#include "station/event_flow.h"
#include "station/journal/journal_schema.h"
#include "station/journal_keeper.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The processor time of the calling thread so far, in ms: what the main
// thread spends itself, whatever else the machine runs meanwhile.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double Quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// ------------------------------------------------------------ the slow disk

std::atomic<int> gHoldMs{0};
std::atomic<long> gSyncs{0};

void Hold() {
    ++gSyncs;
    if (const int ms = gHoldMs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A VFS over the default one whose files wait before each sync.
sqlite3_vfs* gRealVfs = nullptr;

struct THeldFile {
    sqlite3_file Base;
    sqlite3_file* Real;  // lies right after this struct, in the same block
};

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<THeldFile*>(f)->Real; }

const sqlite3_io_methods kHeldMethods = {
    3,
    [](sqlite3_file* f) {
        const int rc = Real(f)->pMethods->xClose(Real(f));
        f->pMethods = nullptr;
        return rc;
    },
    [](sqlite3_file* f, void* p, int n, sqlite3_int64 o) { return Real(f)->pMethods->xRead(Real(f), p, n, o); },
    [](sqlite3_file* f, const void* p, int n, sqlite3_int64 o) { return Real(f)->pMethods->xWrite(Real(f), p, n, o); },
    [](sqlite3_file* f, sqlite3_int64 size) { return Real(f)->pMethods->xTruncate(Real(f), size); },
    [](sqlite3_file* f, int flags) {
        Hold();
        return Real(f)->pMethods->xSync(Real(f), flags);
    },
    [](sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); },
    [](sqlite3_file* f, int lock) { return Real(f)->pMethods->xLock(Real(f), lock); },
    [](sqlite3_file* f, int lock) { return Real(f)->pMethods->xUnlock(Real(f), lock); },
    [](sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); },
    [](sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); },
    [](sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); },
    [](sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); },
    [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
        return Real(f)->pMethods->xShmMap(Real(f), page, size, extend, out);
    },
    [](sqlite3_file* f, int offset, int n, int flags) { return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags); },
    [](sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); },
    [](sqlite3_file* f, int remove) { return Real(f)->pMethods->xShmUnmap(Real(f), remove); },
    [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return Real(f)->pMethods->xFetch(Real(f), o, n, p); },
    [](sqlite3_file* f, sqlite3_int64 o, void* p) { return Real(f)->pMethods->xUnfetch(Real(f), o, p); },
};

sqlite3_vfs gHeldVfs;

void RegisterHeldVfs() {
    gRealVfs = sqlite3_vfs_find(nullptr);
    gHeldVfs = sqlite3_vfs{};
    gHeldVfs.iVersion = 2;
    gHeldVfs.szOsFile = static_cast<int>(sizeof(THeldFile)) + gRealVfs->szOsFile;
    gHeldVfs.mxPathname = gRealVfs->mxPathname;
    gHeldVfs.zName = "held-sync";
    gHeldVfs.xOpen = [](sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
        auto* held = reinterpret_cast<THeldFile*>(file);
        held->Real = reinterpret_cast<sqlite3_file*>(held + 1);
        const int rc = gRealVfs->xOpen(gRealVfs, name, held->Real, flags, outFlags);
        // SQLite calls xClose whenever pMethods is set, also after a failed open.
        held->Base.pMethods = held->Real->pMethods ? &kHeldMethods : nullptr;
        return rc;
    };
    gHeldVfs.xDelete = [](sqlite3_vfs*, const char* name, int syncDir) { return gRealVfs->xDelete(gRealVfs, name, syncDir); };
    gHeldVfs.xAccess = [](sqlite3_vfs*, const char* name, int flags, int* out) {
        return gRealVfs->xAccess(gRealVfs, name, flags, out);
    };
    gHeldVfs.xFullPathname = [](sqlite3_vfs*, const char* name, int n, char* out) {
        return gRealVfs->xFullPathname(gRealVfs, name, n, out);
    };
    gHeldVfs.xDlOpen = [](sqlite3_vfs*, const char* name) { return gRealVfs->xDlOpen(gRealVfs, name); };
    gHeldVfs.xDlError = [](sqlite3_vfs*, int n, char* out) { gRealVfs->xDlError(gRealVfs, n, out); };
    gHeldVfs.xDlSym = [](sqlite3_vfs*, void* lib, const char* sym) { return gRealVfs->xDlSym(gRealVfs, lib, sym); };
    gHeldVfs.xDlClose = [](sqlite3_vfs*, void* lib) { gRealVfs->xDlClose(gRealVfs, lib); };
    gHeldVfs.xRandomness = [](sqlite3_vfs*, int n, char* out) { return gRealVfs->xRandomness(gRealVfs, n, out); };
    gHeldVfs.xSleep = [](sqlite3_vfs*, int us) { return gRealVfs->xSleep(gRealVfs, us); };
    gHeldVfs.xCurrentTime = [](sqlite3_vfs*, double* out) { return gRealVfs->xCurrentTime(gRealVfs, out); };
    gHeldVfs.xGetLastError = [](sqlite3_vfs*, int n, char* out) { return gRealVfs->xGetLastError(gRealVfs, n, out); };
    gHeldVfs.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* out) {
        return gRealVfs->xCurrentTimeInt64(gRealVfs, out);
    };
    sqlite3_vfs_register(&gHeldVfs, 1);
}

// ------------------------------------------------ the station, without a window

// What the window would show, kept as data: when each speed event's entry
// was added and when it showed its stored photo's path.
class TBenchView : public station::TEventFlowView {
public:
    // A camera frame of the size given: a gradient with some noise, so its
    // JPEG is about as large and as slow to encode as a camera's.
    TBenchView(int width, int height) {
        fFrame.SetSize(width, height);
        uint32_t seed = 7;
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* row = fFrame.ScanLine(y);
            for (int32_t x = 0; x < width * 3; ++x) {
                seed = seed * 1664525u + 1013904223u;
                row[x] = static_cast<uint8_t>((x / 3 + y) / 8 + (seed >> 27));
            }
        }
    }

    // The speed event being handed in now (its entry is the one added), or -1.
    int Current = -1;
    size_t Logged = 0;
    std::vector<Clock::time_point> Shown;  // per event; epoch while not shown

    void ShowSpeedText(const std::string&) override {}
    void AddEntry(const std::string&) override {
        fEventOfEntry.push_back(Current);
        if (Current >= 0) ++Logged;
    }
    void ChangeEntry(size_t index, const std::string& text) override {
        if (index >= fEventOfEntry.size() || fEventOfEntry[index] < 0) return;
        const auto event = static_cast<size_t>(fEventOfEntry[index]);
        if (text.find(" * ") != std::string::npos && event < Shown.size() && Shown[event] == Clock::time_point{})
            Shown[event] = Clock::now();
    }
    void ClearEntries() override { fEventOfEntry.clear(); }
    void ScrollToLastEntry() override {}
    void ShowCaption(const std::string&) override {}
    // The camera's frame into the photo window, as the station grabs it.
    bool GrabPhoto() override {
        fPicture.CopyFrom(fFrame);
        return true;
    }
    void StampPhoto(const std::string&) override {}
    // The picture copied on this thread, encoded on the writer's, as the station does.
    std::function<std::vector<uint8_t>()> PhotoEncoder(int quality) override {
        auto copy = std::make_shared<platform::TBitmap>();
        copy->CopyFrom(fPicture);
        return [copy, quality] { return platform::EncodeJpeg(*copy, quality); };
    }
    bool ShowPhoto(const std::vector<uint8_t>&) override { return false; }
    // A note for the operator (a modal box in the station): counted.
    void ShowNote(const std::string& text) override {
        if (Notes++ == 0) FirstNote = text;
    }
    size_t Notes = 0;
    std::string FirstNote;

private:
    platform::TBitmap fFrame, fPicture;
    std::vector<int> fEventOfEntry;
};

// The writer's word that a photo is stored, for the main thread.
class TReadySignal {
public:
    void Raise() {
        {
            std::lock_guard<std::mutex> g(fLock);
            fRaised = true;
        }
        fChanged.notify_all();
    }
    // Waits until raised or `until`; true when raised (and lowers it).
    bool WaitUntil(Clock::time_point until) {
        std::unique_lock<std::mutex> g(fLock);
        fChanged.wait_until(g, until, [this] { return fRaised; });
        const bool raised = fRaised;
        fRaised = false;
        return raised;
    }

private:
    std::mutex fLock;
    std::condition_variable fChanged;
    bool fRaised = false;
};

// The speed events in the journal, those of a condition (" WHERE ...").
long SpeedRows(const std::string& archive, const std::string& where) {
    sqlite3* db = nullptr;
    long rows = -1;
    if (sqlite3_open_v2(JournalPathIn(archive).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        sqlite3_exec(
            db, ("SELECT count(*) FROM speed_event" + where).c_str(),
            [](void* out, int, char** values, char**) {
                *static_cast<long*>(out) = std::atol(values[0]);
                return 0;
            },
            &rows, nullptr);
    sqlite3_close(db);
    return rows;
}

size_t CountPhotos(const std::string& archive) {
    std::error_code ec;
    size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(archive, ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().extension() == ".jpg") ++n;
    return n;
}

struct TFigures {
    int HoldMs = 0;
    int Sent = 0, Handed = 0, Unheard = 0;
    long NotStored = 0;            // rows: beyond the bound
    double FirstNotStoredS = -1;   // into the run
    size_t Logged = 0, Photos = 0;
    long Rows = 0;
    size_t MostWaiting = 0;
    long PeakKb = 0;
    std::vector<double> BusyMs, HandOverMs, LatencyMs;
    std::vector<double> BusyCpuMs;  // the same, in processor time
    size_t ShownAtEntry = 0;       // latencies read at the entry; the others at the completion
    size_t Notes = 0;
    std::string FirstNote;
    double DrainS = 0;
    long Syncs = 0;
};

TFigures Run(const std::string& archive, int holdMs, double seconds) {
    TFigures r;
    r.HoldMs = holdMs;
    gHoldMs = holdMs;
    gSyncs = 0;
    const int events = static_cast<int>(seconds * 5);
    constexpr auto kPeriod = std::chrono::milliseconds(200);
    TBenchView view(1280, 720);
    view.Shown.assign(static_cast<size_t>(events), Clock::time_point{});
    TReadySignal ready;
    std::vector<Clock::time_point> heard(static_cast<size_t>(events));
    std::vector<double> completionMs(static_cast<size_t>(events), 0.0);
    std::vector<double> completionCpuMs(static_cast<size_t>(events), 0.0);
    std::vector<double> handOverCpuMs;
    std::vector<Clock::time_point> completedAt(static_cast<size_t>(events));
    std::vector<int> handedEvents;
    Clock::time_point start;
    {
        station::TJournalKeeper keeper(archive);
        station::TEventFlow flow(view, station::LocalTimeNow, station::TPhotoArchive::AtRoot(archive),
                                 [&ready] { ready.Raise(); });
        flow.SetObserver(&keeper);
        size_t completed = 0;  // speed events completed, in order
        flow.OnSpeedEvent = [&](const station::TSpeedEventRecord& record) {
            if (completed < handedEvents.size()) {
                const auto event = static_cast<size_t>(handedEvents[completed]);
                completedAt[event] = Clock::now();
                if (record.SaveError.rfind("not stored", 0) == 0 && r.FirstNotStoredS < 0)
                    r.FirstNotStoredS = Ms(heard[event] - start) / 1000;
            }
            ++completed;
        };
        // Completes what is stored, as the window does when the writer says
        // so; the time goes to the event completed.
        auto complete = [&] {
            for (;;) {
                const size_t before = completed;
                const auto t0 = Clock::now();
                const double c0 = ThreadCpuMs();
                if (!flow.CompleteNextStore()) return;
                if (completed > before && before < handedEvents.size()) {
                    completionMs[static_cast<size_t>(handedEvents[before])] += Ms(Clock::now() - t0);
                    completionCpuMs[static_cast<size_t>(handedEvents[before])] += ThreadCpuMs() - c0;
                }
            }
        };
        auto serveUntil = [&](Clock::time_point until) {
            while (Clock::now() < until) {
                if (ready.WaitUntil(until)) complete();
                r.MostWaiting = std::max(r.MostWaiting, flow.PendingStores());
                r.PeakKb = std::max(r.PeakKb, bench::ResidentKb());
            }
            complete();
        };
        flow.StationStarted();
        flow.RadarConnected("bench", SettingsView{});
        start = Clock::now();
        for (int next = 0; next < events;) {
            serveUntil(start + next * kPeriod);
            // Held past the next event's time: the messages that came
            // meanwhile waited in the receive window, and only the newest
            // is heard.
            while (next + 1 < events && Clock::now() >= start + (next + 1) * kPeriod) {
                ++next;
                ++r.Unheard;
            }
            const int event = next++;
            const auto t0 = Clock::now();
            const double c0 = ThreadCpuMs();
            view.Current = event;
            flow.CaptureMessage();
            heard[static_cast<size_t>(event)] = Clock::now();
            flow.SpeedMessage(static_cast<uint8_t>(40 + event % 100));
            view.Current = -1;
            r.HandOverMs.push_back(Ms(Clock::now() - t0));
            handOverCpuMs.push_back(ThreadCpuMs() - c0);
            handedEvents.push_back(event);
            ++r.Handed;
            r.MostWaiting = std::max(r.MostWaiting, flow.PendingStores());
        }
        r.Sent = events;
        // As a closing station: every photo handed in is stored.
        const auto drain = Clock::now();
        while (flow.PendingStores() > 0) serveUntil(Clock::now() + std::chrono::milliseconds(100));
        flow.StationStopped();
        flow.FinishStores();
        r.DrainS = Ms(Clock::now() - drain) / 1000;
        flow.SetObserver(nullptr);
    }
    r.Syncs = gSyncs;
    gHoldMs = 0;
    r.Logged = view.Logged;
    r.Notes = view.Notes;
    r.FirstNote = view.FirstNote;
    r.Rows = SpeedRows(archive, "");
    r.NotStored = SpeedRows(archive, " WHERE photo_error LIKE 'not stored%'");
    r.Photos = CountPhotos(archive);
    for (size_t i = 0; i < handedEvents.size(); ++i) {
        const auto event = static_cast<size_t>(handedEvents[i]);
        r.BusyMs.push_back(r.HandOverMs[i] + completionMs[event]);
        r.BusyCpuMs.push_back(handOverCpuMs[i] + completionCpuMs[event]);
        // An entry the list let go before its photo was stored (it empties
        // itself past 100 entries) is timed at its event's completion, the
        // moment the entry would have shown the path.
        if (view.Shown[event] != Clock::time_point{}) {
            r.LatencyMs.push_back(Ms(view.Shown[event] - heard[event]));
            ++r.ShownAtEntry;
        } else if (completedAt[event] != Clock::time_point{}) {
            r.LatencyMs.push_back(Ms(completedAt[event] - heard[event]));
        }
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (argc > 2 ? argv[2] : (tmp ? tmp : "/tmp")) + std::string("/slowdiskbenchXXXXXX");
    if (seconds <= 0 || !mkdtemp(base.data())) {
        std::printf("Usage: %s [seconds, default 60] [folder]\n", argv[0]);
        return 2;
    }
    std::vector<int> holds;
    for (const char* at = argc > 3 ? argv[3] : "0,50,300,1000"; *at;) {
        char* end = nullptr;
        const long hold = std::strtol(at, &end, 10);
        if (end == at || hold < 0) {
            std::printf("Holds are milliseconds apart by commas, not \"%s\"\n", argv[3]);
            return 2;
        }
        holds.push_back(static_cast<int>(hold));
        at = *end == ',' ? end + 1 : end;
    }
    std::printf("$ %s %g %s %s\n", argv[0], seconds, argc > 2 ? argv[2] : "", argc > 3 ? argv[3] : "");
    struct statfs fsInfo{};
    statfs(base.c_str(), &fsInfo);
    std::printf("folder %s (%s); 5 speed events a second for %g s, photos 1280x720, at most %zu jobs waiting\n",
                base.c_str(), fsInfo.f_type == 0x01021994 ? "tmpfs: the held time is the whole sync" : "disk",
                seconds, station::TPhotoWriter::kMostWaiting);
    RegisterHeldVfs();
    const platform::TTestFileSync fileSync([](int fd) {
        Hold();
        return fsync(fd);
    });
    const platform::TTestFolderSync folderSync([](int fd) {
        Hold();
        return fsync(fd);
    });
    std::vector<TFigures> all;
    for (int hold : holds) {
        const std::string archive = base + "/hold" + std::to_string(hold);
        const TFigures r = Run(archive, hold, seconds);
        all.push_back(r);
        std::printf("\nsyncs held %d ms (%ld syncs in all: the photo's, its folder's and the journal's for each "
                    "event, and those of the start and the stop):\n",
                    r.HoldMs, r.Syncs);
        std::printf("  events sent %d, logged %zu, rows written %ld, photos stored %zu; photos not stored (beyond the "
                    "%zu waiting) %ld; events not heard (the main thread held) %d\n",
                    r.Sent, r.Logged, r.Rows, r.Photos, station::TPhotoWriter::kMostWaiting, r.NotStored, r.Unheard);
        if (r.NotStored)
            std::printf("  (every photo stored for the first %.1f s; from then on each event's photo beyond the bound "
                        "was not stored, its row saying so)\n",
                        r.FirstNotStoredS);
        std::printf("  main thread per event: median %.2f ms, p95 %.2f ms, most %.0f ms (hand-over median %.2f ms); "
                    "its processor time: median %.2f ms, p95 %.2f ms\n",
                    bench::Median(r.BusyMs), Quantile(r.BusyMs, 0.95),
                    r.BusyMs.empty() ? 0.0 : *std::max_element(r.BusyMs.begin(), r.BusyMs.end()),
                    bench::Median(r.HandOverMs), bench::Median(r.BusyCpuMs), Quantile(r.BusyCpuMs, 0.95));
        std::printf("  speed message to its entry showing the stored path: median %.0f ms, p95 %.0f ms (%zu events, "
                    "%zu of them timed at their completion: the list had let their entry go)\n",
                    bench::Median(r.LatencyMs), Quantile(r.LatencyMs, 0.95), r.LatencyMs.size(),
                    r.LatencyMs.size() - r.ShownAtEntry);
        if (r.Notes) std::printf("  notes to the operator: %zu (\"%s\")\n", r.Notes, r.FirstNote.c_str());
        std::printf("  most records waiting %zu; peak resident %ld kB; the rest written in %.1f s after the last event\n",
                    r.MostWaiting, r.PeakKb, r.DrainS);
        std::fflush(stdout);
    }
    std::printf("\nsummary (hold ms: sent / logged / rows / photos / not stored / not heard):");
    for (const TFigures& r : all)
        std::printf("  %d: %d / %zu / %ld / %zu / %ld / %d", r.HoldMs, r.Sent, r.Logged, r.Rows, r.Photos, r.NotStored,
                    r.Unheard);
    std::printf("\n");
    std::error_code ec;
    fs::remove_all(base, ec);
    return 0;
}
