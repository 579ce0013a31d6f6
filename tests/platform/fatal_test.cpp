#include <thread>

#include <gtest/gtest.h>

#include "platform/fatal.h"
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

}  // namespace
