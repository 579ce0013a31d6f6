#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "physics/physics_math.h"

namespace {

using physics::Quat;
using physics::Vec3;

void ExpectNear(Vec3 a, Vec3 b, float eps = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST(BasisFromDirection, TurnsLocalYOntoTheDirection) {
    const float h = std::sqrt(0.5f);
    struct Case {
        Vec3 direction;
        Quat expected;
    } cases[] = {
        {{0, 1, 0}, {0, 0, 0, 1}},   // identity
        {{0, -1, 0}, {0, 0, 1, 0}},  // half turn about Z
        {{1, 0, 0}, {0, 0, -h, h}},  // quarter turn about -Z
        {{0, 0, 0}, {0, 0, h, h}},   // no direction: the angle of a zero cosine
        {{0, 5, 0}, {0, 0, 0, 1}},   // length plays no part
    };
    for (const Case& c : cases) {
        const Quat q = physics::BasisFromDirection(c.direction);
        EXPECT_NEAR(q.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(q.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(q.z, c.expected.z, 1e-6f);
        EXPECT_NEAR(q.w, c.expected.w, 1e-6f);
    }
}

TEST(BasisFromDirection, StaysFiniteAndRightForAnyLengthNearY) {
    // Directions a hair off the Y axis, of every size: the cosine must not round past 1
    // into acos, and neither overflow nor underflow may lose the direction.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> off(-1e-3f, 1e-3f), exponent(-30.0f, 30.0f);
    for (int i = 0; i < 20000; ++i) {
        const float sign = i % 2 ? 1.0f : -1.0f;
        const float size = std::pow(10.0f, exponent(random));
        const Vec3 d{off(random) * size, sign * size, off(random) * size};
        const Quat q = physics::BasisFromDirection(d);
        ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) &&
                    std::isfinite(q.w))
            << d.x << " " << d.y << " " << d.z;
        const Vec3 y = physics::Rotate(q, {0, 1, 0});
        EXPECT_NEAR(y.y, sign, 1e-5f) << d.x << " " << d.y << " " << d.z;
    }
}

TEST(BasisFromThreePoints, PlateWithoutRollFacingAwayFromTheRoot) {
    // A bone hanging down in front of the root: a = head, b = end, c = root behind it.
    const Vec3 a{3, 10, 4}, b{3, 6, 5}, c{0, 12, -2};
    const Quat q = physics::BasisFromThreePoints(a, b, c);
    const Vec3 x = physics::Rotate(q, {1, 0, 0});
    const Vec3 z = physics::Rotate(q, {0, 0, 1});
    EXPECT_NEAR(x.y, 0.0f, 1e-6f);                     // no roll
    EXPECT_NEAR(physics::Dot(z, b - a), 0.0f, 1e-5f);  // across the edge
    const Vec3 n = physics::Cross(a - c, b - c);
    EXPECT_NEAR(physics::Dot(z, n), 0.0f, 1e-4f);  // in the plane of the points
    EXPECT_GT(physics::Dot(physics::Rotate(q, {0, 1, 0}), a - b), 0.0f);  // Y up towards a
}

TEST(PhysicsMath, MatrixRoundTripKeepsRotationAndPosition) {
    platform::Matrix m = platform::Matrix::RotationZ(0.7f) * platform::Matrix::RotationX(-0.4f) *
                         platform::Matrix::Translation(1, 2, 3);
    const physics::Transform t = physics::FromMatrix(m);
    const Vec3 p{0.3f, -1.2f, 2.0f};
    const platform::Vector4 expected =
        platform::TransformPoint(platform::Vector4{p.x, p.y, p.z, 1}, m);
    ExpectNear(physics::TransformPoint(t, p), {expected.x, expected.y, expected.z});
    const platform::Matrix back = physics::ToMatrix(t);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(back.m[r][c], m.m[r][c], 1e-5f);
}

}  // namespace
