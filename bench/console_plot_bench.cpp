// The console's continuous measurement with and without its speed plot, side
// by side in one run against radarsim paced at 9600 baud (rounds that
// alternate: plot closed, plot open), and what drawing the plot costs: the
// main thread's processor time per frame with a full minute of readings of
// two targets, times the frames a second the open plot draws, as a share of
// one core.
//
// Run: QT_QPA_PLATFORM=offscreen build/bin/console_plot_bench [seconds, default 20]
#include "bench_util.h"
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QThread>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "console/speed_plot.h"
#include "console/zuvrel_unit.h"
#include "platform/forms/application.h"
#include "platform/portpaths.h"
#include "tools/radarsim/publish.h"
#include "tools/radarsim/simulator.h"

namespace {

using console::TForm1;

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void RunLoopFor(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
}

struct Round {
    int cycles = 0;
    double seconds = 0;
    double mainCpu = 0;  // the main thread's processor time
    uint64_t frames = 0;
};

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::TApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;

    char folder[] = "/tmp/consoleplotbenchXXXXXX";
    const platform::TTestPortsFolder portsFolder(mkdtemp(folder));
    const platform::TTestSysfsRoot sysfsRoot(folder);  // no serial hardware
    radarsim::RadarSim sim(radarsim::Model::Zuvrel);
    sim.SetPacing(true);
    sim.SetTargets(2, 100, 50);
    auto port = radarsim::PublishedEntry::Port("bench", sim.PortPath());

    TForm1 form;
    form.Button1Click();
    if (form.GroupBox1->isEnabled()) {
        std::printf("console_plot_bench: no radar found\n");
        return 1;
    }
    form.show();
    form.CheckBox1->setChecked(true);
    form.CheckBox1click();
    RunLoopFor(1.0);  // a first second of readings on the plot's data

    // Rounds of a quarter each: closed, open, closed, open.
    Round closed, open;
    for (int round = 0; round < 4; ++round) {
        const bool withPlot = round % 2 == 1;
        if (withPlot) {
            form.ShowPlot();
        } else if (form.Plot()) {
            form.Plot()->hide();
        }
        RunLoopFor(0.3);  // the window settles
        // The targets move, as radarsim --moving has them.
        sim.SetTargets(2, static_cast<uint8_t>(60 + 20 * round), static_cast<uint8_t>(30 + 10 * round));
        Round& r = withPlot ? open : closed;
        const int cycles0 = form.MeasurementThread()->Cycles();
        const uint64_t frames0 = form.Plot() ? form.Plot()->Frames() : 0;
        const double cpu0 = ThreadCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        RunLoopFor(seconds / 4);
        r.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        r.mainCpu += ThreadCpuSeconds() - cpu0;
        r.cycles += form.MeasurementThread()->Cycles() - cycles0;
        r.frames += (form.Plot() ? form.Plot()->Frames() : 0) - frames0;
    }
    form.StopMeasuring();

    // One speed exchange puts 6 bytes on the line: 1 ms before the send, looks
    // every 4 ms up to the first at which the reply can be there, 3 ms after.
    const double lineMs = 6 * radarsim::kByteMicroseconds / 1000.0;
    const double floorMs = 1.0 + 4.0 * std::ceil(lineMs / 4.0) + 3.0;
    const double expected = 1000.0 / (floorMs + 50.0);
    const double rateClosed = closed.cycles / closed.seconds;
    const double rateOpen = open.cycles / open.seconds;
    std::printf("continuous measurement at 9600 baud, %.0f s each way in alternating rounds; floor rate "
                "1/(%.0f ms + 50 ms) = %.2f/s, target >= 0.9 of it\n",
                closed.seconds, floorMs, expected);
    std::printf("  plot closed: %.2f readings/s, ratio %.3f; main thread %.2f%% of one core\n", rateClosed,
                rateClosed / expected, 100.0 * closed.mainCpu / closed.seconds);
    std::printf("  plot open:   %.2f readings/s, ratio %.3f; main thread %.2f%% of one core, %.1f frames/s\n",
                rateOpen, rateOpen / expected, 100.0 * open.mainCpu / open.seconds, open.frames / open.seconds);
    std::printf("  the open plot's share of the main thread (open minus closed): %.2f%% of one core "
                "(target <= 5%%)\n",
                100.0 * (open.mainCpu / open.seconds - closed.mainCpu / closed.seconds));

    // Drawing alone: a full minute of readings at the floor rate, both
    // targets, some gaps, drawn into an image of the plot's size.
    console::TSpeedPlotData data;
    const int64_t now = 1000000;
    const int readings = static_cast<int>(60.0 * expected);
    for (int i = 0; i < readings; ++i) {
        const uint8_t count = i % 40 < 36 ? 2 : (i % 40 < 38 ? 1 : 0);
        data.Add(now - 60000 + static_cast<int64_t>(i * 60000.0 / readings), {count, uint8_t(80 + i % 50), uint8_t(40 + i % 30)},
                 "km/h");
    }
    console::TSpeedPlot plot(data);
    QImage image(plot.size(), QImage::Format_ARGB32_Premultiplied);
    const int frames = 400;
    const double cpu0 = ThreadCpuSeconds();
    for (int i = 0; i < frames; ++i) {
        QPainter painter(&image);
        plot.Draw(painter, now + i);
    }
    const double perFrame = (ThreadCpuSeconds() - cpu0) / frames;
    const double fps = 1000.0 / console::TSpeedPlot::kFrameMs;
    std::printf("drawing a %dx%d plot with %d readings: %.3f ms a frame; at %.0f frames/s %.2f%% of one core "
                "(target <= 5%%)\n",
                plot.width(), plot.height(), readings, 1000.0 * perFrame, fps, 100.0 * perFrame * fps);
    return 0;
}
