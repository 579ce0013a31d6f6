/*
 * Builds, combines, inverts and takes apart 4x4 matrices for row vectors: a point is multiplied
 * from the left, rows 0 to 2 hold the axes and row 3 the translation. The rotation builders take
 * sine and cosine from ScalarSinCos, an approximation by polynomials. MatrixDecompose goes the
 * other way and recovers scale, a rotation quaternion and translation, with the small vector
 * helpers doing its axis work. Nothing here keeps state between calls.
 */
#include "platform/math.h"

#include <cmath>
#include <utility>

namespace platform {

Matrix Matrix::Identity() {
    // Only the diagonal is written below, here and in Scaling, so a new Matrix has to start out as
    // zeros.
    Matrix r;
    for (int i = 0; i < 4; ++i) r.m[i][i] = 1.0f;
    return r;
}

Matrix Matrix::Translation(float x, float y, float z) {
    Matrix r = Identity();
    r.m[3][0] = x, r.m[3][1] = y, r.m[3][2] = z;
    return r;
}

Matrix Matrix::Scaling(float x, float y, float z) {
    Matrix r;
    r.m[0][0] = x, r.m[1][1] = y, r.m[2][2] = z, r.m[3][3] = 1.0f;
    return r;
}

Matrix Matrix::RotationX(float angle) {
    float s, c;
    ScalarSinCos(&s, &c, angle);
    Matrix r = Identity();
    r.m[1][1] = c, r.m[1][2] = s, r.m[2][1] = -s, r.m[2][2] = c;
    return r;
}

// The minus sign sits in row 0, unlike in RotationX and RotationZ, so that all three turn the same
// way round: a quarter turn takes z to x here, y to z about X, and x to y about Z.
Matrix Matrix::RotationY(float angle) {
    float s, c;
    ScalarSinCos(&s, &c, angle);
    Matrix r = Identity();
    r.m[0][0] = c, r.m[0][2] = -s, r.m[2][0] = s, r.m[2][2] = c;
    return r;
}

Matrix Matrix::RotationZ(float angle) {
    float s, c;
    ScalarSinCos(&s, &c, angle);
    Matrix r = Identity();
    r.m[0][0] = c, r.m[0][1] = s, r.m[1][0] = -s, r.m[1][1] = c;
    return r;
}

// The product applies `a` first and then `b`. Scaling by 2 times a translation by 1 in x takes x =
// 3 to 7; with the arguments swapped it gives 8.
Matrix MatrixMultiply(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                        a.m[i][3] * b.m[3][j];
    return r;
}

Matrix MatrixTranspose(const Matrix& m) {
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m.m[j][i];
    return r;
}

// Cofactor method: `inv` collects the cofactors already transposed, with element [row][column] at
// index 4 * row + column, and each is divided by the determinant. For Scaling(2, 4, 5) inv[0] is
// 20 and the determinant 40, which gives 0.5. A zero determinant is not refused and leaves
// infinities or NaN in the result; a caller that must know passes `determinant`, which may be null
// and gets the value in all four components.
Matrix MatrixInverse(Vector4* determinant, const Matrix& mat) {
    const float* m = &mat.m[0][0];
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
             m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
             m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
             m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
              m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
             m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
             m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
             m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
              m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
             m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
              m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
              m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
             m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (determinant) *determinant = {det, det, det, det};
    Matrix r;
    float* out = &r.m[0][0];
    const float invDet = 1.0f / det;
    for (int i = 0; i < 16; ++i) out[i] = inv[i] * invDet;
    return r;
}

namespace {
struct V3 {
    float v[3];
};
V3 Cross(const V3& a, const V3& b) {
    return {{a.v[1] * b.v[2] - a.v[2] * b.v[1], a.v[2] * b.v[0] - a.v[0] * b.v[2],
             a.v[0] * b.v[1] - a.v[1] * b.v[0]}};
}
// The vector must not have zero length, since the division is not guarded; MatrixDecompose
// replaces near-zero axes before it calls this.
void Normalize(V3& a) {
    const float len = std::sqrt(a.v[0] * a.v[0] + a.v[1] * a.v[1] + a.v[2] * a.v[2]);
    for (float& c : a.v) c /= len;
}
// Ranks three values: a = largest, b, c = smallest, with the exact tie-breaking the
// decomposition relies on.
void RankAxes(const float s[3], int& a, int& b, int& c) {
    // On a tie the lower index ranks higher: {1, 1, 1} gives a = 0, b = 1, c = 2.
    if (s[0] < s[1]) {
        if (s[1] < s[2]) {
            a = 2, b = 1, c = 0;
        } else {
            a = 1;
            if (s[0] < s[2])
                b = 2, c = 0;
            else
                b = 0, c = 2;
        }
    } else {
        if (s[0] < s[2]) {
            a = 2, b = 0, c = 1;
        } else {
            a = 0;
            if (s[1] < s[2])
                b = 2, c = 1;
            else
                b = 1, c = 2;
        }
    }
}
}  // namespace

// The lengths of rows 0 to 2 are the scale, and the normalised rows the rotation. When it returns
// false, `scale` and `translation` have been written but `rotation` has not.
bool MatrixDecompose(Vector4& scale, Vector4& rotation, Vector4& translation, const Matrix& m) {
    constexpr float kEpsilon = 0.0001f;
    translation = {m.m[3][0], m.m[3][1], m.m[3][2], m.m[3][3]};
    V3 basis[3];
    float s[3];
    for (int k = 0; k < 3; ++k) {
        basis[k] = {{m.m[k][0], m.m[k][1], m.m[k][2]}};
        s[k] = std::sqrt(basis[k].v[0] * basis[k].v[0] + basis[k].v[1] * basis[k].v[1] +
                         basis[k].v[2] * basis[k].v[2]);
    }
    int a, b, c;
    RankAxes(s, a, b, c);

    // An axis scaled to almost nothing has no usable direction, so a substitute is put in its
    // place, largest axis first because the later ones are built from it. The measured length in
    // `s` stays, so the reported scale is still the tiny one.
    if (s[a] < kEpsilon)
        basis[a] = {{a == 0 ? 1.0f : 0.0f, a == 1 ? 1.0f : 0.0f, a == 2 ? 1.0f : 0.0f}};
    Normalize(basis[a]);
    if (s[b] < kEpsilon) {
        const float absA[3] = {std::fabs(basis[a].v[0]), std::fabs(basis[a].v[1]),
                               std::fabs(basis[a].v[2])};
        int aa, bb, cc;
        RankAxes(absA, aa, bb, cc);
        // `e` is the unit axis along which basis[a] is smallest, so the two are far from parallel
        // and the cross product is not near zero. For basis[a] = (0, 0, 1) it is (0, 1, 0).
        V3 e = {{cc == 0 ? 1.0f : 0.0f, cc == 1 ? 1.0f : 0.0f, cc == 2 ? 1.0f : 0.0f}};
        basis[b] = Cross(basis[a], e);
    }
    Normalize(basis[b]);
    if (s[c] < kEpsilon) basis[c] = Cross(basis[a], basis[b]);
    Normalize(basis[c]);

    float det = basis[0].v[0] * (basis[1].v[1] * basis[2].v[2] - basis[1].v[2] * basis[2].v[1]) -
                basis[0].v[1] * (basis[1].v[0] * basis[2].v[2] - basis[1].v[2] * basis[2].v[0]) +
                basis[0].v[2] * (basis[1].v[0] * basis[2].v[1] - basis[1].v[1] * basis[2].v[0]);
    // A negative determinant means a mirrored matrix, which no quaternion can express. Negating
    // the longest axis together with its scale leaves their product unchanged, so Scaling(-1, 2,
    // 1) comes out as scale (1, -2, 1) and a half turn about Z.
    if (det < 0.0f) {
        s[a] = -s[a];
        for (float& comp : basis[a].v) comp = -comp;
        det = -det;
    }
    scale = {s[0], s[1], s[2], 0.0f};
    // Unit axes have determinant 1 only when they are perpendicular, so this refuses shear. The
    // difference is squared, which makes the tolerance about 0.01: two axes 60 degrees apart, with
    // the third perpendicular, give 0.866 and fail.
    if ((det - 1.0f) * (det - 1.0f) > kEpsilon) return false;

    const float r00 = basis[0].v[0], r01 = basis[0].v[1], r02 = basis[0].v[2];
    const float r10 = basis[1].v[0], r11 = basis[1].v[1], r12 = basis[1].v[2];
    const float r20 = basis[2].v[0], r21 = basis[2].v[1], r22 = basis[2].v[2];
    const float trace = r00 + r11 + r22;
    Vector4 q;
    // Each branch takes a quaternion component of at least about one half from the diagonal, and
    // `t` is four times it, so the divisions stay away from zero. A quarter turn about Z has trace
    // 1 and t = 2.83, hence z = w = 0.707; a half turn about X has trace -1 and takes the next
    // branch with t = 4 and x = 1.
    if (trace > 0.0f) {
        const float t = std::sqrt(1.0f + trace) * 2.0f;
        q = {(r12 - r21) / t, (r20 - r02) / t, (r01 - r10) / t, 0.25f * t};
    } else if (r00 > r11 && r00 > r22) {
        const float t = std::sqrt(1.0f + r00 - r11 - r22) * 2.0f;
        q = {0.25f * t, (r01 + r10) / t, (r02 + r20) / t, (r12 - r21) / t};
    } else if (r11 > r22) {
        const float t = std::sqrt(1.0f - r00 + r11 - r22) * 2.0f;
        q = {(r01 + r10) / t, 0.25f * t, (r12 + r21) / t, (r20 - r02) / t};
    } else {
        const float t = std::sqrt(1.0f - r00 - r11 + r22) * 2.0f;
        q = {(r02 + r20) / t, (r12 + r21) / t, 0.25f * t, (r01 - r10) / t};
    }
    // The axes may be slightly off perpendicular within the tolerance, so the quaternion is
    // brought back to unit length.
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    rotation = {q.x / len, q.y / len, q.z / len, q.w / len};
    return true;
}

// Takes off whole turns, folds the rest into a quarter turn either side of zero, and evaluates
// polynomials there. For 8 radians q is 1 and y is 1.717, which folds to 1.425 with sign -1. Both
// outputs are written unconditionally, so neither pointer may be null.
void ScalarSinCos(float* sinOut, float* cosOut, float angle) {
    float q = angle * 0.15915494f;
    q = angle >= 0.0f ? std::trunc(q + 0.5f) : std::trunc(q - 0.5f);
    float y = angle - 6.2831855f * q;
    float sign;
    // Folding about a quarter turn keeps the sine but negates the cosine, which is why only
    // *cosOut uses `sign`.
    if (y > 1.5707964f) {
        y = 3.1415927f - y;
        sign = -1.0f;
    } else if (y < -1.5707964f) {
        y = -3.1415927f - y;
        sign = -1.0f;
    } else {
        sign = 1.0f;
    }
    const float y2 = y * y;
    *sinOut =
        y * (1.0f +
             y2 * (-0.16666667f +
                   y2 * (0.008333331f +
                         y2 * (-0.00019840874f + y2 * (2.7525562e-6f + y2 * (-2.3889859e-8f))))));
    *cosOut =
        sign * (1.0f + y2 * (-0.5f + y2 * (0.041666638f +
                                           y2 * (-0.0013888378f +
                                                 y2 * (2.4760495e-5f + y2 * (-2.6051615e-7f))))));
}

// Row vector times matrix, without dividing by w: with p.w = 1 the translation row is added, with
// p.w = 0 it drops out.
Vector4 TransformPoint(const Vector4& p, const Matrix& m) {
    Vector4 r;
    for (int j = 0; j < 4; ++j)
        r[j] = p.x * m.m[0][j] + p.y * m.m[1][j] + p.z * m.m[2][j] + p.w * m.m[3][j];
    return r;
}

}  // namespace platform
