#include "platform/thread_priority.h"

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

namespace {

constexpr int kLeastPriority = 19;  // the highest nice value Linux gives

// A background thread takes less priority, keeps it for the threads it starts, and leaves
// every other thread's alone; lowering again stops at the least priority, never wraps.
TEST(ThreadPriority, LoweredForTheThreadAndWhatItStarts) {
    const int before = platform::ThisThreadNiceValue();
    int lowered = 0, inherited = 0, again = 0;
    bool ok = false;
    std::thread background([&] {
        ok = platform::LowerThisThreadPriority();
        lowered = platform::ThisThreadNiceValue();
        std::thread child([&] { inherited = platform::ThisThreadNiceValue(); });
        child.join();
        for (int i = 0; i < 3; ++i) platform::LowerThisThreadPriority();
        again = platform::ThisThreadNiceValue();
    });
    background.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ(lowered, std::min(before + platform::kBackgroundNiceIncrement, kLeastPriority));
    EXPECT_EQ(inherited, lowered);
    EXPECT_EQ(again, kLeastPriority);
    EXPECT_EQ(platform::ThisThreadNiceValue(), before) << "the caller's priority is its own";
}

}  // namespace
