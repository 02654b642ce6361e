// The speed plot's data without a window: the readings of the last minute,
// each with the speeds of the targets seen, and where each lands on a plot
// area of a given size.
//
// - Time runs left to right; the right edge is now, the left edge
//   kWindowMs before. Samples older than that are dropped as readings come.
// - A target's trace joins two readings that follow each other within
//   kJoinMs and both saw it. A reading that did not see it leaves a gap, and
//   so does a pause in the readings (continuous measurement off), so a
//   single "Measure Speed" between pauses shows as one point.
// - The speed axis goes from 0 to a ceiling in steps of kSpeedStep, the
//   smallest that holds every speed shown (at least one step).
// - The samples hold the speeds in the unit the radar reports. When the
//   unit changes, the samples in the old unit go: the axis shows one unit.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "console/zuvrel_protocol.h"

namespace console {

struct TPlotSample {
    int64_t AtMs = 0;   // steady clock
    int Speeds[2] = {-1, -1};  // per target; -1 when not seen
};

struct TPlotPoint {
    double X = 0, Y = 0;
};

// The plot area in pixels: left, top, width, height.
struct TPlotArea {
    double Left = 0, Top = 0, Width = 0, Height = 0;
};

class TSpeedPlotData {
public:
    static constexpr int64_t kWindowMs = 60000;
    static constexpr int64_t kJoinMs = 500;
    static constexpr int kSpeedStep = 50;
    // A bound on the samples kept whatever the pace of the readings.
    static constexpr size_t kMostSamples = 8192;

    // A reading shown at atMs, in unit; kept in time order even when it
    // came after a later one.
    void Add(int64_t atMs, const SpeedReading& reading, const std::string& unit);
    void Clear() { fSamples.clear(); }

    const std::deque<TPlotSample>& Samples() const { return fSamples; }
    const std::string& Unit() const { return fUnit; }
    // Whether any reading falls within the window ending at nowMs.
    bool AnyWithin(int64_t nowMs) const;
    // The top of the speed axis for the window ending at nowMs.
    int Ceiling(int64_t nowMs) const;
    // The traces of target (0 or 1) within the window ending at nowMs, as
    // runs of joined points in area; a run of one point is a lone reading.
    std::vector<std::vector<TPlotPoint>> Traces(int target, int64_t nowMs, const TPlotArea& area) const;

private:
    std::deque<TPlotSample> fSamples;
    std::string fUnit;
};

}  // namespace console
