#include "app/application.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <spdlog/spdlog.h>

#include "app/debug_capture.h"
#include "app/settings.h"
#include "platform/clock.h"
#include "platform/fatal_error.h"
#include "platform/log.h"
#include "platform/quit.h"
#include "showdata/show_selector.h"
#include "shows/dance_show.h"

namespace app {

void (*Application::testHookAtQuit)() = nullptr;

Application& Application::Instance() {
    static Application app;
    return app;
}

Application::Application() {
    platform::Log()->debug("start application");
}

Application::~Application() {
    // A load still running when the window closes owns the show; wait for it before
    // anything it touches goes away. One that does not end (blocked) is left behind with
    // the process, which ends without the destructors it would run into.
    if (!shows.JoinFor(5000))
        platform::EndProcessNow(1, "the show load did not end; the viewer ends without it");
    shows.show.reset();  // its girls and shadow live on the GPU
    shows.ReleaseSelector();
    stageHost.Release();
    renderer.reset();  // its workers and resources go before the device
    vrFrame.reset();
    if (vrDevice) vrDevice->EndSession();  // its images live in the device
    gpu.reset();                           // its surface belongs to the window
    inputDispatcher.reset();               // its controller bindings read the device
    vrDevice.reset();                      // the runtime made the Vulkan instance and device
    window.reset();
    platform::ShutdownWindowSystem();
    // The loggers go last, so that a failure of the teardown (a lost device) is in the log.
    if (auto logger = spdlog::get(platform::kLoggerName)) logger->debug("end application");
    spdlog::drop_all();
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

bool Application::WindowLost() const {
    return window && platform::WindowLost(window->Handle());
}

bool Application::Initialize(const LaunchOptions& launch, const platform::DataSetPresence& dataSets,
                             std::unique_ptr<VRDevice> headset) {
    launch_ = launch;
    dataSets_ = dataSets;
    if (!dataSets.vorl && !dataSets.tulo) {
        // Neither the stage nor any girl can be built; say so rather than name the first
        // file that is not there.
        const std::string text =
            "no data set was found: neither GAMEDATA/VORL nor GAMEDATA/TULO is installed";
        throw platform::FatalError(1, {text}, platform::MessageBoxText{text, "エラー"});
    }
    Settings& settings = Settings::Instance();
    const bool vr = launch.IsVR();
    clientWidth = settings.window_x;
    clientHeight = settings.window_y;

    cameraRig = std::make_unique<CameraRig>(
        launch.mode, settings.render_scale * settings.window_x,
        settings.render_scale * settings.window_y,
        [this](const PublishedCamera& published) { frameCamera_ = published; });

    bool resizable = true;
    if (vr) {
        // The headset shows the picture; the window only carries the caption.
        resizable = false;
        clientWidth = 300;
        clientHeight = 0;
    }
    std::string error;
    window =
        platform::Window::Create("VYN Model Viewer", clientWidth, clientHeight, resizable, &error);
    if (!window) throw platform::FatalError(1, {"ウィンドウを作成できません: " + error});
    // From here a quit (signal, window close, lost window) is seen on every thread, and a
    // process that does not end soon after it is ended.
    platform::InstallQuitWatch();

    render::GpuWrapperDesc gpuDesc;
    presentation = std::make_unique<WindowPresentation>(*window);
    gpuDesc.window = presentation.get();
    gpuDesc.clientWidth = clientWidth;
    gpuDesc.clientHeight = clientHeight;
    gpuDesc.renderScale = settings.render_scale;
    gpuDesc.eyeCount = vr ? 2 : 1;
    gpuDesc.scaleDownRate = settings.scale_down_rate;
    gpuDesc.tessellationFactorOutside = settings.tessellation_factor_outside;
    gpuDesc.tessellationFactorInside = settings.tessellation_factor_inside;
    if (vr) {
        // A runtime that refuses later (no session) is logged and the viewer goes on in
        // its small window.
        vrDevice = headset ? std::move(headset) : std::make_unique<VRDevice>(true);
        gpuDesc.deviceHooks = vrDevice->VulkanHooks();
    }
    gpu = std::make_shared<render::GpuWrapper>(gpuDesc);  // throws platform::FatalError
    if (platform::QuitRaised()) return true;              // the loop's first step ends the run
    if (vrDevice && vrDevice->HasSystem()) vrDevice->StartSession(gpu->GetDevice());
    // The active output: the headset's eye size with a headset, else the window.
    output = render::WindowOutput(clientWidth, clientHeight, settings.render_scale);
    output.eyeCount = vr ? 2 : 1;
    if (vrDevice && vrDevice->HasSystem()) {
        output.width = vrDevice->EyeWidth();
        output.height = vrDevice->EyeHeight();
    }

    cameraRig->presetIndex = 0;
    ApplyCameraPreset();
    CreateSceneRenderer();
    if (vrDevice && vrDevice->HasSession())
        vrFrame = std::make_unique<render::VrFrame>(*gpu, *vrDevice);
    const StageChoice stage = ChooseStage(settings.stage_type, dataSets_.vorl, dataSets_.tulo);
    settings.stage_type = stage.stageType;
    if (stage.build == StageBuild::Vorl) BuildVorlStage();
    if (stage.build == StageBuild::Tulo) BuildTuloStage();
    RegisterDrawables();
    shows.links = {&renderer->Lists(), &stageHost, &rendererParam, settings.stage_type};

    rendererParam[0] = settings.RayForStageAndHair[0];
    rendererParam[1] = settings.RayForStageAndHair[1];
    rendererParam[2] = settings.RayForStageAndHair[2];
    rendererParam[13] = settings.specular_val;
    rendererParam[14] = settings.specular_rate;

    BindKeys();
    return true;
}

void Application::BindKeys() {
    // The dispatcher reads the keyboard and the mouse: it goes before them.
    inputDispatcher.reset();
    keyboard = std::make_unique<platform::Keyboard>();
    mouse = std::make_unique<platform::Mouse>();
    // In VR mode the controller names read the flags of the device's controller poll (all
    // clear when no runtime answered).
    inputDispatcher = std::make_unique<VYN::InputDispatcher>(keyboard.get(), mouse.get(), *this,
                                                             launch_.mode, vrDevice.get());
    inputDispatcher->BindAll(Settings::Instance().keyConfig);
}

void Application::ApplyResize(int32_t width, int32_t height) {
    if (launch_.IsVR()) return;  // the headset's size never follows the window
    if (width <= 0 || height <= 0) return;
    if (gpu) gpu->Resize(uint32_t(width), uint32_t(height));
    // The camera's aspect follows at once, so the picture is not left stretched.
    cameraRig->Resize(width, height);
    platform::Log()->debug("resize {}x{}", width, height);
}

void Application::WaitForNextFrame() {
    if (gpu) {
        // Presentation paces the loop; the wait gives up after 1000 ms.
        gpu->WaitForNextFrame(1000);
        gpu->AdvanceFrameIndex();
        return;
    }
    // Without a swap chain to pace the loop, hold it near 60 frames a second.
    constexpr uint32_t kFrameMs = 16;
    const uint32_t elapsed = platform::NowMs() - lastFrameStart_;
    if (elapsed < kFrameMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(kFrameMs - elapsed));
    lastFrameStart_ = platform::NowMs();
}

void Application::Run() {
    // Showing a window that is gone would wait for ever for the window system's answer.
    if (!window || WindowLost()) return;
    window->Show();
    shows.InitAudio(Settings::Instance().master_volume);
    if (platform::QuitRequested()) return;
    CreateShow();
    stageHost.StartAnimations(shows.AdvanceClock(platform::NowMs()));
    const CaptureRequest capture = CaptureRequestFromEnvironment();
    std::optional<uint64_t> firstShowFrame;  // the frame the first show came on

    for (;;) {
        // Every waiting window event; a close ends the loop.
        const platform::PumpResult events = window->PumpAll(keyboard.get(), mouse.get());
        if (events.quit) {
            platform::Log()->debug("{} frames, {} presented to the window", frameCount,
                                   gpu ? gpu->PresentedFrames() : 0);
            // The failure tests' viewer may stall the quit here (the watchdog's test).
            if (testHookAtQuit) testHookAtQuit();
            // A load still running uses the process-wide tables that end with the process.
            // It stops at its next step; one blocked where it cannot see the quit is left
            // behind, and the process ends without the destructors it would run into.
            if (!shows.JoinFor(1000))
                platform::EndProcessNow(0,
                                        "the show load did not stop at the quit; the viewer "
                                        "ends without it");
            vrFrame.reset();
            if (vrDevice) vrDevice->Close();
            return;
        }
        // Frame pacing and the frame index.
        WaitForNextFrame();
        // The frame's time, which the bindings' repeat intervals count in.
        frameTime = platform::NowMs();
        cameraRig->homingHeld = false;
        // A resize from this frame's events.
        if (events.resized) ApplyResize(events.width, events.height);
        // The headset's controllers, before the bindings read them.
        if (vrDevice) vrDevice->PollControllers();
        // The take-over of a finished show load: before anything of the frame reads the
        // show, the draw lists, the rendering parameters or the stage effects.
        shows.TakeOverFinishedLoad();
        if (!firstShowFrame && !IsShowLoading()) {
            firstShowFrame = frameCount;
            platform::Log()->debug("the first show is on the stage from frame {}", frameCount);
        }
        // The bound actions, after the take-over so that they meet the new show.
        inputDispatcher->Dispatch(frameTime);
        // The ambient light never goes below 0.
        if (rendererParam[3] < 0.0f) rendererParam[3] = 0.0f;
        // The song has ended (or an empty stage has stood its pause): the next show.
        if (!IsShowLoading() && shows.show && shows.show->Over()) shows.SelectNextShow(nullptr);
        // A rendering parameter an action changed reaches every character part once.
        if (renderParamDirty && !IsShowLoading()) {
            PushRenderParams();
            renderParamDirty = false;
        }
        // The frame's show time, held to the backing track; the show's update, physics and
        // cues at that time, the stage effects a cue asks for, and the stage's animations.
        const uint32_t showTime = shows.AdvanceClock(platform::NowMs());
        shows.AdvanceShow(showTime);
        stageHost.UpdateAnimations(showTime);
        // The view follows the first dancer (not while a load changes the girls).
        if (!IsShowLoading()) UpdateCameraHomeing();
        if (gpu && capture.Wants(frameCount, firstShowFrame)) {
            gpu->captureRequested = true;
            platform::Log()->debug("capture of frame {} requested", frameCount);
        }
        // Render and present.
        if (gpu && !launch_.IsVR()) gpu->EndFrame(frameCamera_);
        if (vrDevice) {
            vrDevice->rotate = cameraRig->PoseOffset().rotate;
            vrDevice->translate = cameraRig->PoseOffset().translate;
            if (vrFrame)
                vrFrame->EndFrameVR();
            else
                vrDevice->PaceWithoutHeadset();  // no headset paces the loop
            // The small window is presented every frame, never drawn into.
            if (gpu) gpu->PresentWindow();
        }
        ++frameCount;
    }
}

void Application::OutputRendererParam() {
    auto log = platform::Log();
    log->info("Output RendererParam");
    log->info("  ambient HostGirl:{}", rendererParam[3]);
    log->info("  ray:[{}, {}, {}]", rendererParam[0], rendererParam[1], rendererParam[2]);
    if (const render::TonemapParams* t = Tonemap()) {
        log->info("  Gamma:{}", t->Gamma);
        log->info("  Exposure:{}", t->Exposure);
        log->info("  Saturation:{}", t->Saturation);
        log->info("  Bleach:{}", t->Bleach);
        log->info("  Defog:{}", t->Defog);
    }
    log->info("  specular_val:{}", rendererParam[13]);
    log->info("  specular_rate:{}", rendererParam[14]);
    log->flush();
}

void Application::RequestCapture() {
    if (gpu) gpu->captureRequested = true;
}

}  // namespace app
