/*
 * Turns the words after the program's name into a TReportArgs in one pass, then checks that the
 * options fit the chosen command. Each option that takes a value consumes the next argument, and
 * giving any option twice is refused. -h or --help returns at once with Help set, so no later
 * argument and none of the final checks are looked at. On the first problem the result is empty
 * and the reason goes to *error when error is not null.
 */
#include "args.h"

#include <cctype>

// The rules stated here are the ones ParseReportArgs checks after its loop: -o only with html,
// --limit only with summary and html, and no dates for verify.
const char* const kReportUsage =
    "Usage: tavrin-report [--archive DIR] summary [--from DATE] [--to DATE] [--limit KMH]\n"
    "       tavrin-report [--archive DIR] csv [--from DATE] [--to DATE]\n"
    "       tavrin-report [--archive DIR] html -o FILE [--from DATE] [--to DATE] [--limit KMH]\n"
    "       tavrin-report [--archive DIR] verify\n"
    "DIR is the photo archive, which holds journal.sqlite and the year folders (as tavrin --archive DIR);\n"
    "without it, the archive the station uses: photos/ beside the program when that folder is writable,\n"
    "else $XDG_PICTURES_DIR/tavrin or ~/Pictures/tavrin. DATE is YYYY-MM-DD.\n";

// The shape is checked first (ten characters, dashes at 4 and 7, digits elsewhere), so the stoi
// calls below only ever see digits and cannot throw.
bool IsDate(const std::string& t) {
    if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
    for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
        if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
    const int year = std::stoi(t.substr(0, 4)), month = std::stoi(t.substr(5, 2)), day = std::stoi(t.substr(8, 2));
    // The month is bounded before it indexes kDays, so the index stays 0 to 11.
    if (month < 1 || month > 12 || day < 1) return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February gains a day only in a leap year: 1900-02-29 fails (divisible by 100 but not 400),
    // and 2000-02-29 passes.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

namespace {

// One to four digits, so the limit is 0 to 9999 and std::stoll cannot overflow. Signs, spaces and
// an empty value are refused.
bool IsLimit(const std::string& t) {
    if (t.empty() || t.size() > 4) return false;
    for (char c : t)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

std::optional<TReportArgs> ParseReportArgs(const std::vector<std::string>& args, std::string* error) {
    TReportArgs out;
    // Records the reason and yields an empty optional, so each check can return it directly.
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return std::nullopt;
    };
    // From, To and Output detect a repeat by being non-empty, since an empty value fails at once.
    // These two options use flags instead.
    bool archiveSeen = false, limitSeen = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Only the arguments before this one have been checked: "--help bogus" returns help, but
        // "bogus --help" fails on the unknown command first.
        if (a == "-h" || a == "--help") {
            out.Help = true;
            return out;
        }
        const bool takesValue = a == "--archive" || a == "--from" || a == "--to" || a == "--limit" || a == "-o";
        // Checked before any args[++i], so that read stays in range.
        if (takesValue && i + 1 >= args.size()) return fail(a + " needs a value");
        if (a == "--archive") {
            if (archiveSeen) return fail("--archive given twice");
            archiveSeen = true;
            out.Archive = args[++i];
            if (out.Archive.empty()) return fail("--archive needs a folder");
        } else if (a == "--from" || a == "--to") {
            std::string& date = a == "--from" ? out.From : out.To;
            if (!date.empty()) return fail(a + " given twice");
            date = args[++i];
            if (!IsDate(date)) return fail("not a date (YYYY-MM-DD): " + date);
        } else if (a == "--limit") {
            if (limitSeen) return fail("--limit given twice");
            limitSeen = true;
            const std::string& v = args[++i];
            if (!IsLimit(v)) return fail("not a speed in whole km/h (0 to 9999): " + v);
            out.Limit = std::stoll(v);
        } else if (a == "-o") {
            if (!out.Output.empty()) return fail("-o given twice");
            out.Output = args[++i];
            if (out.Output.empty()) return fail("-o needs a file");
        } else if (!a.empty() && a[0] == '-') {
            return fail("unknown option " + a);
        } else if (out.Command.empty()) {
            if (a != "summary" && a != "csv" && a != "html" && a != "verify") return fail("unknown command " + a);
            out.Command = a;
        } else {
            return fail("unexpected argument " + a);
        }
    }
    // These checks come after the loop, so options may stand before or after the command.
    if (out.Command.empty()) return fail("no command given");
    const bool dates = !out.From.empty() || !out.To.empty();
    if (out.Command == "html" && out.Output.empty()) return fail("html needs -o FILE");
    if (out.Command != "html" && !out.Output.empty()) return fail("-o is for html only");
    // This tests whether a limit was given, not its value, so "--limit 0" also counts.
    if ((out.Command == "csv" || out.Command == "verify") && out.Limit) return fail("--limit is for summary and html");
    if (out.Command == "verify" && dates) return fail("verify checks the whole archive; it takes no dates");
    // Both dates have the fixed YYYY-MM-DD form, so comparing them as strings orders them as
    // dates.
    if (!out.From.empty() && !out.To.empty() && out.From > out.To) return fail("--from is after --to");
    return out;
}
