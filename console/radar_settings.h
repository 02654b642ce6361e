// The zuvrel radar's five settings and its range, as the console holds
// them once read from the radar's configuration record or written to it,
// and the words the console uses for them.
#pragma once

#include <cstdint>
#include <string>

#include "console/zuvrel_protocol.h"

namespace console {

struct TConsoleSettings {
    bool Mph = false;                // speed unit: "MPH", else "km/h"
    bool Moving = false;             // "Moving (patrol)", else "Stationary"
    bool SameDirection = false;      // "Same direction (outgoing)", else "Opposite direction (oncoming)"
    bool Target1Strongest = false;   // "Strongest", else "Fastest"
    bool Target2Strongest = false;
    int32_t RangeDb = 0;             // whole decibels (DecodeRange, not clamped)

    bool operator==(const TConsoleSettings&) const = default;
};

// The ends of the range track bar, in whole decibels.
constexpr int32_t kRangeLowestDb = -60;
constexpr int32_t kRangeHighestDb = 0;
// The range as the track bar shows it: RangeDb within the bar's ends.
int32_t ShownRangeDb(const TConsoleSettings& settings);

TConsoleSettings SettingsOfRecord(const TConfigRecord& record);
uint16_t FlagsOf(const TConsoleSettings& settings);

// The choices' texts, as the configuration controls show them.
const char* UnitText(const TConsoleSettings& settings);
const char* ModeText(const TConsoleSettings& settings);
const char* DirectionText(const TConsoleSettings& settings);

}  // namespace console
