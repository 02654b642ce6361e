// The station against radarsim and a virtual camera, offscreen:
//  - the time from a speed message leaving the simulator to its photo being
//    complete in the archive, its journal row synced and the station
//    showing it stored (one action on the main thread), at 1280x720 (median
//    over 50 events), against 35 ms plus one JPEG save; a journal insert of
//    such a photo's event on its own, and its share of that time;
//  - the JPEG encode of a frame against a plain libjpeg-turbo encode of it;
//  - a steady 5 speed events a second, every one logged and stored;
//  - processor time and resident memory with a silent radar and a 640x480 camera.
//
// Run: QT_QPA_PLATFORM=offscreen build/bin/station_bench [steady seconds, default 60] [idle seconds, default 10]
// (in /tmp: on a tmpfs /tmp the journal's and the photos' syncs cost nothing)
#include "bench_pump.h"
#include "bench_util.h"
#include <QApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <jpeglib.h>
#include <sqlite3.h>
#include <unistd.h>

#include "platform/capture/capture_library.h"
#include "platform/jpeg/jpeg.h"
#include "platform/portpaths.h"
#include "station/Unit2.h"
#include "station/journal/journal.h"
#include "station/photo_archive.h"
#include "station/tavrin_unit.h"
#include "tools/radarsim/publish.h"
#include "tools/radarsim/simulator.h"

