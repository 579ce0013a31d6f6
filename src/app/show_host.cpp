#include "app/show_host.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>

#include "app/action_context.h"
#include "app/script_call.h"
#include "app/settings.h"
#include "app/stage_host.h"
#include "characters/host_girl.h"
#include "characters/physics_settings.h"
#include "platform/clock.h"
#include "platform/fatal.h"
#include "platform/fatal_error.h"
#include "platform/log.h"
#include "platform/quit.h"
#include "platform/thread_priority.h"
#include "platform/window.h"
#include "render/gpu_wrapper.h"
#include "render/stage_shadow.h"
#include "showdata/show_selector.h"
#include "shows/dance_show.h"

namespace app {

namespace {
VYNHostGirl::CharacterSettings CharacterSettingsOf(const Settings& s,
                                                   const platform::DataSetPresence& sets) {
    VYNHostGirl::CharacterSettings c;
    for (size_t i = 0; i < 3; ++i) {
        c.RayForShade[i] = i < s.RayForShade.size() ? s.RayForShade[i] : 0.0f;
        c.RayForStageAndHair[i] = i < s.RayForStageAndHair.size() ? s.RayForStageAndHair[i] : 0.0f;
    }
    c.DiffuseThreshold = s.DiffuseThreshold;
    c.HairHighlightPosition = s.HairHighlightPosition;
    c.HairHighlightSharpness = s.HairHighlightSharpness;
    c.HairHighlightIntensity = s.HairHighlightIntensity;
    c.use_simpler_model_numie = s.use_simpler_model_numie;
    c.use_simpler_model_gorin = s.use_simpler_model_gorin;
    c.tuloPresent = sets.tulo;
    c.physics = VYNHostGirl::CharacterPhysicsSettingsOf(s);
    return c;
}

void LogShowLoaded(const VYN::DanceShow& show) {
    platform::Log()->info("show loaded: {} girls, {}", show.girls.size(),
                          show.karaoke ? "a song" : "a free dance");
    if (show.girls.empty() && show.voices.Count() == 0)
        platform::Log()->warn("the show has nothing to see or hear; the next one in {} ms",
                              VYN::DanceShow::kEmptyShowMs);
}
}  // namespace

void ShowLoaderThread(const ShowLoadJob& job) {
    VYN::DanceShow& show = *job.show;
    platform::TryOrWarn([&] { show.Load(*job.selector); },
                        [&](const std::exception& e) {
                            // The stage goes on without girls rather than with half a show.
                            platform::Log()->error("the show cannot be built: {}", e.what());
                            show.Load({}, nullptr);
                        });
    show.SetReverb(job.reverb);
    // The main thread keeps its own clock meanwhile; the show starts by this one.
    show.Start(platform::NowMs());
    // The steps that touch what the frame reads (draw lists, rendering parameters, stage
    // effects) are the main thread's, at its next frame boundary (HandOverLoadedShow).
}

ShowHost::~ShowHost() {
    Join();
    show.reset();  // its records point into the selector's script
    ReleaseSelector();
}

void ShowHost::InitAudio(float masterVolume) {
    if (audio) return;
    try {
        audio = shows::AudioEngine::Create(masterVolume);
    } catch (const platform::FatalError& e) {
        // A desktop without a sound server is common (remote desktops, virtual machines):
        // the shows run silent, on the clock they keep with sound.
        const std::string why = e.lines.empty() ? std::string(e.what()) : e.lines.back();
        platform::WarnOnTerminal("no sound device (" + why + "): the viewer runs silent");
    }
    reverbParams = shows::ReverbParameters{};
}

namespace {
ScriptCallLimits SelectorCallLimits() {
    ScriptCallLimits limits;
    limits.quitRequested = platform::QuitRequested;
    return limits;
}
}  // namespace

void ShowHost::CreateSelector() {
    std::shared_ptr<VYN::DanceShowSelector> made;
    RunScriptCall([&] { made = std::make_shared<VYN::DanceShowSelector>(); }, SelectorCallLimits());
    selector = std::move(made);
}

void ShowHost::ReleaseSelector() {
    if (!selector) return;
    // The script's finalizers run as its state closes; one that does not end must not hold
    // the end of the process.
    std::shared_ptr<VYN::DanceShowSelector> last = std::move(selector);
    ScriptCallLimits limits;
    limits.quitRequested = platform::QuitRaised;
    limits.totalMs = kSelectorReleaseMs;
    RunScriptCall([&] { last.reset(); }, limits);
}

void ShowHost::CreateShow(const Settings& settings, const platform::DataSetPresence& dataSets,
                          render::GpuWrapper* gpu) {
    VYN::DanceShowSetup setup;
    setup.gpu = gpu;
    setup.audio = audio;
    setup.dataSets = dataSets;
    setup.stageHeight = settings.stage_height;
    setup.characterSettings = CharacterSettingsOf(settings, dataSets);
    // The physics workers beside the main thread: without any (0) it steps alone.
    setup.physicsWorkers = uint32_t(std::max(settings.num_threads, 0));
    setup.clock = platform::NowMs;
    show = std::make_shared<VYN::DanceShow>(setup);
    CreateSelector();
    // The first show is built by the loader like every later one: the window answers and
    // the stage is drawn from the first frame. A loader that cannot start builds it here.
    if (!StartLoader([job = LoadJob()] { ShowLoaderThread(job); })) {
        ShowLoaderThread(LoadJob());
        HandOverLoadedShow();
    }
}

void ShowHost::StartShowLoader() {
    if (IsLoading() || !show) return;
    // While the build runs the renderer draws the stage alone.
    if (links.lists) {
        links.lists->Clear();
        RegisterStageDrawables();
    }
    // A loader that cannot start is logged there; the old show goes on (taken back into
    // the draw lists).
    if (!StartLoader([job = LoadJob()] { ShowLoaderThread(job); })) SubmitDancers();
}

void ShowHost::SelectNextShow(const char* scriptFunction) {
    RunScriptCall(
        [&] {
            if (scriptFunction) selector->CallFunction(scriptFunction);
            selector->Select();
            selector->ReadResult();
        },
        SelectorCallLimits());
    StartShowLoader();
}

void ShowHost::HandOverLoadedShow() {
    clock_.Start(show->startTime);
    SubmitDancers();
    if (links.renderParams) PushRenderParams(*links.renderParams);
    DetachStageEffects();
    LogShowLoaded(*show);
}

void ShowHost::RegisterStageDrawables() {
    if (links.lists && links.stage) links.stage->RegisterDrawables(*links.lists);
}

void ShowHost::SubmitDancers() {
    if (!links.lists) return;
    render::DrawLists& lists = *links.lists;
    lists.Clear();
    if (show) {
        for (const auto& girl : show->girls) girl->AddToRenderer(lists);
        if (show->shadow) lists[render::DrawListIndex::Shadow].push_back(show->shadow.get());
    }
    RegisterStageDrawables();
}

void ShowHost::PushRenderParams(const render::RendererParam& params) {
    if (!show) return;
    for (const auto& girl : show->girls) girl->SetRenderParams(params);
}

void ShowHost::AdvanceShow(uint32_t showTime) {
    if (!show || IsLoading()) return;
    VYN::DanceShow& s = *show;
    if (!s.paused) {
        s.Update(showTime);
        s.StepPhysics(showTime);
        if (s.karaoke) VYN::TakeCues(*s.karaoke, showTime);
        s.lastTime = showTime;
    }
    if (links.stage && s.karaoke && s.karaoke->stageEffectOn && links.stage->EffectState() != 1)
        AttachStageEffects(showTime);
}

void ShowHost::AttachStageEffects(uint32_t now) {
    if (links.stage && links.stage->AttachEffects(now, links.stageType)) SubmitDancers();
}

void ShowHost::DetachStageEffects() {
    if (links.stage) links.stage->DetachEffects(links.stageType);
}

void ShowHost::ChangeShow(ShowChange change) {
    if (IsLoading() || !selector) return;
    switch (change) {
        case ShowChange::Reset:
            SelectNextShow(nullptr);
            break;
        case ShowChange::Next:
            SelectNextShow("Next");
            break;
        case ShowChange::Prev:
            SelectNextShow("Prev");
            break;
    }
}

void ShowHost::TogglePause() {
    if (show && !IsLoading()) show->TogglePause();
}

void ShowHost::StepPausedShow(int32_t deltaMs) {
    if (show && !IsLoading()) show->StepFrame(deltaMs);
}

std::optional<std::pair<float, float>> ShowHost::FirstGirlPosition() const {
    if (!show || show->girls.empty() || !show->girls.front()) return std::nullopt;
    VYNHostGirl::Armature* body = show->girls.front()->BodyArmature();
    if (!body) return std::nullopt;
    // Bone 1 carries the dance's travel across the stage; its translation row is the place.
    platform::Matrix m;
    body->GetBoneMatrix(1, m);
    return std::make_pair(m.m[3][0], m.m[3][2]);
}

bool ShowHost::StartLoader(std::function<void()> load) {
    if (IsLoading()) return false;
    Join();
    finished_.store(false, std::memory_order_relaxed);
    loading_.store(true, std::memory_order_release);
    exited_.store(false, std::memory_order_release);
    try {
        loaderThread_ = std::make_unique<std::thread>(startThread([this, load = std::move(load)] {
            // The loader thread's entry: a fatal failure is reported and ends the viewer. The
            // build yields the cores to the frames drawn meanwhile.
            platform::LowerThisThreadPriority();
            // A fatal end meanwhile must not destroy the tables the load reads.
            const platform::StaticsInUse inUse;
            try {
                load();
            } catch (const platform::FatalError& e) {
                platform::ReportAndExit(e);
            }
            finished_.store(true, std::memory_order_release);
            exited_.store(true, std::memory_order_release);
        }));
    } catch (const std::system_error& e) {
        platform::Log()->error("show loader thread cannot start: {}", e.what());
        loading_.store(false, std::memory_order_release);
        exited_.store(true, std::memory_order_release);
        return false;
    }
    return true;
}

bool ShowHost::TakeOverFinishedLoad(const std::function<void()>& handOver) {
    if (!IsLoading() || !finished_.load(std::memory_order_acquire)) return false;
    Join();
    if (handOver) handOver();
    finished_.store(false, std::memory_order_relaxed);
    loading_.store(false, std::memory_order_release);
    return true;
}

bool ShowHost::JoinFor(uint32_t timeoutMs) {
    // Run time: a process stopped meanwhile is given its time.
    const uint64_t deadline = platform::RunTimeNs() + uint64_t(timeoutMs) * 1'000'000u;
    while (loaderThread_ && !exited_.load(std::memory_order_acquire)) {
        if (platform::RunTimeNs() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Join();
    return true;
}

uint32_t ShowHost::AdvanceClock(uint32_t now) {
    if (IsLoading() || !show) return now;
    return clock_.Advance(now, show->BackingTrackMs());
}

void ShowHost::Join() {
    if (loaderThread_ && loaderThread_->joinable()) loaderThread_->join();
    loaderThread_.reset();
}

}  // namespace app
