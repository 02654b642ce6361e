// Both programs' windows in one test program: each program's classes live in
// its own namespace, so the two link side by side. Neither finds a radar on
// a machine without ports.
#include <gtest/gtest.h>

#include "console/zuvrel_unit.h"
#include "platform/capture/capture_library.h"
#include "platform/clock.h"
#include "platform/forms/widgets.h"
#include "platform/portpaths.h"
#include "station/tavrin_unit.h"
#include "support/tempdir.h"

namespace {

TEST(ProgramsTogether, BothWindowsLiveInOneProcess) {
    platform::CaptureLibraryInitialize();
    testsupport::TempDir sysfs, ports, cameras, program;
    std::vector<std::string> messages;
    const platform::TUseMachineCameras machineCameras(false);
    const platform::TTestSysfsRoot sysfsRoot(sysfs.path);
    const platform::TTestPortsFolder portsFolder(ports.path);
    const platform::TTestCamerasFolder camerasFolder(cameras.path);
    const platform::TTestProgramFolder programFolder(program.path);
    const platform::TMessageRecorder recorder([&](const std::string& m) { messages.push_back(m); });
    {
        station::TForm1 station;
        console::TForm1 console;
        console.Button1Click();
        EXPECT_EQ(station.windowTitle(), "TavrinSpeed2008v10b");
        EXPECT_EQ(console.windowTitle(), "zuvrel2008v10");
        EXPECT_FALSE(station.MonitorRunning());
    }
    ReleaseCaptureGraph();
    EXPECT_EQ(messages, (std::vector<std::string>{"Tavrin not found!", "Radar not found!"}));
}

}  // namespace
