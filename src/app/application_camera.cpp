// The Application's camera operations: the selected preset of the current mode drives the
// desktop camera or the headset's pose offset.
#include <cstring>

#include "app/application.h"
#include "app/settings.h"
#include "characters/armature.h"
#include "characters/host_girl.h"
#include "shows/dance_show.h"

std::optional<std::pair<float, float>> Application::FirstGirlPosition() const {
    if (!shows.show || shows.show->girls.empty() || !shows.show->girls.front()) return std::nullopt;
    VYNHostGirl::Armature* body = shows.show->girls.front()->BodyArmature();
    if (!body) return std::nullopt;
    // Bone 1 carries the dance's travel across the stage; its translation row is the place.
    platform::Matrix m;
    body->GetBoneMatrix(1, m);
    return std::make_pair(m.m[3][0], m.m[3][2]);
}

void Application::PublishCamera(const PublishedCamera& published) {
    if (!dx12) return;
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
    cameraRig->ApplyPreset(Settings::Instance());
}

void Application::MoveCamera(float d1, float d2, float d3) {
    cameraRig->Move(Settings::Instance(), d1, d2, d3);
}

void Application::RotateCamera(float d1, float d2, float d3) {
    cameraRig->Rotate(Settings::Instance(), d1, d2, d3);
}

void Application::NextCameraPreset() {
    cameraRig->NextPreset(Settings::Instance());
}

void Application::PrevCameraPreset() {
    cameraRig->PrevPreset(Settings::Instance());
}

void Application::UpdateCameraHomeing() {
    cameraRig->UpdateHoming(Settings::Instance(), FirstGirlPosition());
}
