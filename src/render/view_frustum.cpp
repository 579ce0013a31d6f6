/*
 * Builds a camera's view volume from its matrices and sorts boxes into outside, straddling or
 * inside. A projection is first reduced to slopes and z bounds in view space, then moved into the
 * world as an origin, a quaternion and scaled bounds. From that form six outward-facing planes are
 * derived, and the box test needs nothing but those planes. No state is kept between calls, so
 * planes built once can serve many boxes.
 */
#include "render/view_frustum.h"

#include <algorithm>
#include <cmath>

namespace render {

namespace {

using Quat = std::array<float, 4>;
using Vec3 = std::array<float, 3>;

// Rotation `a` followed by rotation `b` (Hamilton product b * a).
Quat QuaternionMultiply(const Quat& a, const Quat& b) {
    return {b[3] * a[0] + b[0] * a[3] + b[1] * a[2] - b[2] * a[1],
            b[3] * a[1] - b[0] * a[2] + b[1] * a[3] + b[2] * a[0],
            b[3] * a[2] + b[0] * a[1] - b[1] * a[0] + b[2] * a[3],
            b[3] * a[3] - b[0] * a[0] - b[1] * a[1] - b[2] * a[2]};
}

// `q` must have unit length; otherwise the formula does not give a pure rotation.
Vec3 Rotate(const Vec3& v, const Quat& q) {
    // v' = q v q*, written out: v + 2w (u x v) + 2 u x (u x v) with u = q.xyz.
    const Vec3 u = {q[0], q[1], q[2]};
    const Vec3 t = {2 * (u[1] * v[2] - u[2] * v[1]), 2 * (u[2] * v[0] - u[0] * v[2]),
                    2 * (u[0] * v[1] - u[1] * v[0])};
    return {v[0] + q[3] * t[0] + (u[1] * t[2] - u[2] * t[1]),
            v[1] + q[3] * t[1] + (u[2] * t[0] - u[0] * t[2]),
            v[2] + q[3] * t[2] + (u[0] * t[1] - u[1] * t[0])};
}

float Dot3(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

}  // namespace

void FrustumFromProjection(ViewFrustum& out, const platform::Matrix& projection, bool rightHanded) {
    const platform::Matrix inv = platform::MatrixInverse(nullptr, projection);
    // The side points lie in the middle of each edge at clip depth 1. Their slopes are ratios such
    // as x / z, in which a common factor w cancels, so only the near and far points below need the
    // divide by w.
    const platform::Vector4 right = platform::TransformPoint({1, 0, 1, 1}, inv);
    const platform::Vector4 left = platform::TransformPoint({-1, 0, 1, 1}, inv);
    const platform::Vector4 top = platform::TransformPoint({0, 1, 1, 1}, inv);
    const platform::Vector4 bottom = platform::TransformPoint({0, -1, 1, 1}, inv);
    const platform::Vector4 nearP = platform::TransformPoint({0, 0, 0, 1}, inv);
    const platform::Vector4 farP = platform::TransformPoint({0, 0, 1, 1}, inv);
    out.origin = {0, 0, 0};
    out.orientation = {0, 0, 0, 1};
    out.rightSlope = right.x / right.z;
    out.leftSlope = left.x / left.z;
    out.topSlope = top.y / top.z;
    out.bottomSlope = bottom.y / bottom.z;
    // With a right-handed projection whose planes are 0.1 and 100 away, these come out as -0.1 and
    // -100. The swap stores nearZ = -100 and farZ = -0.1, so WorldPlanes can keep nearZ <= z <=
    // farZ as the inside.
    const float nearZ = nearP.z / nearP.w;
    const float farZ = farP.z / farP.w;
    // A right-handed frustum looks down -z: its near plane has the smaller z.
    out.nearZ = rightHanded ? farZ : nearZ;
    out.farZ = rightHanded ? nearZ : farZ;
}

void TransformFrustum(const ViewFrustum& in, ViewFrustum& out, const platform::Matrix& m) {
    // Dividing each row by its length removes the scale before the rotation is extracted. The
    // first three rows must therefore have nonzero length.
    platform::Matrix r = platform::Matrix::Identity();
    float largestSq = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float sq = m.m[i][0] * m.m[i][0] + m.m[i][1] * m.m[i][1] + m.m[i][2] * m.m[i][2];
        largestSq = std::max(largestSq, sq);
        const float len = std::sqrt(sq);
        for (int j = 0; j < 3; ++j) r.m[i][j] = m.m[i][j] / len;
    }
    platform::Vector4 scale, q{0, 0, 0, 1}, translation;
    platform::MatrixDecompose(scale, q, translation, r);
    const platform::Vector4 origin =
        platform::TransformPoint({in.origin[0], in.origin[1], in.origin[2], 1.0f}, m);
    // Filled as a local copy and assigned last, so `in` and `out` may be the same object. The
    // slopes carry over unchanged because a uniform scale does not alter x / z; only the z bounds
    // grow, for example from -100 to -200 at scale 2.
    ViewFrustum result = in;
    result.orientation = QuaternionMultiply(in.orientation, {q.x, q.y, q.z, q.w});
    result.origin = {origin.x, origin.y, origin.z};
    const float s = std::sqrt(largestSq);
    result.nearZ = in.nearZ * s;
    result.farZ = in.farZ * s;
    out = result;
}

FrustumPlanes WorldPlanes(const ViewFrustum& f) {
    // Each row is positive on the outer side: the right plane gives x - rightSlope * z, which
    // exceeds 0 once x passes the slope line. The side planes have d = 0 because they meet at the
    // frustum's own origin.
    const FrustumPlanes local = {{{0, 0, -1, f.nearZ},
                                  {0, 0, 1, -f.farZ},
                                  {1, 0, -f.rightSlope, 0},
                                  {-1, 0, f.leftSlope, 0},
                                  {0, 1, -f.topSlope, 0},
                                  {0, -1, f.bottomSlope, 0}}};
    FrustumPlanes world;
    for (size_t i = 0; i < 6; ++i) {
        const Vec3 n = Rotate({local[i][0], local[i][1], local[i][2]}, f.orientation);
        // A world point p is p - origin in the frustum's axes, so moving the plane subtracts n .
        // origin from d. The division by the length below must include d, or the distances would
        // be off by that factor.
        const float d = local[i][3] - Dot3(n, f.origin);
        const float len = std::sqrt(Dot3(n, n));
        world[i] = {n[0] / len, n[1] / len, n[2] / len, d / len};
    }
    return world;
}

ContainmentType FrustumContainsBox(const ViewFrustum& f, const AxisAlignedBox& box) {
    return BoxContainedByPlanes(box, WorldPlanes(f));
}

ContainmentType BoxContainedByPlanes(const AxisAlignedBox& box, const FrustumPlanes& planes) {
    bool inside = true;
    for (const Plane& p : planes) {
        const float distance =
            p[0] * box.center[0] + p[1] * box.center[1] + p[2] * box.center[2] + p[3];
        // Half the box's width along the plane normal. With extents (1, 2, 3) and normal (0, 0, 1)
        // it is 3: a centre distance of 4 is outside, -4 is wholly behind the plane, and 2
        // straddles it.
        const float radius = box.extents[0] * std::fabs(p[0]) + box.extents[1] * std::fabs(p[1]) +
                             box.extents[2] * std::fabs(p[2]);
        if (distance > radius) return ContainmentType::Disjoint;
        // Written as a negation so that a NaN distance counts as not inside: such a box ends as
        // Intersects and is kept. A box near an edge may also be reported as Intersects though it
        // lies outside, since each plane is tested alone.
        if (!(distance < -radius)) inside = false;
    }
    return inside ? ContainmentType::Contains : ContainmentType::Intersects;
}

ViewFrustum CullingFrustum(const platform::Matrix& view, const platform::Matrix& projection) {
    ViewFrustum local, world;
    // The handedness is fixed here; a left-handed projection would get its z bounds swapped and so
    // enclose nothing.
    FrustumFromProjection(local, projection, true);
    TransformFrustum(local, world, platform::MatrixInverse(nullptr, view));
    return world;
}

}  // namespace render
