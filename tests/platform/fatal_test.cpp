#include <cstdio>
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

// The lines reach the log before the terminal line and the box, so that nothing that
// happens while the box is open can lose them.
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
        ::testing::ExitedWithCode(0), "\\[critical\\] the line(.|\n)*エラー: the line");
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

// The terminal's one line: "エラー", then the lines, else the box's caption and text.
TEST(FatalError, TerminalLineSaysWhatAndWhere) {
    using platform::FatalError;
    using platform::MessageBoxText;
    struct Case {
        FatalError error;
        std::string line;
    } cases[] = {
        {FatalError(1, {"setting.json parse error", "parse error at byte 3  bad"}),
         "エラー: setting.json parse error: parse error at byte 3  bad"},
        {FatalError(1, {"setting.jsonがありません", "looked in the working directory /w"},
                    MessageBoxText{"setting.jsonがありません", "エラー"}),
         "エラー: setting.jsonがありません: looked in the working directory /w"},
        {FatalError(-1, {}, MessageBoxText{"parse error at byte 1 x", "list読み込みエラー"}),
         "エラー: list読み込みエラー: parse error at byte 1 x"},
        {FatalError(1, {"GPU lost"}, MessageBoxText{"GPU lost", "VYN Model Viewer"}),
         "エラー: GPU lost"},
        {FatalError(1, {"script error", "selector.lua:2: a\nb\r\nc"}),
         "エラー: script error: selector.lua:2: a b  c"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::TerminalLine(c.error), c.line);
}

// Every fatal error but an end the user asked for goes to stderr, box or not.
TEST(FatalErrorDeathTest, ReportWritesTheLineToStderr) {
    EXPECT_EXIT(
        {
            platform::Report(platform::FatalError(1, {"no stage", "in /w"}));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "エラー: no stage: in /w\n");
    EXPECT_EXIT(
        {
            platform::Report(
                platform::FatalError(0, {"closing"}, std::nullopt, platform::FatalLevel::Info));
            std::fprintf(stderr, "nothing before");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^nothing before$");
}
