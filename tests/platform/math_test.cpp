#include <cmath>

#include <gtest/gtest.h>

#include "platform/math.h"

namespace {

constexpr float kPi = 3.14159265f;

void ExpectNear(const Vector4& v, float x, float y, float z, float w, float eps = 1e-5f) {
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
        ScalarSinCos(&s, &co, c.angle);
        EXPECT_NEAR(s, c.sin, 1e-6f) << c.angle;
        EXPECT_NEAR(co, c.cos, 1e-6f) << c.angle;
    }
    for (float a = -40.0f; a <= 40.0f; a += 0.37f) {
        float s, co;
        ScalarSinCos(&s, &co, a);
        EXPECT_NEAR(s, std::sin(a), 2e-5f) << a;
        EXPECT_NEAR(co, std::cos(a), 2e-5f) << a;
    }
    // A huge angle must not be undefined behaviour in the reduction.
    float s, co;
    ScalarSinCos(&s, &co, 1e30f);
    SUCCEED();
}

TEST(Matrix, MultiplyAppliesLeftFirst) {
    const Matrix t = Matrix::Translation(1, 2, 3);
    const Matrix sc = Matrix::Scaling(2, 2, 2);
    // Scale first, then translate: (1,1,1) -> (2,2,2) -> (3,4,5).
    const Vector4 p = TransformPoint({1, 1, 1, 1}, MatrixMultiply(sc, t));
    ExpectNear(p, 3, 4, 5, 1);
    const Vector4 q = TransformPoint({1, 1, 1, 1}, MatrixMultiply(t, sc));
    ExpectNear(q, 4, 6, 8, 1);
}

TEST(Matrix, InverseOfIdentityAndGeneral) {
    Vector4 det;
    EXPECT_EQ(MatrixInverse(&det, Matrix::Identity()), Matrix::Identity());
    ExpectNear(det, 1, 1, 1, 1);

    const Matrix m =
        Matrix::Scaling(2, 3, 4) * Matrix::RotationY(0.7f) * Matrix::Translation(5, -1, 2);
    const Matrix inv = MatrixInverse(&det, m);
    EXPECT_NEAR(det.x, 24.0f, 1e-3f);
    const Matrix id = m * inv;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(id.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f);

    // A singular matrix is not detected: the result is not finite.
    const Matrix singular = MatrixInverse(nullptr, Matrix::Scaling(1, 0, 1));
    EXPECT_FALSE(std::isfinite(singular.m[0][0]));
}

TEST(MatrixDecompose, ScaleRotationTranslation) {
    Vector4 s, r{9, 9, 9, 9}, t;
    Matrix m = Matrix::Scaling(2, 3, 4);
    m.m[3][0] = 7, m.m[3][1] = 8, m.m[3][2] = 9;
    ASSERT_TRUE(MatrixDecompose(s, r, t, m));
    ExpectNear(s, 2, 3, 4, 0);
    ExpectNear(r, 0, 0, 0, 1);
    ExpectNear(t, 7, 8, 9, 1);

    // A rotation about Z by 90 degrees comes back as its quaternion.
    ASSERT_TRUE(MatrixDecompose(s, r, t, Matrix::RotationZ(kPi / 2)));
    ExpectNear(r, 0, 0, std::sin(kPi / 4), std::cos(kPi / 4));
    ExpectNear(s, 1, 1, 1, 0);
}

TEST(MatrixDecompose, MirroredNegatesLargestScale) {
    Vector4 s, r, t;
    Matrix m = Matrix::Scaling(2, 3, 4);
    m.m[0][0] = -2;  // one row negated
    ASSERT_TRUE(MatrixDecompose(s, r, t, m));
    ExpectNear(s, 2, 3, -4, 0);
}

TEST(MatrixDecompose, ZeroRowRebuiltFromCrossProducts) {
    Vector4 s, r, t;
    Matrix m = Matrix::Scaling(2, 0, 4);
    ASSERT_TRUE(MatrixDecompose(s, r, t, m));
    ExpectNear(s, 2, 0, 4, 0);
    ExpectNear(r, 0, 0, 0, 1);
}

TEST(MatrixDecompose, ShearIsRefusedAndRotationUntouched) {
    Vector4 s, r{9, 9, 9, 9}, t;
    Matrix m = Matrix::Identity();
    m.m[1][0] = 1.0f;  // strong shear
    EXPECT_FALSE(MatrixDecompose(s, r, t, m));
    ExpectNear(r, 9, 9, 9, 9);
}

}  // namespace
