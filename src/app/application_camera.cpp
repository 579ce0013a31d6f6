// The Application's camera operations: the selected preset of the current mode drives the
// desktop camera or the headset's pose offset.
#include <cstring>
#include <optional>
#include <utility>

#include "app/application.h"
#include "app/globals.h"
#include "app/settings.h"

namespace {

// Horizontal position of the show's first girl, when a show with girls is running.
std::optional<std::pair<float, float>> FirstGirlPosition(const Application&) {
    return std::nullopt;  // no show is hosted yet
}

}  // namespace

void Application::PublishCamera() {
    if (!camera || !dx12) return;
    const PublishedCamera published = PublishValues(*camera);
    // Both frames' blocks: without a girl to home on, nothing republishes the camera each
    // frame, and the other frame would keep an old view. Every frame ends with the GPU
    // idle, so the block of the other frame is free to write.
    for (uint32_t frame = 0; frame < GpuWrapper::kFrameCount; ++frame) {
        SceneConstants& c = *dx12->GetSceneConstants(frame, 0);
        std::memcpy(c.view, published.view.m, sizeof(c.view));
        std::memcpy(c.projection, published.projection.m, sizeof(c.projection));
        std::memcpy(c.cameraPosition, published.position.data(), sizeof(c.cameraPosition));
        std::memcpy(c.viewDirection, published.direction.data(), sizeof(c.viewDirection));
    }
    cullingFrustums[0] = CullingFrustumOf(*dx12->GetSceneConstants(dx12->GetFrameIndex(), 0));
}

void Application::ApplyCameraPreset() {
    Settings& settings = Settings::Instance();
    if (gVRMode) {
        LoadPreset(vrPoseOffset, settings.vr_hmd_pose_list.at(presetIndex));
        return;
    }
    LoadPreset(*camera, settings.switcher_camera_list.at(presetIndex));
    PublishCamera();
}

void Application::MoveCamera(float d1, float d2, float d3) {
    Settings& settings = Settings::Instance();
    if (gVRMode)
        MovePreset(settings.vr_hmd_pose_list.at(presetIndex), d1, d2, d3, settings.vr_move_limit);
    else
        MovePreset(settings.switcher_camera_list.at(presetIndex), d1, d2, d3);
    ApplyCameraPreset();
}

void Application::RotateCamera(float d1, float d2, float d3) {
    Settings& settings = Settings::Instance();
    if (gVRMode)
        RotatePreset(settings.vr_hmd_pose_list.at(presetIndex), d1, d2, d3);
    else
        RotatePreset(settings.switcher_camera_list.at(presetIndex), d1, d2, d3);
    ApplyCameraPreset();
}

void Application::UpdateCameraHomeing() {
    const auto girl = FirstGirlPosition(*this);
    if (!girl) return;
    Settings& settings = Settings::Instance();
    if (!homingState.limitsRead) {
        homingState.limitX = settings.CameraHomeingLimitX;
        homingState.limitZ = settings.CameraHomeingLimitZ;
        homingState.limitsRead = true;
    }
    const HomingStep step = StepHoming(homingState, homingToggle || homingHeld, homingAnchored,
                                       girl->first, girl->second);
    if (gVRMode) {
        ApplyHoming(step, vrPoseOffset, settings.vr_hmd_pose_list.at(presetIndex));
    } else if (ApplyHoming(step, *camera, settings.switcher_camera_list.at(presetIndex))) {
        PublishCamera();
    }
}
