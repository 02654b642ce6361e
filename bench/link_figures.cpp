/*
 * Times two operations on an open serial link and reduces each to a median. FailedWaitMs waits for
 * "06" with nothing sent, so each wait runs out. ControlExchanges sends "21 06 02" before each
 * wait and keeps only the time above the floor 4k + 4 ms, with k taken from link.Tries after a
 * wait that succeeded. The Print functions set these figures against their floors.
 */
#include "link_figures.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "median.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

double FailedWaitMs(TSerialLink& link, int runs) {
    TReplyBuffer reply{};
    std::vector<double> failed;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        // The result is ignored: nothing was sent, so the wait is expected to fail, and only how
        // long it takes counts.
        AwaitReply(link, 1, reply, "06", 50, true);
        failed.push_back(Ms(Clock::now() - t0));
    }
    return Median(failed);
}

void PrintFailedWait(double medianMs) {
    std::printf("failed AwaitReply (limit 50): median %.1f ms, floor 206 ms, ratio %.3f (target <= 1.10)\n", medianMs,
                medianMs / 206.0);
}

TControlFigure ControlExchanges(TSerialLink& link, int count) {
    TReplyBuffer reply{};
    TControlFigure figure;
    std::vector<double> excess;
    for (int i = 0; i < count; ++i) {
        const auto t0 = Clock::now();
        SendText(link, "21 06 02");
        const bool ok = AwaitReply(link, 1, reply, "06", 50, true);
        const double ms = Ms(Clock::now() - t0);
        if (!ok) continue;
        // After a wait that succeeded, Tries is used as the look k. For example, k = 2 and 13.5 ms
        // give 13.5 - (8 + 4) = 1.5 ms above the floor.
        const int k = link.Tries;
        excess.push_back(ms - (4.0 * k + 4.0));
        figure.LastMs = ms;
        figure.LastLook = k;
    }
    // Only acknowledged exchanges count. If none came, Median of the empty list gives 0, and
    // PrintControlExchanges reports the failure.
    figure.Exchanges = static_cast<int>(excess.size());
    figure.MedianAboveFloorMs = Median(excess);
    return figure;
}

bool PrintControlExchanges(const TControlFigure& figure) {
    if (figure.Exchanges == 0) {
        std::printf("control exchange: no acknowledgement came\n");
        return false;
    }
    std::printf("control exchange: e.g. found at look k=%d in %.1f ms; median time above floor 4k+4 ms: %.2f ms "
                "(target <= 3 ms), %d exchanges\n",
                figure.LastLook, figure.LastMs, figure.MedianAboveFloorMs, figure.Exchanges);
    return true;
}

}  // namespace bench
