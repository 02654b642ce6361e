/*
 * Tests the speed-report tool from the figures up to the archive check, each test through the
 * calls a report makes. Speed lists become tallies, then figures, summary text, CSV cells, SVG
 * plots and an HTML page. Journals are written by the station's own writer, by raw SQL through
 * CraftedJournal, or as a version-1 schema, then read back with TJournalReader. Verify tests
 * script a running station through the pause hook of a look plan, so each look sees a set order of
 * renames and new rows. Tests that need another user, a hang limit or odd file kinds run in a
 * child process under their own temp folder.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "archive_path.h"
#include "args.h"
#include "csv.h"
#include "html.h"
#include "journal_reader.h"
#include "photo_names.h"
#include "station/journal/journal.h"
#include "station/journal/journal_schema.h"
#include "station/journal/sha256.h"
#include "stats.h"
#include "support/child.h"
#include "support/systime.h"
#include "support/tempdir.h"
#include "svg.h"
#include "verify.h"
#include "verify_looks.h"

namespace {

namespace fs = std::filesystem;

// Builds a tally by adding the speeds one by one in the given order.
TSpeedTally Tally(const std::vector<int64_t>& speeds) {
    TSpeedTally t;
    for (int64_t s : speeds) t.Add(s);
    return t;
}

// Worked by hand: sort, rank ceil(P * N / 100), count strictly above the limit.
TEST(ReportFigures, AgainstHandWorkedTable) {
    // One row of the hand-worked table. `mean` and `above` are the one-decimal texts, compared as
    // strings so rounding is checked too.
    struct Case {
        const char* name;
        std::vector<int64_t> speeds;
        int64_t limit;
        uint64_t vehicles;
        const char* mean;
        int64_t median, p85, p98, max;
        const char* above;
    } cases[] = {
        {"ten speeds", {50, 30, 100, 40, 50, 80, 40, 60, 70, 50}, 50, 10, "57.0", 50, 80, 100, 100, "40.0"},
        {"all tied at the limit", {50, 50, 50}, 50, 3, "50.0", 50, 50, 50, 50, "0.0"},
        {"a single event", {42}, 40, 1, "42.0", 42, 42, 42, 42, "100.0"},
        {"seven speeds", {90, 20, 25, 30, 35, 40, 45}, 44, 7, "40.7", 35, 45, 90, 90, "28.6"},
        // 85 * 20 / 100 is exactly 17: rank 17, not 18.
        {"1 to 20: exact ranks", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, 0, 20, "10.5",
         10, 17, 20, 20, "100.0"},
        {"speeds beyond the usual range", {-5, 2000, 3}, 1000, 3, "666.0", 3, 2000, 2000, 2000, "33.3"},
    };
    // Ten speeds traced: sorted 30,40,40,50,50,50,60,70,80,100 with N=10. The median rank is
    // ceil(5)=5, giving 50. P85 is rank ceil(8.5)=9, giving 80. P98 is rank ceil(9.8)=10, giving
    // 100. The mean is 570/10=57.0. Four speeds are above 50 (60,70,80,100), so 40.0 %.
    for (const Case& c : cases) {
        const TFigures f = FiguresOf(Tally(c.speeds), c.limit);
        EXPECT_EQ(f.Vehicles, c.vehicles) << c.name;
        EXPECT_EQ(OneDecimal(f.Mean), c.mean) << c.name;
        EXPECT_EQ(f.Median, c.median) << c.name;
        EXPECT_EQ(f.P85, c.p85) << c.name;
        EXPECT_EQ(f.P98, c.p98) << c.name;
        EXPECT_EQ(f.Max, c.max) << c.name;
        EXPECT_EQ(OneDecimal(f.AbovePercent), c.above) << c.name;
    }
    // An empty tally yields zero vehicles rather than failing on the missing ranks.
    EXPECT_EQ(FiguresOf(TSpeedTally(), 50).Vehicles, 0u);
    // NearestRank(P, N) is ceil(P*N/100). For 98 of 100 the product is exact, giving rank 98. For
    // 50 of 1 it gives ceil(0.5)=1, so one event is its own median.
    EXPECT_EQ(NearestRank(98, 100), 98u);
    EXPECT_EQ(NearestRank(50, 1), 1u);
}

// Speeds are added out of date order, yet the text lists days ascending. Each event also lands in
// the tally of its hour of day.
TEST(ReportFigures, SummaryTextPerDayAndTotal) {
    TSummary s;
    s.Add("2008-03-08 07:00:00", 60);
    s.Add("2008-03-07 23:59:59", 40);
    s.Add("2008-03-07 09:05:02", 50);
    // Day 2008-03-07 holds 40 and 50: the median rank is 1 (40) and P85 is rank 2 (50). Only 50
    // exceeds the limit 45, giving 50.0 %. The total over 40,50,60 has P85 rank ceil(2.55)=3 (60),
    // and 2 of 3 above the limit gives 66.7 %.
    EXPECT_EQ(SummaryText(s, 45),
              "Speeds in km/h; percentiles by nearest rank; limit 45 km/h.\n"
              "Day         Vehicles    Mean  Median   P85   P98   Max  > limit\n"
              "2008-03-07         2    45.0      40    50    50    50    50.0 %\n"
              "2008-03-08         1    60.0      60    60    60    60   100.0 %\n"
              "Total              3    50.0      50    60    60    60    66.7 %\n");
    EXPECT_EQ(s.Hours()[23].Count(), 1u);
    EXPECT_EQ(s.Hours()[9].Count(), 1u);
    EXPECT_EQ(s.Hours()[7].Percentile(85), 60);
    // Without a limit, the limit clause and the "> limit" column are both dropped. An empty
    // summary still prints a Total row, with dashes for figures that need at least one speed.
    EXPECT_EQ(SummaryText(TSummary(), std::nullopt),
              "Speeds in km/h; percentiles by nearest rank.\n"
              "Day         Vehicles    Mean  Median   P85   P98   Max\n"
              "Total              0       -       -     -     -     -\n");
}

TEST(ReportCsv, QuotesOnlyWhatRfc4180Needs) {
    // Only comma, double quote, LF and CR force quoting, and inner quotes are doubled. Leading or
    // trailing spaces and the empty text stay bare.
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {" spaced ", " spaced "},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(CsvField(in), out) << in;
    // A missing cell becomes an empty field, and each record ends in CRLF.
    EXPECT_EQ(CsvRecord({std::string("1"), std::nullopt, std::string("x,y")}), "1,,\"x,y\"\r\n");
}

// Every element of the SVG that starts with `start`, up to its first ">".
std::vector<std::string> Elements(const std::string& svg, const std::string& start) {
    // Each search restarts one character past the last hit, so overlapping starts are each found.
    std::vector<std::string> found;
    for (size_t at = svg.find(start); at != std::string::npos; at = svg.find(start, at + 1))
        found.push_back(svg.substr(at, svg.find('>', at) - at + 1));
    return found;
}

// Returns the text between the quotes of ` name="…"`, or an empty string when the element lacks
// that attribute. The leading space keeps one attribute from matching the tail of another, such as
// "x" inside "dx".
std::string AttrText(const std::string& element, const std::string& name) {
    const std::string key = " " + name + "=\"";
    const size_t at = element.find(key);
    if (at == std::string::npos) return "";
    const size_t begin = at + key.size();
    return element.substr(begin, element.find('"', begin) - begin);
}

// The value -1 marks a missing attribute, which no coordinate or width in these plots takes.
double Attr(const std::string& element, const std::string& name) {
    const std::string text = AttrText(element, name);
    return text.empty() ? -1 : std::stod(text);
}

// The limit's line stands exactly at the right edge of the bar that ends at
// the limit: every bar to its right is above the limit.
TEST(ReportPlots, LimitMarkStandsAtTheEdgeOfItsBar) {
    // Bins are five wide. Sorted speeds 46,47,50,50,51,55,56 fill 46–50 with four, 51–55 with two
    // and 56–60 with one. P85 is rank ceil(5.95)=6, which is 55.
    const std::string svg = HistogramSvg(Tally({46, 47, 50, 50, 51, 55, 56}), 50);
    const std::vector<std::string> rects = Elements(svg, "<rect ");
    ASSERT_EQ(rects.size(), 3u) << svg;  // 46-50, 51-55, 56-60
    // The limit is the only line drawn dashed, which is how it is told apart from the other lines.
    std::string limitLine;
    for (const std::string& line : Elements(svg, "<line "))
        if (line.find("stroke-dasharray") != std::string::npos) limitLine = line;
    ASSERT_FALSE(limitLine.empty()) << svg;
    const double limitX = Attr(limitLine, "x1");
    // The test takes the limit line to sit half a unit past the bar's drawn right side, and allows
    // a tolerance of 0.11.
    const double firstRight = Attr(rects[0], "x") + Attr(rects[0], "width") + 0.5;
    EXPECT_NEAR(firstRight, limitX, 0.11);
    EXPECT_LT(limitX, Attr(rects[1], "x"));
    EXPECT_NE(svg.find("limit 50 km/h"), std::string::npos);
    EXPECT_NE(svg.find("85th percentile 55 km/h"), std::string::npos);
    EXPECT_NE(svg.find("46–50 km/h: 4"), std::string::npos);
}

// Marker labels stay inside the picture: near the right edge they stand
// on the left of their line.
TEST(ReportPlots, MarkerLabelsStayInsideThePicture) {
    // Runs once without a limit and once with a limit of 138, which lies close to the right edge
    // of the plot.
    for (const std::optional<int64_t> limit : {std::optional<int64_t>{}, std::optional<int64_t>{138}}) {
        // Eight speeds put P85 at rank ceil(6.8)=7, which is 139. Its marker falls near the top of
        // the range.
        const std::string svg = HistogramSvg(Tally({40, 90, 120, 130, 135, 138, 139, 140}), limit);
        for (const char* label : {"85th percentile 139 km/h", "limit 138 km/h"}) {
            const size_t at = svg.find(label);
            // When there is no limit, no limit label is drawn, so only the percentile label is
            // checked.
            if (!limit && std::string(label).rfind("limit", 0) == 0) continue;
            ASSERT_NE(at, std::string::npos) << label << "\n" << svg;
            // Takes the text element's opening part, from its last "<text " up to the label, so
            // the position and anchor attributes are read.
            const std::string element = svg.substr(svg.rfind("<text ", at), at - svg.rfind("<text ", at));
            // Bold 12 px text: about 7.5 px a letter, in a picture 760 wide.
            const double width = 7.5 * static_cast<double>(std::string(label).size());
            const double x = Attr(element, "x");
            // An end-anchored label extends leftward from x. A start-anchored label extends
            // rightward. The 24-letter percentile label is about 180 px wide.
            if (AttrText(element, "text-anchor") == "end") {
                EXPECT_LE(x, 760) << label;
                EXPECT_GE(x - width, 0) << label;
            } else {
                EXPECT_LE(x + width, 760) << label;
            }
        }
        const size_t p85 = svg.find("85th percentile 139 km/h");
        EXPECT_NE(svg.substr(svg.rfind("<text ", p85), p85 - svg.rfind("<text ", p85)).find("text-anchor=\"end\""),
                  std::string::npos) << "the 85th percentile near the right edge is labelled on its left";
    }
}

// A journal edited by hand may hold any speed: the histogram counts what is
// beyond any radar's reach in its last bin instead of growing without end.
TEST(ReportPlots, AbsurdSpeedsEndInTheLastBin) {
    // Two speeds near the int64 maximum join one ordinary speed. P85 is rank ceil(2.55)=3, which
    // is one of the huge speeds.
    const std::string svg = HistogramSvg(Tally({50, 9000000000000000000LL, 9000000000000000000LL}), std::nullopt);
    // Fewer than three bars: only 50's bin and the last bin, not a bin per five km/h up to the
    // huge value.
    EXPECT_LT(Elements(svg, "<rect ").size(), 3u);
    EXPECT_NE(svg.find("496–500 km/h: 2"), std::string::npos) << svg;
    EXPECT_NE(svg.find("85th percentile 500 km/h"), std::string::npos) << "the marker stays on the plot";
    // The hourly plot must clamp its percentile marker the same way, checked here with a single
    // huge speed in hour 8.
    std::array<TSpeedTally, 24> hours;
    hours[8] = Tally({9000000000000000000LL});
    EXPECT_NE(HourlySvg(hours).find("85th percentile 500 km/h"), std::string::npos);
    // The summary counts such a speed as the most any radar could report.
    TSummary summary;
    summary.Add("2008-03-07 09:05:00", 9000000000000000000LL);
    // For the summary, the clamped value is kMostSpeed, whatever that constant is.
    EXPECT_EQ(summary.Total().Percentile(100), kMostSpeed);
}

TEST(ReportPlots, HourlyBarsAndPercentilePoints) {
    // Hours 8 and 9 hold vehicles and are adjacent; hour 17 stands alone. Hour 17's P85 over 30
    // and 70 is rank ceil(1.7)=2, which is 70.
    std::array<TSpeedTally, 24> hours;
    hours[8] = Tally({40, 50, 60});
    hours[9] = Tally({45});
    hours[17] = Tally({30, 70});
    const std::string svg = HourlySvg(hours);
    EXPECT_NE(svg.find("8:00–8:59: 3 vehicles"), std::string::npos);
    EXPECT_NE(svg.find("17:00: 85th percentile 70 km/h"), std::string::npos);
    // Two runs of the line: 8-9, then 17 alone.
    std::vector<std::string> runs;
    // The percentile line breaks at empty hours into separate polylines. Each point is written
    // "x,y", so counting commas counts points.
    for (const std::string& line : Elements(svg, "<polyline ")) runs.push_back(AttrText(line, "points"));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(std::count(runs[0].begin(), runs[0].end(), ','), 2);
    EXPECT_EQ(std::count(runs[1].begin(), runs[1].end(), ','), 1);
    // An all-empty array of hours yields a notice instead of a plot.
    EXPECT_NE(HourlySvg({}).find("No vehicles in this period."), std::string::npos);
}

TEST(ReportPage, SelfContainedEscapedAndStatesItsMethod) {
    TSummary s;
    s.Add("2008-03-07 09:05:02", 50);
    // The archive path carries every HTML special character, so escaping is seen in the page's
    // output. The period has a start but no end, and the limit is 45.
    const std::string page = ReportPage(s, TPageInfo{"/a<b>&\"c\"/photos/journal.sqlite", "2008-03-07", "", 45});
    // No text that would fetch or run anything from outside may appear: no scheme, script, source,
    // link, stylesheet import or image.
    for (const char* outside : {"http", "<script", "src=", "href=", "url(", "@import", "<link", "<img"})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    EXPECT_NE(page.find("/a&lt;b&gt;&amp;&quot;c&quot;/photos"), std::string::npos);
    EXPECT_NE(page.find("Percentiles are by nearest rank"), std::string::npos);
    EXPECT_NE(page.find("Period: from 2008-03-07"), std::string::npos);
    EXPECT_NE(page.find("<td class=\"n\">100.0 %</td>"), std::string::npos);
    // Equal counts of '<' and '>' show no stray unescaped bracket came from the data, because
    // escaped text adds neither sign.
    EXPECT_EQ(std::count(page.begin(), page.end(), '<') - std::count(page.begin(), page.end(), '>'), 0);
}

TEST(ReportArgs, GoodAndBadCommandLines) {
    // The table shows the parser's rules. It accepts only summary, csv, html and verify. -o is
    // required by html and allowed nowhere else, and csv takes no --limit. verify takes no dates.
    // An option may not repeat, and a limit must be a non-negative number. Dates must be
    // zero-padded, real calendar days, with --from not after --to. The 2008 leap day is accepted
    // and 2009-02-29 is refused.
    struct Case {
        std::vector<std::string> args;
        bool valid;
    } cases[] = {
        {{"summary"}, true},
        {{"--archive", "/x", "summary", "--from", "2008-03-07", "--to", "2008-03-09", "--limit", "50"}, true},
        {{"csv", "--from", "2008-02-29"}, true},
        {{"html", "-o", "r.html", "--limit", "30"}, true},
        {{"verify"}, true},
        {{}, false},
        {{"report"}, false},
        {{"summary", "extra"}, false},
        {{"summary", "--limit"}, false},
        {{"summary", "--limit", "-5"}, false},
        {{"summary", "--limit", "fast"}, false},
        {{"summary", "--from", "2009-02-29"}, false},
        {{"summary", "--from", "2008-3-7"}, false},
        {{"summary", "--from", "2008-03-09", "--to", "2008-03-07"}, false},
        {{"summary", "--bogus"}, false},
        {{"html"}, false},
        {{"summary", "-o", "x"}, false},
        {{"csv", "--limit", "50"}, false},
        {{"verify", "--from", "2008-03-07"}, false},
        {{"summary", "--limit", "50", "--limit", "60"}, false},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto parsed = ParseReportArgs(c.args, &error);
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(parsed.has_value(), c.valid) << line << ": " << error;
        // Every refused line must also say why, through the error text.
        if (!c.valid) {
            EXPECT_FALSE(error.empty()) << line;
        }
    }
}

std::string ReadAll(const std::string& path) {
    // Read in binary so the byte-for-byte comparisons of journal files are exact.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lists the folder's entry names only, so any file a reader leaves behind, such as a sidecar next
// to the journal, shows up as a difference.
std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// All events fall in March 2008 at the start of the hour. Only the day, hour and second vary.
platform::SYSTEMTIME At(int d, int h, int speedSecond) { return testsupport::At(2008, 3, d, h, 0, speedSecond); }

class ReportJournal : public ::testing::Test {
protected:
    // Each event's second is the running count mod 60, so events within one day and hour differ in
    // time. The count is incremented first, so photo files are named 1.jpg, 2.jpg and so on in
    // write order; the verify tests rely on these names.
    void Write(TEventJournal& journal, int day, int speed, const std::string& photoBytes = "") {
        TJournalSpeedEvent e;
        e.Time = At(day, 10, static_cast<int>(++fCount % 60));
        e.Speed = speed;
        e.ListText = "entry";
        // With photo bytes, the photo is stored under photos/2008/3/<day>/<count>.jpg before the
        // event is journalled, so its row records a file that exists.
        if (!photoBytes.empty()) {
            e.PhotosOn = true;
            e.PhotoPath = archive.path + "/photos/2008/3/" + std::to_string(day) + "/" + std::to_string(fCount) + ".jpg";
            fs::create_directories(fs::path(e.PhotoPath).parent_path());
            std::ofstream(e.PhotoPath, std::ios::binary) << photoBytes;
        }
        // An ASSERT here only ends this helper, not the calling test. The failure is still
        // recorded.
        ASSERT_TRUE(journal.SpeedEvent(e));
    }
    // Reads every speed within the optional inclusive date bounds, where an empty bound means
    // open-ended.
    std::vector<int64_t> Speeds(const std::string& from = "", const std::string& to = "") {
        TJournalReader reader;
        std::string error;
        EXPECT_TRUE(reader.Open(JournalPathIn(archive.path), &error)) << error;
        std::vector<int64_t> speeds;
        EXPECT_TRUE(reader.ForEachSpeed(from, to, [&](std::string_view, int64_t s) { speeds.push_back(s); }, &error));
        return speeds;
    }
    testsupport::TempDir archive;
    int fCount = 0;
};

TEST_F(ReportJournal, DatesBoundTheDaysBothIncluded) {
    {
        TEventJournal journal(archive.path);
        for (int day : {6, 7, 8, 9}) Write(journal, day, day * 10);
    }
    EXPECT_EQ(Speeds(), (std::vector<int64_t>{60, 70, 80, 90}));
    // Both bound days are included: from the 7th to the 8th yields the speeds of exactly those two
    // days.
    EXPECT_EQ(Speeds("2008-03-07", "2008-03-08"), (std::vector<int64_t>{70, 80}));
    EXPECT_EQ(Speeds("2008-03-08", ""), (std::vector<int64_t>{80, 90}));
    EXPECT_EQ(Speeds("", "2008-03-06"), (std::vector<int64_t>{60}));
}

// Reading leaves the journal's bytes as they were and makes no file: with
// the station gone (no log) and with the station running (rows in the log).
TEST_F(ReportJournal, ReadingNeverWrites) {
    const std::string journalFile = JournalPathIn(archive.path);
    const std::string folder = archive.path;
    {
        TEventJournal journal(archive.path);
        Write(journal, 7, 50);
    }
    // A closed writer leaves no WAL file, which is the "station gone" case the first half checks.
    ASSERT_FALSE(fs::exists(journalFile + "-wal"));
    const std::string closed = ReadAll(journalFile);
    const auto namesClosed = Names(folder);
    EXPECT_EQ(Speeds().size(), 1u);
    std::vector<TPhotoRecord> photos;
    TJournalReader reader;
    ASSERT_TRUE(reader.Open(journalFile, nullptr));
    ASSERT_TRUE(reader.Photos(photos, nullptr));
    // All three read paths are exercised — speeds, photos and event rows — before the bytes and
    // names are compared.
    ASSERT_TRUE(reader.ForEachEventRow("", "", [](const auto&) {}, nullptr));
    EXPECT_EQ(ReadAll(journalFile), closed);
    EXPECT_EQ(Names(folder), namesClosed);

    // Left open to the end of the test, as a running station would be. Its recent rows lie in the
    // WAL file.
    TEventJournal running(archive.path);
    Write(running, 7, 60);
    Write(running, 7, 70);
    const std::string main = ReadAll(journalFile), wal = ReadAll(journalFile + "-wal");
    // The reader sees rows still held only in the WAL, and leaves both the main file and the WAL
    // unchanged.
    EXPECT_EQ(Speeds(), (std::vector<int64_t>{50, 60, 70}));
    EXPECT_EQ(ReadAll(journalFile), main);
    EXPECT_EQ(ReadAll(journalFile + "-wal"), wal);
    Write(running, 7, 80);  // the station writes on after a report
    // After the read, the writer can still add rows, and a new read sees them.
    EXPECT_EQ(Speeds().size(), 4u);
}

TEST_F(ReportJournal, ReadsAsAnUnprivilegedUserFromAReadOnlyFolder) {
    char base[] = "/tmp/reportroXXXXXX";
    // mkdtemp rather than TempDir, so the folder's mode can be set and later restored by this test
    // itself.
    ASSERT_TRUE(mkdtemp(base));
    {
        TEventJournal journal(base);
        TJournalSpeedEvent e;
        e.Time = At(7, 9, 1);
        e.Speed = 55;
        ASSERT_TRUE(journal.SpeedEvent(e));
    }
    // The folder and the journal are made unwritable. Then an unprivileged child reads them, so no
    // file can be created or changed even by accident.
    chmod(base, 0555);
    chmod(JournalPathIn(base).c_str(), 0444);
    const std::string before = ReadAll(JournalPathIn(base));
    const auto result = testsupport::RunInChild(
        [&] {
            TJournalReader reader;
            std::string error, speeds;
            if (!reader.Open(JournalPathIn(base), &error)) return "open: " + error;
            if (!reader.ForEachSpeed("", "", [&](std::string_view, int64_t s) { speeds += std::to_string(s); }, &error))
                return "read: " + error;
            return speeds;
        },
        true);
    EXPECT_TRUE(result.exited);
    // The child returns the speeds read as digits, so "55" means exactly the one event.
    EXPECT_EQ(result.text, "55");
    EXPECT_EQ(ReadAll(JournalPathIn(base)), before);
    // Only the journal remains in the folder: no WAL, shared-memory or other file was made by the
    // read.
    EXPECT_EQ(Names(base), std::set<std::string>{"journal.sqlite"});
    // Write permission is restored first so the folder can be removed.
    chmod(base, 0755);
    fs::remove_all(base);
}

TEST_F(ReportJournal, RefusesWhatIsNotAJournalOfThisStation) {
    TJournalReader missing;
    std::string error;
    // Each kind of refusal has its own message. The same error string is reused, and each Open
    // overwrites it.
    EXPECT_FALSE(missing.Open(JournalPathIn(archive.path), &error));
    EXPECT_NE(error.find("there is no journal at"), std::string::npos) << error;

    std::ofstream(JournalPathIn(archive.path)) << "";
    TJournalReader empty;
    EXPECT_FALSE(empty.Open(JournalPathIn(archive.path), &error));
    EXPECT_NE(error.find("is not an event journal"), std::string::npos) << error;

    // 3000 bytes that are not a database: the test asks only for some error, not a given wording.
    std::ofstream(JournalPathIn(archive.path)) << std::string(3000, 'x');
    TJournalReader garbage;
    EXPECT_FALSE(garbage.Open(JournalPathIn(archive.path), &error));
    EXPECT_FALSE(error.empty());
}

TEST(ReportUri, PathCharactersSqliteWouldReadAsQueryAreEscaped) {
    // Space, '?', '#' and '%' are percent-encoded, so none of them ends the path or starts
    // SQLite's query part. The mode follows after a real '?'.
    EXPECT_EQ(SqliteFileUri("/a b/x?y#z%/j.sqlite", "mode=ro"), "file:/a%20b/x%3Fy%23z%25/j.sqlite?mode=ro");
}

class ReportVerify : public ReportJournal {
protected:
    // Three photo events (7/1.jpg, 7/2.jpg, 8/3.jpg) and one event without photos. Then x.jpg is
    // saved twice with different contents. Only the second contents stay on disk, so the archive
    // holds four photo files, all matching.
    void SetUp() override {
        TEventJournal journal(archive.path);
        Write(journal, 7, 50, "first photo");
        Write(journal, 7, 51, "second photo");
        Write(journal, 8, 52, "third photo");
        Write(journal, 8, 53);  // photos off
        // Saved again by the button: two checksums for one file, either is the station's.
        fs::create_directories(archive.path + "/photos/2008/3/9");
        std::ofstream(archive.path + "/photos/2008/3/9/x.jpg") << "before";
        journal.PhotoSaved(archive.path + "/photos/2008/3/9/x.jpg");
        std::ofstream(archive.path + "/photos/2008/3/9/x.jpg") << "after";
        journal.PhotoSaved(archive.path + "/photos/2008/3/9/x.jpg");
    }
    // The rows read anew, as verify does for each look.
    TReadPhotos ReadAgain() {
        // Each call opens a fresh reader, so rows written by the scripted station since the last
        // look are seen. The count shows how many times verify read again.
        return [this](std::vector<TPhotoRecord>& photos, std::string* error) {
            ++rereads;
            TJournalReader again;
            return again.Open(JournalPathIn(archive.path), error) && again.Photos(photos, error);
        };
    }
    // Looks without a pause of time: `atPause(n)` runs as the n-th pause,
    // doing what a running station does meanwhile.
    TLookPlan Plan(std::function<void(int)> atPause = nullptr) {
        TLookPlan plan;
        plan.Most = 10;
        // The pause count is raised before the hook runs, so the hook sees 1 on the first pause.
        // No real time passes.
        plan.Pause = [this, atPause] {
            ++pauses;
            if (atPause) atPause(pauses);
        };
        return plan;
    }
    // Runs verify as the tool does: open, read the contents once, then check the archive against
    // the contents, reading the rows again at each look.
    TVerifyResult Verify(const TLookPlan& plan) {
        TJournalReader reader;
        TJournalContents contents;
        std::string error;
        EXPECT_TRUE(reader.Open(JournalPathIn(archive.path), &error)) << error;
        EXPECT_TRUE(reader.Contents(contents, &error)) << error;
        TVerifyResult result;
        EXPECT_TRUE(VerifyJournal(archive.path, contents, ReadAgain(), plan, result, &error)) << error;
        return result;
    }
    TVerifyResult Verify() { return Verify(Plan()); }
    int pauses = 0, rereads = 0;
};

TEST_F(ReportVerify, UntouchedArchiveMatches) {
    const TVerifyResult r = Verify();
    EXPECT_TRUE(r.Ok()) << VerifyText(r);
    EXPECT_EQ(r.Photos, 4u);
    EXPECT_EQ(r.Matching, 4u);
}

TEST_F(ReportVerify, ChangedMissingAndUnrecordedPhotos) {
    {
        // Overwrites one byte in place without truncating, so the file keeps its size but its
        // checksum no longer matches.
        std::fstream f(archive.path + "/photos/2008/3/7/1.jpg", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(3);
        f.put('X');  // "firXt photo"
    }
    fs::remove(archive.path + "/photos/2008/3/7/2.jpg");
    // An upper-case .JPG counts as a photo without a row. The .txt file is not a photo and is not
    // reported at all.
    std::ofstream(archive.path + "/photos/2008/3/8/planted.JPG") << "no row";
    std::ofstream(archive.path + "/photos/2008/3/8/notes.txt") << "not a photo";
    const TVerifyResult r = Verify();
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.Looks, 10) << "a changed photo and one without a row are looked at until the last look";
    // Nine pauses for ten looks: a pause comes between looks, and none follows the last.
    EXPECT_EQ(pauses, 9);
    EXPECT_EQ(r.Changed, std::vector<std::string>{"photos/2008/3/7/1.jpg"});
    EXPECT_EQ(r.Missing, std::vector<std::string>{"photos/2008/3/7/2.jpg"});
    EXPECT_EQ(r.Unrecorded, std::vector<std::string>{"photos/2008/3/8/planted.JPG"});
    // Two still match: 8/3.jpg and 9/x.jpg.
    EXPECT_EQ(r.Matching, 2u);
    EXPECT_NE(VerifyText(r).find("Verification failed: 1 missing, 1 changed, 1 without a journal row."),
              std::string::npos);
}

// A station that goes on storing while verify runs: a photo that came after
// the rows were read, whose row came after the archive was read, is checked
// against the rows read again, and only a photo that still has none is
// reported.
TEST_F(ReportVerify, PhotosStoredWhileVerifyRanAreCheckedAgainstLaterRows) {
    // The rows are read before the two new files exist, as verify would have read them at its
    // start.
    TJournalReader reader;
    std::vector<TPhotoRecord> before;
    ASSERT_TRUE(reader.Open(JournalPathIn(archive.path), nullptr));
    ASSERT_TRUE(reader.Photos(before, nullptr));
    std::ofstream(archive.path + "/photos/2008/3/8/late.jpg") << "late photo";
    std::ofstream(archive.path + "/photos/2008/3/8/planted.jpg") << "no row ever";
    // A single pass over the archive leaves both unknown files pending, not yet reported.
    TVerifyResult r = VerifyArchive(archive.path, before);
    ASSERT_EQ(r.PendingPhotos.size(), 2u);
    {
        TEventJournal journal(archive.path);
        // The row for late.jpg is written after the archive pass, as a station storing meanwhile
        // would.
        journal.PhotoSaved(archive.path + "/photos/2008/3/8/late.jpg");
    }
    TLookPlan once = Plan();
    once.Most = 1;
    // One look with the rows read again settles late.jpg as a match and leaves planted.jpg without
    // a row.
    ASSERT_TRUE(SettlePending(archive.path, before, ReadAgain(), once, r, nullptr));
    EXPECT_EQ(r.Looks, 1);
    EXPECT_EQ(r.Unrecorded, std::vector<std::string>{"photos/2008/3/8/planted.jpg"});
    EXPECT_TRUE(r.Changed.empty());
    EXPECT_EQ(r.Photos, 5u);
    EXPECT_EQ(r.Matching, 5u);
}

// A version-1 journal, read as it is (a reader never migrates): its paths,
// relative to the folder above the journal's, are checked where they lie.
TEST(ReportVersionOne, PhotosAreFoundWhereTheJournalSaysAndTheJournalIsLeftAsItWas) {
    testsupport::TempDir archive;
    // The files are made directly in the archive folder, while the rows name them under photos/.
    // The test passes only if the reader applies the version-1 path rule stated above.
    fs::create_directories(archive / "2008/3/7");
    std::ofstream(archive / "2008/3/7/9_5_2.jpg") << "first";
    std::ofstream(archive / "2008/3/7/9_5_3.jpg") << "second";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(JournalPathIn(archive.path).c_str(), &db), SQLITE_OK);
    // Only the first migration is applied and the version is set to 1, so the journal has the
    // schema an old station wrote.
    ASSERT_EQ(sqlite3_exec(db, JournalMigration(0), nullptr, nullptr, nullptr), SQLITE_OK);
    const std::string rows =
        "PRAGMA user_version=1;"
        "INSERT INTO speed_event(local_time, utc_time, utc_offset, list_time, list_text, speed_kmh, photos_on,"
        " photo_path, photo_sha256, direction, position, angle, speed_value, port, camera) VALUES"
        " ('2008-03-07 09:05:02', '', '', '', '', 50, 1, 'photos/2008/3/7/9_5_2.jpg', '" +
        Sha256Hex(std::string("first")) + "', '', '', '', '', '', '');"
        "INSERT INTO station_event(local_time, utc_time, utc_offset, kind, detail, photo_path, photo_sha256) VALUES"
        " ('2008-03-07 09:05:03', '', '', 'photo saved', '', 'photos/2008/3/7/9_5_3.jpg', '" +
        Sha256Hex(std::string("second")) + "')";
    ASSERT_EQ(sqlite3_exec(db, rows.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    const std::string before = ReadAll(JournalPathIn(archive.path));

    TJournalReader reader;
    std::vector<TPhotoRecord> photos;
    ASSERT_TRUE(reader.Open(JournalPathIn(archive.path), nullptr));
    ASSERT_TRUE(reader.Photos(photos, nullptr));
    const TVerifyResult r = VerifyArchive(archive.path, photos);
    EXPECT_TRUE(r.Ok()) << VerifyText(r);
    EXPECT_EQ(r.Matching, 2u);
    // The journal is byte-identical after reading, which shows the reader did not migrate it.
    EXPECT_EQ(ReadAll(JournalPathIn(archive.path)), before);
}


// A photo's life in a running station while verify looks: stored to a
// temporary file, renamed into place, and only then given its row.
TEST_F(ReportVerify, APhotoWhoseRowComesLateIsCheckedOnceItsRowIsThere) {
    // The file exists before verify starts and has no row yet.
    const std::string late = archive.path + "/photos/2008/3/8/late.jpg";
    std::ofstream(late) << "late photo";
    std::unique_ptr<TEventJournal> station;
    // The first look finds late.jpg pending, and so does the second. At the second pause the row
    // is written. The third look matches it, giving 3 looks and 2 pauses.
    const TVerifyResult r = Verify(Plan([&](int pause) {
        if (pause == 2) {
            // Held in a pointer outside the lambda, so the writer stays open through the last
            // look, as a running station would.
            station = std::make_unique<TEventJournal>(archive.path);
            station->PhotoSaved(late);
        }
    }));
    EXPECT_TRUE(r.Ok()) << VerifyText(r);
    EXPECT_EQ(r.Looks, 3);
    EXPECT_EQ(pauses, 2);
    EXPECT_EQ(r.Photos, 5u);
    EXPECT_EQ(r.Matching, 5u);
}

TEST_F(ReportVerify, ATemporaryFileIsPendingUntilItsPhotoHasItsRow) {
    const std::string folder = archive.path + "/photos/2008/3/8/";
    // The name's six-letter tail marks it as a temporary file of t.jpg, so the first look treats
    // it as pending rather than as a stray file.
    std::ofstream(folder + "t.jpg.Ab12Cd") << "temporary photo";
    std::unique_ptr<TEventJournal> station;
    // Look 1 sees the temporary file, and pause 1 renames it. Looks 2 and 3 see t.jpg without a
    // row, and pause 3 writes the row. Look 4 matches, so there are four looks.
    const TVerifyResult r = Verify(Plan([&](int pause) {
        if (pause == 1) fs::rename(folder + "t.jpg.Ab12Cd", folder + "t.jpg");
        if (pause == 3) {
            station = std::make_unique<TEventJournal>(archive.path);
            station->PhotoSaved(folder + "t.jpg");
        }
    }));
    EXPECT_TRUE(r.Ok()) << VerifyText(r);
    EXPECT_EQ(r.Looks, 4);
    EXPECT_TRUE(r.Unfinished.empty());
    EXPECT_EQ(r.Photos, 5u);
    EXPECT_EQ(r.Matching, 5u);
}

TEST_F(ReportVerify, APhotoStoredAgainByTheButtonWaitsForItsNewRow) {
    const std::string photo = archive.path + "/photos/2008/3/9/x.jpg";
    // The third contents match neither of the two recorded checksums, so the file is pending until
    // a third row records them.
    std::ofstream(photo) << "third save";
    std::unique_ptr<TEventJournal> station;
    const TVerifyResult r = Verify(Plan([&](int pause) {
        if (pause == 1) {
            station = std::make_unique<TEventJournal>(archive.path);
            station->PhotoSaved(photo);
        }
    }));
    EXPECT_TRUE(r.Ok()) << VerifyText(r);
    EXPECT_EQ(r.Looks, 2);
    // Still four photos: three checksum rows for x.jpg count it once.
    EXPECT_EQ(r.Photos, 4u);
    EXPECT_EQ(r.Matching, 4u);
}

// What no row explains after the last look is reported as without a look;
// a temporary file that stays is a note, not a failure.
TEST_F(ReportVerify, WhatStaysUnexplainedIsReportedAfterTheLastLook) {
    const std::string folder = archive.path + "/photos/2008/3/8/";
    // stray.jpg never gets a row, so every look re-reads and waits. It is reported only after the
    // tenth look.
    std::ofstream(folder + "stray.jpg") << "no row ever";
    std::ofstream(folder + "u.jpg.Zz99zz") << "left by a stopped station";
    // The suffix "old" is not a temporary name's tail, so this file is neither pending nor
    // reported.
    std::ofstream(folder + "notes.jpg.old") << "not a temporary file of a photo";
    TVerifyResult r = Verify();
    EXPECT_EQ(r.Looks, 10);
    EXPECT_EQ(pauses, 9);
    // Ten reads again for ten looks: each look reads the rows anew, including the first.
    EXPECT_EQ(rereads, 10);
    EXPECT_EQ(r.Unrecorded, std::vector<std::string>{"photos/2008/3/8/stray.jpg"});
    EXPECT_EQ(r.Unfinished, std::vector<std::string>{"photos/2008/3/8/u.jpg.Zz99zz"});
    EXPECT_FALSE(r.Ok());

    fs::remove(folder + "stray.jpg");
    // The counters are reset so the second run's numbers stand alone.
    pauses = rereads = 0;
    r = Verify();
    EXPECT_TRUE(r.Ok()) << VerifyText(r);
    // The leftover temporary file still keeps verify looking all ten times, but it no longer fails
    // the check.
    EXPECT_EQ(r.Looks, 10);
    EXPECT_NE(VerifyText(r).find("unfinished photos/2008/3/8/u.jpg.Zz99zz"), std::string::npos) << VerifyText(r);
}

TEST_F(ReportVerify, AQuietArchiveIsReadOnce) {
    const TVerifyResult r = Verify();
    EXPECT_TRUE(r.Ok()) << VerifyText(r);
    // With nothing pending after the first pass, there are no looks, no reads again and no pauses.
    EXPECT_EQ(r.Looks, 0);
    EXPECT_EQ(rereads, 0);
    EXPECT_EQ(pauses, 0);
}

TEST(ReportPhotoNames, TemporaryFilesOfPhotos) {
    // A temporary name is a .jpg or .JPG photo name followed by a dot and six letters or digits.
    // Five or seven characters, a '-', another extension, or no suffix at all are refused.
    EXPECT_EQ(PhotoOfTempName("9_5_2.jpg.aB3xY9"), std::optional<std::string>("9_5_2.jpg"));
    EXPECT_EQ(PhotoOfTempName("9_5_2.JPG.000000"), std::optional<std::string>("9_5_2.JPG"));
    for (const char* other : {"9_5_2.jpg", "9_5_2.jpg.aB3xY", "9_5_2.jpg.aB3xY9z", "9_5_2.jpg.aB3-Y9",
                              "journal.sqlite.corrupt", ".jpg.aB3xY9x", "9_5_2.png.aB3xY9"})
        EXPECT_EQ(PhotoOfTempName(other), std::nullopt) << other;
}

std::string Quoted(const std::string& text) {
    // Makes an SQL text literal, doubling each single quote, so any text can be written by these
    // tests.
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("''") : std::string(1, c);
    return q + "'";
}

// A journal made by SQL, for rows that the station's writer never makes but
// a journal edited by hand, damaged or crafted may hold.
class CraftedJournal {
public:
    // Runs the migrations in order until JournalMigration returns null, then stamps the current
    // schema version. Optionally it drops NOT NULL on speed_kmh so that NULL speeds can be stored.
    explicit CraftedJournal(const std::string& folder, bool speedMayBeNull = false) {
        EXPECT_EQ(sqlite3_open(JournalPathIn(folder).c_str(), &fDb), SQLITE_OK);
        for (int v = 0; JournalMigration(v); ++v) {
            std::string sql = JournalMigration(v);
            const std::string notNull = "speed_kmh INTEGER NOT NULL";
            if (speedMayBeNull && sql.find(notNull) != std::string::npos)
                sql.replace(sql.find(notNull), notNull.size(), "speed_kmh INTEGER");
            Exec(sql);
        }
        Exec("PRAGMA user_version=" + std::to_string(JournalSchemaVersion()));
    }
    ~CraftedJournal() { sqlite3_close(fDb); }
    void Exec(const std::string& sql) {
        // sqlite3_exec sets the message only on failure. Freeing a null message has no effect.
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(fDb, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << sql << ": " << (message ? message : "");
        sqlite3_free(message);
    }
    // Values as SQL: numbers as they are, texts quoted, NULL.
    void Speed(const std::string& local, const std::string& speed, const std::string& photoPath = "NULL",
               const std::string& sha = "NULL", const std::string& photoError = "NULL",
               const std::string& utc = "'2008-03-07T08:00:00Z'", const std::string& offset = "'+01:00'",
               const std::string& camera = "'cam'") {
        Exec("INSERT INTO speed_event(local_time, utc_time, utc_offset, list_time, list_text, speed_kmh, photos_on,"
             " photo_path, photo_sha256, photo_error, direction, position, angle, speed_value, port, camera) VALUES (" +
             Quoted(local) + ", " + utc + ", " + offset + ", '', 'entry', " + speed + ", 1, " + photoPath + ", " +
             sha + ", " + photoError + ", 'Oncoming', 'Along the road', '12', '40', 'ttyUSB0', " + camera + ")");
    }
    // All happenings share one fixed time. Kind and detail are quoted here, and the photo path is
    // raw SQL.
    void Happening(const std::string& kind, const std::string& detail, const std::string& photoPath = "NULL") {
        Exec("INSERT INTO station_event(local_time, utc_time, utc_offset, kind, detail, photo_path) VALUES"
             " ('2008-03-07 10:00:00', '2008-03-07T09:00:00Z', '+01:00', " +
             Quoted(kind) + ", " + Quoted(detail) + ", " + photoPath + ")");
    }

private:
    sqlite3* fDb = nullptr;
};

TEST(ReportCsv, FormulaTextGetsAQuoteNumbersStayNumbers) {
    // Text starting with =, +, -, @ or a tab gets a leading apostrophe. A cell marked as a number
    // is written bare even when negative. The apostrophe goes in before RFC 4180 quoting, so a
    // quoted field starts with "'.
    const std::pair<TCell, const char*> cases[] = {
        {TCell("=1+1"), "'=1+1"},
        {TCell("+01:00"), "'+01:00"},
        {TCell("-5 km/h"), "'-5 km/h"},
        {TCell("@SUM(A1:A9)"), "'@SUM(A1:A9)"},
        {TCell("\t=1+1"), "'\t=1+1"},
        {TCell("-5"), "'-5"},  // text, though it reads as a number
        {TCell(std::string("-5"), true), "-5"},
        {TCell(std::string("-2.5"), true), "-2.5"},
        {TCell("=HYPERLINK(\"http://x\",\"a,b\")"), "\"'=HYPERLINK(\"\"http://x\"\",\"\"a,b\"\")\""},
        {TCell("a=b"), "a=b"},
        {TCell("'kept"), "'kept"},
        {TCell(""), ""},
        {TCell(std::nullopt), ""},
    };
    for (const auto& [cell, out] : cases) EXPECT_EQ(CsvCell(cell), out) << cell.Text.value_or("NULL");
    EXPECT_EQ(CsvRecord({TCell("=x"), TCell(std::string("-1"), true), TCell(std::nullopt)}), "'=x,-1,\r\n");
}

// Converts every journal event row to CSV cells. Row 0 is the header, so N events give N+1 rows.
std::vector<std::vector<std::string>> CsvCellsOf(const std::string& archiveFolder) {
    TJournalReader reader;
    std::string error;
    std::vector<std::vector<std::string>> rows;
    EXPECT_TRUE(reader.Open(JournalPathIn(archiveFolder), &error)) << error;
    EXPECT_TRUE(reader.ForEachEventRow("", "", [&](const std::vector<TCell>& row) {
        rows.emplace_back();
        for (const TCell& cell : row) rows.back().push_back(CsvCell(cell));
    }, &error)) << error;
    return rows;
}

// Looks a column up by its header name. A missing column gives a marker text rather than throwing,
// so a failure shows which name was absent.
std::string Column(const std::vector<std::vector<std::string>>& rows, size_t row, const std::string& name) {
    const auto& header = rows.at(0);
    const size_t at = static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    return at < header.size() ? rows.at(row).at(at) : "(no column " + name + ")";
}

// From the journal to the cells: a text that would be a formula is kept as
// text, wherever it stands; what the journal holds as a number stays one.
TEST(ReportCsv, CraftedTextsOfAJournalStayText) {
    testsupport::TempDir archive;
    {
        CraftedJournal journal(archive.path);
        // The first event stores a real negative number as its speed and puts text that starts
        // with -, - and = in photo_error, utc_offset and camera.
        journal.Speed("2008-03-07 09:00:00", "-5", "NULL", "NULL", Quoted("-5 km/h"), "'2008-03-07T08:00:00Z'",
                      "'-05:00'", Quoted("=cmd|' /C calc'!A0"));
        journal.Speed("2008-03-07 09:00:01", "'-7'", "NULL", "NULL", Quoted("@SUM(1)"));
    }
    const auto rows = CsvCellsOf(archive.path);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(Column(rows, 1, "speed_kmh"), "-5");
    // The second event's speed is given as text, but INTEGER affinity stores it as a number. So it
    // is written bare, not prefixed like text.
    EXPECT_EQ(Column(rows, 2, "speed_kmh"), "-7") << "SQLite keeps '-7' in an INTEGER column as a number";
    EXPECT_EQ(Column(rows, 1, "photo_error"), "'-5 km/h");
    EXPECT_EQ(Column(rows, 1, "utc_offset"), "'-05:00");
    EXPECT_EQ(Column(rows, 1, "camera"), "'=cmd|' /C calc'!A0");
    EXPECT_EQ(Column(rows, 2, "photo_error"), "'@SUM(1)");
    EXPECT_EQ(Column(rows, 1, "id"), "1");
}

// In the hour that the change back from summer time repeats, two events
// have the same local time; each keeps its own instant and offset.
TEST(ReportCsv, TheRepeatedAutumnHourKeepsEachEventsInstant) {
    // TZ is set for this test and restored at its end, so the test's time-zone rules stay local to
    // it.
    const char* zone = std::getenv("TZ");
    const std::string oldZone = zone ? zone : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    testsupport::TempDir archive;
    {
        CraftedJournal journal(archive.path);
        // Both events have the same local wall time, but their UTC instants differ by one hour and
        // their offsets are +02:00 and +01:00.
        journal.Speed("2026-10-25 02:30:00", "50", "NULL", "NULL", "NULL", "'2026-10-25T00:30:00Z'", "'+02:00'");
        journal.Speed("2026-10-25 02:30:00", "60", "NULL", "NULL", "NULL", "'2026-10-25T01:30:00Z'", "'+01:00'");
    }
    const auto rows = CsvCellsOf(archive.path);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(Column(rows, 1, "local_time"), Column(rows, 2, "local_time"));
    EXPECT_EQ(Column(rows, 1, "utc_time"), "2026-10-25T00:30:00Z");
    // The offset cells carry the apostrophe because they start with '+'.
    EXPECT_EQ(Column(rows, 1, "utc_offset"), "'+02:00");
    EXPECT_EQ(Column(rows, 2, "utc_time"), "2026-10-25T01:30:00Z");
    EXPECT_EQ(Column(rows, 2, "utc_offset"), "'+01:00");
    EXPECT_EQ(Column(rows, 1, "speed_kmh"), "50");
    if (zone) setenv("TZ", oldZone.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// One journal speed value to test: its SQL literal, whether it counts as a speed, and how verify
// prints it when it does not.
struct SpeedCase {
    const char* name;
    const char* sql;    // the speed as written into the journal
    bool counts;        // one a radar reports
    const char* shown;  // as verify shows one that is not
};

class ReportSpeeds : public ::testing::TestWithParam<SpeedCase> {};

// Only a whole number from 0 to 255 is a speed; anything else is an invalid
// row, left out of the figures, never counted as 0 km/h.
TEST_P(ReportSpeeds, OnlyWholeKmhFromZeroTo255Count) {
    const SpeedCase& c = GetParam();
    testsupport::TempDir archive;
    {
        // Speed may be NULL here, so the NULL case can be stored at all. The case's value sits
        // between 40 and 60, in event 2.
        CraftedJournal journal(archive.path, true);
        journal.Speed("2008-03-07 09:00:00", "40");
        journal.Speed("2008-03-07 09:00:01", c.sql);
        journal.Speed("2008-03-07 09:00:02", "60");
    }
    TJournalReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(JournalPathIn(archive.path), &error)) << error;
    TSummary summary;
    // Starts at 99 so the test sees that the reader set the count and did not merely leave it.
    uint64_t leftOut = 99;
    ASSERT_TRUE(reader.ForEachSpeed("", "", [&](std::string_view t, int64_t s) { summary.Add(t, s); }, &error,
                                    &leftOut)) << error;
    // Passes the count of dropped events to the summary, which mentions them in its text.
    summary.LeaveOut(leftOut);
    TJournalContents contents;
    ASSERT_TRUE(reader.Contents(contents, &error)) << error;
    TVerifyResult result;
    TLookPlan noLooks;
    noLooks.Most = 0;
    // No reader for looking again and zero looks: only the single pass over the contents is
    // checked.
    ASSERT_TRUE(VerifyJournal(archive.path, contents, nullptr, noLooks, result, &error)) << error;
    if (c.counts) {
        EXPECT_EQ(summary.Total().Count(), 3u);
        EXPECT_EQ(leftOut, 0u);
        EXPECT_TRUE(contents.InvalidSpeeds.empty());
        EXPECT_TRUE(result.Ok()) << VerifyText(result);
        return;
    }
    EXPECT_EQ(summary.Total().Count(), 2u);
    // The lowest speed counted is still 40, so the bad value did not enter as 0 or as any other
    // speed.
    EXPECT_EQ(summary.Total().Percentile(1), 40) << "counted as some other speed";
    EXPECT_EQ(summary.Total().Max(), 60);
    EXPECT_EQ(leftOut, 1u);
    EXPECT_NE(SummaryText(summary, std::nullopt).find("1 event is left out"), std::string::npos);
    ASSERT_EQ(contents.InvalidSpeeds.size(), 1u);
    EXPECT_EQ(contents.InvalidSpeeds[0].Id, 2);
    EXPECT_EQ(contents.InvalidSpeeds[0].Value, c.shown);
    EXPECT_FALSE(result.Ok());
    // Verify names the event id, its local time and the stored value as shown.
    EXPECT_NE(VerifyText(result).find(std::string("invalid   event 2 at 2008-03-07 09:00:01: speed ") + c.shown),
              std::string::npos) << VerifyText(result);
}

// Names each instance after its case, so a failure names the value that went wrong.
INSTANTIATE_TEST_SUITE_P(
    Values, ReportSpeeds,
    ::testing::Values(SpeedCase{"text", "'fast'", false, "'fast'"},
                      SpeedCase{"text_with_unit", "'50 km/h'", false, "'50 km/h'"},
                      SpeedCase{"negative", "-5", false, "-5"}, SpeedCase{"real", "50.5", false, "50.5"},
                      SpeedCase{"null", "NULL", false, "NULL"}, SpeedCase{"above_255", "256", false, "256"},
                      SpeedCase{"huge", "9000000000000000000", false, "9000000000000000000"},
                      SpeedCase{"blob", "x'3530'", false, "a blob of 2 bytes"},
                      SpeedCase{"zero", "0", true, ""}, SpeedCase{"most", "255", true, ""},
                      // INTEGER affinity keeps these as the whole number 70.
                      SpeedCase{"digits_as_text", "'70'", true, ""}, SpeedCase{"whole_real", "70.0", true, ""}),
    [](const ::testing::TestParamInfo<SpeedCase>& info) { return std::string(info.param.name); });

// An event without a camera picture is an event like any other, and no
// failure of verify; an empty file is never a photo that matches, even
// with the checksum of no bytes recorded for it; a save cut short names no
// photo to look for.
TEST(ReportVerifyRows, NoPictureEmptyPhotoAndInterruptedSave) {
    // Paths in these rows have no photos/ prefix and lie directly under the archive folder.
    testsupport::TempDir archive;
    fs::create_directories(archive / "2008/3/7");
    std::ofstream(archive / "2008/3/7/empty.jpg") << "";
    std::ofstream(archive / "2008/3/7/ok.jpg") << "a photo";
    {
        CraftedJournal journal(archive.path);
        // An event recorded as having no picture has no path and no checksum.
        journal.Speed("2008-03-07 09:00:00", "50", "NULL", "NULL", Quoted(kJournalNoPicture));
        // The checksum of zero bytes matches the empty file. The test shows that this still is not
        // a matching photo.
        journal.Speed("2008-03-07 09:00:01", "60", "'2008/3/7/empty.jpg'", Quoted(Sha256Hex(std::string())));
        journal.Speed("2008-03-07 09:00:02", "70", "'2008/3/7/ok.jpg'", Quoted(Sha256Hex(std::string("a photo"))));
        // An interrupted save names a temporary file that does not exist. The test shows it is not
        // reported missing.
        journal.Happening(journal_kind::kSaveInterrupted, "2008/3/7/cut.jpg.Q1w2E3", "'2008/3/7/cut.jpg.Q1w2E3'");
    }
    TJournalReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(JournalPathIn(archive.path), &error)) << error;
    std::vector<int64_t> speeds;
    ASSERT_TRUE(reader.ForEachSpeed("", "", [&](std::string_view, int64_t s) { speeds.push_back(s); }, &error));
    // Each of the three events counts as a speed, whatever its photo state.
    EXPECT_EQ(speeds, (std::vector<int64_t>{50, 60, 70}));
    TJournalContents contents;
    ASSERT_TRUE(reader.Contents(contents, &error)) << error;
    EXPECT_EQ(contents.NoPicture, 1u);
    EXPECT_EQ(contents.Interrupted, std::vector<std::string>{"2008/3/7/cut.jpg.Q1w2E3"});
    TVerifyResult r;
    TLookPlan noLooks;
    noLooks.Most = 0;
    ASSERT_TRUE(VerifyJournal(archive.path, contents, nullptr, noLooks, r, &error)) << error;
    EXPECT_EQ(r.Empty, std::vector<std::string>{"2008/3/7/empty.jpg"});
    EXPECT_TRUE(r.Missing.empty()) << VerifyText(r);
    // Two photos are considered, the empty one and ok.jpg, and only ok.jpg matches.
    EXPECT_EQ(r.Photos, 2u);
    EXPECT_EQ(r.Matching, 1u);
    EXPECT_EQ(r.NoPicture, 1u);
    EXPECT_FALSE(r.Ok());
    const std::string text = VerifyText(r);
    EXPECT_NE(text.find("empty     2008/3/7/empty.jpg\n"), std::string::npos) << text;
    EXPECT_NE(text.find("interrupted 2008/3/7/cut.jpg.Q1w2E3"), std::string::npos) << text;
    EXPECT_NE(text.find("1 event without a camera picture"), std::string::npos) << text;
    EXPECT_NE(text.find("1 empty"), std::string::npos) << text;

    // Without the empty photo all is well: no picture is not a failure.
    std::ofstream(archive / "2008/3/7/empty.jpg") << "now a photo";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(JournalPathIn(archive.path).c_str(), &db), SQLITE_OK);
    const std::string update = "UPDATE speed_event SET photo_sha256 = " +
                               Quoted(Sha256Hex(std::string("now a photo"))) +
                               " WHERE photo_path = '2008/3/7/empty.jpg'";
    ASSERT_EQ(sqlite3_exec(db, update.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    TJournalReader again;
    // The contents and result objects are reused for the second run.
    ASSERT_TRUE(again.Open(JournalPathIn(archive.path), &error) && again.Contents(contents, &error)) << error;
    ASSERT_TRUE(VerifyJournal(archive.path, contents, nullptr, noLooks, r, &error)) << error;
    EXPECT_TRUE(r.Ok()) << VerifyText(r);
    EXPECT_EQ(r.NoPicture, 1u);
}

// A journal is a file anyone may hand over: a view in place of a table could
// make the report read without end.
TEST(ReportReader, RefusesAJournalWhoseTablesAreNotTables) {
    testsupport::TempDir archive;
    {
        CraftedJournal journal(archive.path);
        journal.Exec("DROP TABLE speed_event");
        // Replaces the table with a recursive view that yields rows without end, so reading
        // through it would never stop.
        journal.Exec("CREATE VIEW speed_event AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n)"
                     " SELECT i AS id, '2008-03-07 09:00:00' AS local_time, 50 AS speed_kmh, NULL AS photo_path,"
                     " NULL AS photo_sha256, NULL AS photo_error FROM n");
    }
    const auto result = testsupport::RunInChild(
        [&] {
            // The alarm ends the child if it runs past 20 seconds. The child then does not exit
            // normally and `exited` is false.
            alarm(20);
            TJournalReader reader;
            std::string error;
            if (!reader.Open(JournalPathIn(archive.path), &error)) return error;
            uint64_t n = 0;
            reader.ForEachSpeed("", "", [&](std::string_view, int64_t) { ++n; }, &error);
            return "read " + std::to_string(n);
        },
        false);
    EXPECT_TRUE(result.exited) << "the reader did not end";
    // The refusal must come at Open, before any row is read.
    EXPECT_NE(result.text.find("is not an event journal"), std::string::npos) << result.text;
}

// What a crafted photo path leads to, in an archive readable by the
// unprivileged user. `make` prepares it in the archive; false: it cannot be
// made here.
struct PathCase {
    // One crafted photo path: the verdict the path rule must give, the line verify must print for
    // it, and a maker that sets up the file on disk.
    const char* name;
    const char* path;
    EArchivePath verdict;
    const char* line;  // verify's line for it
    bool (*make)(const std::string& archive);
};

// Cases that need nothing on disk besides real.jpg.
bool Nothing(const std::string&) { return true; }
bool LinkOut(const std::string& a) { return symlink("/dev/zero", (a + "/2008/link.jpg").c_str()) == 0; }
bool FolderLinkOut(const std::string& a) { return symlink("/dev", (a + "/2008/dev").c_str()) == 0; }
bool TopFolderLinkOut(const std::string& a) { return symlink("/dev", (a + "/2009").c_str()) == 0; }
bool LinkInside(const std::string& a) { return symlink("real.jpg", (a + "/2008/inside.jpg").c_str()) == 0; }
bool Fifo(const std::string& a) { return mkfifo((a + "/2008/fifo.jpg").c_str(), 0666) == 0; }
// A character device; creating one may need privileges, and on failure the case is skipped.
bool Device(const std::string& a) { return mknod((a + "/2008/zero.jpg").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0; }
bool Folder(const std::string& a) { return mkdir((a + "/2008/folder.jpg").c_str(), 0755) == 0; }

class ReportPaths : public ::testing::TestWithParam<PathCase> {
protected:
    void SetUp() override {
        // Made under /tmp with mkdtemp so the folder can be opened for the unprivileged child.
        char base[] = "/tmp/reportpathXXXXXX";
        ASSERT_TRUE(mkdtemp(base));
        archive = base;
        // mkdtemp creates the folder as 0700, and 0755 lets the unprivileged child enter it.
        chmod(base, 0755);
        fs::create_directories(archive + "/2008");
        std::ofstream(archive + "/2008/real.jpg") << "real photo";
        // When the node cannot be made on this system, the case is skipped before the journal is
        // written.
        if (!GetParam().make(archive)) GTEST_SKIP() << "cannot make " << GetParam().name << " here";
        CraftedJournal journal(archive);
        // The recorded checksum is real.jpg's, so only a path that resolves to real.jpg could
        // match.
        journal.Speed("2008-03-07 09:00:00", "50", Quoted(GetParam().path),
                      Quoted(Sha256Hex(std::string("real photo"))));
    }
    void TearDown() override {
        std::error_code ec;
        // An error code, so teardown does not throw on odd nodes or a folder that was never made.
        if (!archive.empty()) fs::remove_all(archive, ec);
    }
    std::string archive;
};

// Never read, never a hang: as root and as the unprivileged user, the rule
// itself and verify as a whole (in a child that an alarm ends if it hangs).
TEST_P(ReportPaths, OnlyRegularFilesInsideTheArchiveAreRead) {
    const PathCase& c = GetParam();
    // Each case runs twice: once as the test's user, reported as root, and once as the
    // unprivileged user.
    for (const bool unprivileged : {false, true}) {
        const char* who = unprivileged ? "unprivileged" : "root";
        const auto verdict = testsupport::RunInChild(
            [&] {
                alarm(20);
                // The verdict is sent back as its integer value, since the child returns only
                // text.
                return std::to_string(static_cast<int>(OpenArchiveFile(archive, c.path).Verdict()));
            },
            unprivileged);
        EXPECT_TRUE(verdict.exited) << who;
        EXPECT_EQ(verdict.text, std::to_string(static_cast<int>(c.verdict))) << who;
        const auto verified = testsupport::RunInChild(
            [&] {
                alarm(20);
                TJournalReader reader;
                TJournalContents contents;
                std::string error;
                if (!reader.Open(JournalPathIn(archive), &error) || !reader.Contents(contents, &error)) return error;
                TVerifyResult r;
                TLookPlan noLooks;
                noLooks.Most = 0;
                if (!VerifyJournal(archive, contents, nullptr, noLooks, r, &error)) return error;
                return std::string(r.Ok() ? "ok\n" : "failed\n") + VerifyText(r);
            },
            unprivileged);
        EXPECT_TRUE(verified.exited) << who;
        EXPECT_NE(verified.text.find(c.line), std::string::npos) << verified.text;
        // The result must start with "ok" for a regular file inside the archive and "failed" for
        // every other verdict.
        EXPECT_EQ(verified.text.rfind(c.verdict == EArchivePath::File ? "ok\n" : "failed\n", 0), 0u) << verified.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportPaths,
    ::testing::Values(
        PathCase{"absolute", "/dev/zero", EArchivePath::Outside, "outside   /dev/zero (leaves", Nothing},
        PathCase{"dot_dot", "../../../../dev/zero", EArchivePath::Outside, "outside   ../../../../dev/zero", Nothing},
        PathCase{"dot_dot_below_the_top", "2008/../../x.jpg", EArchivePath::Outside, "outside   ../x.jpg", Nothing},
        PathCase{"link_out", "2008/link.jpg", EArchivePath::Outside, "outside   2008/link.jpg", LinkOut},
        PathCase{"link_to_a_folder_out", "2008/dev/zero", EArchivePath::Outside, "outside   2008/dev/zero",
                 FolderLinkOut},
        PathCase{"top_folder_a_link_out", "2009/zero", EArchivePath::Outside, "outside   2009/zero", TopFolderLinkOut},
        PathCase{"link_inside", "2008/inside.jpg", EArchivePath::NotAFile, "not a file 2008/inside.jpg", LinkInside},
        PathCase{"fifo", "2008/fifo.jpg", EArchivePath::NotAFile, "not a file 2008/fifo.jpg", Fifo},
        PathCase{"device", "2008/zero.jpg", EArchivePath::NotAFile, "not a file 2008/zero.jpg", Device},
        PathCase{"folder", "2008/folder.jpg", EArchivePath::NotAFile, "not a file 2008/folder.jpg", Folder},
        PathCase{"missing", "2008/none.jpg", EArchivePath::Missing, "missing   2008/none.jpg", Nothing},
        PathCase{"regular_by_a_detour", "2008/../2008/./real.jpg", EArchivePath::File, "1 match", Nothing}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

}  // namespace
