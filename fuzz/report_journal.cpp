// The report's journal reader on any bytes taken for a journal file,
// opened as an in-memory copy that SQLite may only read
// (sqlite3_deserialize, SQLITE_DESERIALIZE_READONLY), as tavrin-report
// reads a journal handed over with an archive. The reader must refuse it or
// read it without crashing, and what it reads keeps the report's rules:
// every speed passed on is one a radar reports, and the rows left out of the
// figures are the rows verify lists; a CSV cell of text never begins as a
// formula; verify's path rule reads nothing the journal names in an empty
// archive and calls whatever leaves it outside; verify's text has one line
// per finding, whatever the journal's texts hold.
//
// A schema crafted to make a query run without end (a view of a recursive
// query, say) is cut short after a bounded number of SQLite's steps: the
// reader then reports an error, which is fine.
//
// Seeds (fuzz/corpus/report_journal): small journals with 512-byte pages,
// written by fuzz/report_journal_seeds.py from one journal_fixture made.
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "archive_path.h"
#include "csv.h"
#include "fuzz_support.h"
#include "html.h"
#include "journal_reader.h"
#include "stats.h"
#include "verify.h"
#include "verify_looks.h"

namespace {

// Progress callbacks (one every 100 virtual machine steps) before a query
// is interrupted: far more than any seed needs.
constexpr int kMostProgress = 20000;

int Progress(void* count) { return ++*static_cast<int*>(count) > kMostProgress ? 1 : 0; }

// The journal as SQLite sees it, or null when it is not even a database.
sqlite3* OpenImage(const uint8_t* data, size_t size, int* progress) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    auto* image = static_cast<unsigned char*>(sqlite3_malloc64(size ? size : 1));
    if (!image) {
        sqlite3_close(db);
        return nullptr;
    }
    if (size) std::memcpy(image, data, size);
    // On failure SQLite frees the image itself.
    if (sqlite3_deserialize(db, "main", image, static_cast<sqlite3_int64>(size), static_cast<sqlite3_int64>(size),
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_progress_handler(db, 100, Progress, progress);
    return db;
}

size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzzsupport::ScratchFolder archive;  // stays empty
    int progress = 0;
    sqlite3* db = OpenImage(data, size, &progress);
    if (!db) return 0;
    TJournalReader reader;
    std::string error;
    if (!reader.Adopt(db, "journal", &error)) {
        FUZZ_CHECK(!error.empty(), "refused without a reason");
        return 0;
    }

    TSummary summary;
    uint64_t leftOut = 0;
    const bool speedsRead = reader.ForEachSpeed(
        "", "",
        [&](std::string_view time, int64_t speed) {
            FUZZ_CHECK(speed >= 0 && speed <= kMostRadarSpeed, "speed %lld passed on", static_cast<long long>(speed));
            summary.Add(time, speed);
        },
        &error, &leftOut);
    summary.LeaveOut(leftOut);
    SummaryText(summary, 50);
    ReportPage(summary, TPageInfo{"journal", "", "", 50});
    reader.ForEachSpeed("2008-03-07", "2008-03-08", [](std::string_view, int64_t) {}, &error);

    reader.ForEachEventRow("", "", [](const std::vector<TCell>& row) {
        for (const TCell& cell : row) {
            std::string field = CsvCell(cell);
            if (!field.empty() && field.front() == '"') field.erase(0, 1);
            if (cell.Text && !cell.Number)
                FUZZ_CHECK(field.empty() || std::string_view("=+-@\t\r").find(field.front()) == std::string_view::npos,
                           "a text cell begins as a formula: %s", field.c_str());
        }
        CsvRecord(row);
    }, &error);

    TJournalContents contents;
    progress = 0;
    if (!reader.Contents(contents, &error)) return 0;
    if (speedsRead)
        FUZZ_CHECK(leftOut == contents.InvalidSpeeds.size(), "%llu left out of the figures, %zu listed by verify",
                   static_cast<unsigned long long>(leftOut), contents.InvalidSpeeds.size());
    for (const TPhotoRecord& photo : contents.Photos) {
        const EArchivePath verdict = OpenArchiveFile(archive.path, photo.Path).Verdict();
        FUZZ_CHECK(verdict != EArchivePath::File, "a file opened in an empty archive: %s", photo.Path.c_str());
        if (photo.Path.find('\0') != std::string::npos) continue;
        const std::filesystem::path normal = std::filesystem::path(photo.Path).lexically_normal();
        const bool leaves = normal.is_absolute() || (!normal.empty() && *normal.begin() == "..");
        FUZZ_CHECK(leaves == (verdict == EArchivePath::Outside), "%s: verdict %d", photo.Path.c_str(),
                   static_cast<int>(verdict));
    }
    TVerifyResult result;
    TLookPlan noLooks;
    noLooks.Most = 0;
    FUZZ_CHECK(VerifyJournal(archive.path, contents, nullptr, noLooks, result, &error), "verify: %s", error.c_str());
    const size_t findings = result.Missing.size() + result.Changed.size() + result.Empty.size() +
                            result.Outside.size() + result.NotAFile.size() + result.Unreadable.size() +
                            result.Unrecorded.size() + result.InvalidSpeeds.size() + result.Unfinished.size() +
                            result.Interrupted.size();
    FUZZ_CHECK(Lines(VerifyText(result)) == findings + 1, "verify's text has lines of the journal's making");
    return 0;
}
