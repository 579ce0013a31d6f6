#include "platform/quit.h"

#include <gtest/gtest.h>

namespace {

// The GPU's share of a quit: users keep their 2 s of 2.5 s; a longer grace gives the GPU
// longer, and always leaves the teardown a fifth of the grace (with the users' grace, the
// half second it needs).
TEST(QuitGpuShareTest, FollowsTheGraceAndLeavesTheTeardownItsPart) {
    EXPECT_EQ(platform::QuitGpuShareMs(platform::kDefaultQuitGraceMs), 2000u);
    struct Case {
        uint32_t graceMs, gpuMs;
    };
    for (const Case c : {Case{1000, 800}, Case{2500, 2000}, Case{6000, 4800}, Case{10000, 8000},
                         Case{60000, 48000}}) {
        SCOPED_TRACE(c.graceMs);
        const uint32_t gpu = platform::QuitGpuShareMs(c.graceMs);
        EXPECT_EQ(gpu, c.gpuMs);
        EXPECT_GE(c.graceMs - gpu, c.graceMs / 5);
    }
    // The largest grace the setting can hold: no wrap-around.
    EXPECT_LT(platform::QuitGpuShareMs(UINT32_MAX), UINT32_MAX);
    EXPECT_GT(platform::QuitGpuShareMs(UINT32_MAX), UINT32_MAX / 2);
}

}  // namespace
