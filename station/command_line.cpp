/*
 * Turns the arguments after the program's name into StationOptions, keeping the first problem
 * found in Error, and holds the usage text shown for --help.
 */
#include "command_line.h"

namespace station {

const char* const kStationUsage = R"(Usage: tavrin [--archive DIR]

The speed-camera station: finds its radar on the serial ports, shows and
writes its settings, and on each speed event stores a stamped photo of the
chosen camera in the photo archive.

Options:
  --archive DIR  store photos in DIR (DIR/YEAR/MONTH/DAY/H_M_S.jpg), and the
                 event journal beside them (DIR/journal.sqlite)
  --help         show this text

Without --archive, photos are stored in photos/ beside the program when its
folder is writable, otherwise in the user's pictures folder
($XDG_PICTURES_DIR/tavrin, else ~/Pictures/tavrin). tavrin-report reads
the journal.
)";

StationOptions ParseStationOptions(const std::vector<std::string>& args) {
    StationOptions options;
    // Only the first error is kept; later bad arguments still get parsed but their messages are
    // dropped.
    auto fail = [&options](const std::string& error) {
        if (options.Error.empty()) options.Error = error;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.Help = true;
        } else if (arg == "--archive" || arg.compare(0, 10, "--archive=") == 0) {
            std::string folder;
            if (arg == "--archive") {
                if (i + 1 >= args.size()) {
                    fail("--archive needs a folder");
                    continue;
                }
                // Consumes the next argument as the folder, even when it starts with "--".
                folder = args[++i];
            } else {
                folder = arg.substr(10);
            }
            // "--archive=" with nothing after it gives an empty folder: an error, and Archive
            // stays empty.
            if (folder.empty()) fail("--archive needs a folder");
            options.Archive = folder;
        } else {
            fail("unknown argument " + arg);
        }
    }
    return options;
}

}  // namespace station
