// The speed plot's data: traces joined, gaps, the minute shown, the speed
// axis, placed on a plot area, without a window.
#include "console/speed_plot_data.h"

#include <gtest/gtest.h>

namespace {

using console::TPlotArea;
using console::TSpeedPlotData;

// 600 by 100 pixels: a pixel is 100 ms, and 1 km/h at a ceiling of 100.
const TPlotArea kArea{10, 20, 600, 100};

std::vector<std::vector<std::pair<double, double>>> Runs(const TSpeedPlotData& data, int target, int64_t now) {
    std::vector<std::vector<std::pair<double, double>>> runs;
    for (const auto& run : data.Traces(target, now, kArea)) {
        runs.emplace_back();
        for (const auto& p : run) runs.back().emplace_back(p.X, p.Y);
    }
    return runs;
}

using Trace = std::vector<std::pair<double, double>>;

TEST(SpeedPlotData, ContinuousReadingsJoinAndGapsBreakThem) {
    TSpeedPlotData data;
    const int64_t t0 = 100000;
    data.Add(t0, {2, 60, 80}, "km/h");
    data.Add(t0 + 100, {2, 70, 90}, "km/h");
    data.Add(t0 + 200, {1, 50, 0}, "km/h");  // target 2 not seen
    data.Add(t0 + 300, {0, 0, 0}, "km/h");   // nothing seen
    data.Add(t0 + 400, {2, 40, 20}, "km/h");
    data.Add(t0 + 5000, {1, 30, 0}, "km/h");  // after a pause: a lone reading
    const int64_t now = t0 + 60000;           // t0 is at the left edge
    EXPECT_EQ(data.Ceiling(now), 100);
    EXPECT_EQ(Runs(data, 0, now), (std::vector<Trace>{{{10, 60}, {11, 50}, {12, 70}}, {{14, 80}}, {{60, 90}}}));
    EXPECT_EQ(Runs(data, 1, now), (std::vector<Trace>{{{10, 40}, {11, 30}}, {{14, 100}}}));
}

TEST(SpeedPlotData, TheMinuteScrollsAndOlderReadingsGo) {
    TSpeedPlotData data;
    data.Add(0, {1, 10, 0}, "km/h");
    data.Add(30000, {1, 20, 0}, "km/h");
    EXPECT_EQ(Runs(data, 0, 30000).size(), 2u);
    EXPECT_EQ(Runs(data, 0, 30000)[1], (Trace{{610, 80}})) << "the newest reading at the right edge";
    EXPECT_EQ(Runs(data, 0, 40000)[1], (Trace{{510, 80}})) << "10 s later, 100 pixels to the left";
    EXPECT_EQ(Runs(data, 0, 70000).size(), 1u) << "older than a minute: not drawn";
    EXPECT_TRUE(data.AnyWithin(90000));
    EXPECT_FALSE(data.AnyWithin(90001));
    data.Add(60001, {1, 30, 0}, "km/h");
    EXPECT_EQ(data.Samples().size(), 2u) << "the reading beyond the minute is dropped";
}

TEST(SpeedPlotData, SpeedAxisCeiling) {
    const struct {
        int speed;
        int ceiling;
    } rows[] = {{0, 50}, {1, 50}, {50, 50}, {51, 100}, {180, 200}, {255, 300}};
    for (const auto& r : rows) {
        TSpeedPlotData data;
        data.Add(0, {2, 0, static_cast<uint8_t>(r.speed)}, "km/h");
        EXPECT_EQ(data.Ceiling(0), r.ceiling) << r.speed;
    }
    TSpeedPlotData empty;
    EXPECT_EQ(empty.Ceiling(0), 50);
}

TEST(SpeedPlotData, ANewUnitStartsAfresh) {
    TSpeedPlotData data;
    data.Add(0, {1, 100, 0}, "km/h");
    data.Add(100, {1, 62, 0}, "MPH");
    ASSERT_EQ(data.Samples().size(), 1u);
    EXPECT_EQ(data.Unit(), "MPH");
    EXPECT_EQ(data.Ceiling(100), 100);
}

// A reading may come after a later one: the samples stay in time order and
// the traces join them by time.
TEST(SpeedPlotData, ReadingsOutOfOrderGoInTimeOrder) {
    TSpeedPlotData data;
    const int64_t t0 = 100000;
    data.Add(t0 + 200, {1, 30, 0}, "km/h");
    data.Add(t0 + 100, {1, 20, 0}, "km/h");
    data.Add(t0, {1, 10, 0}, "km/h");
    data.Add(t0 + 300, {1, 40, 0}, "km/h");
    std::vector<int64_t> times;
    for (const auto& s : data.Samples()) times.push_back(s.AtMs);
    EXPECT_EQ(times, (std::vector<int64_t>{t0, t0 + 100, t0 + 200, t0 + 300}));
    EXPECT_EQ(Runs(data, 0, t0 + 60000), (std::vector<Trace>{{{10, 100}, {11, 80}, {12, 60}, {13, 40}}}));
}

TEST(SpeedPlotData, SamplesAreBoundedWhateverThePace) {
    TSpeedPlotData data;
    for (int64_t i = 0; i < 3 * int64_t(TSpeedPlotData::kMostSamples); ++i) data.Add(i, {1, 1, 0}, "km/h");
    EXPECT_EQ(data.Samples().size(), TSpeedPlotData::kMostSamples);
    EXPECT_EQ(data.Samples().back().AtMs, 3 * int64_t(TSpeedPlotData::kMostSamples) - 1);
}

}  // namespace
