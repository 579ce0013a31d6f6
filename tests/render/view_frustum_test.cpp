/*
 * Checks the sorting of boxes against a camera's view volume: wholly inside, wholly outside or
 * straddling its edge. Fixed cases pin down the default volume, the one taken from a right-handed
 * projection, and its move by a matrix. The last two tests invert a camera's world matrix into a
 * view and let CullingFrustum give the volume in world space, so their boxes use world
 * coordinates. The random test holds those verdicts against sample points put through the full
 * projection.
 */
#include "render/view_frustum.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "testing/perspective.h"

using namespace render;

namespace {

using vyn_test::Perspective;

// e is half the side: Box(0, 0, 0.5f, 0.1f) spans 0.4 to 0.6 in z.
AxisAlignedBox Box(float x, float y, float z, float e) {
    return {{x, y, z}, {e, e, e}};
}

// Whether a world point is strictly inside the view volume, with a margin in clip space.
bool InsideClip(const platform::Matrix& viewProj, float x, float y, float z, float margin) {
    const platform::Vector4 c = platform::TransformPoint({x, y, z, 1}, viewProj);
    // Behind the camera w is not positive, and dividing by it could mirror the point into view.
    if (c.w <= 0) return false;
    const float nx = c.x / c.w, ny = c.y / c.w, nz = c.z / c.w;
    // Clip depth runs from 0 to 1, not from -1. A positive margin shrinks the volume and a
    // negative one widens it: 1e-3 demands |nx| < 0.999, -1e-3 allows up to 1.001.
    return std::fabs(nx) < 1 - margin && std::fabs(ny) < 1 - margin && nz > margin &&
           nz < 1 - margin;
}

}  // namespace

TEST(ViewFrustum, DefaultLooksAlongPlusZ) {
    const ViewFrustum f;
    EXPECT_EQ(FrustumContainsBox(f, Box(0, 0, 0.5f, 0.1f)), ContainmentType::Contains);
    EXPECT_EQ(FrustumContainsBox(f, Box(0, 0, -0.5f, 0.1f)), ContainmentType::Disjoint);
    EXPECT_EQ(FrustumContainsBox(f, Box(0, 0, 1.0f, 0.1f)), ContainmentType::Intersects);
    // The box starts at x = 0.7 while its z ends at 0.6, so no point of it has x <= z.
    EXPECT_EQ(FrustumContainsBox(f, Box(0.8f, 0, 0.5f, 0.1f)),
              ContainmentType::Disjoint);  // beyond 45 degrees
}

TEST(ViewFrustum, FromRightHandedProjection) {
    ViewFrustum f;
    FrustumFromProjection(f, Perspective(2.0f), true);
    const float tanHalf = std::tan(3.14159265f / 8.0f);
    // A slope is x or y divided by z. Visible points have negative z here, so the right side gets
    // the negative slope: -2 * 0.414 = -0.828.
    EXPECT_NEAR(f.rightSlope, -2.0f * tanHalf, 1e-5f);
    EXPECT_NEAR(f.leftSlope, 2.0f * tanHalf, 1e-5f);
    EXPECT_NEAR(f.topSlope, -tanHalf, 1e-5f);
    EXPECT_NEAR(f.bottomSlope, tanHalf, 1e-5f);
    // nearZ is the smaller z, which in a right-handed view is the distant plane.
    EXPECT_NEAR(f.nearZ, -2000.0f, 2.0f);  // float inverse of a deep projection
    EXPECT_NEAR(f.farZ, -0.45f, 1e-4f);

    struct Case {
        AxisAlignedBox box;
        ContainmentType expected;
    } cases[] = {
        {Box(0, 0, -10, 1), ContainmentType::Contains},
        {Box(0, 0, 10, 1), ContainmentType::Disjoint},           // behind the camera
        {Box(0, 0, -0.45f, 0.1f), ContainmentType::Intersects},  // straddles the near plane
        {Box(0, 0, -2000, 1), ContainmentType::Intersects},      // straddles the far plane
        {Box(0, 0, -3000, 1), ContainmentType::Disjoint},
        {Box(100, 0, -10, 1), ContainmentType::Disjoint},
        {Box(0, 30, -10, 1), ContainmentType::Disjoint},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrustumContainsBox(f, c.box), c.expected)
            << c.box.center[0] << "," << c.box.center[1] << "," << c.box.center[2];
}

