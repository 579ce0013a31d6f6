#include "app/launch.h"

#include <gtest/gtest.h>

using namespace app;

namespace {

TEST(Launch, SwitchesAreSubstringsOfTheWholeCommandLine) {
    struct Case {
        const char* line;
        DisplayMode mode;
        bool debug;
    };
    const Case cases[] = {
        {"/opt/viewer", DisplayMode::Desktop, false},
        {"/opt/viewer -vr", DisplayMode::VR, false},
        {"/opt/viewer -vr -window", DisplayMode::Desktop, false},
        {"/opt/viewer -window -vr", DisplayMode::Desktop, false},
        {"/opt/my-dir/viewer", DisplayMode::Desktop, true},  // "-d" in the program path
        {"/opt/viewer -d -vr", DisplayMode::VR, true},
    };
    for (const Case& c : cases) {
        const LaunchOptions o = ParseSwitches(c.line);
        EXPECT_EQ(o.mode, c.mode) << c.line;
        EXPECT_EQ(o.debugLog, c.debug) << c.line;
    }
}

}  // namespace
