// The port list of the running Linux system: a virtual port published in
// the virtual ports folder, and never the system console.
#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>

#include "platform/portpaths.h"
#include "seriallink/cplist.h"
#include "support/tempdir.h"
#include "tools/radarsim/pty.h"

using namespace platform;

namespace {

TEST(RunningSystem, ListsPublishedVirtualPortsAndNeverTheConsole) {
    testsupport::TempDir folder;
    radarsim::PseudoTerminal pty;
    ASSERT_EQ(symlink(pty.SlavePath().c_str(), (folder / "testradar").c_str()), 0);
    TStringList list;
    {
        const TTestPortsFolder portsFolder(folder.path);
        ListSerialPorts(list);
    }
    EXPECT_GE(list.IndexOf("testradar"), 0);
    std::istringstream active(ActiveConsoleNames());
    std::string console;
    while (active >> console) EXPECT_LT(list.IndexOf(console), 0) << console << " is the system console";
}

}  // namespace
