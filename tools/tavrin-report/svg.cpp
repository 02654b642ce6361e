/*
 * Draws the two report plots as SVG strings on a fixed 760 by 320 canvas, with the plot area inset
 * by fixed margins. Each plot finds its highest value, picks a tick step with NiceStep and rounds
 * the axis top up to a whole step with RoundUp, then maps values to pixels with small lambdas and
 * appends grid, bars, markers and labels in drawing order. Text placed in the picture goes through
 * XmlEscape, and a tally without vehicles yields a titled picture that says so.
 */
#include "svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 760, kHeight = 320;
constexpr int kLeft = 60, kRight = 60, kTop = 44, kBottom = 48;
// With these margins the plot area is 640 by 228 pixels.
constexpr double kPlotWidth = kWidth - kLeft - kRight, kPlotHeight = kHeight - kTop - kBottom;
constexpr const char* kBarColour = "#7ea9d6";
constexpr const char* kP85Colour = "#1d3f72";
constexpr const char* kLimitColour = "#c62828";

std::string Num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

std::string Text(double x, double y, const std::string& text, const char* anchor = "middle",
                 const std::string& extra = "") {
    return "<text x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" text-anchor=\"" + anchor + "\"" + extra + ">" +
           XmlEscape(text) + "</text>\n";
}

std::string Line(double x1, double y1, double x2, double y2, const std::string& style) {
    return "<line x1=\"" + Num(x1) + "\" y1=\"" + Num(y1) + "\" x2=\"" + Num(x2) + "\" y2=\"" + Num(y2) + "\" " +
           style + "/>\n";
}

std::string Open(const std::string& title) {
    return "<svg viewBox=\"0 0 " + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\" width=\"" +
           std::to_string(kWidth) + "\" height=\"" + std::to_string(kHeight) +
           "\" role=\"img\" font-family=\"sans-serif\" font-size=\"12\"><title>" + XmlEscape(title) + "</title>\n";
}

std::string Empty(const std::string& title) {
    return Open(title) + Text(kWidth / 2.0, kHeight / 2.0, "No vehicles in this period.") + "</svg>\n";
}

// Horizontal grid lines with their labels on the left (or right) edge.
std::string YAxis(double top, int64_t step, bool right, const std::string& title) {
    std::string out;
    // The small tolerance lets the top value itself get its label when it is stored a hair below a
    // whole multiple of the step.
    for (int64_t v = 0; v <= top + 1e-9; v += step) {
        const double y = kTop + kPlotHeight - v / top * kPlotHeight;
        // Only the left axis draws grid lines, so a right-hand axis on the same plot adds labels
        // without a second grid.
        if (!right) out += Line(kLeft, y, kLeft + kPlotWidth, y, "stroke=\"#e0e0e0\"");
        out += right ? Text(kLeft + kPlotWidth + 6, y + 4, std::to_string(v), "start")
                     : Text(kLeft - 6, y + 4, std::to_string(v), "end");
    }
    const double x = right ? kWidth - 14 : 14;
    out += "<text transform=\"translate(" + Num(x) + "," + Num(kTop + kPlotHeight / 2) + ") rotate(-90)\" " +
           "text-anchor=\"middle\">" + XmlEscape(title) + "</text>\n";
    return out;
}

// Rounds up to a whole number of steps and never below one step: RoundUp(37, 10) is 40 and
// RoundUp(0, 10) is 10, so an axis top is never zero and the divisions by it stay finite.
double RoundUp(double value, int64_t step) { return std::max<double>(step, std::ceil(value / step) * step); }

}  // namespace

// Both quote kinds are escaped so the result fits inside attribute values quoted either way.
std::string XmlEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

int64_t NiceStep(double top, int ticks) {
    if (top <= 0) return 1;
    const double raw = top / ticks;
    // Example: top 120 with 5 ticks gives raw 24, power 10, and the first multiple not below 24 is
    // 5 times 10 = 50; top 37 gives raw 7.4, power 1, step 10.
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    // Steps stay whole numbers: top 3 with 5 ticks gives raw 0.6 and power 0.1, raised to 1, so
    // the step is 1.
    if (power < 1) power = 1;
    for (int m : {1, 2, 5, 10})
        if (m * power >= raw) return static_cast<int64_t>(m * power);
    return static_cast<int64_t>(10 * power);
}

