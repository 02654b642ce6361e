// The console's command line: zuvrel [--plot] [--log FILE.csv] [--help].
// The options are read twice: before the application object starts, with
// Qt's own options (-platform, -display, ...) still among them, so that a
// wrong one is said without a display; and once Qt has taken its own.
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

// Whether Qt's own options may still be among the arguments.
enum class QtOptions { Taken, Present };

// `args` are the arguments after the program's name. With Qt's options
// present, an argument Qt may take is left to Qt: one of its documented
// options (with one or two dashes, with its value), or any other single-dash
// one (with what follows it, unless that begins with a dash); the second
// reading judges what Qt leaves.
ConsoleOptions ParseConsoleOptions(const std::vector<std::string>& args, QtOptions qt = QtOptions::Taken);

extern const char* const kConsoleUsage;

}  // namespace console
