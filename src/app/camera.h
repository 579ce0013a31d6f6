#pragma once
// The desktop camera and the preset arithmetic behind the camera actions. Everything here
// takes the presets, the settings values and the homing state as parameters, so the
// Application's camera operations are thin wrappers over it.
#include <array>
#include <cstdint>

#include "app/settings.h"
#include "platform/math.h"
#include "render/frame_renderer.h"

namespace app {

using Float3 = std::array<float, 3>;

// A view matrix from an eye, a direction and an up vector (a zero direction gives NaNs).
platform::Matrix MatrixLookTo(const Float3& eye, const Float3& direction, const Float3& up);

// Rotation of three angles in degrees: roll about Z by rz, then pitch about X by rx, then
// yaw about Y by ry (Rz x Rx x Ry in the row-vector convention).
platform::Matrix RotationFromDegrees(const Float3& rotate);

// v x R for the upper 3x3 of R.
Float3 TransformDirection(const Float3& v, const platform::Matrix& r);

class Camera {
public:
    Camera(int32_t width, int32_t height) : renderWidth(width), renderHeight(height) {}

    // Recomputes view and projection from position, rotate and the render size.
    void Update();

    platform::Matrix view = platform::Matrix::Identity();
    platform::Matrix projection = platform::Matrix::Identity();
    Float3 position{};
    int32_t renderWidth = 0;  // only the ratio of the two matters
    int32_t renderHeight = 0;
    Float3 rotate{};  // degrees
};

// What the desktop camera hands down with every frame. Its position is the translation
// row of the inverse view, its direction the inverse view's third row.
using PublishedCamera = render::FrameCamera;
PublishedCamera PublishValues(const Camera& camera);

// The headset's pose offset, applied by the VR device to the headset matrix each frame.
struct VrPoseOffset {
    Float3 rotate{};  // degrees
    Float3 translate{};
};

void LoadPreset(Camera& camera, const CameraPose& pose);
void LoadPreset(VrPoseOffset& offset, const VrHmdPose& pose);

// Moves a desktop preset along its own axes.
void MovePreset(CameraPose& pose, float d1, float d2, float d3);
// Moves a headset preset by a hundredth of the step, turned by its yaw only, and clamps the
// translation to +-moveLimit when moveLimit is above 0.
void MovePreset(VrHmdPose& pose, float d1, float d2, float d3, float moveLimit);

void RotatePreset(CameraPose& pose, float d1, float d2, float d3);
// The headset turns with the first value as yaw and the second as pitch.
void RotatePreset(VrHmdPose& pose, float d1, float d2, float d3);

// Homing follows the first girl in the horizontal plane with a dead zone.
struct HomingState {
    bool limitsRead = false;
    float limitX = 0;
    float limitZ = 0;
    bool refXTaken = false;
    float refX = 0;
    bool refZTaken = false;
    float refZ = 0;
};

enum class HomingAction {
    Anchor,  // references just taken; nothing else this frame
    Follow,  // camera = preset + offset
    Commit,  // offset added to the preset, references dropped
    Idle,    // camera = preset
};

struct HomingStep {
    HomingAction action;
    float dx;
    float dz;
};

// One frame of homing with the girl at (gx, gz). `anchored` is the Application's
// homingAnchored flag and is updated here.
HomingStep StepHoming(HomingState& state, bool active, bool& anchored, float gx, float gz);

// Applies a step to the desktop camera; returns true when the camera must be published.
bool ApplyHoming(const HomingStep& step, Camera& camera, CameraPose& pose);
void ApplyHoming(const HomingStep& step, VrPoseOffset& offset, VrHmdPose& pose);

}  // namespace app
