#include "app/script_call.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fatal_error.h"

namespace {

using ::testing::ElementsAre;

void Forever() {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

TEST(ScriptCall, ResultsAndErrorsComeBackToTheCaller) {
    int calls = 0;
    app::RunScriptCall([&] { ++calls; }, {});
    EXPECT_EQ(calls, 1);
    try {
        app::RunScriptCall(
            [] {
                throw platform::FatalError(1, {"Selectの呼び出しに失敗しました。", "boom"});
            },
            {});
        ADD_FAILURE();
    } catch (const platform::FatalError& e) {
        EXPECT_EQ(e.status, 1);
        EXPECT_THAT(e.lines, ElementsAre("Selectの呼び出しに失敗しました。", "boom"));
    }
    // A call still running when the quit is seen is waited for (within its time after the
    // quit), and what it gives or throws comes back.
    std::atomic<bool> quitSeen{false};
    app::ScriptCallLimits limits;
    limits.afterQuitMs = 60000;
    limits.quitRequested = [&] { return quitSeen = true; };
    const auto untilQuitSeen = [&] {
        while (!quitSeen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    bool finished = false;
    app::RunScriptCall(
        [&] {
            untilQuitSeen();
            finished = true;
        },
        limits);
    EXPECT_TRUE(finished);
    quitSeen = false;
    EXPECT_THROW(app::RunScriptCall(
                     [&] {
                         untilQuitSeen();
                         throw std::runtime_error("after the quit");
                     },
                     limits),
                 std::runtime_error);
}

// A call stuck where nothing reaches it ends the process: with status 0 once the user's
// quit has waited its time, with status 1 when a bounded call (the selector's end) runs
// over without a quit.
TEST(ScriptCallDeathTest, StuckCallsEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    app::ScriptCallLimits quit;
    quit.afterQuitMs = 100;
    quit.quitRequested = [] { return true; };
    EXPECT_EXIT(app::RunScriptCall(Forever, quit), ::testing::ExitedWithCode(0), "");
    app::ScriptCallLimits bounded;
    bounded.totalMs = 100;
    bounded.quitRequested = [] { return false; };
    EXPECT_EXIT(app::RunScriptCall(Forever, bounded), ::testing::ExitedWithCode(1), "");
}

}  // namespace
