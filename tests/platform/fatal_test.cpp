#include <cstdlib>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "platform/fatal.h"
#include "platform/fatal_error.h"
#include "platform/log.h"

namespace {

TEST(FatalExitDeathTest, EndsWithStatusWithoutLogger) {
    EXPECT_EXIT(platform::FatalExit(1), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(platform::FatalExit(-1), ::testing::ExitedWithCode(255), "");
}

TEST(FatalExitDeathTest, FromAnotherThreadEndsTheProcess) {
    EXPECT_EXIT(
        {
            platform::SetMainThread();
            std::thread t([] { platform::FatalExit(1); });
            t.join();
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "");
}

// While a thread uses the process-wide objects, a fatal end on the main thread runs no
// exit-time destructor (the handler registered here would turn the status into 9).
TEST(FatalExitDeathTest, NoDestructorsRunWhileStaticsAreInUse) {
    auto endWith = [](bool inUse) {
        platform::SetMainThread();
        std::atexit([] { std::_Exit(9); });
        std::optional<platform::StaticsInUse> guard;
        if (inUse) guard.emplace();
        platform::FatalExit(3);
    };
    EXPECT_EXIT(endWith(true), ::testing::ExitedWithCode(3), "");
    EXPECT_EXIT(endWith(false), ::testing::ExitedWithCode(9), "");
}

// The lines reach the log before the box is shown, so that nothing that happens while the
// box is open can lose them.
TEST(ReportDeathTest, LogsBeforeTheBox) {
    EXPECT_EXIT(
        {
            ::setenv("VYN_NO_MESSAGE_BOX", "1", 1);
            auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(std::cerr);
            spdlog::register_logger(std::make_shared<spdlog::logger>(platform::kLoggerName, sink));
            platform::Report(platform::FatalError(1, {"the line"},
                                                  platform::MessageBoxText{"the box", "caption"}));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "the line(.|\n)*caption: the box");
}

}  // namespace

// The fatal error passes on untouched; anything else costs only the work that threw it.
TEST(TryOrWarn, FatalErrorsPassOnOthersGoToTheHandler) {
    std::vector<std::string> handled;
    auto onError = [&](const std::exception& e) { handled.push_back(e.what()); };
    EXPECT_TRUE(platform::TryOrWarn([] {}, onError));
    EXPECT_FALSE(platform::TryOrWarn([] { throw std::runtime_error("bad file"); }, onError));
    EXPECT_EQ(handled, std::vector<std::string>{"bad file"});
    try {
        platform::TryOrWarn([] { throw platform::FatalError(3, {"end"}); }, onError);
        ADD_FAILURE() << "the fatal error was swallowed";
    } catch (const platform::FatalError& e) {
        EXPECT_EQ(e.status, 3);
    }
    EXPECT_EQ(handled.size(), 1u);
    // A handler may raise the failure to a fatal one.
    EXPECT_THROW(platform::TryOrWarn(
                     [] { throw std::out_of_range("x"); },
                     [](const std::exception&) { throw platform::FatalError(1, {"no stage"}); }),
                 platform::FatalError);
}
