#pragma once
// The physics layer's own small vector, rotation and pose types, so that nothing above it
// sees Bullet. Quaternions are (x, y, z, w) with the Hamilton product: (a * b) rotates by b
// first, then by a.
#include <cmath>

#include "platform/math.h"

namespace physics {

struct Vec3 {
    float x = 0, y = 0, z = 0;
    bool operator==(const Vec3&) const = default;
};

inline Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator-(Vec3 a) {
    return {-a.x, -a.y, -a.z};
}
inline Vec3 operator*(Vec3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline float Dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(Vec3 a) {
    return std::sqrt(Dot(a, a));
}
// (0, 0, 0) for a vector of length 0.
Vec3 Normalized(Vec3 a);

struct Quat {
    float x = 0, y = 0, z = 0, w = 1;
    bool operator==(const Quat&) const = default;
};

Quat operator*(Quat a, Quat b);
inline Quat Conjugate(Quat q) {
    return {-q.x, -q.y, -q.z, q.w};
}
Vec3 Rotate(Quat q, Vec3 v);
Quat Normalized(Quat q);
// Angle of the rotation in radians, 0 to pi.
float RotationAngle(Quat q);
Quat AxisAngle(Vec3 axis, float angle);

// Rotation first, then translation, as a rigid pose.
struct Transform {
    Quat q;
    Vec3 p;
};

inline Vec3 TransformPoint(const Transform& t, Vec3 v) {
    return Rotate(t.q, v) + t.p;
}
inline Transform operator*(const Transform& a, const Transform& b) {
    return {a.q * b.q, TransformPoint(a, b.p)};
}
inline Transform Inverse(const Transform& t) {
    const Quat c = Conjugate(t.q);
    return {c, Rotate(c, -t.p)};
}

// A quaternion's rotation followed by the translation, in the row-vector convention of
// platform/math.h (rows 0 to 2 the rotated axes, row 3 the position).
platform::Matrix ToMatrix(const Transform& t);
// The rotation and translation of a bone matrix; a matrix that is not a rotation (shear)
// keeps the identity rotation.
Transform FromMatrix(const platform::Matrix& m);
inline Vec3 MatrixTranslation(const platform::Matrix& m) {
    return {m.m[3][0], m.m[3][1], m.m[3][2]};
}

// Rotation that turns the local +Y axis onto `direction`.
Quat BasisFromDirection(Vec3 direction);
// Orientation of a plate through a, b and c without roll: local +Y along b to a's edge,
// local +Z in the plane of the three points, perpendicular to the edge a-b.
Quat BasisFromThreePoints(Vec3 a, Vec3 b, Vec3 c);

}  // namespace physics
