#include <thread>

#include <gtest/gtest.h>

#include "platform/fatal.h"
#include "platform/log.h"
#include "platform/physics_world.h"

#include <btBulletDynamicsCommon.h>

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

TEST(PhysicsWorld, FallsWithGravity) {
    platform::PhysicsWorld world({});
    const btVector3 g = world.World().getGravity();
    EXPECT_FLOAT_EQ(g.y(), -9.81f);
    EXPECT_FLOAT_EQ(g.x(), 0.0f);
}

}  // namespace
