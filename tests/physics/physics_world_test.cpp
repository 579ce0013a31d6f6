#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include "physics/physics_world.h"

namespace {

TEST(PhysicsWorld, FallsWithGravity) {
    physics::PhysicsWorld world({});
    const btVector3 g = world.World().getGravity();
    EXPECT_FLOAT_EQ(g.y(), -9.81f);
    EXPECT_FLOAT_EQ(g.x(), 0.0f);
}

}  // namespace
