// The station and a radar that goes away and comes back, offscreen, against
// radarsim on virtual ports (and one more port where nothing answers):
//  - from the radar's port reappearing to "RADAR connected to PORT" in the
//    station's event list (median over 10 cycles, the radar coming back in
//    turn under its old name and a new one), against 1 s plus the probe
//    exchanges themselves (measured on their own);
//  - the station's processor time over S seconds while it waits for a
//    radar that never comes, against the same station idle with its radar
//    connected (target at most 1.1). Each runs the real event loop; the
//    simulators' own threads are taken out of the figures.
//
// Run: QT_QPA_PLATFORM=offscreen build/bin/radar_return_bench [seconds, default 60]
#include "bench_pump.h"
#include "bench_util.h"
#include <QApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture/capture_library.h"
#include "platform/portpaths.h"
#include "station/Unit2.h"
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

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The event loop as the program runs it, for a while.
void RunLoop(double seconds) {
    QTimer::singleShot(static_cast<int>(seconds * 1000), QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
}

int CountEntries(const TForm1& form, const std::string& text) {
    int n = 0;
    for (int i = 0; i < form.ListBox1->count(); ++i) n += form.ListBox1->item(i)->text().toStdString() == text;
    return n;
}

// A silent radar: a port that opens and where nothing answers.
std::unique_ptr<radarsim::RadarSim> SilentPort() {
    auto sim = std::make_unique<radarsim::RadarSim>(radarsim::Model::Tavrin);
    sim->SilenceOn("");
    return sim;
}

struct Station {
    Station() {
        form2 = std::make_unique<TForm2>();
        Form2 = form2.get();
        form = std::make_unique<TForm1>();
    }
    ~Station() {
        form->StopMonitor();
        form.reset();
        ClosePort(StationLink);
        Form2 = nullptr;
    }
    std::unique_ptr<TForm2> form2;
    std::unique_ptr<TForm1> form;
};

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::CaptureLibraryInitialize();
    const platform::TUseMachineCameras machineCameras(false);
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    if (!(seconds > 0)) {
        std::fprintf(stderr, "usage: radar_return_bench [seconds > 0]\n");
        return 2;
    }
    std::vector<std::string> notes;
    const platform::TMessageRecorder recorder([&notes](const std::string& m) { notes.push_back(m); });
    char folderBuf[] = "/tmp/radarreturnbenchXXXXXX";
    const std::string folder = mkdtemp(folderBuf);
    for (const char* sub : {"/ports", "/cameras", "/program"}) {
        fs::create_directories(folder + sub);
        fs::permissions(folder + sub, fs::perms::owner_all, fs::perm_options::replace);
    }
    const platform::TTestPortsFolder portsFolder(folder + "/ports");
    const platform::TTestCamerasFolder camerasFolder(folder + "/cameras");
    const platform::TTestSysfsRoot sysfsRoot(folder);  // no serial hardware
    const platform::TTestProgramFolder programFolder(folder + "/program");

    // ---- the probe exchanges themselves: the settings read and the closing
    // command, on a port opened anew each time
    std::vector<double> probeMs;
    {
        radarsim::RadarSim sim(radarsim::Model::Tavrin);
        for (int i = 0; i < 10; ++i) {
            TSerialLink link;
            OpenPort(link, sim.PortPath());
            const auto t0 = Clock::now();
            const bool read = ReadSettingsBlock(link).has_value() && SendControl(link, kSelectorClose);
            probeMs.push_back(Ms(Clock::now() - t0));
            ClosePort(link);
            if (!read) {
                std::printf("radar_return_bench: the probe did not answer\n");
                return 1;
            }
        }
    }

    // ---- the radar pulled out and back in, 10 times
    {
        auto quiet = SilentPort();
        auto quietPort = radarsim::PublishedEntry::Port("bench-quiet", quiet->PortPath());
        radarsim::RadarSim radar(radarsim::Model::Tavrin);
        std::string name = "bench-radar";
        auto port = radarsim::PublishedEntry::Port(name, radar.PortPath());
        Station station;
        if (!station.form->MonitorRunning()) {
            std::printf("radar_return_bench: the station did not find its radar at start-up\n");
            return 1;
        }
        std::vector<double> latency;
        for (int cycle = 0; cycle < 10; ++cycle) {
            radar.Vanish();
            port = radarsim::PublishedEntry();
            if (!PumpUntil([&] { return CountEntries(*station.form, "RADAR lost (" + name + ")") > 0; }, 5.0)) {
                std::printf("radar_return_bench: the station did not notice the loss of %s\n", name.c_str());
                return 1;
            }
            PumpUntil([] { return false; }, 0.2);  // the search rests in its watch
            name = cycle % 2 == 0 ? "bench-radar-2" : "bench-radar";
            const std::string connected = "RADAR connected to " + name;
            const int before = CountEntries(*station.form, connected);
            const auto t0 = Clock::now();
            radar.Reappear();
            port = radarsim::PublishedEntry::Port(name, radar.PortPath());
            if (!PumpUntil([&] { return CountEntries(*station.form, connected) > before; }, 20.0)) {
                std::printf("radar_return_bench: the station did not find the radar again as %s\n", name.c_str());
                return 1;
            }
            latency.push_back(Ms(Clock::now() - t0));
        }
        std::printf("radar back to \"RADAR connected to PORT\": median %.1f ms over %zu cycles (min %.1f, max %.1f); "
                    "the probe exchanges alone: %.1f ms; target <= 1000 ms + probe = %.1f ms\n",
                    bench::Median(latency), latency.size(), *std::min_element(latency.begin(), latency.end()),
                    *std::max_element(latency.begin(), latency.end()), bench::Median(probeMs),
                    1000.0 + bench::Median(probeMs));
    }

    // ---- processor time: idle with the radar connected, then waiting for
    // a radar that never comes
    double connectedCpu = 0, waitingCpu = 0;
    {
        auto quiet = SilentPort();
        auto quietPort = radarsim::PublishedEntry::Port("bench-quiet", quiet->PortPath());
        radarsim::RadarSim radar(radarsim::Model::Tavrin);  // sends nothing by itself
        auto port = radarsim::PublishedEntry::Port("bench-radar", radar.PortPath());
        Station station;
        if (!station.form->MonitorRunning()) {
            std::printf("radar_return_bench: the station did not find its radar\n");
            return 1;
        }
        RunLoop(1.0);
        const double sims0 = radar.ServiceCpuSeconds() + quiet->ServiceCpuSeconds();
        const double c0 = bench::CpuSeconds();
        RunLoop(seconds);
        connectedCpu = (bench::CpuSeconds() - c0) - (radar.ServiceCpuSeconds() + quiet->ServiceCpuSeconds() - sims0);
    }
    {
        auto quiet = SilentPort();
        auto quietPort = radarsim::PublishedEntry::Port("bench-quiet", quiet->PortPath());
        notes.clear();
        Station station;
        if (station.form->MonitorRunning() || notes != std::vector<std::string>{"Tavrin not found!"}) {
            std::printf("radar_return_bench: the station without a radar did not start as expected\n");
            return 1;
        }
        RunLoop(1.0);
        const double sims0 = quiet->ServiceCpuSeconds();
        const double c0 = bench::CpuSeconds();
        RunLoop(seconds);
        waitingCpu = (bench::CpuSeconds() - c0) - (quiet->ServiceCpuSeconds() - sims0);
    }
    const double ratio = connectedCpu > 0 ? waitingCpu / connectedCpu : 0;
    std::printf("processor time over %.0f s: idle with its radar connected %.3f s (%.2f%% of one core); waiting for a "
                "radar that never comes %.3f s (%.2f%%); ratio %.3f (target <= 1.1)\n",
                seconds, connectedCpu, 100.0 * connectedCpu / seconds, waitingCpu, 100.0 * waitingCpu / seconds, ratio);
    std::printf("command: QT_QPA_PLATFORM=offscreen build/bin/radar_return_bench %g\n", seconds);
    fs::remove_all(folder);
    return 0;
}
