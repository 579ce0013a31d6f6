/*
 * Tests sine and cosine, matrix products, inverses and decomposition against values that can be
 * worked out by hand. Points are row vectors: the left factor of a product acts first and the
 * translation sits in the fourth row. Results are compared within a small absolute tolerance,
 * except for the inverse of the identity, which must be exact.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "platform/math.h"

namespace {

constexpr float kPi = 3.14159265f;

void ExpectNear(const platform::Vector4& v, float x, float y, float z, float w, float eps = 1e-5f) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
    EXPECT_NEAR(v.w, w, eps);
}

TEST(ScalarSinCos, MatchesLibraryAcrossRange) {
    struct Case {
        float angle, sin, cos;
    } cases[] = {
        {0.0f, 0.0f, 1.0f}, {kPi, 0.0f, -1.0f}, {-kPi / 2, -1.0f, 0.0f}, {kPi / 2, 1.0f, 0.0f}};
    for (const auto& c : cases) {
        float s, co;
        platform::ScalarSinCos(&s, &co, c.angle);
        EXPECT_NEAR(s, c.sin, 1e-6f) << c.angle;
        EXPECT_NEAR(co, c.cos, 1e-6f) << c.angle;
    }
    // The range spans more than six full turns each way, so the reduction of the angle is
    // exercised too; the tolerance is looser than for the exact angles above.
    for (float a = -40.0f; a <= 40.0f; a += 0.37f) {
        float s, co;
        platform::ScalarSinCos(&s, &co, a);
        EXPECT_NEAR(s, std::sin(a), 2e-5f) << a;
        EXPECT_NEAR(co, std::cos(a), 2e-5f) << a;
    }
    // A huge angle must not be undefined behaviour in the reduction.
    float s, co;
    platform::ScalarSinCos(&s, &co, 1e30f);
    SUCCEED();
}

TEST(Matrix, MultiplyAppliesLeftFirst) {
    const platform::Matrix t = platform::Matrix::Translation(1, 2, 3);
    const platform::Matrix sc = platform::Matrix::Scaling(2, 2, 2);
    // Scale first, then translate: (1,1,1) -> (2,2,2) -> (3,4,5).
    const platform::Vector4 p =
        platform::TransformPoint({1, 1, 1, 1}, platform::MatrixMultiply(sc, t));
    ExpectNear(p, 3, 4, 5, 1);
    // Translating first gives (1,1,1) -> (2,3,4) -> (4,6,8), so swapping the factors would be
    // noticed.
    const platform::Vector4 q =
        platform::TransformPoint({1, 1, 1, 1}, platform::MatrixMultiply(t, sc));
    ExpectNear(q, 4, 6, 8, 1);
}

TEST(Matrix, InverseOfIdentityAndGeneral) {
    platform::Vector4 det;
    EXPECT_EQ(platform::MatrixInverse(&det, platform::Matrix::Identity()),
              platform::Matrix::Identity());
    // The determinant is written to all four components.
    ExpectNear(det, 1, 1, 1, 1);

    const platform::Matrix m = platform::Matrix::Scaling(2, 3, 4) *
                               platform::Matrix::RotationY(0.7f) *
                               platform::Matrix::Translation(5, -1, 2);
    const platform::Matrix inv = platform::MatrixInverse(&det, m);
    // The scales give 2 * 3 * 4 = 24; rotation and translation leave the determinant unchanged.
    EXPECT_NEAR(det.x, 24.0f, 1e-3f);
    const platform::Matrix id = m * inv;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(id.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f);

    // A singular matrix is not detected: the result is not finite.
    const platform::Matrix singular =
        platform::MatrixInverse(nullptr, platform::Matrix::Scaling(1, 0, 1));
    EXPECT_FALSE(std::isfinite(singular.m[0][0]));
}

TEST(MatrixDecompose, ScaleRotationTranslation) {
    // The rotation starts with values no unit quaternion has, so a result that was never written
    // would show.
    platform::Vector4 s, r{9, 9, 9, 9}, t;
    platform::Matrix m = platform::Matrix::Scaling(2, 3, 4);
    m.m[3][0] = 7, m.m[3][1] = 8, m.m[3][2] = 9;
    ASSERT_TRUE(platform::MatrixDecompose(s, r, t, m));
    ExpectNear(s, 2, 3, 4, 0);
    ExpectNear(r, 0, 0, 0, 1);
    ExpectNear(t, 7, 8, 9, 1);

    // A rotation about Z by 90 degrees comes back as its quaternion.
    ASSERT_TRUE(platform::MatrixDecompose(s, r, t, platform::Matrix::RotationZ(kPi / 2)));
    // The quaternion holds half the angle, with w last: sin 45° and cos 45°, both about 0.7071.
    ExpectNear(r, 0, 0, std::sin(kPi / 4), std::cos(kPi / 4));
    ExpectNear(s, 1, 1, 1, 0);
}

// The negative sign is reported on z, the largest scale, although the x row was negated. The
// rotation makes up for it with a half turn about Y, which flips both x and z.
TEST(MatrixDecompose, MirroredNegatesLargestScale) {
    platform::Vector4 s, r, t;
    platform::Matrix m = platform::Matrix::Scaling(2, 3, 4);
    m.m[0][0] = -2;  // one row negated
    ASSERT_TRUE(platform::MatrixDecompose(s, r, t, m));
    ExpectNear(s, 2, 3, -4, 0);
}

// A row of length zero has no direction of its own, yet the call succeeds: the axis follows from
// the other two, and the rotation is still the identity.
TEST(MatrixDecompose, ZeroRowRebuiltFromCrossProducts) {
    platform::Vector4 s, r, t;
    platform::Matrix m = platform::Matrix::Scaling(2, 0, 4);
    ASSERT_TRUE(platform::MatrixDecompose(s, r, t, m));
    ExpectNear(s, 2, 0, 4, 0);
    ExpectNear(r, 0, 0, 0, 1);
}

// Row 1 becomes (1,1,0), which is not perpendicular to row 0, so no scale and rotation can produce
// it. On refusal the rotation must keep the caller's values; scale and translation are not
// checked.
TEST(MatrixDecompose, ShearIsRefusedAndRotationUntouched) {
    platform::Vector4 s, r{9, 9, 9, 9}, t;
    platform::Matrix m = platform::Matrix::Identity();
    m.m[1][0] = 1.0f;  // strong shear
    EXPECT_FALSE(platform::MatrixDecompose(s, r, t, m));
    ExpectNear(r, 9, 9, 9, 9);
}

}  // namespace
