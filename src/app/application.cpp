#include "app/application.h"

#include <chrono>

#include <spdlog/spdlog.h>

#include "app/debug_capture.h"
#include "app/globals.h"
#include "app/settings.h"
#include "platform/clock.h"
#include "platform/data_roots.h"
#include "platform/fatal.h"
#include "platform/fatal_error.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "showdata/show_selector.h"

Application& Application::Instance() {
    static Application app;
    return app;
}

Application::Application() {
    platform::Log()->debug("start application");
}

Application::~Application() {
    // A load still running when the window closes owns the show; wait for it before
    // anything it touches goes away.
    JoinLoader();
    ReleaseStages();
    if (auto logger = spdlog::get(platform::kLoggerName)) logger->debug("end application");
    spdlog::drop_all();
    renderer.reset();  // its workers and resources go before the device
    vrFrame.reset();
    if (vrDevice) vrDevice->EndSession();  // its images live in the device
    dx12.reset();                          // its surface belongs to the window
    vrDevice.reset();                      // the runtime made the Vulkan instance and device
    window.reset();
    platform::ShutdownWindowSystem();
}

void Application::JoinLoader() {
    if (loaderThread && loaderThread->joinable()) loaderThread->join();
    loaderThread.reset();
}

void Application::InitPhysics() {
    const Settings& settings = Settings::Instance();
    physics::PhysicsWorldDesc desc;
    desc.numThreads = settings.num_threads;
    physics = std::make_unique<physics::PhysicsWorld>(desc);
}

void Application::ProbeDataSets() {
    gVorlPresent = platform::FileExists(GetVorlDataRoot() + "/2dbg/2dbg00.gtf");
    gTuloPresent = platform::FileExists(GetTuloDataRoot() + "/2dbg/2dbg00.gtf");
}

StageChoice ChooseStage(int32_t stageType, bool vorlPresent, bool tuloPresent) {
    switch (stageType) {
        case 0:
            if (vorlPresent) return {0, StageBuild::Vorl};
            // Without the first data set the second one stands in; with neither, the first
            // is tried all the same.
            if (tuloPresent) return {1, StageBuild::Tulo};
            return {0, StageBuild::Vorl};
        case 1:
            if (tuloPresent) return {1, StageBuild::Tulo};
            return {0, StageBuild::Vorl};
        default:
            return {stageType, StageBuild::None};
    }
}

bool Application::Initialize() {
    Settings& settings = Settings::Instance();
    auto log = platform::Log();
    clientWidth = settings.window_x;
    clientHeight = settings.window_y;

    if (!gVRMode)
        camera = std::make_unique<Camera>(settings.render_scale * settings.window_x,
                                          settings.render_scale * settings.window_y);
    InitPhysics();

    bool resizable = true;
    if (gVRMode) {
        // The headset shows the picture; the window only carries the caption.
        resizable = false;
        clientWidth = 300;
        clientHeight = 0;
    }
    std::string error;
    window =
        platform::Window::Create("VYN Model Viewer", clientWidth, clientHeight, resizable, &error);
    if (!window) throw platform::FatalError(1, {"ウィンドウを作成できません: " + error});
    renderWidth = clientWidth;
    renderHeight = clientHeight;

    GpuWrapperDesc gpu;
    presentation = std::make_unique<WindowPresentation>(*window);
    gpu.window = presentation.get();
    gpu.clientWidth = clientWidth;
    gpu.clientHeight = clientHeight;
    gpu.renderScale = settings.render_scale;
    gpu.scaleDownRate = settings.scale_down_rate;
    gpu.tessellationFactorOutside = settings.tessellation_factor_outside;
    gpu.tessellationFactorInside = settings.tessellation_factor_inside;
    if (gVRMode) {
        // Without a runtime or headset the reason is logged and the viewer goes on in
        // its small window.
        vrDevice = std::make_unique<VRDevice>(true);
        gpu.deviceHooks = vrDevice->VulkanHooks();
    }
    dx12 = std::make_shared<GpuWrapper>(gpu);  // a failure ends the process
    frameCulling = std::make_unique<FrameCulling>(*dx12, gVRMode);
    if (vrDevice && vrDevice->HasSystem()) vrDevice->StartSession(dx12->GetDevice());

    ProbeDataSets();
    presetIndex = 0;
    ApplyCameraPreset();
    CreateSceneRenderer();
    if (vrDevice && vrDevice->HasSession())
        vrFrame = std::make_unique<VrFrame>(*dx12, *frameCulling, *vrDevice);
    if (!gVRMode) homingToggle = true;
    const StageChoice stage = ChooseStage(settings.stage_type, gVorlPresent, gTuloPresent);
    settings.stage_type = stage.stageType;
    if (stage.build == StageBuild::Vorl) BuildVorlStage();
    if (stage.build == StageBuild::Tulo) BuildTuloStage();
    RegisterDrawables();

    rendererParam[0] = settings.RayForStageAndHair[0];
    rendererParam[1] = settings.RayForStageAndHair[1];
    rendererParam[2] = settings.RayForStageAndHair[2];
    rendererParam[13] = settings.specular_val;
    rendererParam[14] = settings.specular_rate;

    keyboard = std::make_unique<platform::Keyboard>();
    return true;
}

