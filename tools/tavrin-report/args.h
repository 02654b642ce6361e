// The command line of tavrin-report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TReportArgs {
    std::string Command;  // summary, csv, html or verify
    std::string Archive;  // the archive folder (journal.sqlite and the year folders); empty: the station's rule
    std::string From, To;  // YYYY-MM-DD; empty: open
    std::optional<int64_t> Limit;
    std::string Output;  // html -o FILE
    bool Help = false;
};

extern const char* const kReportUsage;

// The arguments after the program's name; nothing with *error set when
// they are not valid.
std::optional<TReportArgs> ParseReportArgs(const std::vector<std::string>& args, std::string* error);

// A real calendar date written YYYY-MM-DD.
bool IsDate(const std::string& text);
