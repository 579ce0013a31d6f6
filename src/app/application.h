#pragma once
// The viewer's one Application: the window, the GPU and the renderer, and the parts the
// frame loop drives: the stage host, the camera rig, the show host and the actions. Its
// operations on the show, the stages and the camera hand over to those parts.
#include <cstdint>
#include <memory>

#include "app/action_context.h"
#include "app/camera_rig.h"
#include "app/input_dispatcher.h"
#include "app/launch.h"
#include "app/show_host.h"
#include "app/stage_host.h"
#include "app/vr_device.h"
#include "app/window_presentation.h"
#include "platform/data_roots.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/window.h"
#include "render/frame_renderer.h"
#include "render/gpu_wrapper.h"
#include "render/renderer.h"
#include "render/renderer_param.h"
#include "render/vr_frame.h"

namespace app {

// Which data set's stage to build for `stage_type` and the installed data sets; the
// settings' stage_type is overwritten with `stageType`.
enum class StageBuild { Vorl, Tulo, None };
struct StageChoice {
    int32_t stageType;
    StageBuild build;
};
StageChoice ChooseStage(int32_t stageType, bool vorlPresent, bool tuloPresent);

class Application final : public ActionContext {
public:
    static Application& Instance();
    // Run at the start of a quit; set only by the failure tests' viewer.
    static void (*testHookAtQuit)();

    // Builds everything the loop needs; a failure throws platform::FatalError. In VR mode
    // `headset` is the device whose runtime answered (one is started when none is given).
    bool Initialize(const LaunchOptions& launch, const platform::DataSetPresence& dataSets,
                    std::unique_ptr<VRDevice> headset = nullptr);
    // The frame loop; returns when the window closes.
    void Run();

    bool IsShowLoading() const override { return shows.IsLoading(); }
    // True when the window has been destroyed from outside (a quit, not a failure).
    bool WindowLost() const;

    // Makes the keyboard, the mouse and the input dispatcher with the settings' bindings.
    void BindKeys();

    // Camera presets, moves and homing.
    void ApplyCameraPreset();
    void MoveCamera(float d1, float d2, float d3) override;
    void RotateCamera(float d1, float d2, float d3) override;
    void UpdateCameraHomeing();

    // Stage set and stage effects.
    void BuildVorlStage();
    void BuildTuloStage();
    void RegisterDrawables();
    // The show and its selector; every show, the first included, is built on the loader
    // thread and taken over at a frame boundary.
    void CreateShow();
    void StartShowLoader();
    void SubmitDancers();  // refills the draw lists: the girls, their shadow, the stages
    void AttachStageEffects(uint32_t now);
    void DetachStageEffects();
    // Hands the rendering parameters to every character part of the show.
    void PushRenderParams();

    // Actions.
    void NextCameraPreset() override;
    void PrevCameraPreset() override;
    void HoldHoming() override { cameraRig->homingHeld = true; }
    void ToggleHoming() override { cameraRig->homingToggle = !cameraRig->homingToggle; }
    void ChangeShow(ShowChange change) override;
    void TogglePause() override;
    void StepPausedShow(int32_t deltaMs) override;
    render::RendererParam& RenderParams() override { return rendererParam; }
    void MarkRenderParamsDirty() override { renderParamDirty = true; }
    render::TonemapParams* Tonemap() override { return renderer ? renderer->Tonemap() : nullptr; }
    void OutputRendererParam() override;
    void RequestCapture() override;

    ~Application();

    // Fields, in the order of their lifetimes.
    std::unique_ptr<platform::Window> window;
    std::unique_ptr<VRDevice> vrDevice;                // VR mode only
    std::unique_ptr<WindowPresentation> presentation;  // the window as the GPU sees it
    std::shared_ptr<render::GpuWrapper> gpu;
    std::unique_ptr<render::VrFrame> vrFrame;  // VR mode with a headset only
    std::shared_ptr<render::VYNRenderer> renderer;
    render::OutputSize output;  // the active output: the window, or the headset in VR
    std::unique_ptr<platform::Keyboard> keyboard;
    std::unique_ptr<platform::Mouse> mouse;
    std::unique_ptr<VYN::InputDispatcher> inputDispatcher;
    std::unique_ptr<CameraRig> cameraRig;
    StageHost stageHost;
    ShowHost shows;
    render::RendererParam rendererParam;
    bool renderParamDirty = false;
    uint32_t frameTime = 0;  // taken at the start of each frame; input repeats count from it
    int32_t clientWidth = 0;
    int32_t clientHeight = 0;
    uint64_t frameCount = 0;

private:
    Application();
    void WaitForNextFrame();
    // A resize taken from the window this frame, applied to the render size (desktop).
    void ApplyResize(int32_t width, int32_t height);
    void CreateSceneRenderer();
    void BuildStageSet(const StageSetDesc& set);

    LaunchOptions launch_;
    platform::DataSetPresence dataSets_;
    uint32_t lastFrameStart_ = 0;
    // The desktop camera as last published, handed down with every frame.
    PublishedCamera frameCamera_;
};

}  // namespace app
