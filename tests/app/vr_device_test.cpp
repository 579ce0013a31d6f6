// The headset's arithmetic and controller rules, without a runtime.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>

#include "app/matrix4.h"
#include "app/vr_device.h"
#include "render/vr_frame.h"

using namespace app;

namespace {

// Multiplies by a column vector. A w of 1 makes `p` a point that the translation moves; a w of 0
// makes it a direction that is only turned and scaled.
std::array<float, 4> Apply(const Matrix4& m, std::array<float, 4> p) {
    std::array<float, 4> out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r] += m.at(r, c) * p[c];
    return out;
}

// Compares in storage order, so a reported element 13 is row 1, column 3. A tolerance of 0 asks
// for equal values.
void ExpectNear(const Matrix4& a, const Matrix4& b, float tolerance = 1e-5f) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "element " << i;
}

Matrix4 Affine() {
    Matrix4 m = RotationDegrees({20, -35, 70});
    m.at(0, 0) *= 2.0f;  // a scale too, so the inverse is not a transpose
    m.at(0, 3) = 3;
    m.at(1, 3) = -4;
    m.at(2, 3) = 5;
    return m;
}

TEST(Matrix4Test, StorageIsColumnMajor) {
    Matrix4 m;
    // Column-major storage puts this at 3 * 4 + 1 = 13.
    m.at(1, 3) = 7;  // row 1, column 3: the y translation
    EXPECT_EQ(m.m[13], 7);
    EXPECT_EQ(Apply(m, {0, 0, 0, 1})[1], 7);
}

TEST(Matrix4Test, InversesUndoTheMatrix) {
    const Matrix4 affine = Affine();
    Matrix4 inv = affine;
    inv.InvertAffine();
    ExpectNear(affine * inv, Matrix4{});
    ExpectNear(inv * affine, Matrix4{});

    // The arguments are the left, right, top and bottom tangents, then the near and far distances.
    // A perspective matrix does not end in the row 0 0 0 1, so it needs the general inverse.
    const Matrix4 projection = ProjectionFromTangents(-1.2f, 0.8f, 0.9f, -1.1f, 0.1f, 1000.0f);
    Matrix4 general = projection;
    general.InvertGeneral();
    ExpectNear(projection * general, Matrix4{}, 1e-4f);

    // On an affine matrix both inverses have to agree.
    Matrix4 both = affine;
    both.InvertGeneral();
    ExpectNear(both, inv, 1e-4f);
}

TEST(Matrix4Test, SingularMatricesBecomeTheIdentity) {
    Matrix4 flat = Affine();
    // A zero column makes the determinant zero, so the 3x3 part has no inverse.
    for (int r = 0; r < 3; ++r) flat.at(r, 2) = 0;  // no z axis
    flat.InvertAffine();
    // The 3x3 part is replaced; the translation is negated through the replacement.
    Matrix4 expected;
    expected.at(0, 3) = -3;
    expected.at(1, 3) = 4;
    expected.at(2, 3) = -5;
    ExpectNear(flat, expected);

    Matrix4 zero;
    // A default Matrix4 is the identity, so it has to be cleared to become singular.
    zero.m.fill(0);
    zero.InvertGeneral();
    ExpectNear(zero, Matrix4{});
}

TEST(Matrix4Test, TranslateMultipliesFromTheLeft) {
    const Matrix4 m = Affine();
    Matrix4 t;
    t.at(0, 3) = 1;
    t.at(1, 3) = 2;
    t.at(2, 3) = 3;
    Matrix4 moved = m;
    // The offset is added after the matrix has acted, so the translation (3, -4, 5) becomes (4,
    // -2, 8). Multiplying from the right would turn and scale the offset first.
    moved.Translate(1, 2, 3);
    ExpectNear(moved, t * m);
}

TEST(Matrix4Test, ProjectionMapsTheFrustumEdges) {
    const Matrix4 p = ProjectionFromTangents(-0.5f, 1.0f, 0.75f, -0.25f, 0.1f, 1000.0f);
    // Divides by w, which turns clip coordinates into the -1 to 1 range for x and y and 0 to 1 for
    // depth.
    auto ndc = [&](std::array<float, 4> v) {
        const auto c = Apply(p, v);
        return std::array<float, 3>{c[0] / c[3], c[1] / c[3], c[2] / c[3]};
    };
    const auto right = ndc({2.0f, 0, -2.0f, 1});  // tangent 1 at distance 2
    EXPECT_NEAR(right[0], 1.0f, 1e-5f);
    const auto left = ndc({-1.0f, 0, -2.0f, 1});
    EXPECT_NEAR(left[0], -1.0f, 1e-5f);
    // 1.5 up at distance 2 is the top tangent 0.75, and it lands on +1: y is not flipped here.
    const auto top = ndc({0, 1.5f, -2.0f, 1});
    EXPECT_NEAR(top[1], 1.0f, 1e-5f);
    // Depth runs from 0 at the near distance to 1 at the far one.
    EXPECT_NEAR(ndc({0, 0, -0.1f, 1})[2], 0.0f, 1e-5f);
    EXPECT_NEAR(ndc({0, 0, -1000.0f, 1})[2], 1.0f, 1e-4f);
}

