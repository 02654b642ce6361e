// The console's command line: zuvrel [--plot] [--log FILE.csv] [--help].
// Qt's own options (-platform, -display, ...) are taken by the application
// object before these are read.
#pragma once

#include <string>
#include <vector>

namespace console {

struct ConsoleOptions {
    bool Plot = false;    // --plot: the speed plot opens with the window
    std::string Log;      // --log FILE: the measurement log; empty when not given
    bool Help = false;    // --help or -h
    std::string Error;    // empty, or what is wrong with the arguments
};

// `args` are the arguments after the program's name.
ConsoleOptions ParseConsoleOptions(const std::vector<std::string>& args);

extern const char* const kConsoleUsage;

}  // namespace console
