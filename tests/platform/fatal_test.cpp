#include <thread>

#include <gtest/gtest.h>

#include "platform/fatal.h"
#include "platform/log.h"

namespace {

TEST(FatalExitDeathTest, EndsWithStatusWithoutLogger) {
    EXPECT_EXIT(FatalExit(1), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(FatalExit(-1), ::testing::ExitedWithCode(255), "");
}

TEST(FatalExitDeathTest, FromAnotherThreadEndsTheProcess) {
    EXPECT_EXIT(
        {
            SetMainThread();
            std::thread t([] { FatalExit(1); });
            t.join();
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