TEST(ViewFrustum, TransformKeepsSlopesAndScalesDepth) {
    ViewFrustum local;
    FrustumFromProjection(local, Perspective(1.0f, 1.0f, 10.0f), true);
    ViewFrustum moved;
    // Points are row vectors, so the scaling applies first and the translation last; the origin
    // therefore lands exactly on (5, 6, 7).
    const platform::Matrix m = platform::Matrix::Scaling(3, 3, 3) *
                               platform::Matrix::RotationY(0.7f) *
                               platform::Matrix::Translation(5, 6, 7);
    TransformFrustum(local, moved, m);
    EXPECT_FLOAT_EQ(moved.rightSlope, local.rightSlope);
    EXPECT_FLOAT_EQ(moved.topSlope, local.topSlope);
    // Local depth runs from -10 to -1, so the moved one runs from -30 to -3.
    EXPECT_NEAR(moved.nearZ, local.nearZ * 3, 1e-3f);
    EXPECT_NEAR(moved.farZ, local.farZ * 3, 1e-4f);
    EXPECT_NEAR(moved.origin[0], 5, 1e-5f);
    EXPECT_NEAR(moved.origin[2], 7, 1e-5f);
}

TEST(ViewFrustum, CameraLookingSidewaysCullsWhatIsBehind) {
    // Camera at (10, 0, 0), turned so that it looks down -x.
    const platform::Matrix world =
        platform::Matrix::RotationY(3.14159265f / 2) * platform::Matrix::Translation(10, 0, 0);
    const platform::Matrix view = platform::MatrixInverse(nullptr, world);
    const ViewFrustum f = CullingFrustum(view, Perspective(1.0f));
    // The box's nearest face is 9 units ahead, where the view is about 3.7 wide to each side.
    EXPECT_EQ(FrustumContainsBox(f, Box(0, 0, 0, 1)), ContainmentType::Contains);
    EXPECT_EQ(FrustumContainsBox(f, Box(20, 0, 0, 1)), ContainmentType::Disjoint);
    EXPECT_EQ(FrustumContainsBox(f, Box(10, 0, -20, 1)), ContainmentType::Disjoint);
}

// Random cameras and boxes, checked against the clip-space test of sample points: a box
// called disjoint holds no visible point, and a box called contained has all its corners
// visible.
TEST(ViewFrustum, AgreesWithClipSpaceOnRandomBoxes) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> angle(-3.1f, 3.1f), pos(-20, 20), ext(0.05f, 6);
    int disjoint = 0, contains = 0, intersects = 0;
    for (int cam = 0; cam < 40; ++cam) {
        // The factor 0.4 keeps the pitch within about 71 degrees, so no camera looks straight up
        // or down.
        const platform::Matrix world = platform::Matrix::RotationX(angle(rng) * 0.4f) *
                                       platform::Matrix::RotationY(angle(rng)) *
                                       platform::Matrix::Translation(pos(rng), pos(rng), pos(rng));
        const platform::Matrix view = platform::MatrixInverse(nullptr, world);
        const platform::Matrix proj = Perspective(1.0f + (cam % 3) * 0.5f, 0.45f, 60.0f);
        const platform::Matrix viewProj = view * proj;
        const ViewFrustum f = CullingFrustum(view, proj);
        for (int b = 0; b < 200; ++b) {
            const AxisAlignedBox box{{pos(rng), pos(rng), pos(rng)},
                                     {ext(rng), ext(rng), ext(rng)}};
            const ContainmentType r = FrustumContainsBox(f, box);
            bool anyInside = false, allCornersInside = true;
            constexpr int kSteps = 6;
            for (int i = 0; i <= kSteps; ++i)
                for (int j = 0; j <= kSteps; ++j)
                    for (int k = 0; k <= kSteps; ++k) {
                        // The seven steps run from one face to the other: i = 0 gives -1, 3 the
                        // centre, 6 gives +1.
                        const float x = box.center[0] + box.extents[0] * (2.0f * i / kSteps - 1);
                        const float y = box.center[1] + box.extents[1] * (2.0f * j / kSteps - 1);
                        const float z = box.center[2] + box.extents[2] * (2.0f * k / kSteps - 1);
                        anyInside |= InsideClip(viewProj, x, y, z, 1e-3f);
                        const bool corner =
                            (i % kSteps == 0) && (j % kSteps == 0) && (k % kSteps == 0);
                        // The margins lean opposite ways, so rounding at the border fails neither
                        // verdict. The volume is convex: eight visible corners prove the whole box
                        // visible.
                        if (corner && !InsideClip(viewProj, x, y, z, -1e-3f))
                            allCornersInside = false;
                    }
            if (r == ContainmentType::Disjoint) {
                ++disjoint;
                EXPECT_FALSE(anyInside) << "camera " << cam << " box " << b;
            } else if (r == ContainmentType::Contains) {
                ++contains;
                EXPECT_TRUE(allCornersInside) << "camera " << cam << " box " << b;
            } else {
                // Straddling makes no claim that the samples could refute, so it is only counted.
                ++intersects;
            }
        }
    }
    // The sample must exercise every outcome.
    EXPECT_GT(disjoint, 100);
    EXPECT_GT(contains, 20);
    EXPECT_GT(intersects, 100);
}
