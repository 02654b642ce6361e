// The two radar dialogues against radarsim paced at 9600 baud: a full
// settings read of the tavrin radar and a zuvrel speed exchange, each
// against the time its bytes need on the line plus its pause floor.
//
// Run: build/bin/protocol_bench [repetitions, default 20]
#include "bench_util.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "console/zuvrel_protocol.h"
#include "station/tavrin_protocol.h"
#include "tools/radarsim/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

// The floor of one exchange whose command and reply take `bytes` on the
// line: a 1 ms pause before the send, then looks every 4 ms (3 ms try pause
// and 1 ms look pause) until the first look at which the whole reply can
// have arrived, look k, and the last 3 ms: 1 + 4k + 3 ms.
double ExchangeFloorMs(int bytes) {
    const double line = bytes * radarsim::kByteMicroseconds / 1000.0;
    const int k = std::max(1, static_cast<int>(std::ceil(line / 4.0)));
    return 1.0 + 4.0 * k + 3.0;
}

template <typename F>
void Measure(const char* what, int reps, std::vector<int> exchangeBytes, F exchange) {
    std::vector<double> ms;
    for (int i = 0; i < reps; ++i) {
        const auto t0 = Clock::now();
        if (!exchange()) {
            std::printf("%s: exchange failed\n", what);
            std::exit(1);
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    double floor = 0;
    int bytes = 0;
    for (int b : exchangeBytes) floor += ExchangeFloorMs(b), bytes += b;
    const double median = bench::Median(ms);
    std::printf("%s: median %.1f ms over %d runs; %d bytes on the line, floor %.1f ms; above floor %.1f ms "
                "(target <= 5 ms), ratio %.3f\n",
                what, median, reps, bytes, floor, median - floor, median / floor);
}

}  // namespace

int main(int argc, char** argv) {
    const int reps = argc > 1 ? std::atoi(argv[1]) : 20;
    {
        radarsim::RadarSim sim(radarsim::Model::Tavrin);
        sim.SetPacing(true);
        TSerialLink link;
        OpenPort(link, sim.PortPath());
        // 21 06 02 and its 06, then 21 03 and its 35 bytes.
        Measure("tavrin ReadSettingsBlock", reps, {3 + 1, 2 + 35},
                [&] { return ReadSettingsBlock(link).has_value(); });
        ClosePort(link);
    }
    {
        radarsim::RadarSim sim(radarsim::Model::Zuvrel);
        sim.SetPacing(true);
        sim.SetTargets(2, 100, 50);
        TSerialLink link;
        OpenPort(link, sim.PortPath());
        Measure("zuvrel ReadSpeeds", reps, {2 + 4}, [&] { return ReadSpeeds(link).HasReading; });
        ClosePort(link);
    }
    return 0;
}
