// The console's command line.
#include "console/console_options.h"

#include <gtest/gtest.h>

namespace {

TEST(ConsoleOptions, Table) {
    const struct {
        std::vector<std::string> args;
        bool plot;
        std::string log;
        bool help;
        std::string error;
    } rows[] = {
        {{}, false, "", false, ""},
        {{"--plot"}, true, "", false, ""},
        {{"--log", "a b.csv", "--plot"}, true, "a b.csv", false, ""},
        {{"--log=x.csv"}, false, "x.csv", false, ""},
        {{"--log"}, false, "", false, "--log needs a file"},
        {{"--log="}, false, "", false, "--log needs a file"},
        {{"-h"}, false, "", true, ""},
        {{"--plots"}, false, "", false, "unknown argument --plots"},
        // An option is not a file name.
        {{"--log", "--help"}, false, "", true, "--log needs a file"},
        {{"--log", "--plot"}, true, "", false, "--log needs a file"},
        {{"--log", "-x.csv"}, false, "-x.csv", false, ""},
        // Once Qt has taken its options, what it left is wrong.
        {{"-platform", "offscreen"}, false, "", false, "unknown argument -platform"},
    };
    for (const auto& r : rows) {
        const console::ConsoleOptions o = console::ParseConsoleOptions(r.args);
        const std::string at = r.args.empty() ? "(none)" : r.args[0];
        EXPECT_EQ(o.Plot, r.plot) << at;
        EXPECT_EQ(o.Log, r.log) << at;
        EXPECT_EQ(o.Help, r.help) << at;
        EXPECT_EQ(o.Error, r.error) << at;
    }
}

// Before Qt starts, with its options among the console's: Qt's own are left
// to it, what cannot be Qt's is wrong already.
TEST(ConsoleOptions, WithQtsOptions) {
    const struct {
        std::vector<std::string> args;
        bool plot;
        std::string log;
        std::string error;
    } rows[] = {
        {{"-platform", "offscreen", "--plot"}, true, "", ""},
        {{"--platform", "xcb", "--log", "a.csv"}, false, "a.csv", ""},
        {{"-style=Fusion", "-reverse", "-display", ":1", "--plot"}, true, "", ""},
        {{"-qwindowgeometry", "100x100", "-nograb", "--plot"}, true, "", ""},  // -nograb: a platform plugin's
        {{"--log", "--help"}, false, "", "--log needs a file"},
        {{"--plots"}, false, "", "unknown argument --plots"},
        {{"--nograb"}, false, "", "unknown argument --nograb"},
        {{"-platform", "xcb", "speeds.csv"}, false, "", "unknown argument speeds.csv"},
        {{"speeds.csv"}, false, "", "unknown argument speeds.csv"},
    };
    for (const auto& r : rows) {
        const console::ConsoleOptions o = console::ParseConsoleOptions(r.args, console::QtOptions::Present);
        EXPECT_EQ(o.Plot, r.plot) << r.args[0];
        EXPECT_EQ(o.Log, r.log) << r.args[0];
        EXPECT_EQ(o.Error, r.error) << r.args[0];
    }
}

}  // namespace
