/*
 * Implements the rotations, poses and matrix conversions of the physics layer. Rotate and the
 * conversions built on it expect unit quaternions, so input of unknown length goes through
 * Normalized first. Degenerate input mostly falls back to a zero vector or the identity rotation
 * instead of spreading NaN.
 */
#include "physics/physics_math.h"

#include <algorithm>

namespace physics {

Vec3 Normalized(Vec3 a) {
    // In double, so that neither very long nor very short vectors lose their direction.
    const double x = a.x, y = a.y, z = a.z;
    const double length = std::sqrt(x * x + y * y + z * z);
    // Written as !(length > 0) so that NaN also lands here; an infinite length gives the zero
    // vector too.
    if (!(length > 0.0) || !std::isfinite(length)) return {};
    return {float(x / length), float(y / length), float(z / length)};
}

Quat operator*(Quat a, Quat b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Expands q * v * conjugate(q) into two cross products, which equals a rotation only when q has
// length 1.
Vec3 Rotate(Quat q, Vec3 v) {
    const Vec3 u{q.x, q.y, q.z};
    const Vec3 t = Cross(u, v) * 2.0f;
    return v + t * q.w + Cross(u, t);
}

Quat Normalized(Quat q) {
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(n > 0.0f)) return {};
    return {q.x / n, q.y / n, q.z / n, q.w / n};
}

// q and -q are the same rotation, so the absolute value of w picks the shorter way round and keeps
// the result at or below pi.
float RotationAngle(Quat q) {
    q = Normalized(q);
    // Rounding can push |w| a hair past 1.
    return 2.0f * std::acos(std::clamp(std::fabs(q.w), 0.0f, 1.0f));
}

Quat AxisAngle(Vec3 axis, float angle) {
    const Vec3 a = Normalized(axis);
    const float s = std::sin(angle * 0.5f);
    return {a.x * s, a.y * s, a.z * s, std::cos(angle * 0.5f)};
}

platform::Matrix ToMatrix(const Transform& t) {
    platform::Matrix m = platform::Matrix::Identity();
    const Vec3 axes[3] = {Rotate(t.q, {1, 0, 0}), Rotate(t.q, {0, 1, 0}), Rotate(t.q, {0, 0, 1})};
    for (int r = 0; r < 3; ++r) {
        m.m[r][0] = axes[r].x;
        m.m[r][1] = axes[r].y;
        m.m[r][2] = axes[r].z;
    }
    m.m[3][0] = t.p.x;
    m.m[3][1] = t.p.y;
    m.m[3][2] = t.p.z;
    return m;
}

Transform FromMatrix(const platform::Matrix& m) {
    platform::Vector4 scale, rotation{0, 0, 0, 1}, translation;
    Transform t;
    // When the decomposition fails, the rotation stays the identity, but the position is still
    // taken from row 3.
    if (platform::MatrixDecompose(scale, rotation, translation, m))
        t.q = Normalized(Quat{rotation.x, rotation.y, rotation.z, rotation.w});
    t.p = MatrixTranslation(m);
    return t;
}

Quat BasisFromDirection(Vec3 direction) {
    const Vec3 d = Normalized(direction);
    Vec3 axis = Normalized(Cross({0, 1, 0}, d));
    // Parallel to Y the cross product vanishes. The Z axis then serves: +Y gives angle 0, the
    // identity, and -Y a half turn about Z.
    if (axis.x * axis.x + axis.y * axis.y + axis.z * axis.z == 0.0f) axis = {0, 0, 1};
    // A normalised direction can still carry a cosine a hair beyond 1, where acos is NaN.
    const float angle = std::acos(std::clamp(d.y, -1.0f, 1.0f));
    const float s = std::sin(angle * 0.5f);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)};
}

// Aims local +Z along w, the in-plane direction perpendicular to the edge, by pitching about X and
// then yawing about Y; local X thus stays level. With w = (1, 0, 0) the yaw is a quarter turn and
// the pitch 0. Points on one line give a zero w and so the identity.
Quat BasisFromThreePoints(Vec3 a, Vec3 b, Vec3 c) {
    const Vec3 n = Normalized(Cross(a - c, b - c));
    const Vec3 e = Normalized(b - a);
    const Vec3 w = Normalized(Cross(n, e));
    const float yaw = std::atan2(w.x, w.z);
    const float pitch = std::atan2(w.y, std::hypot(w.z, w.x));
    const Quat qYaw{0, std::sin(yaw * 0.5f), 0, std::cos(yaw * 0.5f)};
    const Quat qPitch{-std::sin(pitch * 0.5f), 0, 0, std::cos(pitch * 0.5f)};
    return qYaw * qPitch;
}

}  // namespace physics