std::string HistogramSvg(const TSpeedTally& speeds, std::optional<int64_t> limit) {
    const std::string title = "Vehicles by speed";
    if (speeds.Count() == 0) return Empty(title);
    // Bins of speeds (5k, 5k+5], the first 0 to 5; speeds below 0 count in the first.
    std::vector<uint64_t> bins;
    for (const auto& [speed, count] : speeds.Counts()) {
        // No radar reports more than kMostSpeed: a journal that says so
        // anyway (edited by hand) has those speeds counted in the last bin.
        const int64_t shown = std::min<int64_t>(speed, kMostSpeed);
        // Example: speeds 1 to 5 fall in bin 0 and 46 to 50 in bin 9, since (50 - 1) / 5 is 9;
        // speed 0 and any below it also go to bin 0.
        const size_t bin = shown <= 0 ? 0 : static_cast<size_t>((shown - 1) / kHistogramBin);
        // The vector grows only as far as the fastest bin, so its size times the bin width is the
        // right edge of the data.
        if (bins.size() <= bin) bins.resize(bin + 1, 0);
        bins[bin] += count;
    }
    const int64_t p85 = std::min<int64_t>(speeds.Percentile(85), kMostSpeed);
    int64_t right = static_cast<int64_t>(bins.size()) * kHistogramBin;
    // The axis runs at least one bin past the limit so the limit marker never sits on the edge;
    // data up to 40 with limit 50 gives 55, rounded up to an xTop of 60.
    if (limit) right = std::max(right, *limit + kHistogramBin);
    const double xTop = RoundUp(static_cast<double>(right), 10);
    // bins is never empty here, since the tally has at least one speed and each speed fills a bin.
    const uint64_t most = *std::max_element(bins.begin(), bins.end());
    const int64_t yStep = NiceStep(static_cast<double>(most), 5);
    const double yTop = RoundUp(static_cast<double>(most), yStep);
    auto X = [&](double kmh) { return kLeft + kmh / xTop * kPlotWidth; };
    auto Y = [&](double n) { return kTop + kPlotHeight - n / yTop * kPlotHeight; };

    std::string svg = Open(title);
    svg += YAxis(yTop, yStep, false, "vehicles");
    for (size_t i = 0; i < bins.size(); ++i) {
        // Empty bins draw nothing but keep their place on the axis.
        if (bins[i] == 0) continue;
        const double x0 = X(static_cast<double>(i * kHistogramBin)), x1 = X(static_cast<double>((i + 1) * kHistogramBin));
        const double y = Y(static_cast<double>(bins[i]));
        const int64_t low = i == 0 ? 0 : static_cast<int64_t>(i) * kHistogramBin + 1;
        // Each bar is inset half a pixel and narrowed by one so neighbours stay apart, yet never
        // thinner than half a pixel; its tooltip gives the bin's speed range and count.
        svg += "<rect x=\"" + Num(x0 + 0.5) + "\" y=\"" + Num(y) + "\" width=\"" + Num(std::max(0.5, x1 - x0 - 1)) +
               "\" height=\"" + Num(kTop + kPlotHeight - y) + "\" fill=\"" + kBarColour + "\"><title>" +
               std::to_string(low) + "–" + std::to_string((i + 1) * kHistogramBin) + " km/h: " +
               std::to_string(bins[i]) + "</title></rect>\n";
    }
    // Speed ticks are at least 10 km/h apart: for an xTop of 60 NiceStep gives 5, raised to 10, so
    // the ticks read 0, 10 up to 60.
    const int64_t xStep = NiceStep(xTop, 12) < 10 ? 10 : NiceStep(xTop, 12);
    for (int64_t v = 0; v <= xTop; v += xStep) {
        svg += Line(X(v), kTop + kPlotHeight, X(v), kTop + kPlotHeight + 4, "stroke=\"#333\"");
        svg += Text(X(v), kTop + kPlotHeight + 17, std::to_string(v));
    }
    svg += Line(kLeft, kTop + kPlotHeight, kLeft + kPlotWidth, kTop + kPlotHeight, "stroke=\"#333\"");
    svg += Text(kLeft + kPlotWidth / 2, kHeight - 8, "speed (km/h)");
    // The markers: the limit above, the 85th percentile below it.
    svg += Line(X(p85), kTop - 4, X(p85), kTop + kPlotHeight, "stroke=\"" + std::string(kP85Colour) +
                                                                   "\" stroke-width=\"2\"");
    // A label that would run past the right edge of the picture stands on
    // the left of its marker instead (bold 12 px text: about 7.5 px a letter).
    const auto labelAt = [&](double x, const std::string& text) {
        // Example: "limit 50 km/h" has 13 letters, about 97.5 px, so a marker right of 658.5 px
        // gets its label on its left.
        return x + 4 + 7.5 * static_cast<double>(text.size()) > kWidth ? std::make_pair(x - 4, "end")
                                                                      : std::make_pair(x + 4, "start");
    };
    const std::string p85Label = "85th percentile " + std::to_string(p85) + " km/h";
    const auto [p85x, p85anchor] = labelAt(X(p85), p85Label);
    svg += Text(p85x, kTop - 6, p85Label, p85anchor,
                " fill=\"" + std::string(kP85Colour) + "\" font-weight=\"bold\"");
    if (limit) {
        // The limit line reaches higher than the percentile line so its label, 24 px above the
        // plot, stands clear of the percentile label at 6 px.
        svg += Line(X(*limit), kTop - 22, X(*limit), kTop + kPlotHeight,
                    "stroke=\"" + std::string(kLimitColour) + "\" stroke-width=\"2\" stroke-dasharray=\"6,4\"");
        const std::string limitLabel = "limit " + std::to_string(*limit) + " km/h";
        const auto [limitX, limitAnchor] = labelAt(X(*limit), limitLabel);
        svg += Text(limitX, kTop - 24, limitLabel, limitAnchor,
                    " fill=\"" + std::string(kLimitColour) + "\" font-weight=\"bold\"");
    }
    return svg + "</svg>\n";
}

