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

ConsoleOptions ParseConsoleOptions(const std::vector<std::string>& args) {
    ConsoleOptions options;
    auto fail = [&options](const std::string& error) {
        if (options.Error.empty()) options.Error = error;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.Help = true;
        } else if (arg == "--plot") {
            options.Plot = true;
        } else if (arg == "--log" || arg.compare(0, 6, "--log=") == 0) {
            std::string file;
            if (arg == "--log") {
                if (i + 1 >= args.size()) {
                    fail("--log needs a file");
                    continue;
                }
                file = args[++i];
            } else {
                file = arg.substr(6);
            }
            if (file.empty()) fail("--log needs a file");
            options.Log = file;
        } else {
            fail("unknown argument " + arg);
        }
    }
    return options;
}

}  // namespace console
