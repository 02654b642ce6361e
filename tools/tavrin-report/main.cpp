// tavrin-report: summaries, CSV, an HTML page and a check of the photos,
// from the station's event journal, which it only reads.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "args.h"
#include "csv.h"
#include "html.h"
#include "journal_reader.h"
#include "platform/clock.h"
#include "station/archive_location.h"
#include "station/journal/journal_schema.h"
#include "stats.h"
#include "verify.h"
#include "verify_looks.h"

namespace {

int Fail(const std::string& what) {
    std::fprintf(stderr, "tavrin-report: %s\n", what.c_str());
    return 1;
}

bool Summarise(TJournalReader& reader, const TReportArgs& args, TSummary& summary, std::string* error) {
    uint64_t leftOut = 0;
    const bool read = reader.ForEachSpeed(
        args.From, args.To, [&](std::string_view time, int64_t speed) { summary.Add(time, speed); }, error, &leftOut);
    summary.LeaveOut(leftOut);
    return read;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto args = ParseReportArgs(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!args) {
        std::fprintf(stderr, "tavrin-report: %s\n%s", error.c_str(), kReportUsage);
        return 2;
    }
    if (args->Help) {
        std::fputs(kReportUsage, stdout);
        return 0;
    }
    // The archive as the station chooses it: --archive DIR, else beside the
    // program or in the user's pictures folder.
    const std::string archive =
        station::ChooseArchiveLocation(args->Archive, platform::ProgramFolder(), station::CurrentUserFolders()).Root;
    const std::string journalPath = JournalPathIn(archive);
    TJournalReader reader;
    if (!reader.Open(journalPath, &error)) return Fail(error);

    if (args->Command == "summary") {
        TSummary summary;
        if (!Summarise(reader, *args, summary, &error)) return Fail(error);
        std::printf("Journal: %s\n%s", journalPath.c_str(), SummaryText(summary, args->Limit).c_str());
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (args->Command == "csv") {
        static char buffer[1 << 16];
        std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
        const bool read = reader.ForEachEventRow(args->From, args->To, [](const auto& row) {
            const std::string record = CsvRecord(row);
            std::fwrite(record.data(), 1, record.size(), stdout);
        }, &error);
        if (!read) return Fail(error);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) return Fail("cannot write the CSV");
        return 0;
    }
    if (args->Command == "html") {
        TSummary summary;
        if (!Summarise(reader, *args, summary, &error)) return Fail(error);
        const std::string page = ReportPage(summary, TPageInfo{journalPath, args->From, args->To, args->Limit});
        // The report never takes the place of the journal it is made from.
        for (const char* part : {"", "-wal", "-shm"}) {
            std::error_code ec;
            if (std::filesystem::equivalent(args->Output, journalPath + part, ec))
                return Fail("will not write the report over the journal " + journalPath + part);
        }
        std::ofstream out(args->Output, std::ios::binary | std::ios::trunc);
        out << page;
        out.close();
        if (!out) return Fail("cannot write " + args->Output);
        std::printf("Report written to %s\n", args->Output.c_str());
        return 0;
    }
    TJournalContents contents;
    if (!reader.Contents(contents, &error)) return Fail(error);
    // Photos that came while the archive was read: their rows follow, read
    // anew (a journal first opened at rest was read as it stood).
    const TReadPhotos readAgain = [&](std::vector<TPhotoRecord>& photos, std::string* why) {
        TJournalReader again;
        return again.Open(journalPath, why) && again.Photos(photos, why);
    };
    TVerifyResult result;
    if (!VerifyJournal(archive, contents, readAgain, DefaultLookPlan(), result, &error)) return Fail(error);
    std::fputs(VerifyText(result).c_str(), stdout);
    return result.Ok() ? 0 : 1;
}
