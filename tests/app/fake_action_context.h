/*
 * Turns each camera, show and output request into a short string appended to `calls`, so that a
 * test can compare both the actions of a frame and their order with a plain list. Render and
 * tonemap parameters are handed out for direct editing instead, and their dirty marks are counted
 * apart from the list.
 */
#pragma once
// An ActionContext that records what the actions asked for.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "app/action_context.h"
#include "render/renderer.h"

class FakeActionContext final : public app::ActionContext {
public:
    void MoveCamera(float a, float b, float c) override { Record("move", a, b, c); }
    void RotateCamera(float a, float b, float c) override { Record("turn", a, b, c); }
    void NextCameraPreset() override { calls.push_back("next preset"); }
    void PrevCameraPreset() override { calls.push_back("prev preset"); }
    void HoldHoming() override { calls.push_back("hold homing"); }
    void ToggleHoming() override { calls.push_back("toggle homing"); }
    bool IsShowLoading() const override { return loading; }
    void ChangeShow(app::ShowChange change) override {
        // Any value other than Reset and Next is recorded as "show prev".
        calls.push_back(change == app::ShowChange::Reset  ? "show reset"
                        : change == app::ShowChange::Next ? "show next"
                                                          : "show prev");
    }
    void TogglePause() override { calls.push_back("pause"); }
    void StepPausedShow(int32_t deltaMs) override {
        calls.push_back("step " + std::to_string(deltaMs));
    }
    render::RendererParam& RenderParams() override { return params; }
    void MarkRenderParamsDirty() override { ++dirtyMarks; }
    // Clearing hasRenderer makes this return null, the state of a context without a renderer.
    render::TonemapParams* Tonemap() override { return hasRenderer ? &tonemap : nullptr; }
    void OutputRendererParam() override { calls.push_back("print"); }
    void RequestCapture() override { calls.push_back("capture"); }

    std::vector<std::string> calls;
    render::RendererParam params;
    render::TonemapParams tonemap;
    bool hasRenderer = true;
    bool loading = false;
    int dirtyMarks = 0;

private:
    // Default stream formatting drops the decimals of whole numbers: MoveCamera(0, 1, 0) gives
    // "move 0 1 0".
    void Record(const char* what, float a, float b, float c) {
        std::ostringstream s;
        s << what << ' ' << a << ' ' << b << ' ' << c;
        calls.push_back(s.str());
    }
};
