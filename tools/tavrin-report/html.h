// The report as one self-contained HTML page: the summary table, the speed
// histogram and the hourly plot as inline SVG, and how the figures are
// worked out. It refers to nothing outside itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "stats.h"

struct TPageInfo {
    std::string Journal;  // the journal's path, as shown
    std::string From, To;  // the period asked for; empty: open
    std::optional<int64_t> Limit;
};

std::string ReportPage(const TSummary& summary, const TPageInfo& info);
