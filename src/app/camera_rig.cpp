/*
 * Keeps one selected preset and the viewpoint made from it in step. Edits go into the settings'
 * preset first and are then loaded into the desktop camera, which is published, or into the
 * headset offset, which is read through PoseOffset. Homing runs on the same preset, so the index
 * must lie inside the current mode's list.
 */
#include "app/camera_rig.h"

namespace app {

CameraRig::CameraRig(DisplayMode mode, int32_t width, int32_t height, Publisher publish)
    : mode_(mode), publish_(std::move(publish)) {
    // A null camera_ is what makes Publish and Resize do nothing in VR. The matrices are not
    // computed here; the first ApplyPreset does that.
    if (mode_ == DisplayMode::Desktop) camera_ = std::make_unique<Camera>(width, height);
    homingToggle = mode_ == DisplayMode::Desktop;
}

void CameraRig::Publish() {
    if (camera_ && publish_) publish_(PublishValues(*camera_));
}

size_t CameraRig::PresetCount(const Settings& settings) const {
    return mode_ == DisplayMode::VR ? settings.vr_hmd_pose_list.size()
                                    : settings.switcher_camera_list.size();
}

void CameraRig::ApplyPreset(Settings& settings) {
    if (mode_ == DisplayMode::VR) {
        LoadPreset(vrPoseOffset_, settings.vr_hmd_pose_list.at(presetIndex));
        return;
    }
    LoadPreset(*camera_, settings.switcher_camera_list.at(presetIndex));
    Publish();
}

void CameraRig::Move(Settings& settings, float d1, float d2, float d3) {
    if (mode_ == DisplayMode::VR)
        MovePreset(settings.vr_hmd_pose_list.at(presetIndex), d1, d2, d3, settings.vr_move_limit);
    else
        MovePreset(settings.switcher_camera_list.at(presetIndex), d1, d2, d3);
    // The preset in settings was changed in place, so the edit is still there after switching to
    // another preset and back.
    ApplyPreset(settings);
}

void CameraRig::Rotate(Settings& settings, float d1, float d2, float d3) {
    if (mode_ == DisplayMode::VR)
        RotatePreset(settings.vr_hmd_pose_list.at(presetIndex), d1, d2, d3);
    else
        RotatePreset(settings.switcher_camera_list.at(presetIndex), d1, d2, d3);
    ApplyPreset(settings);
}

void CameraRig::NextPreset(Settings& settings) {
    const size_t count = PresetCount(settings);
    if (count == 0) return;  // the settings refuse empty lists; nothing to select
    if (static_cast<size_t>(++presetIndex) >= count) presetIndex = 0;
    ApplyPreset(settings);
}

void CameraRig::PrevPreset(Settings& settings) {
    const size_t count = PresetCount(settings);
    if (count == 0) return;
    // The index is signed so that stepping below 0 can be seen: with three presets, 0 becomes -1
    // and then 2.
    if (--presetIndex < 0) presetIndex = static_cast<int32_t>(count) - 1;
    ApplyPreset(settings);
}

void CameraRig::UpdateHoming(Settings& settings, std::optional<std::pair<float, float>> girl) {
    // Without a girl homing freezes: the references and homingAnchored survive, and homing
    // switched off meanwhile commits on the next frame that has one.
    if (!girl) return;
    // Read once, on the first frame with a girl; later changes to these settings have no effect on
    // this rig.
    if (!homingState_.limitsRead) {
        homingState_.limitX = settings.CameraHomeingLimitX;
        homingState_.limitZ = settings.CameraHomeingLimitZ;
        homingState_.limitsRead = true;
    }
    const HomingStep step = StepHoming(homingState_, homingToggle || homingHeld, homingAnchored,
                                       girl->first, girl->second);
    if (mode_ == DisplayMode::VR) {
        ApplyHoming(step, vrPoseOffset_, settings.vr_hmd_pose_list.at(presetIndex));
    } else if (ApplyHoming(step, *camera_, settings.switcher_camera_list.at(presetIndex))) {
        Publish();
    }
}

void CameraRig::Resize(int32_t width, int32_t height) {
    if (!camera_) return;
    // Both sizes must be set before Update, which derives the aspect from them.
    camera_->renderWidth = width;
    camera_->renderHeight = height;
    camera_->Update();
    Publish();
}

}  // namespace app
