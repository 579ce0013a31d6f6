/*
 * Turns a position and three angles into view and projection matrices, and edits the stored poses
 * that feed them. Matrices are row-vector, with the translation in the fourth row. Moving or
 * rotating changes only a pose, so a LoadPreset has to follow before the viewpoint shows it.
 * Homing takes two stages each frame: StepHoming picks an action and an offset, then an
 * ApplyHoming overload writes them to the viewpoint or, on Commit, into the pose.
 */
#include "app/camera.h"

#include <algorithm>
#include <cmath>

namespace app {

namespace {

const float kPi = static_cast<float>(std::acos(-1.0));
constexpr float kNear = 0.45f;
constexpr float kFar = 2000.0f;

Float3 Cross(const Float3& a, const Float3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

float Dot(const Float3& a, const Float3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Float3 Normalized(const Float3& v) {
    const float len = std::sqrt(Dot(v, v));
    return {v[0] / len, v[1] / len, v[2] / len};
}

// Dead zone of half-width `limit` around 0.
float Dead(float d, float limit) {
    // Subtracting the limit lets the result grow from 0 at the zone's edge instead of jumping:
    // with limit 2, 1.5 gives 0, 5 gives 3 and -5 gives -3.
    if (d > limit) return d - limit;
    if (-d > limit) return d + limit;
    return 0.0f;
}

}  // namespace

platform::Matrix MatrixLookTo(const Float3& eye, const Float3& direction, const Float3& up) {
    const Float3 r2 = Normalized(direction);
    // The order of the factors fixes the handedness: up (0,1,0) and direction (0,0,1) give
    // (1,0,0). An up vector parallel to the direction gives a zero product and so NaNs.
    const Float3 r0 = Normalized(Cross(up, r2));
    const Float3 r1 = Cross(r2, r0);
    platform::Matrix m;
    for (int i = 0; i < 3; ++i) {
        m.m[i][0] = r0[i];
        m.m[i][1] = r1[i];
        m.m[i][2] = r2[i];
    }
    m.m[3][0] = -Dot(r0, eye);
    m.m[3][1] = -Dot(r1, eye);
    m.m[3][2] = -Dot(r2, eye);
    m.m[3][3] = 1.0f;
    return m;
}

platform::Matrix RotationFromDegrees(const Float3& rotate) {
    const float toRad = kPi / 180.0f;
    // Half angles of pitch (x), yaw (y) and roll (z).
    const float hx = rotate[0] * toRad * 0.5f, hy = rotate[1] * toRad * 0.5f,
                hz = rotate[2] * toRad * 0.5f;
    const float sx = std::sin(hx), cx = std::cos(hx);
    const float sy = std::sin(hy), cy = std::cos(hy);
    const float sz = std::sin(hz), cz = std::cos(hz);
    // The three half-angle rotations combine into one unit quaternion, which is then expanded to a
    // matrix. For a yaw of 90 alone, y and w are about 0.707 and the third row becomes (1,0,0), so
    // a step along +Z turns into one along +X.
    const float x = sx * cy * cz + cx * sy * sz;
    const float y = cx * sy * cz - sx * cy * sz;
    const float z = cx * cy * sz - sx * sy * cz;
    const float w = cx * cy * cz + sx * sy * sz;
    platform::Matrix m = platform::Matrix::Identity();
    m.m[0][0] = 1 - 2 * y * y - 2 * z * z;
    m.m[0][1] = 2 * x * y + 2 * z * w;
    m.m[0][2] = 2 * x * z - 2 * y * w;
    m.m[1][0] = 2 * x * y - 2 * z * w;
    m.m[1][1] = 1 - 2 * x * x - 2 * z * z;
    m.m[1][2] = 2 * y * z + 2 * x * w;
    m.m[2][0] = 2 * x * z + 2 * y * w;
    m.m[2][1] = 2 * y * z - 2 * x * w;
    m.m[2][2] = 1 - 2 * x * x - 2 * y * y;
    return m;
}

Float3 TransformDirection(const Float3& v, const platform::Matrix& r) {
    Float3 out{};
    for (int j = 0; j < 3; ++j) out[j] = v[0] * r.m[0][j] + v[1] * r.m[1][j] + v[2] * r.m[2][j];
    return out;
}

void Camera::Update() {
    // The camera turns about its own position.
    const platform::Matrix base = MatrixLookTo(position, {0, 0, 1}, {0, 1, 0});
    // With row vectors the left factor acts first: the rotation is about the origin, then the
    // inverse of base carries the result to position. Swapped, the camera would swing around the
    // world's origin.
    const platform::Matrix world =
        RotationFromDegrees(rotate) * platform::MatrixInverse(nullptr, base);
    view = platform::MatrixInverse(nullptr, world);

    float s, c;
    platform::ScalarSinCos(&s, &c, kPi / 8.0f);  // half of a 45 degree field of view
    const float cot = c / s;
    // Both render sizes must be non-zero. At 1920 x 1080 the aspect is about 1.778 and cot about
    // 2.414, so the horizontal scale is about 1.358.
    const float aspect = static_cast<float>(renderWidth) / static_cast<float>(renderHeight);
    const float r = kFar / (kNear - kFar);
    projection = platform::Matrix{};
    projection.m[0][0] = cot / aspect;
    projection.m[1][1] = cot;
    projection.m[2][2] = r;
    // Makes w the negated view z, so visible points have negative view z; depth runs from 0 at
    // -kNear to 1 at -kFar.
    projection.m[2][3] = -1.0f;
    projection.m[3][2] = r * kNear;
}

PublishedCamera PublishValues(const Camera& camera) {
    PublishedCamera out;
    out.view = camera.view;
    out.projection = camera.projection;
    // The eye and its direction are rows of the camera's world matrix (the inverse view);
    // rows of the view matrix itself equal them only for an unrotated camera.
    const platform::Matrix world = platform::MatrixInverse(nullptr, camera.view);
    for (int i = 0; i < 3; ++i) {
        out.position[i] = world.m[3][i];
        out.direction[i] = world.m[2][i];
    }
    return out;
}

void LoadPreset(Camera& camera, const CameraPose& pose) {
    camera.position = pose.position;
    camera.rotate = pose.rotate;
    camera.Update();
}

void LoadPreset(VrPoseOffset& offset, const VrHmdPose& pose) {
    offset.rotate = pose.rotate;
    for (int i = 0; i < 3; ++i) offset.translate[i] = pose.translate.at(i);
}

void MovePreset(CameraPose& pose, float d1, float d2, float d3) {
    const Float3 step = TransformDirection({d1, d2, d3}, RotationFromDegrees(pose.rotate));
    for (int i = 0; i < 3; ++i) pose.position[i] += step[i];
}

void MovePreset(VrHmdPose& pose, float d1, float d2, float d3, float moveLimit) {
    const Float3 scaled = {static_cast<float>(d1 / 100.0), static_cast<float>(d2 / 100.0),
                           static_cast<float>(d3 / 100.0)};
    // Leaving out pitch and roll keeps a d2 step vertical and d1 and d3 steps horizontal, however
    // the preset is tilted.
    const Float3 step = TransformDirection(scaled, RotationFromDegrees({0, pose.rotate[1], 0}));
    for (int i = 0; i < 3; ++i) {
        float& t = pose.translate.at(i);
        t += step[i];
        // Applies to each axis on every move, even without a step on it. With a limit of 1, 0.9
        // plus 0.5 ends at 1.
        if (moveLimit > 0.0f) t = std::max(std::min(t, moveLimit), -moveLimit);
    }
}

void RotatePreset(CameraPose& pose, float d1, float d2, float d3) {
    pose.rotate[0] += d1;
    pose.rotate[1] += d2;
    pose.rotate[2] += d3;
}

void RotatePreset(VrHmdPose& pose, float d1, float d2, float d3) {
    pose.rotate[0] += d2;
    pose.rotate[1] -= d1;
    pose.rotate[2] += d3;
}

HomingStep StepHoming(HomingState& state, bool active, bool& anchored, float gx, float gz) {
    // Computed before the flags change below, because Commit needs the offset from the references
    // it then drops. With reference 1, limit 2 and gx 6, dx is 3.
    const float dx = state.refXTaken ? Dead(gx - state.refX, state.limitX) : 0.0f;
    const float dz = state.refZTaken ? Dead(gz - state.refZ, state.limitZ) : 0.0f;
    if (active && !anchored) {
        // Anchoring at the girl's current position makes the offset start at 0, so the camera does
        // not jump when homing begins.
        state.refX = gx;
        state.refZ = gz;
        state.refXTaken = state.refZTaken = true;
        anchored = true;
        return {HomingAction::Anchor, 0.0f, 0.0f};
    }
    if (active) return {HomingAction::Follow, dx, dz};
    if (anchored) {
        anchored = false;
        state.refXTaken = state.refZTaken = false;
        return {HomingAction::Commit, dx, dz};
    }
    return {HomingAction::Idle, 0.0f, 0.0f};
}

bool ApplyHoming(const HomingStep& step, Camera& camera, CameraPose& pose) {
    switch (step.action) {
        case HomingAction::Anchor:
            return false;
        case HomingAction::Commit:
            // Moving the final offset into the preset lets the Idle frames that follow keep the
            // camera where homing left it.
            pose.position[0] += step.dx;
            pose.position[2] += step.dz;
            return false;
        case HomingAction::Follow:
        case HomingAction::Idle:
            // Idle shares this path because its offsets are 0; the height comes from the preset
            // alone.
            camera.position = {pose.position[0] + step.dx, pose.position[1],
                               pose.position[2] + step.dz};
            camera.rotate = pose.rotate;
            camera.Update();
            return true;
    }
    return false;
}

void ApplyHoming(const HomingStep& step, VrPoseOffset& offset, VrHmdPose& pose) {
    switch (step.action) {
        case HomingAction::Follow:
            // The factor matches the hundredth in the headset's MovePreset: a dx of 50 shifts the
            // offset by 0.5.
            offset.translate = {static_cast<float>(pose.translate.at(0) + 0.01 * step.dx),
                                pose.translate.at(1),
                                static_cast<float>(pose.translate.at(2) + 0.01 * step.dz)};
            break;
        case HomingAction::Commit:
            pose.translate.at(0) = static_cast<float>(pose.translate.at(0) + 0.01 * step.dx);
            pose.translate.at(2) = static_cast<float>(pose.translate.at(2) + 0.01 * step.dz);
            break;
        case HomingAction::Anchor:
        case HomingAction::Idle:
            break;
    }
}

}  // namespace app
