/*
 * Keeps the plot's samples in a deque sorted by time and turns them into pixel runs. Add inserts
 * each reading at its place in time and then trims from the front. Ceiling and Traces read only
 * the samples within the window ending at the nowMs they are given. Traces scales Y by the Ceiling
 * it works out itself, so both targets drawn for the same nowMs share one speed axis.
 */
#include "speed_plot_data.h"

#include <algorithm>

namespace console {

// A change of unit empties the deque before the new reading goes in, so no sample ever sits beside
// samples in another unit.
void TSpeedPlotData::Add(int64_t atMs, const SpeedReading& reading, const std::string& unit) {
    if (unit != fUnit) {
        fSamples.clear();
        fUnit = unit;
    }
    TPlotSample sample;
    sample.AtMs = atMs;
    if (reading.Count >= 1) sample.Speeds[0] = reading.Speed1;
    if (reading.Count >= 2) sample.Speeds[1] = reading.Speed2;
    // In time order, whatever the order the readings come in.
    const auto at = std::upper_bound(fSamples.begin(), fSamples.end(), atMs,
                                     [](int64_t t, const TPlotSample& s) { return t < s.AtMs; });
    // upper_bound puts a reading after any that have the same stamp, so equal stamps keep the
    // order they arrived in.
    fSamples.insert(at, sample);
    // The trim counts from the newest sample, not from the clock: a newest sample at 100000 drops
    // everything before 40000. A late reading older than that is dropped as soon as it is
    // inserted.
    const int64_t newest = fSamples.back().AtMs;
    while (!fSamples.empty() && (fSamples.front().AtMs < newest - kWindowMs || fSamples.size() > kMostSamples))
        fSamples.pop_front();
}

bool TSpeedPlotData::AnyWithin(int64_t nowMs) const {
    return !fSamples.empty() && fSamples.back().AtMs >= nowMs - kWindowMs;
}

int TSpeedPlotData::Ceiling(int64_t nowMs) const {
    int highest = 0;
    // The walk starts at the newest sample and stops at the first one older than the window.
    // Because the samples are sorted, nothing older is read. A speed of -1 never raises the
    // ceiling above 0.
    for (auto it = fSamples.rbegin(); it != fSamples.rend() && it->AtMs >= nowMs - kWindowMs; ++it)
        highest = std::max({highest, it->Speeds[0], it->Speeds[1]});
    // Rounds up to whole steps: a highest speed of 0 gives 50, 100 gives 100, and 120 gives
    // (120+49)/50=3 steps, so 150.
    return std::max(1, (highest + kSpeedStep - 1) / kSpeedStep) * kSpeedStep;
}

std::vector<std::vector<TPlotPoint>> TSpeedPlotData::Traces(int target, int64_t nowMs, const TPlotArea& area) const {
    std::vector<std::vector<TPlotPoint>> runs;
    const int ceiling = Ceiling(nowMs);
    const int64_t start = nowMs - kWindowMs;
    // Samples stamped after nowMs are skipped by the loop condition below, so only the window
    // [start, nowMs] is drawn.
    const auto first = std::lower_bound(fSamples.begin(), fSamples.end(), start,
                                        [](const TPlotSample& s, int64_t at) { return s.AtMs < at; });
    bool joined = false;  // the sample before saw the target, close enough to join
    int64_t before = 0;
    for (auto it = first; it != fSamples.end() && it->AtMs <= nowMs; ++it) {
        const int speed = it->Speeds[target];
        // A miss clears joined, so the target's next sighting opens a new run even when it comes
        // within kJoinMs.
        if (speed < 0) {
            joined = false;
            before = it->AtMs;
            continue;
        }
        // Readings at 1000 and 1400 ms join into one run; readings at 1000 and 1600 ms are 600
        // apart, over kJoinMs, so they make two runs.
        if (!joined || it->AtMs - before > kJoinMs) runs.emplace_back();
        // start maps to Left and nowMs to Left+Width: with a width of 600, a sample 30000 ms after
        // start lands at Left+300. The ceiling maps to Top and 0 to Top+Height, so a speed of 75
        // under a ceiling of 150 lands at Top+Height/2.
        runs.back().push_back(TPlotPoint{area.Left + area.Width * static_cast<double>(it->AtMs - start) / kWindowMs,
                                         area.Top + area.Height * (1.0 - static_cast<double>(speed) / ceiling)});
        joined = true;
        before = it->AtMs;
    }
    return runs;
}

}  // namespace console
