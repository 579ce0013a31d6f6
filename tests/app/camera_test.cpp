#include "app/camera.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace app;

namespace {

void ExpectNear(const Float3& got, const Float3& want, float eps = 1e-5f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], eps) << "component " << i;
}

void ExpectMatrixNear(const platform::Matrix& got, const platform::Matrix& want,
                      float eps = 1e-5f) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(got.m[i][j], want.m[i][j], eps) << i << "," << j;
}

HomingState WithLimits(float x, float z) {
    HomingState state;
    state.limitX = x;
    state.limitZ = z;
    return state;
}

constexpr float kDeg = 3.14159265358979f / 180.0f;

}  // namespace

TEST(Camera, RotationIsRollThenPitchThenYaw) {
    const Float3 cases[] = {{0, 0, 0},  {90, 0, 0},    {0, 90, 0},
                            {0, 0, 90}, {30, -45, 10}, {-170, 200, 45}};
    for (const Float3& r : cases) {
        const platform::Matrix expected = platform::Matrix::RotationZ(r[2] * kDeg) *
                                          platform::Matrix::RotationX(r[0] * kDeg) *
                                          platform::Matrix::RotationY(r[1] * kDeg);
        ExpectMatrixNear(RotationFromDegrees(r), expected);
    }
    // A positive pitch turns +Y toward +Z.
    ExpectNear(TransformDirection({0, 1, 0}, RotationFromDegrees({90, 0, 0})), {0, 0, 1});
}

TEST(Camera, LookToAlongPlusZIsTranslation) {
    ExpectMatrixNear(MatrixLookTo({1, 2, 3}, {0, 0, 1}, {0, 1, 0}),
                     platform::Matrix::Translation(-1, -2, -3));
    const platform::Matrix nan = MatrixLookTo({0, 0, 0}, {0, 0, 0}, {0, 1, 0});
    EXPECT_TRUE(std::isnan(nan.m[0][0]));
}

TEST(Camera, UnrotatedPresetGivesTranslationAndPublishesPosition) {
    Camera camera(1280, 720);
    LoadPreset(camera, CameraPose{{3, 4, -5}, {0, 0, 0}});
    ExpectMatrixNear(camera.view, platform::Matrix::Translation(-3, -4, 5));
    const PublishedCamera p = PublishValues(camera);
    ExpectNear(p.position, {3, 4, -5});
    ExpectNear(p.direction, {0, 0, 1});
}

// The shaders read the eye and its direction; for a turned camera they are not rows of the
// view matrix. The view must take the published eye to the origin and the published
// direction to the view's +Z axis.
TEST(Camera, RotatedPresetPublishesTheEyeAndItsDirection) {
    const CameraPose poses[] = {
        {{3, 1.5f, 5}, {0, 30, 0}}, {{-2, 1, 4}, {-15, -60, 0}}, {{0.5f, 2, -3}, {10, 135, 5}}};
    for (const CameraPose& pose : poses) {
        Camera camera(1280, 720);
        LoadPreset(camera, pose);
        const PublishedCamera p = PublishValues(camera);
        ExpectNear(p.position, pose.position, 1e-4f);
        const platform::Matrix& v = camera.view;
        for (int j = 0; j < 3; ++j) {
            float eye = v.m[3][j], dir = 0;
            for (int i = 0; i < 3; ++i) {
                eye += p.position[i] * v.m[i][j];
                dir += p.direction[i] * v.m[i][j];
            }
            EXPECT_NEAR(eye, 0.0f, 1e-4f) << "eye in view space, component " << j;
            EXPECT_NEAR(dir, j == 2 ? 1.0f : 0.0f, 1e-5f) << "direction, component " << j;
        }
    }
    // A yaw of 90 degrees turns the camera's axis into the X axis (either sign by the
    // rotation's convention), never leaving it on Z.
    Camera turned(1280, 720);
    LoadPreset(turned, CameraPose{{0, 0, 0}, {0, 90, 0}});
    const PublishedCamera t = PublishValues(turned);
    EXPECT_NEAR(std::fabs(t.direction[0]), 1.0f, 1e-5f);
    EXPECT_NEAR(t.direction[2], 0.0f, 1e-5f);
}

