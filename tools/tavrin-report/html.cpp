/*
 * Builds the whole report page as one string, in this order: the head with its inline style, the
 * journal and period, a summary table with a row for each day and a bold total row, an optional
 * note about rows left out, the two SVG figures, and a closing explanation. Whether a limit was
 * given adds a column and its header, a caption clause and a sentence of the explanation, so the
 * header and every row must agree on the number of cells. The journal path, the period and the day
 * labels pass through XmlEscape.
 */
#include "html.h"

#include "svg.h"

namespace {

// Number cells take class "n", which the page style right-aligns with tabular digits. Every cell's
// text is escaped.
std::string Cell(const std::string& text, bool number = true) {
    return std::string(number ? "<td class=\"n\">" : "<td>") + XmlEscape(text) + "</td>";
}

// A day with no vehicles gets a dash in each figure column: five of them (mean, median, 85th,
// 98th, maximum), plus one when there is a limit. With a limit the row has 2 + 6 = 8 cells,
// matching the 8 header cells.
std::string TableRow(const std::string& label, const TFigures& f, std::optional<int64_t> limit, bool total) {
    std::string row = total ? "<tr class=\"total\">" : "<tr>";
    row += Cell(label, false) + Cell(std::to_string(f.Vehicles));
    if (f.Vehicles == 0) {
        for (int i = 0; i < (limit ? 6 : 5); ++i) row += Cell("–");
    } else {
        row += Cell(OneDecimal(f.Mean)) + Cell(std::to_string(f.Median)) + Cell(std::to_string(f.P85)) +
               Cell(std::to_string(f.P98)) + Cell(std::to_string(f.Max));
        if (limit) row += Cell(OneDecimal(f.AbovePercent) + " %");
    }
    return row + "</tr>\n";
}

// Words the open ends: with only To given, the period reads "up to" that day, and with neither
// given it reads all days.
std::string Period(const TPageInfo& info) {
    if (info.From.empty() && info.To.empty()) return "all days in the journal";
    if (info.From.empty()) return "up to " + info.To;
    if (info.To.empty()) return "from " + info.From;
    return info.From + " to " + info.To;
}

}  // namespace

std::string ReportPage(const TSummary& summary, const TPageInfo& info) {
    const std::optional<int64_t> limit = info.Limit;
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Traffic speed report</title>\n<style>\n"
        "body{font-family:sans-serif;margin:24px;color:#222;max-width:820px}\n"
        "table{border-collapse:collapse;margin:8px 0 20px}\n"
        "th,td{padding:3px 10px;border-bottom:1px solid #ddd}\n"
        "th{background:#f0f3f7;text-align:right}th:first-child{text-align:left}\n"
        "td.n{text-align:right;font-variant-numeric:tabular-nums}\n"
        "tr.total td{font-weight:bold;border-top:2px solid #888}\n"
        "figure{margin:0 0 20px}figcaption{font-size:13px;color:#555}\n"
        "p.note{font-size:13px;color:#444}\n"
        "</style>\n</head>\n<body>\n<h1>Traffic speed report</h1>\n";
    page += "<p>Journal: " + XmlEscape(info.Journal) + "<br>Period: " + XmlEscape(Period(info));
    if (limit) page += "<br>Speed limit: " + std::to_string(*limit) + " km/h";
    page += "</p>\n<h2>Summary</h2>\n<table>\n<tr><th>Day</th><th>Vehicles</th><th>Mean</th><th>Median</th>"
            "<th>85th pct.</th><th>98th pct.</th><th>Maximum</th>";
    if (limit) page += "<th>Above the limit</th>";
    page += "</tr>\n";
    for (const auto& [day, tally] : summary.Days()) page += TableRow(day, FiguresOf(tally, limit), limit, false);
    // The total row uses the whole period's tally and is set in bold by the tr.total style.
    page += TableRow("Total", FiguresOf(summary.Total(), limit), limit, true);
    page += "</table>\n";
    // The note appears only when some rows were left out.
    if (summary.LeftOut()) page += "<p class=\"note\">" + XmlEscape(LeftOutText(summary)) + "</p>\n";
    page += "<h2>Speeds</h2>\n<figure>\n" + HistogramSvg(summary.Total(), limit) +
            "<figcaption>Vehicles by speed in bars of 5 km/h (0–5, 6–10, 11–15, …); the line marks the 85th "
            "percentile";
    if (limit) page += ", the dashed line the limit";
    page += ".</figcaption>\n</figure>\n";
    page += "<h2>By hour of day</h2>\n<figure>\n" + HourlySvg(summary.Hours()) +
            "<figcaption>Vehicles in each hour of the day over the whole period (bars, left scale) and the hour's "
            "85th percentile speed (points, right scale).</figcaption>\n</figure>\n";
    page +=
        "<h2>How the figures are worked out</h2>\n<p class=\"note\">Speeds are in km/h as the radar reported them; "
        "days and hours are the station's local time as the journal holds it. Percentiles are by nearest rank: "
        "with the N speeds of a day put in ascending order, the P-th percentile is the speed at rank "
        "⌈P × N / 100⌉, so it is always a speed that was measured. The median is the 50th percentile. ";
    // Written as &quot; because this literal goes into the page as it is, without XmlEscape.
    if (limit) page += "&quot;Above the limit&quot; counts vehicles strictly faster than the limit. ";
    page += "The mean is the arithmetic mean, to one decimal.</p>\n</body>\n</html>\n";
    return page;
}