namespace {

using bench::Pump;
using bench::PumpUntil;

using station::Form2;
using station::StationLink;
using station::TForm1;
using station::TForm2;
using station::TPhotoArchive;

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The speed events in the journal beside the program's photos.
long SpeedRows(const std::string& program) {
    sqlite3* db = nullptr;
    long rows = -1;
    if (sqlite3_open_v2((program + "/photos/journal.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        sqlite3_exec(
            db, "SELECT count(*) FROM speed_event",
            [](void* out, int, char** values, char**) {
                *static_cast<long*>(out) = std::atol(values[0]);
                return 0;
            },
            &rows, nullptr);
    sqlite3_close(db);
    return rows;
}

// Entries that show a stored photo's path.
size_t StoredEntries(const TForm1& form) {
    size_t n = 0;
    for (const auto& entry : const_cast<TForm1&>(form).Flow().Entries()) n += !entry.PhotoPath.empty();
    return n;
}

size_t CountPhotos(const std::string& program) {
    std::error_code ec;
    size_t n = 0;
    if (!fs::exists(program + "/photos", ec)) return 0;
    for (auto it = fs::recursive_directory_iterator(program + "/photos", ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().extension() == ".jpg") ++n;
    return n;
}

// A plain libjpeg-turbo encode of the bitmap at quality 90, for comparison.
size_t ReferenceEncode(const platform::TBitmap& bitmap) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(bitmap.Width());
    cinfo.image_height = static_cast<JDIMENSION>(bitmap.Height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(bitmap.ScanLine(static_cast<int32_t>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return size;
}

struct Station {
    Station(const std::string& folder, int width, int height) : sim(radarsim::Model::Tavrin) {
        std::ofstream(folder + "/cameras/bench")
            << "videotestsrc pattern=smpte is-live=true ! capsfilter caps=video/x-raw,width=" << width
            << ",height=" << height << ",framerate=30/1\n";
        port = radarsim::PublishedEntry::Port("bench", sim.PortPath());
        form2 = std::make_unique<TForm2>();
        Form2 = form2.get();
        form = std::make_unique<TForm1>();
    }
    ~Station() {
        form.reset();
        ClosePort(StationLink);
        ReleaseCaptureGraph();
        Form2 = nullptr;
    }
    radarsim::RadarSim sim;
    radarsim::PublishedEntry port;
    std::unique_ptr<TForm2> form2;
    std::unique_ptr<TForm1> form;
};

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::CaptureLibraryInitialize();
    const platform::TUseMachineCameras machineCameras(false);
    QApplication app(argc, argv);
    const double steadySeconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    const double idleSeconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    std::printf("$ QT_QPA_PLATFORM=offscreen %s %g %g\n", argv[0], steadySeconds, idleSeconds);
    const platform::TMessageRecorder recorder([](const std::string& m) { std::printf("note: %s\n", m.c_str()); });
    char folderBuf[] = "/tmp/stationbenchXXXXXX";
    const std::string folder = mkdtemp(folderBuf);
    fs::create_directories(folder + "/ports"), fs::create_directories(folder + "/cameras");
    fs::create_directories(folder + "/program");
    fs::permissions(folder + "/ports", fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(folder + "/cameras", fs::perms::owner_all, fs::perm_options::replace);
    const platform::TTestPortsFolder portsFolder(folder + "/ports");
    const platform::TTestCamerasFolder camerasFolder(folder + "/cameras");
    const platform::TTestSysfsRoot sysfsRoot(folder);  // no serial hardware
    const std::string program = folder + "/program";
    const platform::TTestProgramFolder programFolder(program);

    {
        Station station(folder, 1280, 720);
        if (!station.form->MonitorRunning() || !PumpUntil([] { return PreviewRunning(); }, 10)) {
            std::printf("station_bench: the station did not start\n");
            return 1;
        }
        Pump(0.5);

        // Latency of one speed event, 50 times. The speed message follows
        // its capture after a random pause, so that it meets the monitor's
        // 50 ms pass at a random phase, as a radar's message does.
        std::vector<double> latency;
        std::srand(7);
        for (int i = 0; i < 50; ++i) {
            station.sim.Send({0xFC});
            const uint64_t captures = station.form->Captures();
            PumpUntil([&] { return station.form->Captures() > captures; }, 2.0);
            const auto phase = Clock::now() + std::chrono::microseconds(std::rand() % 54000);
            PumpUntil([&] { return Clock::now() >= phase; }, 1.0);
            const size_t photos = CountPhotos(program), stored = StoredEntries(*station.form);
            const auto t0 = Clock::now();
            station.sim.Send({0xFA, static_cast<uint8_t>(40 + i), 0x00});
            if (PumpUntil([&] { return CountPhotos(program) > photos && StoredEntries(*station.form) > stored; }, 2.0))
                latency.push_back(Ms(Clock::now() - t0));
        }
        // A journal insert of such an event on its own, in a journal of its
        // own on the same disk: the stored photo's SHA-256, the row, the sync.
        std::vector<double> insertMs;
        {
            const std::string photo = station.form->Flow().Entries().back().PhotoPath;
            TEventJournal journal(folder + "/journalbench");
            for (int i = 0; i < 50; ++i) {
                TJournalSpeedEvent e;
                platform::GetLocalTime(&e.Time);
                e.ListText = "2008.3.7 9:5:2 60 km/h";
                e.Speed = 60;
                e.CaptureId = static_cast<uint64_t>(i + 1);
                e.PhotosOn = true;
                e.PhotoPath = photo;
                const auto t0 = Clock::now();
                if (!journal.SpeedEvent(e)) {
                    std::printf("journal insert failed: %s\n", journal.TakeNote().c_str());
                    break;
                }
                insertMs.push_back(Ms(Clock::now() - t0));
            }
        }
        // One JPEG save of the same frame: encode and store.
        platform::TBitmap& picture = Form2->Image1->Picture;
        std::vector<double> saveMs, encodeMs, referenceMs;
        TPhotoArchive archive(folder + "/savebench");
        platform::SYSTEMTIME t{};
        platform::GetLocalTime(&t);
        for (int i = 0; i < 20; ++i) {
            auto t0 = Clock::now();
            const std::vector<uint8_t> jpeg = platform::EncodeJpeg(picture, 90);
            encodeMs.push_back(Ms(Clock::now() - t0));
            archive.Store(static_cast<uint64_t>(i), t, jpeg);
            saveMs.push_back(Ms(Clock::now() - t0));
            t0 = Clock::now();
            ReferenceEncode(picture);
            referenceMs.push_back(Ms(Clock::now() - t0));
        }
        const double target = 35.0 + bench::Median(saveMs);
        std::printf("speed message to complete photo at 1280x720 (stored, journal row synced, entry shown): median "
                    "%.1f ms over %zu events; one JPEG save %.1f ms; target <= 35 ms + save = %.1f ms: %s\n",
                    bench::Median(latency), latency.size(), bench::Median(saveMs), target,
                    bench::Median(latency) <= target ? "within" : "OVER");
        std::printf("journal insert of that event (the photo's SHA-256, the row, the sync): median %.2f ms over %zu "
                    "inserts, %.1f%% of the speed message to complete photo\n",
                    bench::Median(insertMs), insertMs.size(), 100.0 * bench::Median(insertMs) / bench::Median(latency));
        std::printf("JPEG encode of the frame: %.2f ms; plain libjpeg-turbo encode: %.2f ms; ratio %.3f (target <= 1.1); "
                    "the save's write (temporary file, fsync, put in place) adds %.2f ms\n",
                    bench::Median(encodeMs), bench::Median(referenceMs), bench::Median(encodeMs) / bench::Median(referenceMs),
                    bench::Median(saveMs) - bench::Median(encodeMs));

        // A steady 5 events a second.
        const size_t photosBefore = CountPhotos(program);
        const long rowsBefore = SpeedRows(program);
        int logged = 0;
        QObject::connect(station.form->ListBox1->model(), &QAbstractItemModel::rowsInserted,
                         [&logged](const QModelIndex&, int first, int last) { logged += last - first + 1; });
        const int events = static_cast<int>(steadySeconds * 5);
        int sent = 0;
        const auto start = Clock::now();
        while (sent < events) {
            const auto due = start + std::chrono::milliseconds(200 * sent);
            PumpUntil([&] { return Clock::now() >= due; }, 1.0);
            station.sim.Send({0xFC});
            PumpUntil([&] { return Clock::now() >= due + std::chrono::milliseconds(60); }, 1.0);
            station.sim.Send({0xFA, static_cast<uint8_t>(sent % 200), 0x00});
            ++sent;
        }
        // Each photo's row is written after the photo: both are waited for.
        PumpUntil(
            [&] {
                return CountPhotos(program) >= photosBefore + static_cast<size_t>(events) &&
                       SpeedRows(program) >= rowsBefore + events;
            },
            5.0);
        const size_t stored = CountPhotos(program) - photosBefore;
        std::printf("steady 5 events/s for %.0f s: %d sent, %zu photos stored, %d entries logged, %ld journal rows\n",
                    steadySeconds, events, stored, logged, SpeedRows(program) - rowsBefore);
    }
    {
        Station station(folder, 640, 480);  // the simulator sends nothing by itself
        Pump(1.0);
        const long rss0 = bench::ResidentKb();
        const double c0 = bench::CpuSeconds();
        Pump(idleSeconds);
        const double cpu = bench::CpuSeconds() - c0;
        std::printf("running station, silent radar, 640x480 camera: %.1f%% of one core over %.0f s; resident %ld kB "
                    "-> %ld kB\n",
                    100.0 * cpu / idleSeconds, idleSeconds, rss0, bench::ResidentKb());
    }
    fs::remove_all(folder);
    return 0;
}
