/*
 * Computes products, inverses, rotations, projections and poses as 4x4 transforms for column
 * vectors. Formulas go through at(row, column), so they read like the written mathematics whatever
 * the storage order. The inversions and Translate change the object and return it for chaining,
 * while the product and the free functions return a new matrix.
 */
#include "app/matrix4.h"

#include <cmath>
#include <cstring>

#include "platform/math.h"

namespace app {

namespace {
// An absolute limit on the determinant, so it depends on scale: a uniform scale of 0.02 has a
// determinant of 0.000008 and already counts as singular.
constexpr float kSingular = 1e-5f;
constexpr float kDegToRad = 0.017453294f;
}  // namespace

Matrix4 Matrix4::operator*(const Matrix4& b) const {
    Matrix4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += at(r, k) * b.at(k, c);
            out.at(r, c) = s;
        }
    return out;
}

Matrix4& Matrix4::InvertAffine() {
    const float a = at(0, 0), b = at(0, 1), c = at(0, 2);
    const float d = at(1, 0), e = at(1, 1), f = at(1, 2);
    const float g = at(2, 0), h = at(2, 1), i = at(2, 2);
    // Cofactors of the first row: they give the determinant and, divided by it, the first column
    // of the inverse.
    const float c00 = e * i - f * h, c01 = f * g - d * i, c02 = d * h - e * g;
    const float det = a * c00 + b * c01 + c * c02;
    float inv[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    if (std::fabs(det) > kSingular) {
        const float s = 1.0f / det;
        inv[0][0] = c00 * s;
        inv[0][1] = (c * h - b * i) * s;
        inv[0][2] = (b * f - c * e) * s;
        inv[1][0] = c01 * s;
        inv[1][1] = (a * i - c * g) * s;
        inv[1][2] = (c * d - a * f) * s;
        inv[2][0] = c02 * s;
        inv[2][1] = (b * g - a * h) * s;
        inv[2][2] = (a * e - b * d) * s;
    }
    // Copied first because the loop overwrites the last column row by row. The new translation is
    // minus the inverted 3x3 part times the old one: scale 2 with translation 4 on x becomes scale
    // 0.5 with translation -2.
    const float t[3] = {at(0, 3), at(1, 3), at(2, 3)};
    for (int r = 0; r < 3; ++r) {
        for (int col = 0; col < 3; ++col) at(r, col) = inv[r][col];
        at(r, 3) = -(inv[r][0] * t[0] + inv[r][1] * t[1] + inv[r][2] * t[2]);
    }
    return *this;
}

Matrix4& Matrix4::InvertGeneral() {
    // The row-major routine on the transposed storage: the inverse of the transpose is the
    // transpose of the inverse, so the storage comes back in this matrix's order.
    platform::Matrix t;
    std::memcpy(t.m, m.data(), sizeof(t.m));
    platform::Vector4 det;
    const platform::Matrix inv = platform::MatrixInverse(&det, t);
    if (std::fabs(det.x) <= kSingular) {
        *this = Matrix4{};
        return *this;
    }
    std::memcpy(m.data(), inv.m, sizeof(inv.m));
    return *this;
}

Matrix4& Matrix4::Translate(float x, float y, float z) {
    // Adds multiples of the bottom row, so an affine matrix changes only in its last column, a
    // projection in others too.
    for (int c = 0; c < 4; ++c) {
        const float w = at(3, c);
        at(0, c) += w * x;
        at(1, c) += w * y;
        at(2, c) += w * z;
    }
    return *this;
}

Matrix4 RotationDegrees(const std::array<float, 3>& rotate) {
    const float a = rotate[0] * kDegToRad, b = rotate[1] * kDegToRad, c = rotate[2] * kDegToRad;
    const float sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b),
                sc = std::sin(c), cc = std::cos(c);
    Matrix4 r;
    // With only c at 90 degrees the first two rows become (0, -1, 0) and (1, 0, 0), which turns +x
    // to +y.
    const float rows[3][3] = {{cb * cc, sa * sb * cc - ca * sc, ca * sb * cc + sa * sc},
                              {cb * sc, sa * sb * sc + ca * cc, ca * sb * sc - sa * cc},
                              {-sb, sa * cb, ca * cb}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.at(i, j) = rows[i][j];
    return r;
}

Matrix4 ProjectionFromTangents(float left, float right, float up, float down, float nearZ,
                               float farZ) {
    Matrix4 p;
    // A new matrix is the identity; its 1 at (3, 3) is not overwritten below and has to be cleared
    // here.
    p.m.fill(0);
    p.at(0, 0) = 2.0f / (right - left);
    p.at(0, 2) = (right + left) / (right - left);
    p.at(1, 1) = 2.0f / (up - down);
    p.at(1, 2) = (up + down) / (up - down);
    // At z = -nearZ these two terms cancel to 0; at z = -farZ they sum to farZ, which the divide
    // by w = farZ makes 1.
    p.at(2, 2) = farZ / (nearZ - farZ);
    p.at(2, 3) = nearZ * farZ / (nearZ - farZ);
    p.at(3, 2) = -1.0f;
    return p;
}

Matrix4 PoseMatrix(const std::array<float, 4>& q, const std::array<float, 3>& t) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    Matrix4 r;
    r.at(0, 0) = 1 - 2 * (y * y + z * z);
    r.at(0, 1) = 2 * (x * y - z * w);
    r.at(0, 2) = 2 * (x * z + y * w);
    r.at(1, 0) = 2 * (x * y + z * w);
    r.at(1, 1) = 1 - 2 * (x * x + z * z);
    r.at(1, 2) = 2 * (y * z - x * w);
    r.at(2, 0) = 2 * (x * z - y * w);
    r.at(2, 1) = 2 * (y * z + x * w);
    r.at(2, 2) = 1 - 2 * (x * x + y * y);
    r.at(0, 3) = t[0];
    r.at(1, 3) = t[1];
    r.at(2, 3) = t[2];
    return r;
}

}  // namespace app
