// The report's plots as inline SVG, drawn from the figures alone (no
// script, no fonts or images from elsewhere).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "stats.h"

// Text safe inside XML and HTML elements and attribute values.
std::string XmlEscape(std::string_view text);

// Bars of 5 km/h, each the speeds above its lower edge up to and including
// its upper one (46-50, 51-55, ...; the first 0-5), with the limit and the
// 85th percentile marked as lines at their speed.
constexpr int kHistogramBin = 5;
std::string HistogramSvg(const TSpeedTally& speeds, std::optional<int64_t> limit);

// Vehicles per hour of day as bars (left axis) and the hour's 85th
// percentile as points joined by a line (right axis, km/h).
std::string HourlySvg(const std::array<TSpeedTally, 24>& hours);

// The step of the axis ticks: 1, 2 or 5 times a power of ten, giving about
// `ticks` ticks up to `top`.
int64_t NiceStep(double top, int ticks);
