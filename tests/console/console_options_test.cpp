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

}  // namespace
