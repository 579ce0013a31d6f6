/*
 * Turns an action's name into a repeat interval and a small stateless function that makes one kind
 * of change through the ActionContext. The handlers ignore the dispatcher they are given, and
 * those that take a step pass a fixed amount, so the speed of a held key comes from step and
 * interval together. Show handlers first ask whether a load is running, while those that change a
 * rendering parameter edit it in place and then mark it dirty, which is what gets it pushed to the
 * models later in the frame.
 */
#include "app/action_table.h"

#include "app/action_context.h"
#include "render/renderer.h"

namespace VYN {

namespace {

using D = InputDispatcher;
using C = ActionContext;
using app::ShowChange;

// Moves pass a unit along one axis: right is +x, up is +y and forward is -z. How far a unit
// carries the camera is settled behind MoveCamera.
void OnCameraUp(D&, C& c) {
    c.MoveCamera(0, 1, 0);
}
void OnCameraDown(D&, C& c) {
    c.MoveCamera(0, -1, 0);
}
void OnCameraLeft(D&, C& c) {
    c.MoveCamera(-1, 0, 0);
}
void OnCameraRight(D&, C& c) {
    c.MoveCamera(1, 0, 0);
}
void OnCameraForward(D&, C& c) {
    c.MoveCamera(0, 0, -1);
}
void OnCameraBackward(D&, C& c) {
    c.MoveCamera(0, 0, 1);
}
void OnCameraRotateUp(D&, C& c) {
    c.RotateCamera(1, 0, 0);
}
void OnCameraRotateDown(D&, C& c) {
    c.RotateCamera(-1, 0, 0);
}
void OnCameraRotateLeft(D&, C& c) {
    c.RotateCamera(0, 1, 0);
}
void OnCameraRotateRight(D&, C& c) {
    c.RotateCamera(0, -1, 0);
}
// Has to fire on every frame the key is down, hence interval 0 in the table: the frame loop clears
// the held flag just before it dispatches the actions.
void OnCameraHomeingEnable(D&, C& c) {
    c.HoldHoming();
}
// Each firing flips the state, so the table gives it 150 ms; at interval 0 a held key would switch
// homing on and off every frame.
void OnCameraHomeingToggle(D&, C& c) {
    c.ToggleHoming();
}
// Named for the headset's snap turns, but they turn the desktop camera too.
void OnCameraVRRotateLeft(D&, C& c) {
    // A turn of 30 per firing, where the plain rotate actions turn by 1 each frame. The 150 ms
    // interval keeps a held control turning in separate steps.
    c.RotateCamera(-30, 0, 0);
}
void OnCameraVRRotateRight(D&, C& c) {
    c.RotateCamera(30, 0, 0);
}
void OnCameraVRRotateUp(D&, C& c) {
    c.RotateCamera(0, -30, 0);
}
void OnCameraVRRotateDown(D&, C& c) {
    c.RotateCamera(0, 30, 0);
}
void OnCameraNext(D&, C& c) {
    c.NextCameraPreset();
}
void OnCameraPrev(D&, C& c) {
    c.PrevCameraPreset();
}

// While a show loads it belongs to the loader thread: the show actions leave it alone.
void ChangeShowUnlessLoading(C& c, ShowChange change) {
    // A request that arrives during a load is dropped, not queued for when the load ends.
    if (!c.IsShowLoading()) c.ChangeShow(change);
}
void OnShowReset(D&, C& c) {
    ChangeShowUnlessLoading(c, ShowChange::Reset);
}
void OnShowNext(D&, C& c) {
    ChangeShowUnlessLoading(c, ShowChange::Next);
}
void OnShowPrev(D&, C& c) {
    ChangeShowUnlessLoading(c, ShowChange::Prev);
}
void OnShowPause(D&, C& c) {
    if (!c.IsShowLoading()) c.TogglePause();
}
// About one frame at 60 a second: 1000 / 60 is 16.7, cut to whole milliseconds. The same amount,
// negated, steps back.
constexpr int32_t kFrameStepMs = 16;
void OnShowNextFrame(D&, C& c) {
    if (!c.IsShowLoading()) c.StepPausedShow(kFrameStepMs);
}
void OnShowPrevFrame(D&, C& c) {
    if (!c.IsShowLoading()) c.StepPausedShow(-kFrameStepMs);
}

// The 1000 ms interval keeps a held key from writing the whole parameter list to the log every
// frame.
void OnRenderDebugPrint(D&, C& c) {
    c.OutputRendererParam();
}

// The frame loop raises a negative ambient light to 0 in the same frame.
void AddAmbient(C& c, float delta) {
    // Slot 3 is the value logged as the ambient HostGirl light. At 0.001 per frame, a key held for
    // a second at 60 frames a second shifts it by about 0.06.
    c.RenderParams()[3] += delta;
    c.MarkRenderParamsDirty();
}
void OnRenderAmbientHostGirlUp(D&, C& c) {
    AddAmbient(c, 0.001f);
}
void OnRenderAmbientHostGirlDown(D&, C& c) {
    AddAmbient(c, -0.001f);
}
// The stage's ambient light has no parameter; both directions are bound and do nothing.
void OnRenderAmbientStage(D&, C&) {}

// The member pointer picks which field to change, so one helper serves all the tonemap actions.
// Without a renderer there is nothing to edit, yet the parameters are still marked dirty. No limit
// is applied here, so a held Down key can take a field below 0.
void AddTonemap(C& c, float render::TonemapParams::*field, float delta) {
    if (render::TonemapParams* t = c.Tonemap()) t->*field += delta;
    c.MarkRenderParamsDirty();
}
// Fires every frame while held, so a change of 1.0 takes 400 frames.
constexpr float kTonemapStep = 0.0025f;
void OnRenderTonemapGammaUp(D&, C& c) {
    AddTonemap(c, &render::TonemapParams::Gamma, kTonemapStep);
}
void OnRenderTonemapGammaDown(D&, C& c) {
    AddTonemap(c, &render::TonemapParams::Gamma, -kTonemapStep);
}
void OnRenderTonemapExposureUp(D&, C& c) {
    AddTonemap(c, &render::TonemapParams::Exposure, kTonemapStep);
}
void OnRenderTonemapExposureDown(D&, C& c) {
    AddTonemap(c, &render::TonemapParams::Exposure, -kTonemapStep);
}
void OnRenderTonemapSaturationUp(D&, C& c) {
    AddTonemap(c, &render::TonemapParams::Saturation, kTonemapStep);
}
void OnRenderTonemapSaturationDown(D&, C& c) {
    AddTonemap(c, &render::TonemapParams::Saturation, -kTonemapStep);
}
void OnRenderTonemapBleachUp(D&, C& c) {
    AddTonemap(c, &render::TonemapParams::Bleach, kTonemapStep);
}
void OnRenderTonemapBleachDown(D&, C& c) {
    AddTonemap(c, &render::TonemapParams::Bleach, -kTonemapStep);
}
void OnRenderTonemapDefogUp(D&, C& c) {
    AddTonemap(c, &render::TonemapParams::Defog, kTonemapStep);
}
void OnRenderTonemapDefogDown(D&, C& c) {
    AddTonemap(c, &render::TonemapParams::Defog, -kTonemapStep);
}

// The specular value never reaches 0; the rate may.
void AddSpecularVal(C& c, float delta) {
    // A reference into the parameter array, so the clamp below corrects the stored value itself.
    // Stepping down from 0.05 gives 0, which is stored as 0.00001; the next step up gives 0.05001.
    float& v = c.RenderParams()[13];
    v += delta;
    if (v <= 0.0f) v = 0.00001f;
    c.MarkRenderParamsDirty();
}
void AddSpecularRate(C& c, float delta) {
    // Here only a negative result is clamped: 0.005 less a step of 0.01 becomes 0.
    float& v = c.RenderParams()[14];
    v += delta;
    if (v < 0.0f) v = 0.0f;
    c.MarkRenderParamsDirty();
}
void OnRenderSpecularValUp(D&, C& c) {
    AddSpecularVal(c, 0.05f);
}
void OnRenderSpecularValDown(D&, C& c) {
    AddSpecularVal(c, -0.05f);
}
void OnRenderSpecularRateUp(D&, C& c) {
    AddSpecularRate(c, 0.01f);
}
void OnRenderSpecularRateDown(D&, C& c) {
    AddSpecularRate(c, -0.01f);
}

void OnTestCaptureImage(D&, C& c) {
    c.RequestCapture();
}

// Interval 0 suits changes that should flow while a key is held, 150 ms suits single steps and
// toggles, and 1000 ms keeps a long press from skipping through several shows. A name must match
// its key exactly, the spelling "Homeing" included. Keep names unique, since the map silently
// drops a duplicate.
std::unordered_map<std::string, ActionEntry> Build() {
    return {
        {"Application.Camera.Up", {0, &OnCameraUp}},
        {"Application.Camera.Down", {0, &OnCameraDown}},
        {"Application.Camera.Left", {0, &OnCameraLeft}},
        {"Application.Camera.Right", {0, &OnCameraRight}},
        {"Application.Camera.Forward", {0, &OnCameraForward}},
        {"Application.Camera.Backward", {0, &OnCameraBackward}},
        {"Application.Camera.Rotate.Up", {0, &OnCameraRotateUp}},
        {"Application.Camera.Rotate.Down", {0, &OnCameraRotateDown}},
        {"Application.Camera.Rotate.Left", {0, &OnCameraRotateLeft}},
        {"Application.Camera.Rotate.Right", {0, &OnCameraRotateRight}},
        {"Application.Camera.Homeing.Enable", {0, &OnCameraHomeingEnable}},
        {"Application.Camera.Homeing.Toggle", {150, &OnCameraHomeingToggle}},
        {"Application.Camera.VR.Rotate.Left", {150, &OnCameraVRRotateLeft}},
        {"Application.Camera.VR.Rotate.Right", {150, &OnCameraVRRotateRight}},
        {"Application.Camera.VR.Rotate.Up", {150, &OnCameraVRRotateUp}},
        {"Application.Camera.VR.Rotate.Down", {150, &OnCameraVRRotateDown}},
        {"Application.Camera.Next", {150, &OnCameraNext}},
        {"Application.Camera.Prev", {150, &OnCameraPrev}},
        {"Application.Show.Reset", {1000, &OnShowReset}},
        {"Application.Show.Next", {1000, &OnShowNext}},
        {"Application.Show.Prev", {1000, &OnShowPrev}},
        {"Application.Show.Pause", {1000, &OnShowPause}},
        {"Application.Show.NextFrame", {150, &OnShowNextFrame}},
        {"Application.Show.PrevFrame", {150, &OnShowPrevFrame}},
        {"Application.Render.DebugPrint", {1000, &OnRenderDebugPrint}},
        {"Application.Render.Ambient.HostGirl.Up", {0, &OnRenderAmbientHostGirlUp}},
        {"Application.Render.Ambient.HostGirl.Down", {0, &OnRenderAmbientHostGirlDown}},
        {"Application.Render.Ambient.Stage.Up", {0, &OnRenderAmbientStage}},
        {"Application.Render.Ambient.Stage.Down", {0, &OnRenderAmbientStage}},
        {"Application.Render.Tonemap.Gamma.Up", {0, &OnRenderTonemapGammaUp}},
        {"Application.Render.Tonemap.Gamma.Down", {0, &OnRenderTonemapGammaDown}},
        {"Application.Render.Tonemap.Exposure.Up", {0, &OnRenderTonemapExposureUp}},
        {"Application.Render.Tonemap.Exposure.Down", {0, &OnRenderTonemapExposureDown}},
        {"Application.Render.Tonemap.Saturation.Up", {0, &OnRenderTonemapSaturationUp}},
        {"Application.Render.Tonemap.Saturation.Down", {0, &OnRenderTonemapSaturationDown}},
        {"Application.Render.Tonemap.Bleach.Up", {0, &OnRenderTonemapBleachUp}},
        {"Application.Render.Tonemap.Bleach.Down", {0, &OnRenderTonemapBleachDown}},
        {"Application.Render.Tonemap.Defog.Up", {0, &OnRenderTonemapDefogUp}},
        {"Application.Render.Tonemap.Defog.Down", {0, &OnRenderTonemapDefogDown}},
        {"Application.Render.Specular.Val.Up", {0, &OnRenderSpecularValUp}},
        {"Application.Render.Specular.Val.Down", {0, &OnRenderSpecularValDown}},
        {"Application.Render.Specular.Rate.Up", {0, &OnRenderSpecularRateUp}},
        {"Application.Render.Specular.Rate.Down", {0, &OnRenderSpecularRateDown}},
        {"Application.Test.CaptureImage", {0, &OnTestCaptureImage}},
    };
}

}  // namespace

// The function-local static is initialised once even if several threads arrive together, and the
// returned reference stays good until static destruction at exit. The map is const, so look names
// up with find or at; operator[] does not compile on it.
const std::unordered_map<std::string, ActionEntry>& ActionTable() {
    static const std::unordered_map<std::string, ActionEntry> table = Build();
    return table;
}

}  // namespace VYN
