#pragma once
// The column-major 4x4 matrix of the headset's computations: element (row r, column c) at
// index 4c + r, translation at 12, 13, 14, for column vectors (M x p). Stored as it is, it
// is the row-vector matrix the shaders take, so the VR frame copies it unchanged.
#include <array>

namespace app {

struct Matrix4 {
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    float& at(int r, int c) { return m[4 * c + r]; }
    float at(int r, int c) const { return m[4 * c + r]; }

    Matrix4 operator*(const Matrix4& b) const;
    // Inverts in place a matrix whose bottom row is (0, 0, 0, 1); a 3x3 part with
    // |det| <= 1e-5 becomes the identity (the translation is then only negated).
    Matrix4& InvertAffine();
    // Inverts in place by cofactors; |det| <= 1e-5 gives the identity.
    Matrix4& InvertGeneral();
    // Multiplies by a translation from the left.
    Matrix4& Translate(float x, float y, float z);
    bool HasAffineBottomRow() const { return m[3] == 0 && m[7] == 0 && m[11] == 0 && m[15] == 1; }
};

// Rz(c) Ry(b) Rx(a) of the angles in degrees (x, y, z), for column vectors.
Matrix4 RotationDegrees(const std::array<float, 3>& rotate);

// The right-handed projection of a view frustum given by the tangents of its four half
// angles (left and down negative), depth 0 at `nearZ` and 1 at `farZ`, looking along -z.
Matrix4 ProjectionFromTangents(float left, float right, float up, float down, float nearZ,
                               float farZ);

// Rotation of the unit quaternion (x, y, z, w) and the translation t, for column vectors.
Matrix4 PoseMatrix(const std::array<float, 4>& q, const std::array<float, 3>& t);

}  // namespace app
