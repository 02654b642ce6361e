// The station's command line: tavrin [--archive DIR] [--help].
// Qt's own options (-platform, -display, ...) are taken by the application
// object before these are read.
#pragma once

#include <string>
#include <vector>

namespace station {

struct StationOptions {
    std::string Archive;  // --archive DIR; empty when not given
    bool Help = false;    // --help or -h
    std::string Error;    // empty, or what is wrong with the arguments
};

// `args` are the arguments after the program's name.
StationOptions ParseStationOptions(const std::vector<std::string>& args);

extern const char* const kStationUsage;

}  // namespace station
