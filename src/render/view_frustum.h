#pragma once
// The culling frustum of a camera and its test against axis-aligned boxes.
#include <array>

#include "platform/math.h"

namespace render {

struct ViewFrustum {
    std::array<float, 3> origin{0, 0, 0};
    std::array<float, 4> orientation{0, 0, 0, 1};  // unit quaternion (x, y, z, w)
    // Side planes in the frustum's own space: x = slope * z, y = slope * z.
    float rightSlope = 1.0f;
    float leftSlope = -1.0f;
    float topSlope = 1.0f;
    float bottomSlope = -1.0f;
    float nearZ = 0.0f;  // z of the near and far planes in the frustum's own space
    float farZ = 1.0f;
};

struct AxisAlignedBox {
    std::array<float, 3> center{};
    std::array<float, 3> extents{};  // half sizes along the world axes
};

enum class ContainmentType : int { Disjoint = 0, Intersects = 1, Contains = 2 };

// Plane (a, b, c, d): a point p lies outside when a*p.x + b*p.y + c*p.z + d > 0.
using Plane = std::array<float, 4>;

// The six planes of a frustum in world space (near, far, right, left, top, bottom),
// normalised. Culling builds them once per frame and tests every box against them.
using FrustumPlanes = std::array<Plane, 6>;
FrustumPlanes WorldPlanes(const ViewFrustum& frustum);

// The frustum of a projection, in view space.
void FrustumFromProjection(ViewFrustum& out, const platform::Matrix& projection, bool rightHanded);
// The frustum moved by a rigid transform, possibly with a uniform scale.
void TransformFrustum(const ViewFrustum& in, ViewFrustum& out, const platform::Matrix& m);
ContainmentType FrustumContainsBox(const ViewFrustum& frustum, const AxisAlignedBox& box);
ContainmentType BoxContainedByPlanes(const AxisAlignedBox& box, const FrustumPlanes& planes);

// The culling frustum of a camera: its projection's frustum moved by the inverse view.
ViewFrustum CullingFrustum(const platform::Matrix& view, const platform::Matrix& projection);

}  // namespace render