std::string HourlySvg(const std::array<TSpeedTally, 24>& hours) {
    const std::string title = "Vehicles and 85th percentile by hour of day";
    uint64_t most = 0;
    // fastest starts at 0 and is raised to at least 1 below, so the speed axis has a positive top
    // even when every hour's percentile is 0.
    int64_t fastest = 0;
    for (const TSpeedTally& h : hours) {
        most = std::max(most, h.Count());
        if (h.Count()) fastest = std::max(fastest, std::min<int64_t>(h.Percentile(85), kMostSpeed));
    }
    if (most == 0) return Empty(title);
    const int64_t yStep = NiceStep(static_cast<double>(most), 5);
    const double yTop = RoundUp(static_cast<double>(most), yStep);
    const int64_t sStep = NiceStep(static_cast<double>(std::max<int64_t>(fastest, 1)), 5);
    const double sTop = RoundUp(static_cast<double>(std::max<int64_t>(fastest, 1)), sStep);
    // Each of the 24 hours gets an equal slot, about 26.7 px wide in the 640 px plot.
    const double slot = kPlotWidth / 24;
    auto Y = [&](double n) { return kTop + kPlotHeight - n / yTop * kPlotHeight; };
    auto S = [&](double kmh) { return kTop + kPlotHeight - kmh / sTop * kPlotHeight; };

    std::string svg = Open(title);
    svg += YAxis(yTop, yStep, false, "vehicles");
    // Two axes share the plot height: counts on the left scaled to yTop, speeds on the right
    // scaled to sTop.
    svg += YAxis(sTop, sStep, true, "85th percentile (km/h)");
    for (int h = 0; h < 24; ++h) {
        const TSpeedTally& t = hours[static_cast<size_t>(h)];
        const double x = kLeft + h * slot;
        if (t.Count()) {
            const double y = Y(static_cast<double>(t.Count()));
            svg += "<rect x=\"" + Num(x + 3) + "\" y=\"" + Num(y) + "\" width=\"" + Num(slot - 6) + "\" height=\"" +
                   Num(kTop + kPlotHeight - y) + "\" fill=\"" + kBarColour + "\"><title>" + std::to_string(h) +
                   ":00–" + std::to_string(h) + ":59: " + std::to_string(t.Count()) + " vehicles</title></rect>\n";
        }
        svg += Text(x + slot / 2, kTop + kPlotHeight + 17, std::to_string(h));
    }
    // The percentile line, broken at hours without vehicles.
    std::string run;
    // Running to 24 inclusive lets the end of the day close the last run, so a run that reaches
    // hour 23 is still drawn.
    for (int h = 0; h <= 24; ++h) {
        const bool has = h < 24 && hours[static_cast<size_t>(h)].Count() > 0;
        if (has) {
            const double x = kLeft + h * slot + slot / 2;
            run += (run.empty() ? "" : " ") + Num(x) + "," + Num(S(static_cast<double>(std::min<int64_t>(hours[static_cast<size_t>(h)].Percentile(85), kMostSpeed))));
        } else if (!run.empty()) {
            // A lone hour between empty ones makes no line segment; the circles drawn next mark
            // every hour with vehicles, joined or not.
            svg += "<polyline points=\"" + run + "\" fill=\"none\" stroke=\"" + kP85Colour + "\" stroke-width=\"2\"/>\n";
            run.clear();
        }
    }
    for (int h = 0; h < 24; ++h) {
        const TSpeedTally& t = hours[static_cast<size_t>(h)];
        if (!t.Count()) continue;
        const int64_t p = std::min<int64_t>(t.Percentile(85), kMostSpeed);
        svg += "<circle cx=\"" + Num(kLeft + h * slot + slot / 2) + "\" cy=\"" + Num(S(static_cast<double>(p))) +
               "\" r=\"3.5\" fill=\"" + kP85Colour + "\"><title>" + std::to_string(h) + ":00: 85th percentile " +
               std::to_string(p) + " km/h</title></circle>\n";
    }
    svg += Line(kLeft, kTop + kPlotHeight, kLeft + kPlotWidth, kTop + kPlotHeight, "stroke=\"#333\"");
    svg += Text(kLeft + kPlotWidth / 2, kHeight - 8, "hour of day");
    // Legend.
    svg += "<rect x=\"" + Num(kLeft) + "\" y=\"12\" width=\"14\" height=\"10\" fill=\"" + kBarColour + "\"/>\n";
    svg += Text(kLeft + 20, 21, "vehicles", "start");
    svg += Line(kLeft + 110, 17, kLeft + 134, 17, "stroke=\"" + std::string(kP85Colour) + "\" stroke-width=\"2\"");
    svg += "<circle cx=\"" + Num(kLeft + 122) + "\" cy=\"17\" r=\"3.5\" fill=\"" + kP85Colour + "\"/>\n";
    svg += Text(kLeft + 140, 21, "85th percentile (km/h)", "start");
    return svg + "</svg>\n";
}
