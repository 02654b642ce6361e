/*
 * Counts speeds and turns the counts into the report's figures and its text table. A TSpeedTally
 * keeps a count per speed, in a flat array for 0 to 1023 and a map for the rest, with a running
 * count, sum and maximum; percentiles and the above-limit count walk those counts slowest first.
 * TSummary feeds each event into the tally of its day, of its hour of day and of the total, and
 * SummaryText renders a FiguresOf row per day, one for the total, then the left-out note.
 */
#include "stats.h"

#include <algorithm>
#include <cstdio>

void TSpeedTally::Add(int64_t speed, uint64_t times) {
    if (times == 0) return;
    // Only speeds outside 0 to 1023 reach the map, so its keys are either negative or at least
    // 1024, which Counts relies on to merge in order.
    if (speed >= 0 && speed < kDirect) fDirect[static_cast<size_t>(speed)] += times;
    else fOther[speed] += times;
    fCount += times;
    // The product is formed in long double, since speed times count can exceed what an int64
    // holds.
    fSum += static_cast<long double>(speed) * static_cast<long double>(times);
    if (speed > fMax) fMax = speed;
}

double TSpeedTally::Mean() const { return fCount ? static_cast<double>(fSum / static_cast<long double>(fCount)) : 0; }

std::vector<std::pair<int64_t, uint64_t>> TSpeedTally::Counts() const {
    std::vector<std::pair<int64_t, uint64_t>> counts;
    // Merges the two stores in ascending order: the map's negative keys, then the array's nonzero
    // entries, then the map's keys of 1024 and up.
    auto other = fOther.begin();
    for (; other != fOther.end() && other->first < 0; ++other) counts.push_back(*other);
    for (int64_t s = 0; s < kDirect; ++s)
        if (fDirect[static_cast<size_t>(s)]) counts.emplace_back(s, fDirect[static_cast<size_t>(s)]);
    for (; other != fOther.end(); ++other) counts.push_back(*other);
    return counts;
}

uint64_t NearestRank(int percent, uint64_t n) {
    // ceil(percent * n / 100) in whole numbers, at least 1
    const uint64_t rank = (static_cast<uint64_t>(percent) * n + 99) / 100;
    return rank == 0 ? 1 : rank;
}

int64_t TSpeedTally::Percentile(int percent) const {
    const uint64_t rank = NearestRank(percent, fCount);
    uint64_t seen = 0;
    // With speeds 40, 50, 60 and 70 the running count reaches rank 4 at 70 for the 85th percentile
    // and rank 2 at 50 for the median.
    for (const auto& [speed, count] : Counts()) {
        seen += count;
        if (seen >= rank) return speed;
    }
    return fMax;
}

uint64_t TSpeedTally::Above(int64_t limit) const {
    uint64_t above = 0;
    for (const auto& [speed, count] : Counts())
        if (speed > limit) above += count;
    return above;
}

TFigures FiguresOf(const TSpeedTally& tally, std::optional<int64_t> limit) {
    TFigures f;
    f.Vehicles = tally.Count();
    if (f.Vehicles == 0) return f;
    f.Mean = tally.Mean();
    f.Median = tally.Percentile(50);
    f.P85 = tally.Percentile(85);
    f.P98 = tally.Percentile(98);
    f.Max = tally.Max();
    if (limit) f.AbovePercent = 100.0 * static_cast<double>(tally.Above(*limit)) / static_cast<double>(f.Vehicles);
    return f;
}

void TSummary::Add(std::string_view localTime, int64_t speed) {
    // Clamping first means the day, hour and total tallies all see the same bounded speed.
    speed = std::clamp<int64_t>(speed, 0, kMostSpeed);
    const std::string_view day = localTime.substr(0, 10);
    // Consecutive events of the same day reuse the cached tally instead of looking it up; the
    // pointer into the std::map stays valid when other days are inserted.
    if (!fLastTally || day != fLastDay) {
        fLastDay = std::string(day);
        fLastTally = &fDays[fLastDay];
    }
    fLastTally->Add(speed);
    fTotal.Add(speed);
    // The hour is read from characters 11 and 12, "09" giving 9; a time too short, or digits
    // outside 0 to 23, adds to no hour but still to the day and total.
    if (localTime.size() >= 13) {
        const int hour = (localTime[11] - '0') * 10 + (localTime[12] - '0');
        if (hour >= 0 && hour < 24) fHours[static_cast<size_t>(hour)].Add(speed);
    }
}

std::string OneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

namespace {

std::string Row(const std::string& label, const TFigures& f, std::optional<int64_t> limit) {
    char line[160];
    if (f.Vehicles == 0) {
        // The widths match the header so the columns stay aligned; a row with no vehicles prints 0
        // and dashes, plus a dash under the limit column when there is one.
        std::snprintf(line, sizeof line, "%-10s %9d %7s %7s %5s %5s %5s", label.c_str(), 0, "-", "-", "-", "-", "-");
        std::string text = line;
        if (limit) text += "        -";
        return text + "\n";
    }
    std::snprintf(line, sizeof line, "%-10s %9llu %7s %7lld %5lld %5lld %5lld", label.c_str(),
                  static_cast<unsigned long long>(f.Vehicles), OneDecimal(f.Mean).c_str(),
                  static_cast<long long>(f.Median), static_cast<long long>(f.P85), static_cast<long long>(f.P98),
                  static_cast<long long>(f.Max));
    std::string text = line;
    if (limit) {
        std::snprintf(line, sizeof line, " %7s %%", OneDecimal(f.AbovePercent).c_str());
        text += line;
    }
    return text + "\n";
}

}  // namespace

std::string SummaryText(const TSummary& summary, std::optional<int64_t> limit) {
    std::string text = "Speeds in km/h; percentiles by nearest rank";
    if (limit) text += "; limit " + std::to_string(*limit) + " km/h";
    text += ".\n";
    char header[160];
    std::snprintf(header, sizeof header, "%-10s %9s %7s %7s %5s %5s %5s", "Day", "Vehicles", "Mean", "Median", "P85",
                  "P98", "Max");
    text += header;
    if (limit) text += "  > limit";
    text += "\n";
    for (const auto& [day, tally] : summary.Days()) text += Row(day, FiguresOf(tally, limit), limit);
    text += Row("Total", FiguresOf(summary.Total(), limit), limit);
    return text + LeftOutText(summary);
}

std::string LeftOutText(const TSummary& summary) {
    const uint64_t n = summary.LeftOut();
    // Nothing is appended when no event was left out, so the table then ends at the total.
    if (n == 0) return "";
    return std::to_string(n) + (n == 1 ? " event is" : " events are") +
           " left out: the speed is not a whole number from 0 to 255 km/h (tavrin-report verify lists them).\n";
}
