#include "app/launch.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

using namespace app;

namespace {

// The switches are whole arguments after the program path: their order does not matter,
// "-window" wins over "-vr", and an argument that merely holds one switches nothing.
TEST(Launch, SwitchesAreWholeArguments) {
    struct Case {
        std::vector<std::string_view> args;
        DisplayMode mode;
        bool debug;
        std::vector<std::string> unknown;
    };
    const Case cases[] = {
        {{}, DisplayMode::Desktop, false, {}},
        {{"-vr"}, DisplayMode::VR, false, {}},
        {{"-vr", "-window"}, DisplayMode::Desktop, false, {}},
        {{"-window", "-vr"}, DisplayMode::Desktop, false, {}},
        {{"-d", "-vr"}, DisplayMode::VR, true, {}},
        {{"-vr", "-d"}, DisplayMode::VR, true, {}},
        {{"-vrx", "--d", "-debug", "my-vr-d"},
         DisplayMode::Desktop,
         false,
         {"-vrx", "--d", "-debug", "my-vr-d"}},
        {{"-d", "--fresh"}, DisplayMode::Desktop, true, {"--fresh"}},
    };
    for (const Case& c : cases) {
        const LaunchOptions o = ParseSwitches(c.args);
        std::string line;
        for (auto a : c.args) line += std::string(a) + " ";
        EXPECT_EQ(o.mode, c.mode) << line;
        EXPECT_EQ(o.debugLog, c.debug) << line;
        EXPECT_EQ(o.unknown, c.unknown) << line;
    }
}

}  // namespace
