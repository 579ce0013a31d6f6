#pragma once
// 4x4 matrices stored row by row in the row-vector convention: a point p is transformed
// as p x M, the translation sits in the fourth row, and A x B applies A first. They are
// handed to the shaders untransposed.
#include <array>

namespace platform {

struct alignas(16) Vector4 {
    float x = 0, y = 0, z = 0, w = 0;
    float operator[](int i) const { return (&x)[i]; }
    float& operator[](int i) { return (&x)[i]; }
};

struct alignas(16) Matrix {
    float m[4][4] = {};
    static Matrix Identity();
    static Matrix Translation(float x, float y, float z);
    static Matrix Scaling(float x, float y, float z);
    static Matrix RotationX(float angle);
    static Matrix RotationY(float angle);
    static Matrix RotationZ(float angle);
    bool operator==(const Matrix&) const = default;
};

Matrix MatrixMultiply(const Matrix& a, const Matrix& b);
inline Matrix operator*(const Matrix& a, const Matrix& b) {
    return MatrixMultiply(a, b);
}
Matrix MatrixTranspose(const Matrix& m);
// Cofactor inverse; `determinant`, when given, receives the determinant in all four lanes.
// A singular matrix is not detected: the result then holds infinities or NaNs.
Matrix MatrixInverse(Vector4* determinant, const Matrix& m);
// Scale, rotation quaternion (x, y, z, w) and translation of an affine matrix. Returns false,
// leaving `rotation` unwritten, when the basis is too far from a rotation (shear).
bool MatrixDecompose(Vector4& scale, Vector4& rotation, Vector4& translation, const Matrix& m);
void ScalarSinCos(float* sinOut, float* cosOut, float angle);

Vector4 TransformPoint(const Vector4& p, const Matrix& m);  // p x M with p.w as given

}  // namespace platform