// The preset turns the tracking space, then moves it; hmdPose is the inverse.
TEST(VRDeviceTest, PresetPlacesTheHead) {
    VRDevice vr(false);
    // The quaternion is in x, y, z, w order, so this is an unturned head at (1, 1.6, 0).
    vr.headPose = PoseMatrix({0, 0, 0, 1}, {1, 1.6f, 0});
    vr.headValid = true;
    vr.rotate = {0, 90, 0};
    vr.translate = {0, 0, 10};
    vr.UpdateHMDMatrixPose();
    // Turned by 90 degrees about y, the tracking x axis points along world -z.
    const auto head = Apply(vr.placedHead, {0, 0, 0, 1});
    // Turning takes (1, 1.6, 0) to (0, 1.6, -1), and moving by 10 gives z = 9. Moving first would
    // end at (10, 1.6, -1).
    EXPECT_NEAR(head[0], 0, 1e-5f);
    EXPECT_NEAR(head[1], 1.6f, 1e-5f);
    EXPECT_NEAR(head[2], 9, 1e-5f);
    // The head's forward (-z) now looks along world -x.
    const auto forward = Apply(vr.placedHead, {0, 0, -1, 0});
    EXPECT_NEAR(forward[0], -1, 1e-5f);
    EXPECT_NEAR(forward[2], 0, 1e-5f);
    // A point 5 ahead in the world is 5 ahead in view space.
    const auto seen = Apply(vr.hmdPose, {-5, 1.6f, 9, 1});
    EXPECT_NEAR(seen[0], 0, 1e-5f);
    EXPECT_NEAR(seen[1], 0, 1e-5f);
    EXPECT_NEAR(seen[2], -5, 1e-5f);

    // Without a located head the view keeps its value.
    const Matrix4 before = vr.hmdPose;
    vr.headValid = false;
    // The preset changes too, so a view recomputed by mistake would differ from `before`.
    vr.rotate = {0, 0, 0};
    vr.UpdateHMDMatrixPose();
    ExpectNear(vr.hmdPose, before, 0);
}

struct PadCase {
    float x, y;
    const char* sector;
};

// Gives the first flag found set, with the centre asked first, or "none".
const char* Sector(const VRDevice& vr) {
    if (vr.controllers.buttonTouchpadCenter) return "center";
    if (vr.controllers.buttonTouchpadUp) return "up";
    if (vr.controllers.buttonTouchpadDown) return "down";
    if (vr.controllers.buttonTouchpadLeft) return "left";
    if (vr.controllers.buttonTouchpadRight) return "right";
    return "none";
}

TEST(VRDeviceTest, TouchpadSectors) {
    const PadCase cases[] = {
        {0.5f, 0.1f, "right"},    // the centre square is open at 0.5
        {0.3f, -0.3f, "center"},  // inside the square, whatever its diagonal
        {0, 0, "center"},        {-0.49f, 0.49f, "center"},
        {0.6f, -0.6f, "down"},  // ties of |x| and |y| go to the vertical sectors
        {-0.7f, 0.7f, "up"},     {-0.7f, 0.2f, "left"},
        {0.1f, 0.9f, "up"},      {0.2f, -0.8f, "down"},
    };
    for (const PadCase& c : cases) {
        // A new device for each case keeps the touch of one case from reaching the next.
        VRDevice vr(false);
        ControllerSample s;
        s.padX = c.x;
        s.padY = c.y;
        s.padClick = true;
        s.padTouch = true;
        vr.ApplyControllerPacket(s);
        EXPECT_STREQ(Sector(vr), c.sector) << c.x << ", " << c.y;
    }
}