TEST(Camera, ProjectionIsRightHandedZeroToOne) {
    Camera camera(1600, 900);
    camera.Update();
    const float cot = 1.0f / std::tan(3.14159265f / 8.0f);
    EXPECT_NEAR(camera.projection.m[0][0], cot / (1600.0f / 900.0f), 1e-5f);
    EXPECT_NEAR(camera.projection.m[1][1], cot, 1e-5f);
    EXPECT_FLOAT_EQ(camera.projection.m[2][2], -1.0002251f);
    EXPECT_FLOAT_EQ(camera.projection.m[2][3], -1.0f);
    EXPECT_FLOAT_EQ(camera.projection.m[3][2], -0.45010126f);
    EXPECT_EQ(camera.projection.m[3][3], 0.0f);
    // Points on the near and far planes (in front, at -z) land on depth 0 and 1.
    for (const auto& [z, depth] : {std::pair{-0.45f, 0.0f}, std::pair{-2000.0f, 1.0f}}) {
        const platform::Vector4 clip = platform::TransformPoint({0, 0, z, 1}, camera.projection);
        EXPECT_NEAR(clip.z / clip.w, depth, 1e-4f);
    }
    // The ratio is all that counts: a render scale leaves the projection unchanged.
    Camera scaled(3200, 1800);
    scaled.Update();
    EXPECT_EQ(scaled.projection, camera.projection);
}

TEST(Camera, ViewTurnsAboutOwnPosition) {
    Camera camera(100, 100);
    LoadPreset(camera, CameraPose{{10, 2, 0}, {0, 90, 0}});
    // The eye itself maps to the view-space origin.
    const platform::Vector4 eye = platform::TransformPoint({10, 2, 0, 1}, camera.view);
    ExpectNear({eye.x, eye.y, eye.z}, {0, 0, 0});
    // The world point the camera's -z axis turned by the yaw points at lies straight ahead.
    const Float3 forward = TransformDirection({0, 0, -1}, RotationFromDegrees({0, 90, 0}));
    const platform::Vector4 ahead =
        platform::TransformPoint({10 + 5 * forward[0], 2, 5 * forward[2], 1}, camera.view);
    ExpectNear({ahead.x, ahead.y, ahead.z}, {0, 0, -5}, 1e-4f);
}

TEST(Camera, DesktopMoveFollowsPresetRotation) {
    CameraPose pose{{0, 0, 0}, {0, 90, 0}};
    MovePreset(pose, 0, 0, -1);
    ExpectNear(pose.position, TransformDirection({0, 0, -1}, RotationFromDegrees({0, 90, 0})));
    EXPECT_NEAR(std::fabs(pose.position[0]), 1.0f, 1e-5f);
    EXPECT_NEAR(pose.position[2], 0.0f, 1e-5f);
    RotatePreset(pose, 1, -2, 3);
    ExpectNear(pose.rotate, {1, 88, 3});
}

TEST(Camera, VrMoveUsesYawOnlyAndClamps) {
    VrHmdPose pose{{45, 90, 0}, {0, 0, 0, 7}};
    MovePreset(pose, 0, 0, -1, -1.0f);
    const Float3 expected = TransformDirection({0, 0, -0.01f}, RotationFromDegrees({0, 90, 0}));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(pose.translate[i], expected[i], 1e-6f);
    EXPECT_EQ(pose.translate[3], 7.0f);  // only the first three move

    struct Case {
        float limit;
        float expectedX;
    } cases[] = {{0.5f, 0.5f}, {0.0f, 1.0f}, {-1.0f, 1.0f}};
    for (const Case& c : cases) {
        VrHmdPose p{{0, 0, 0}, {0, 0, 0}};
        for (int i = 0; i < 100; ++i) MovePreset(p, 1, 0, 0, c.limit);
        EXPECT_NEAR(p.translate[0], c.expectedX, 1e-4f) << "limit " << c.limit;
        for (int i = 0; i < 300; ++i) MovePreset(p, -1, 0, 0, c.limit);
        EXPECT_NEAR(p.translate[0], c.limit > 0 ? -0.5f : -2.0f, 1e-4f);
    }
    VrHmdPose turned{{0, 0, 0}, {0, 0, 0}};
    RotatePreset(turned, 30, -30, 5);
    ExpectNear(turned.rotate, {-30, -30, 5});
    VrPoseOffset offset;
    LoadPreset(offset, VrHmdPose{{1, 2, 3}, {4, 5, 6, 8}});
    ExpectNear(offset.rotate, {1, 2, 3});
    ExpectNear(offset.translate, {4, 5, 6});
}

