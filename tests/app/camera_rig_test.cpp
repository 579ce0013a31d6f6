/*
 * Drives a CameraRig through preset changes, a resize and homing, and checks both its own state
 * and what it publishes. Published collects each camera the rig hands to its sink, so the tests
 * can count publications as well as read the last one. Desktop rigs are expected to publish; the
 * VR rig must only move its pose offset.
 */
#include "app/camera_rig.h"

#include <vector>

#include <gtest/gtest.h>

using namespace app;

namespace {

Settings ThreePresets() {
    Settings s;
    s.switcher_camera_list = {CameraPose{{0, 1, 5}, {0, 0, 0}}, CameraPose{{3, 1, 5}, {0, 30, 0}},
                              CameraPose{{-3, 1, 5}, {0, -30, 0}}};
    s.vr_hmd_pose_list = {VrHmdPose{{0, 0, 0}, {0, 0, 0}}, VrHmdPose{{0, 90, 0}, {1, 2, 3}}};
    return s;
}

struct Published {
    std::vector<PublishedCamera> all;
    // The sink holds a pointer to this object, so it must outlive the rig and stay where it is;
    // the tests declare it before the rig.
    CameraRig::Publisher Sink() {
        return [this](const PublishedCamera& p) { all.push_back(p); };
    }
};

TEST(CameraRig, PresetsCycleBothWaysAndPublishOnTheDesktop) {
    Settings s = ThreePresets();
    Published out;
    CameraRig rig(DisplayMode::Desktop, 1280, 720, out.Sink());
    EXPECT_TRUE(rig.homingToggle);
    rig.ApplyPreset(s);
    std::vector<int32_t> seen{rig.presetIndex};
    for (int i = 0; i < 3; ++i) {
        rig.NextPreset(s);
        seen.push_back(rig.presetIndex);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2, 0}));
    rig.PrevPreset(s);
    EXPECT_EQ(rig.presetIndex, 2);
    // One publication for ApplyPreset, three for NextPreset and one for PrevPreset; constructing
    // the rig adds none.
    ASSERT_EQ(out.all.size(), 5u);
    EXPECT_FLOAT_EQ(out.all.back().position[0], -3.0f);
}

TEST(CameraRig, VrPresetsGoToThePoseOffsetAndPublishNothing) {
    Settings s = ThreePresets();
    Published out;
    CameraRig rig(DisplayMode::VR, 300, 0, out.Sink());
    EXPECT_FALSE(rig.homingToggle);
    EXPECT_EQ(rig.GetCamera(), nullptr);
    rig.NextPreset(s);
    EXPECT_EQ(rig.presetIndex, 1);
    EXPECT_FLOAT_EQ(rig.PoseOffset().rotate[1], 90.0f);
    EXPECT_FLOAT_EQ(rig.PoseOffset().translate[2], 3.0f);
    // The VR list has two poses, so the second step wraps to 0; the desktop list of three would
    // give 2.
    rig.NextPreset(s);
    EXPECT_EQ(rig.presetIndex, 0);
    EXPECT_TRUE(out.all.empty());
}

TEST(CameraRig, EmptyPresetListLeavesTheSelectionAlone) {
    Settings s;
    Published out;
    CameraRig rig(DisplayMode::Desktop, 1280, 720, out.Sink());
    rig.NextPreset(s);
    rig.PrevPreset(s);
    EXPECT_EQ(rig.presetIndex, 0);
    EXPECT_TRUE(out.all.empty());
}

// After a resize the picture must not stay stretched: the projection follows the new
// aspect and is published at once, without waiting for a camera action.
TEST(CameraRig, ResizePublishesTheNewAspect) {
    Settings s = ThreePresets();
    Published out;
    CameraRig rig(DisplayMode::Desktop, 1280, 720, out.Sink());
    rig.ApplyPreset(s);
    const float before = out.all.back().projection.m[0][0];
    rig.Resize(720, 720);
    ASSERT_EQ(out.all.size(), 2u);
    const PublishedCamera& p = out.all.back();
    EXPECT_FLOAT_EQ(p.projection.m[0][0], p.projection.m[1][1]);  // square
    // The horizontal scale is inverse to the aspect ratio: going from 1280:720 to 1:1 multiplies
    // it by about 1.78.
    EXPECT_FLOAT_EQ(before * 1280.0f / 720.0f, p.projection.m[0][0]);
}

TEST(CameraRig, HomingNeedsAGirl) {
    Settings s = ThreePresets();
    Published out;
    CameraRig rig(DisplayMode::Desktop, 1280, 720, out.Sink());
    rig.ApplyPreset(s);
    rig.UpdateHoming(s, std::nullopt);
    // The single publication is ApplyPreset's; without a girl's position homing neither publishes
    // nor takes an anchor.
    EXPECT_EQ(out.all.size(), 1u);
    EXPECT_FALSE(rig.homingAnchored);
    rig.UpdateHoming(s, std::make_pair(0.5f, 0.0f));
    EXPECT_TRUE(rig.homingAnchored);
}

}  // namespace
