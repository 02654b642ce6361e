// Overrides put back exactly what they replaced, nested ones included, so
// that one test's setting never reaches the next.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/osversion.h"
#include "platform/portpaths.h"

namespace {

TEST(ScopedOverride, NestedOverridesPutBackWhatTheyReplaced) {
    // Read before any override, so the last check compares with whatever the system reports rather
    // than a fixed path.
    const std::string systemPorts = platform::VirtualPortsFolder();
    {
        const platform::TTestSysfsRoot outer("/outer");
        const platform::TTestPortsFolder ports("/ports");
        {
            const platform::TTestSysfsRoot inner("/inner");
            EXPECT_EQ(platform::SysfsRoot(), "/inner");
        }
        // Leaving the inner scope restores the outer override, not the default.
        EXPECT_EQ(platform::SysfsRoot(), "/outer") << "the outer override, not the default";
        EXPECT_EQ(platform::VirtualPortsFolder(), "/ports");
    }
    EXPECT_EQ(platform::SysfsRoot(), "/sys");
    EXPECT_EQ(platform::VirtualPortsFolder(), systemPorts);
}

TEST(ScopedOverride, ClockAndVersionAnswer) {
    platform::SYSTEMTIME t{};
    {
        const platform::TTestClock clock([] { return platform::SYSTEMTIME{2008, 3, 5, 7, 9, 5, 2, 0}; });
        {
            // The innermost clock answers; when it goes, the outer fake answers again.
            const platform::TTestClock later([] { return platform::SYSTEMTIME{2009, 1, 4, 1, 0, 0, 0, 0}; });
            platform::GetLocalTime(&t);
            EXPECT_EQ(t.wYear, 2009);
        }
        platform::GetLocalTime(&t);
        EXPECT_EQ(t.wYear, 2008);
    }
    platform::GetLocalTime(&t);
    // Once both clocks are gone, only a lower bound on the year can be checked.
    EXPECT_GE(t.wYear, 2024) << "the system's clock again";

    platform::OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    {
        // Of the three numbers, the test checks only that 90 comes back as dwMinorVersion.
        const platform::TTestVersion me(1, 4, 90);
        {
            // Makes GetVersionExA fail even with a correct record size; on leaving scope the outer
            // fake version answers again.
            const platform::TTestVersion fails(platform::TTestVersion::QueryFails{});
            EXPECT_FALSE(platform::GetVersionExA(&info));
        }
        ASSERT_TRUE(platform::GetVersionExA(&info));
        EXPECT_EQ(info.dwMinorVersion, 90u);
    }
    ASSERT_TRUE(platform::GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, platform::VER_PLATFORM_WIN32_NT);
}

}  // namespace