TEST(Camera, DesktopHomingDeadZoneAndCommit) {
    HomingState state = WithLimits(1.0f, 1.0f);
    bool anchored = false;
    CameraPose pose{{0, 5, 10}, {10, 0, 0}};
    Camera camera(16, 9);

    // Active but not anchored: only the references are taken.
    EXPECT_EQ(StepHoming(state, true, anchored, 2.0f, 3.0f).action, HomingAction::Anchor);
    EXPECT_TRUE(anchored);
    // Girl moves 1.5 to +x: the camera follows by 0.5; y and rotation stay.
    HomingStep step = StepHoming(state, true, anchored, 3.5f, 3.0f);
    EXPECT_EQ(step.action, HomingAction::Follow);
    EXPECT_TRUE(ApplyHoming(step, camera, pose));
    ExpectNear(camera.position, {0.5f, 5, 10});
    ExpectNear(camera.rotate, {10, 0, 0});
    ExpectNear(pose.position, {0, 5, 10});  // the preset is untouched while following
    // Back inside the dead zone: the camera returns to the preset.
    step = StepHoming(state, true, anchored, 2.5f, 2.2f);
    EXPECT_TRUE(ApplyHoming(step, camera, pose));
    ExpectNear(camera.position, {0, 5, 10});
    // Moving -z beyond the zone.
    step = StepHoming(state, true, anchored, 3.5f, 1.0f);
    ApplyHoming(step, camera, pose);
    ExpectNear(camera.position, {0.5f, 5, 9});
    // Release: the offset is committed to the preset and the references are dropped.
    step = StepHoming(state, false, anchored, 3.5f, 1.0f);
    EXPECT_EQ(step.action, HomingAction::Commit);
    EXPECT_FALSE(ApplyHoming(step, camera, pose));
    EXPECT_FALSE(anchored);
    EXPECT_FALSE(state.refXTaken || state.refZTaken);
    ExpectNear(pose.position, {0.5f, 5, 9});
    // Idle: the camera is the preset.
    step = StepHoming(state, false, anchored, 100.0f, 100.0f);
    EXPECT_EQ(step.action, HomingAction::Idle);
    EXPECT_TRUE(ApplyHoming(step, camera, pose));
    ExpectNear(camera.position, {0.5f, 5, 9});
}

TEST(Camera, VrHomingMovesTranslateByHundredths) {
    HomingState state = WithLimits(1.0f, 0.0f);
    bool anchored = false;
    VrHmdPose pose{{0, 0, 0}, {1, 2, 3}};
    VrPoseOffset offset;
    LoadPreset(offset, pose);
    ApplyHoming(StepHoming(state, true, anchored, 0, 0), offset, pose);
    ApplyHoming(StepHoming(state, true, anchored, 3, -2), offset, pose);
    ExpectNear(offset.translate, {1.02f, 2, 2.98f});
    ExpectNear({pose.translate[0], pose.translate[1], pose.translate[2]}, {1, 2, 3});
    ApplyHoming(StepHoming(state, false, anchored, 3, -2), offset, pose);
    ExpectNear({pose.translate[0], pose.translate[1], pose.translate[2]}, {1.02f, 2, 2.98f});
}
