/*
 * Parses the console's arguments into ConsoleOptions: help, the plot, a log file, and the first
 * error met. When Qt's options may still be among the arguments, QtTakes decides how many
 * arguments Qt may take, and the parser skips them along with any value. QtTakes checks each name
 * against two tables of Qt's documented options and treats any other single-dash option as a
 * plugin's. Only the first error is kept, so later bad arguments cannot replace it.
 */
#include "console_options.h"

namespace console {

const char* const kConsoleUsage = R"(Usage: zuvrel [--plot] [--log FILE.csv]

The radar console: finds its radar on the serial ports ("Radar Connect"),
shows and writes its configuration, and measures the speeds of up to two
targets once or continuously.

Options:
  --plot      open the speed plot beside the window at start (Ctrl+P in the
              window opens it too): both targets' speeds over the last minute
  --log FILE  append every speed reading shown to FILE as CSV, one header
              row in a new file: local time, UTC, target 1, target 2, unit,
              mode, direction, range (dB)
  --help      show this text
)";

namespace {

// Qt's documented options that take a value, and those that do not.
const char* const kQtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
                                       "qwindowicon", "qwindowtitle", "session", "display", "geometry",
                                       "style", "stylesheet", "qmljsdebugger"};
const char* const kQtFlagOptions[] = {"reverse", "widgetcount"};

// The auto parameter makes this a function template, so it takes either table; the search is
// linear over C strings.
bool Among(const std::string& name, const auto& names) {
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// A lone "-" is not an option here, so Qt never takes it and it can serve as an option's value.
bool Dashed(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// How many arguments from args[i] Qt may take: 0 when none.
size_t QtTakes(const std::vector<std::string>& args, size_t i) {
    const std::string& arg = args[i];
    if (!Dashed(arg)) return 0;
    const bool twoDashes = arg[1] == '-';
    const std::string option = arg.substr(twoDashes ? 2 : 1);
    const size_t equals = option.find('=');
    const std::string name = option.substr(0, equals);
    // The next argument counts as a value only when there is one and it does not begin with a
    // dash.
    const bool hasValue = i + 1 < args.size() && !Dashed(args[i + 1]);
    // For example "-platform offscreen" gives 2, "-platform=offscreen" gives 1, and "--style" as
    // the last argument gives 1.
    if (Among(name, kQtValueOptions)) return equals == std::string::npos && hasValue ? 2 : 1;
    if (Among(name, kQtFlagOptions)) return 1;
    // An unknown double-dash option is left to the console, which reports it as unknown.
    if (twoDashes) return 0;
    // For example "-foo bar" takes 2 and "-foo -x" takes 1.
    return hasValue ? 2 : 1;  // a single-dash option of a platform plugin, maybe with a value
}

}  // namespace

ConsoleOptions ParseConsoleOptions(const std::vector<std::string>& args, QtOptions qt) {
    ConsoleOptions options;
    // Keeps the first error only: a later failure leaves it as it is.
    auto fail = [&options](const std::string& error) {
        if (options.Error.empty()) options.Error = error;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help does not stop the loop, so errors after it are still recorded.
        if (arg == "--help" || arg == "-h") {
            options.Help = true;
        } else if (arg == "--plot") {
            options.Plot = true;
        } else if (arg == "--log" || arg.compare(0, 6, "--log=") == 0) {
            std::string file;
            if (arg == "--log") {
                // An option after --log is not a file name.
                if (i + 1 >= args.size() || args[i + 1].compare(0, 2, "--") == 0) {
                    fail("--log needs a file");
                    // Skipping the assignment leaves Log as any earlier --log set it.
                    continue;
                }
                file = args[++i];
            } else {
                file = arg.substr(6);
            }
            // "--log=" yields an empty name and an error; Log is still assigned, and with repeated
            // --log the last one wins.
            if (file.empty()) fail("--log needs a file");
            options.Log = file;
        } else if (const size_t taken = qt == QtOptions::Present ? QtTakes(args, i) : 0; taken > 0) {
            // Together with the loop's ++i this steps past the option and its value.
            i += taken - 1;
        } else {
            fail("unknown argument " + arg);
        }
    }
    return options;
}

}  // namespace console
