// The console's continuous measurement against radarsim paced at 9600 baud,
// and its processor time idle (connected, not measuring) and measuring.
//
// Run: QT_QPA_PLATFORM=offscreen build/bin/console_bench [seconds, default 10]
#include "bench_util.h"
#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "console/zuvrel_unit.h"
#include "platform/forms/application.h"
#include "platform/portpaths.h"
#include "tools/radarsim/publish.h"
#include "tools/radarsim/simulator.h"

namespace {

using console::TForm1;

void RunLoopFor(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::TApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;

    char folder[] = "/tmp/consolebenchXXXXXX";
    const platform::TTestPortsFolder portsFolder(mkdtemp(folder));
    const platform::TTestSysfsRoot sysfsRoot(folder);  // no serial hardware
    radarsim::RadarSim sim(radarsim::Model::Zuvrel);
    sim.SetPacing(true);
    sim.SetTargets(2, 100, 50);
    auto port = radarsim::PublishedEntry::Port("bench", sim.PortPath());

    TForm1 form;
    form.Button1Click();
    if (form.GroupBox1->isEnabled()) {
        std::printf("console_bench: no radar found\n");
        return 1;
    }
    const double idle0 = bench::CpuSeconds();
    RunLoopFor(seconds / 2);
    const double idleCpu = bench::CpuSeconds() - idle0;

    form.CheckBox1->setChecked(true);
    form.CheckBox1click();
    const int cycles0 = form.MeasurementThread()->Cycles();
    const double busy0 = bench::CpuSeconds();
    RunLoopFor(seconds);
    const double busyCpu = bench::CpuSeconds() - busy0;
    const int cycles = form.MeasurementThread()->Cycles() - cycles0;
    form.StopMeasuring();

    // One speed exchange puts 6 bytes on the line: 1 ms before the send, looks
    // every 4 ms up to the first at which the reply can be there, 3 ms after.
    const double lineMs = 6 * radarsim::kByteMicroseconds / 1000.0;
    const double floorMs = 1.0 + 4.0 * std::ceil(lineMs / 4.0) + 3.0;
    const double expected = 1000.0 / (floorMs + 50.0);
    const double rate = cycles / seconds;
    std::printf("continuous measurement over %.0f s at 9600 baud: %.2f readings/s, floor rate 1/(%.0f ms + 50 ms) "
                "= %.2f/s, ratio %.3f (target >= 0.9)\n",
                seconds, rate, floorMs, expected, rate / expected);
    std::printf("processor time: idle connected %.1f%% of one core over %.0f s, measuring %.1f%% over %.0f s\n",
                100.0 * idleCpu / (seconds / 2), seconds / 2, 100.0 * busyCpu / seconds, seconds);
    return 0;
}
