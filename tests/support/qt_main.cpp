// Test main for window suites: a Qt application on the offscreen platform
// unless a display platform was asked for.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/forms/application.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::TApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
