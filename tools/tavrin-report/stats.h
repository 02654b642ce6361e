// The report's figures. Percentiles by nearest rank: the P-th percentile of
// N speeds is the speed at rank ceil(P * N / 100) when the speeds are put in
// ascending order (rank 1 the slowest); the median is the 50th percentile.
// "Above the limit" means strictly faster than the limit.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The highest speed the figures and plots count (km/h): anything beyond is
// counted as this. The journal reader passes only speeds a radar reports
// (0 to 255) and leaves the rest out; this bounds figures made otherwise.
constexpr int64_t kMostSpeed = 500;

// How many vehicles went at each speed (km/h).
class TSpeedTally {
public:
    void Add(int64_t speed, uint64_t times = 1);
    uint64_t Count() const { return fCount; }
    // Only meaningful with Count() > 0.
    double Mean() const;
    int64_t Max() const { return fMax; }
    int64_t Percentile(int percent) const;
    uint64_t Above(int64_t limit) const;
    // Every speed with its count, slowest first.
    std::vector<std::pair<int64_t, uint64_t>> Counts() const;

private:
    static constexpr int64_t kDirect = 1024;  // speeds 0 to 1023 counted in place
    std::vector<uint64_t> fDirect = std::vector<uint64_t>(kDirect, 0);
    std::map<int64_t, uint64_t> fOther;
    uint64_t fCount = 0;
    long double fSum = 0;
    int64_t fMax = INT64_MIN;
};

// Rank of the P-th percentile among n (1 to n), nearest-rank method.
uint64_t NearestRank(int percent, uint64_t n);

// One row of the summary; no figures when there were no vehicles.
struct TFigures {
    uint64_t Vehicles = 0;
    double Mean = 0;
    int64_t Median = 0, P85 = 0, P98 = 0, Max = 0;
    double AbovePercent = 0;  // with a limit
};
TFigures FiguresOf(const TSpeedTally& tally, std::optional<int64_t> limit);

// Speeds per day ("2008-03-07"), in total and per hour of day, from the
// journal's local times "2008-03-07 09:05:02".
class TSummary {
public:
    void Add(std::string_view localTime, int64_t speed);
    const std::map<std::string, TSpeedTally>& Days() const { return fDays; }
    const TSpeedTally& Total() const { return fTotal; }
    const std::array<TSpeedTally, 24>& Hours() const { return fHours; }
    // Events of the period whose speed is none a radar reports: not in the
    // figures, only counted.
    void LeaveOut(uint64_t events) { fLeftOut += events; }
    uint64_t LeftOut() const { return fLeftOut; }

private:
    std::map<std::string, TSpeedTally> fDays;
    TSpeedTally fTotal;
    std::array<TSpeedTally, 24> fHours;
    std::string fLastDay;
    TSpeedTally* fLastTally = nullptr;
    uint64_t fLeftOut = 0;
};

// "2 events are left out: the speed is not a whole number from 0 to 255
// km/h (tavrin-report verify lists them)."; empty when none is.
std::string LeftOutText(const TSummary& summary);

// "57.0"
std::string OneDecimal(double value);
// The plain text table: a line per day, then the total.
std::string SummaryText(const TSummary& summary, std::optional<int64_t> limit);
