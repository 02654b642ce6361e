/*
 * Converts between the radar's configuration record and TConsoleSettings, and gives the settings'
 * display words. SettingsOfRecord and FlagsOf use the same five flag bits, so a record read and
 * written back keeps them. RangeDb keeps DecodeRange's value as it is; only ShownRangeDb clamps
 * it, for display and the log.
 */
#include "radar_settings.h"

#include <algorithm>

namespace console {

TConsoleSettings SettingsOfRecord(const TConfigRecord& record) {
    const uint16_t flags = ConfigFlags(record);
    TConsoleSettings s;
    s.Mph = flags & kFlagMph;
    s.Moving = flags & kFlagMoving;
    s.SameDirection = flags & kFlagSameDirection;
    s.Target1Strongest = flags & kFlagTarget1Strongest;
    s.Target2Strongest = flags & kFlagTarget2Strongest;
    s.RangeDb = DecodeRange(RangeWord(record));
    return s;
}

// For example -75 shows as -60 and 5 shows as 0.
int32_t ShownRangeDb(const TConsoleSettings& s) { return std::clamp(s.RangeDb, kRangeLowestDb, kRangeHighestDb); }

uint16_t FlagsOf(const TConsoleSettings& s) {
    uint16_t flags = 0;
    if (s.Mph) flags |= kFlagMph;
    if (s.Moving) flags |= kFlagMoving;
    if (s.SameDirection) flags |= kFlagSameDirection;
    if (s.Target1Strongest) flags |= kFlagTarget1Strongest;
    if (s.Target2Strongest) flags |= kFlagTarget2Strongest;
    return flags;
}

const char* UnitText(const TConsoleSettings& s) { return s.Mph ? "MPH" : "km/h"; }
const char* ModeText(const TConsoleSettings& s) { return s.Moving ? "Moving (patrol)" : "Stationary"; }
const char* DirectionText(const TConsoleSettings& s) {
    return s.SameDirection ? "Same direction (outgoing)" : "Opposite direction (oncoming)";
}

}  // namespace console
