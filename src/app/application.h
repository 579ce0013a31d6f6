#pragma once
// The viewer's one Application: window, frame loop and everything the loop drives.
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "app/camera.h"
#include "app/stage_set.h"
#include "app/vr_device.h"
#include "app/window_presentation.h"
#include "physics/physics_world.h"
#include "platform/keyboard.h"
#include "platform/window.h"
#include "render/frame_culling.h"
#include "render/gpu_wrapper.h"
#include "render/renderer.h"
#include "render/renderer_param.h"
#include "render/stage.h"
#include "render/vr_frame.h"

namespace VYN {
class DanceShowSelector;
}

// Which data set's stage to build for `stage_type` and the installed data sets; the
// settings' stage_type is overwritten with `stageType`.
enum class StageBuild { Vorl, Tulo, None };
struct StageChoice {
    int32_t stageType;
    StageBuild build;
};
StageChoice ChooseStage(int32_t stageType, bool vorlPresent, bool tuloPresent);

class Application {
public:
    static Application& Instance();

    bool Initialize();
    void Run();

    // True while the loader thread builds a show (acquire read of the hand-over flag).
    bool IsShowLoading() const { return loading.load(std::memory_order_acquire); }

    // Frame-loop step 5: a resize recorded by the window pump, applied to the render size.
    void ApplyPendingResize();

    // Camera presets, moves and homing (application_camera.cpp).
    void ApplyCameraPreset();
    void MoveCamera(float d1, float d2, float d3);
    void RotateCamera(float d1, float d2, float d3);
    void UpdateCameraHomeing();

    // Stage set and stage effects (application_stage.cpp).
    void BuildVorlStage();
    void BuildTuloStage();
    void RegisterDrawables();
    void SubmitDancers();  // refills the draw lists
    void AttachStageEffects(uint32_t now);
    void DetachStageEffects();
    void StartStageAnimations(uint32_t now);
    void UpdateStageAnimations(uint32_t now);

    ~Application();

    // Fields, in the order of their lifetimes.
    std::unique_ptr<platform::Window> window;
    std::unique_ptr<VRDevice> vrDevice;                // VR mode only
    std::unique_ptr<WindowPresentation> presentation;  // the window as the GPU sees it
    std::shared_ptr<GpuWrapper> dx12;
    std::unique_ptr<FrameCulling> frameCulling;  // the wrapper's culling frustums
    std::unique_ptr<VrFrame> vrFrame;            // VR mode with a headset only
    std::shared_ptr<VYNRenderer> renderer;
    std::unique_ptr<platform::Keyboard> keyboard;
    std::unique_ptr<physics::PhysicsWorld> physics;
    std::shared_ptr<VYN::DanceShowSelector> selector;
    std::unique_ptr<std::thread> loaderThread;
    std::atomic<bool> loading{false};
    uint32_t showClock = 0;
    RendererParam rendererParam;
    bool renderParamDirty = false;
    int32_t presetIndex = 0;
    uint32_t frameTime = 0;
    bool homingHeld = false;
    bool homingAnchored = false;
    bool homingToggle = false;
    int32_t clientWidth = 0;
    int32_t clientHeight = 0;
    int32_t renderWidth = 0;  // render size after resizes (before render_scale)
    int32_t renderHeight = 0;
    uint32_t stageEffectState = 0;
    uint64_t frameCount = 0;
    std::unique_ptr<Camera> camera;  // desktop only
    VrPoseOffset vrPoseOffset;       // the headset's preset offset, read by the VR frame
    HomingState homingState;
    std::vector<std::shared_ptr<VYNStage>> stages;  // in build order
    std::shared_ptr<VYNStage> effectsStage;         // the first stage built
    std::vector<TextureAnimationBinding> stageEffects;

private:
    Application();
    void InitPhysics();
    void ProbeDataSets();
    void WaitForNextFrame();
    void JoinLoader();
    void PublishCamera();
    void CreateSceneRenderer();
    void BuildStageSet(const StageSetDesc& set);
    void ReleaseStages();
    void CreateSelector();
    uint32_t lastFrameStart_ = 0;
};