void Application::ApplyPendingResize() {
    if (gVRMode) return;  // the headset's size never follows the window
    if (gPendingWidth > 0 && gPendingHeight > 0) {
        renderWidth = gPendingWidth;
        renderHeight = gPendingHeight;
        if (dx12) dx12->Resize(uint32_t(renderWidth), uint32_t(renderHeight));
        if (camera) {  // only the aspect ratio follows; the next update uses it
            camera->renderWidth = renderWidth;
            camera->renderHeight = renderHeight;
        }
        platform::Log()->debug("resize {}x{}", renderWidth, renderHeight);
        gPendingWidth = 0;
        gPendingHeight = 0;
    }
}

void Application::WaitForNextFrame() {
    if (dx12) {
        // Presentation paces the loop; the wait gives up after 1000 ms.
        dx12->WaitForNextFrame(1000);
        dx12->AdvanceFrameIndex();
        return;
    }
    // Without a swap chain to pace the loop, hold it near 60 frames a second.
    constexpr uint32_t kFrameMs = 16;
    const uint32_t elapsed = platform::NowMs() - lastFrameStart_;
    if (elapsed < kFrameMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(kFrameMs - elapsed));
    lastFrameStart_ = platform::NowMs();
}

void Application::CreateSelector() {
    // Loads costume_list.json, runs selector.lua and selects the first show; a defective
    // file or script throws platform::FatalError up to the entry.
    selector = std::make_shared<VYN::DanceShowSelector>();
}

void Application::Run() {
    window->Show();
    CreateSelector();
    showClock = platform::NowMs();
    StartStageAnimations(showClock);
    const std::optional<uint64_t> captureFrame = CaptureFrameFromEnvironment();

    for (;;) {
        // 1. One window message per frame.
        const platform::WindowEvent event = window->PumpOne(keyboard.get());
        if (event.type == platform::WindowEventType::Quit) {
            vrFrame.reset();
            if (vrDevice) vrDevice->Close();
            return;
        }
        if (event.type == platform::WindowEventType::Resized) {
            gPendingWidth = event.width;
            gPendingHeight = event.height;
        }
        // 2-3. Frame pacing.
        WaitForNextFrame();
        // 4.
        frameTime = platform::NowMs();
        homingHeld = false;
        // 5.
        ApplyPendingResize();
        // 6.
        if (vrDevice) vrDevice->PollControllers();
        // 8. The ambient light never goes below 0.
        if (rendererParam[3] < 0.0f) rendererParam[3] = 0.0f;
        // 11.
        showClock = platform::NowMs();
        // 13.
        UpdateStageAnimations(showClock);
        // 14.
        if (!IsShowLoading()) UpdateCameraHomeing();
        if (dx12 && frameCount == captureFrame) dx12->captureRequested = true;
        // 15. Render and present.
        if (dx12 && !gVRMode) dx12->EndFrame();
        if (vrDevice) {
            vrDevice->rotate = vrPoseOffset.rotate;
            vrDevice->translate = vrPoseOffset.translate;
            if (vrFrame)
                vrFrame->EndFrameVR();
            else
                vrDevice->PaceWithoutHeadset();  // no headset paces the loop
        }
        ++frameCount;
    }
}