TEST(VRDeviceTest, ButtonsAndTriggerThreshold) {
    VRDevice vr(false);
    ControllerSample s;
    s.menu = true;
    // Just below a full pull must not count; only the 1.0 further down sets the button.
    s.trigger = 0.99f;
    vr.ApplyControllerPacket(s);
    EXPECT_TRUE(vr.controllers.buttonMenu);
    EXPECT_FALSE(vr.controllers.buttonGrip);
    EXPECT_FALSE(vr.controllers.buttonTrigger);
    // Clears `menu`, so the second packet can show that a button it lacks is released.
    s = {};
    s.grip = true;
    s.trigger = 1.0f;
    vr.ApplyControllerPacket(s);  // a new packet replaces the whole block
    EXPECT_FALSE(vr.controllers.buttonMenu);
    EXPECT_TRUE(vr.controllers.buttonGrip);
    EXPECT_TRUE(vr.controllers.buttonTrigger);
}

TEST(VRDeviceTest, SwipeMeasuresFromWhereTheTouchBegan) {
    VRDevice vr(false);
    auto touch = [&](float x, float y, bool click = false) {
        ControllerSample s;
        s.padX = x;
        s.padY = y;
        s.padTouch = true;
        s.padClick = click;
        vr.ApplyControllerPacket(s);
    };
    touch(0.1f, 0.0f);
    EXPECT_EQ(vr.controllers.swipeDeltaX, 0);
    touch(0.7f, 0.0f);
    // 0.7 minus the starting 0.1.
    EXPECT_NEAR(vr.controllers.swipeDeltaX, 0.6f, 1e-6f);
    EXPECT_EQ(vr.controllers.swipeDeltaY, 0);
    touch(0.7f, 0.0f, true);  // pressing ends the touch
    EXPECT_EQ(vr.controllers.swipeDeltaX, 0);
    touch(0.5f, 0.5f);  // a new touch, a new start
    // Had the press not ended the touch, this would be 0.5 - 0.1 = 0.4.
    EXPECT_EQ(vr.controllers.swipeDeltaX, 0);
    touch(0.5f, -0.2f);
    EXPECT_NEAR(vr.controllers.swipeDeltaY, -0.7f, 1e-6f);
    vr.ApplyControllerPacket({});  // lifted
    // Measured from the lifted touch at y = 0.5, this would give -0.5; zero shows that a new start
    // was taken.
    touch(0.0f, 0.0f);
    EXPECT_EQ(vr.controllers.swipeDeltaY, 0);
}

TEST(VRDeviceTest, WithoutARuntimeNothingIsUsedAndTheFrameIsPaced) {
    VRDevice vr(false);
    EXPECT_FALSE(vr.HasSystem());
    EXPECT_FALSE(vr.HasSession());
    EXPECT_FALSE(vr.VulkanHooks().createInstance);
    vr.PollControllers();
    EXPECT_FALSE(vr.controllers.buttonMenu);
    render::HeadsetFrame frame;
    const auto start = std::chrono::steady_clock::now();
    // Five calls have to last at least four periods, so the bound still holds if one of them
    // returns at once.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(vr.BeginFrame(&frame));
    // Each frame waits out a headset's period instead of spinning.
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(4 * VRDevice::kNoHeadsetFrameMs));
    // With no session there is no image to draw into, ending the frame must still be possible, and
    // the projection stays the identity.
    EXPECT_EQ(vr.AcquireEyeImage(0), nullptr);
    vr.EndFrame(true);
    ExpectNear(vr.GetEyeProjection(0), Matrix4{});
}

TEST(VRFrameTest, EachFrameAndEyeHasItsOwnResources) {
    std::set<uint32_t> blocks, sets;
    for (uint32_t frame = 0; frame < 2; ++frame)
        for (uint32_t eye = 0; eye < 2; ++eye) {
            const render::VrFrameResources r = render::VrResourcesFor(frame, eye);
            EXPECT_EQ(r.contextPair, frame);
            // The two numberings run in opposite orders: frame 1 with eye 0 has scene block 2 but
            // renderer set 1.
            EXPECT_EQ(r.sceneBlock, eye + 2 * frame);
            EXPECT_EQ(r.eyeTarget, frame);
            EXPECT_EQ(r.rendererSet, frame + 2 * eye);
            blocks.insert(r.sceneBlock);
            sets.insert(r.rendererSet);
        }
    // Two frames times two eyes must give four different values, so no pair shares a block or a
    // set.
    EXPECT_EQ(blocks.size(), 4u);
    EXPECT_EQ(sets.size(), 4u);
}

TEST(VRDeviceTest, ResultNames) {
    EXPECT_EQ(XrResultName(XR_ERROR_RUNTIME_UNAVAILABLE), "XR_ERROR_RUNTIME_UNAVAILABLE");
    // A value without a known name falls back to the type's name.
    EXPECT_EQ(XrResultName(XrResult(-123456)), "XrResult");
}

}  // namespace
