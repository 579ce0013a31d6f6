#pragma once
// What the bound actions act on. The Application implements it; the input dispatcher and
// the action handlers see only this, so they can be tested against a fake.
#include <cstdint>

#include "render/renderer_param.h"

namespace render {
struct TonemapParams;
}  // namespace render

namespace app {

enum class ShowChange { Reset, Next, Prev };

class ActionContext {
public:
    virtual void MoveCamera(float d1, float d2, float d3) = 0;
    virtual void RotateCamera(float d1, float d2, float d3) = 0;
    virtual void NextCameraPreset() = 0;
    virtual void PrevCameraPreset() = 0;
    virtual void HoldHoming() = 0;    // homing while the key is held (this frame)
    virtual void ToggleHoming() = 0;  // homing on or off

    // Show actions; they leave a loading show alone.
    virtual bool IsShowLoading() const = 0;
    virtual void ChangeShow(ShowChange change) = 0;
    virtual void TogglePause() = 0;
    virtual void StepPausedShow(int32_t deltaMs) = 0;

    // Rendering parameters: a change marks them for the next push to the models.
    virtual render::RendererParam& RenderParams() = 0;
    virtual void MarkRenderParamsDirty() = 0;
    virtual render::TonemapParams* Tonemap() = 0;  // null without a renderer
    virtual void OutputRendererParam() = 0;
    virtual void RequestCapture() = 0;

protected:
    ~ActionContext() = default;
};

}  // namespace app
