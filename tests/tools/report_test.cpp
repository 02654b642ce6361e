#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "args.h"
#include "csv.h"
#include "html.h"
#include "journal_reader.h"
#include "station/journal/journal.h"
#include "station/journal/journal_schema.h"
#include "station/journal/sha256.h"
#include "stats.h"
#include "support/child.h"
#include "support/systime.h"
#include "support/tempdir.h"
#include "svg.h"
#include "verify.h"

namespace {

namespace fs = std::filesystem;

TSpeedTally Tally(const std::vector<int64_t>& speeds) {
    TSpeedTally t;
    for (int64_t s : speeds) t.Add(s);
    return t;
}

// Worked by hand: sort, rank ceil(P * N / 100), count strictly above the limit.
TEST(ReportFigures, AgainstHandWorkedTable) {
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
    EXPECT_EQ(FiguresOf(TSpeedTally(), 50).Vehicles, 0u);
    EXPECT_EQ(NearestRank(98, 100), 98u);
    EXPECT_EQ(NearestRank(50, 1), 1u);
}

TEST(ReportFigures, SummaryTextPerDayAndTotal) {
    TSummary s;
    s.Add("2008-03-08 07:00:00", 60);
    s.Add("2008-03-07 23:59:59", 40);
    s.Add("2008-03-07 09:05:02", 50);
    EXPECT_EQ(SummaryText(s, 45),
              "Speeds in km/h; percentiles by nearest rank; limit 45 km/h.\n"
              "Day         Vehicles    Mean  Median   P85   P98   Max  > limit\n"
              "2008-03-07         2    45.0      40    50    50    50    50.0 %\n"
              "2008-03-08         1    60.0      60    60    60    60   100.0 %\n"
              "Total              3    50.0      50    60    60    60    66.7 %\n");
    EXPECT_EQ(s.Hours()[23].Count(), 1u);
    EXPECT_EQ(s.Hours()[9].Count(), 1u);
    EXPECT_EQ(s.Hours()[7].Percentile(85), 60);
    EXPECT_EQ(SummaryText(TSummary(), std::nullopt),
              "Speeds in km/h; percentiles by nearest rank.\n"
              "Day         Vehicles    Mean  Median   P85   P98   Max\n"
              "Total              0       -       -     -     -     -\n");
}

TEST(ReportCsv, QuotesOnlyWhatRfc4180Needs) {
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
    EXPECT_EQ(CsvRecord({std::string("1"), std::nullopt, std::string("x,y")}), "1,,\"x,y\"\r\n");
}

// Every element of the SVG that starts with `start`, up to its first ">".
std::vector<std::string> Elements(const std::string& svg, const std::string& start) {
    std::vector<std::string> found;
    for (size_t at = svg.find(start); at != std::string::npos; at = svg.find(start, at + 1))
        found.push_back(svg.substr(at, svg.find('>', at) - at + 1));
    return found;
}

std::string AttrText(const std::string& element, const std::string& name) {
    const std::string key = " " + name + "=\"";
    const size_t at = element.find(key);
    if (at == std::string::npos) return "";
    const size_t begin = at + key.size();
    return element.substr(begin, element.find('"', begin) - begin);
}

double Attr(const std::string& element, const std::string& name) {
    const std::string text = AttrText(element, name);
    return text.empty() ? -1 : std::stod(text);
}

// The limit's line stands exactly at the right edge of the bar that ends at
// the limit: every bar to its right is above the limit.
TEST(ReportPlots, LimitMarkStandsAtTheEdgeOfItsBar) {
    const std::string svg = HistogramSvg(Tally({46, 47, 50, 50, 51, 55, 56}), 50);
    const std::vector<std::string> rects = Elements(svg, "<rect ");
    ASSERT_EQ(rects.size(), 3u) << svg;  // 46-50, 51-55, 56-60
    std::string limitLine;
    for (const std::string& line : Elements(svg, "<line "))
        if (line.find("stroke-dasharray") != std::string::npos) limitLine = line;
    ASSERT_FALSE(limitLine.empty()) << svg;
    const double limitX = Attr(limitLine, "x1");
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
    for (const std::optional<int64_t> limit : {std::optional<int64_t>{}, std::optional<int64_t>{138}}) {
        const std::string svg = HistogramSvg(Tally({40, 90, 120, 130, 135, 138, 139, 140}), limit);
        for (const char* label : {"85th percentile 139 km/h", "limit 138 km/h"}) {
            const size_t at = svg.find(label);
            if (!limit && std::string(label).rfind("limit", 0) == 0) continue;
            ASSERT_NE(at, std::string::npos) << label << "\n" << svg;
            const std::string element = svg.substr(svg.rfind("<text ", at), at - svg.rfind("<text ", at));
            // Bold 12 px text: about 7.5 px a letter, in a picture 760 wide.
            const double width = 7.5 * static_cast<double>(std::string(label).size());
            const double x = Attr(element, "x");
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
    const std::string svg = HistogramSvg(Tally({50, 9000000000000000000LL, 9000000000000000000LL}), std::nullopt);
    EXPECT_LT(Elements(svg, "<rect ").size(), 3u);
    EXPECT_NE(svg.find("496–500 km/h: 2"), std::string::npos) << svg;
    EXPECT_NE(svg.find("85th percentile 500 km/h"), std::string::npos) << "the marker stays on the plot";
    std::array<TSpeedTally, 24> hours;
    hours[8] = Tally({9000000000000000000LL});
    EXPECT_NE(HourlySvg(hours).find("85th percentile 500 km/h"), std::string::npos);
    // The summary counts such a speed as the most any radar could report.
    TSummary summary;
    summary.Add("2008-03-07 09:05:00", 9000000000000000000LL);
    EXPECT_EQ(summary.Total().Percentile(100), kMostSpeed);
}

TEST(ReportPlots, HourlyBarsAndPercentilePoints) {
    std::array<TSpeedTally, 24> hours;
    hours[8] = Tally({40, 50, 60});
    hours[9] = Tally({45});
    hours[17] = Tally({30, 70});
    const std::string svg = HourlySvg(hours);
    EXPECT_NE(svg.find("8:00–8:59: 3 vehicles"), std::string::npos);
    EXPECT_NE(svg.find("17:00: 85th percentile 70 km/h"), std::string::npos);
    // Two runs of the line: 8-9, then 17 alone.
    std::vector<std::string> runs;
    for (const std::string& line : Elements(svg, "<polyline ")) runs.push_back(AttrText(line, "points"));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(std::count(runs[0].begin(), runs[0].end(), ','), 2);
    EXPECT_EQ(std::count(runs[1].begin(), runs[1].end(), ','), 1);
    EXPECT_NE(HourlySvg({}).find("No vehicles in this period."), std::string::npos);
}

TEST(ReportPage, SelfContainedEscapedAndStatesItsMethod) {
    TSummary s;
    s.Add("2008-03-07 09:05:02", 50);
    const std::string page = ReportPage(s, TPageInfo{"/a<b>&\"c\"/photos/journal.sqlite", "2008-03-07", "", 45});
    for (const char* outside : {"http", "<script", "src=", "href=", "url(", "@import", "<link", "<img"})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    EXPECT_NE(page.find("/a&lt;b&gt;&amp;&quot;c&quot;/photos"), std::string::npos);
    EXPECT_NE(page.find("Percentiles are by nearest rank"), std::string::npos);
    EXPECT_NE(page.find("Period: from 2008-03-07"), std::string::npos);
    EXPECT_NE(page.find("<td class=\"n\">100.0 %</td>"), std::string::npos);
    EXPECT_EQ(std::count(page.begin(), page.end(), '<') - std::count(page.begin(), page.end(), '>'), 0);
}

TEST(ReportArgs, GoodAndBadCommandLines) {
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
        if (!c.valid) {
            EXPECT_FALSE(error.empty()) << line;
        }
    }
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

platform::SYSTEMTIME At(int d, int h, int speedSecond) { return testsupport::At(2008, 3, d, h, 0, speedSecond); }

class ReportJournal : public ::testing::Test {
protected:
    void Write(TEventJournal& journal, int day, int speed, const std::string& photoBytes = "") {
        TJournalSpeedEvent e;
        e.Time = At(day, 10, static_cast<int>(++fCount % 60));
        e.Speed = speed;
        e.ListText = "entry";
        if (!photoBytes.empty()) {
            e.PhotosOn = true;
            e.PhotoPath = archive.path + "/photos/2008/3/" + std::to_string(day) + "/" + std::to_string(fCount) + ".jpg";
            fs::create_directories(fs::path(e.PhotoPath).parent_path());
            std::ofstream(e.PhotoPath, std::ios::binary) << photoBytes;
        }
        ASSERT_TRUE(journal.SpeedEvent(e));
    }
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
    ASSERT_FALSE(fs::exists(journalFile + "-wal"));
    const std::string closed = ReadAll(journalFile);
    const auto namesClosed = Names(folder);
    EXPECT_EQ(Speeds().size(), 1u);
    std::vector<TPhotoRecord> photos;
    TJournalReader reader;
    ASSERT_TRUE(reader.Open(journalFile, nullptr));
    ASSERT_TRUE(reader.Photos(photos, nullptr));
    ASSERT_TRUE(reader.ForEachEventRow("", "", [](const auto&) {}, nullptr));
    EXPECT_EQ(ReadAll(journalFile), closed);
    EXPECT_EQ(Names(folder), namesClosed);

    TEventJournal running(archive.path);
    Write(running, 7, 60);
    Write(running, 7, 70);
    const std::string main = ReadAll(journalFile), wal = ReadAll(journalFile + "-wal");
    EXPECT_EQ(Speeds(), (std::vector<int64_t>{50, 60, 70}));
    EXPECT_EQ(ReadAll(journalFile), main);
    EXPECT_EQ(ReadAll(journalFile + "-wal"), wal);
    Write(running, 7, 80);  // the station writes on after a report
    EXPECT_EQ(Speeds().size(), 4u);
}

TEST_F(ReportJournal, ReadsAsAnUnprivilegedUserFromAReadOnlyFolder) {
    char base[] = "/tmp/reportroXXXXXX";
    ASSERT_TRUE(mkdtemp(base));
    {
        TEventJournal journal(base);
        TJournalSpeedEvent e;
        e.Time = At(7, 9, 1);
        e.Speed = 55;
        ASSERT_TRUE(journal.SpeedEvent(e));
    }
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
    EXPECT_EQ(result.text, "55");
    EXPECT_EQ(ReadAll(JournalPathIn(base)), before);
    EXPECT_EQ(Names(base), std::set<std::string>{"journal.sqlite"});
    chmod(base, 0755);
    fs::remove_all(base);
}

TEST_F(ReportJournal, RefusesWhatIsNotAJournalOfThisStation) {
    TJournalReader missing;
    std::string error;
    EXPECT_FALSE(missing.Open(JournalPathIn(archive.path), &error));
    EXPECT_NE(error.find("there is no journal at"), std::string::npos) << error;

    std::ofstream(JournalPathIn(archive.path)) << "";
    TJournalReader empty;
    EXPECT_FALSE(empty.Open(JournalPathIn(archive.path), &error));
    EXPECT_NE(error.find("is not an event journal"), std::string::npos) << error;

    std::ofstream(JournalPathIn(archive.path)) << std::string(3000, 'x');
    TJournalReader garbage;
    EXPECT_FALSE(garbage.Open(JournalPathIn(archive.path), &error));
    EXPECT_FALSE(error.empty());
}

TEST(ReportUri, PathCharactersSqliteWouldReadAsQueryAreEscaped) {
    EXPECT_EQ(SqliteFileUri("/a b/x?y#z%/j.sqlite", "mode=ro"), "file:/a%20b/x%3Fy%23z%25/j.sqlite?mode=ro");
}

class ReportVerify : public ReportJournal {
protected:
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
    TVerifyResult Verify() {
        TJournalReader reader;
        std::vector<TPhotoRecord> photos;
        EXPECT_TRUE(reader.Open(JournalPathIn(archive.path), nullptr));
        EXPECT_TRUE(reader.Photos(photos, nullptr));
        return VerifyArchive(archive.path, photos);
    }
};

TEST_F(ReportVerify, UntouchedArchiveMatches) {
    const TVerifyResult r = Verify();
    EXPECT_TRUE(r.Ok()) << VerifyText(r);
    EXPECT_EQ(r.Photos, 4u);
    EXPECT_EQ(r.Matching, 4u);
}

TEST_F(ReportVerify, ChangedMissingAndUnrecordedPhotos) {
    {
        std::fstream f(archive.path + "/photos/2008/3/7/1.jpg", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(3);
        f.put('X');  // "firXt photo"
    }
    fs::remove(archive.path + "/photos/2008/3/7/2.jpg");
    std::ofstream(archive.path + "/photos/2008/3/8/planted.JPG") << "no row";
    std::ofstream(archive.path + "/photos/2008/3/8/notes.txt") << "not a photo";
    const TVerifyResult r = Verify();
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.Changed, std::vector<std::string>{"photos/2008/3/7/1.jpg"});
    EXPECT_EQ(r.Missing, std::vector<std::string>{"photos/2008/3/7/2.jpg"});
    EXPECT_EQ(r.Unrecorded, std::vector<std::string>{"photos/2008/3/8/planted.JPG"});
    EXPECT_EQ(r.Matching, 2u);
    EXPECT_NE(VerifyText(r).find("Verification failed: 1 missing, 1 changed, 1 without a journal row."),
              std::string::npos);
}

// A station that goes on storing while verify runs: a photo that came after
// the rows were read, whose row came after the archive was read, is checked
// against the rows read again, and only a photo that still has none is
// reported.
TEST_F(ReportVerify, PhotosStoredWhileVerifyRanAreCheckedAgainstLaterRows) {
    TJournalReader reader;
    std::vector<TPhotoRecord> before;
    ASSERT_TRUE(reader.Open(JournalPathIn(archive.path), nullptr));
    ASSERT_TRUE(reader.Photos(before, nullptr));
    std::ofstream(archive.path + "/photos/2008/3/8/late.jpg") << "late photo";
    std::ofstream(archive.path + "/photos/2008/3/8/planted.jpg") << "no row ever";
    TVerifyResult r = VerifyArchive(archive.path, before);
    ASSERT_EQ(r.Unrecorded.size(), 2u);
    {
        TEventJournal journal(archive.path);
        journal.PhotoSaved(archive.path + "/photos/2008/3/8/late.jpg");
    }
    TJournalReader again;  // as verify reads the rows once more
    std::vector<TPhotoRecord> after;
    ASSERT_TRUE(again.Open(JournalPathIn(archive.path), nullptr));
    ASSERT_TRUE(again.Photos(after, nullptr));
    RecheckUnrecorded(archive.path, after, r);
    EXPECT_EQ(r.Unrecorded, std::vector<std::string>{"photos/2008/3/8/planted.jpg"});
    EXPECT_TRUE(r.Changed.empty());
    EXPECT_EQ(r.Photos, 5u);
    EXPECT_EQ(r.Matching, 5u);
}

// A version-1 journal, read as it is (a reader never migrates): its paths,
// relative to the folder above the journal's, are checked where they lie.
TEST(ReportVersionOne, PhotosAreFoundWhereTheJournalSaysAndTheJournalIsLeftAsItWas) {
    testsupport::TempDir archive;
    fs::create_directories(archive / "2008/3/7");
    std::ofstream(archive / "2008/3/7/9_5_2.jpg") << "first";
    std::ofstream(archive / "2008/3/7/9_5_3.jpg") << "second";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(JournalPathIn(archive.path).c_str(), &db), SQLITE_OK);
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
    EXPECT_EQ(ReadAll(JournalPathIn(archive.path)), before);
}

}  // namespace
