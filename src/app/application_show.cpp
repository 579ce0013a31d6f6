// The Application's show: the first show built at start-up, every later one built on the
// loader thread and taken over by the main thread at a frame boundary, the girls in the draw
// lists, the rendering parameters, and each frame's advance of the running show.
#include <exception>

#include "app/application.h"
#include "app/settings.h"
#include "characters/host_girl.h"
#include "characters/physics_settings.h"
#include "platform/clock.h"
#include "platform/fatal_error.h"
#include "platform/log.h"
#include "render/stage_shadow.h"
#include "showdata/show_selector.h"
#include "shows/dance_show.h"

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

void Application::CreateShow() {
    const Settings& settings = Settings::Instance();
    VYN::DanceShowSetup setup;
    setup.dx12 = dx12.get();
    setup.audio = shows.audio;
    setup.dataSets = dataSets_;
    setup.stageHeight = settings.stage_height;
    setup.characterSettings = CharacterSettingsOf(settings, dataSets_);
    if (settings.num_threads > 0) setup.physics.numThreads = settings.num_threads;
    setup.clock = platform::NowMs;
    shows.show = std::make_shared<VYN::DanceShow>(setup);
    shows.CreateSelector();
    // The first show is built by the loader like every later one: the window answers and
    // the stage is drawn from the first frame. A loader that cannot start builds it here.
    if (!shows.StartLoader([this] { ShowLoaderThread(*this); })) {
        ShowLoaderThread(*this);
        HandOverLoadedShow();
    }
}

void ShowLoaderThread(Application& app) {
    VYN::DanceShow& show = *app.shows.show;
    try {
        show.Load(*app.shows.selector);
    } catch (const platform::FatalError&) {
        throw;
    } catch (const std::exception& e) {
        // The stage goes on without girls rather than with half a show.
        platform::Log()->error("the show cannot be built: {}", e.what());
        show.Load({}, nullptr);
    }
    show.SetReverb(app.shows.reverbParams);
    // The main thread keeps its own clock meanwhile; the show starts by this one.
    show.Start(platform::NowMs());
    // The steps that touch what the frame reads (draw lists, rendering parameters, stage
    // effects) are the main thread's, at its next frame boundary (HandOverLoadedShow).
}

void Application::StartShowLoader() {
    if (IsShowLoading() || !shows.show) return;
    // While the build runs the renderer draws the stage alone.
    if (renderer) {
        renderer->Lists().Clear();
        RegisterDrawables();
    }
    // A loader that cannot start is logged there; the old show goes on (taken back into
    // the draw lists).
    if (!shows.StartLoader([this] { ShowLoaderThread(*this); })) SubmitDancers();
}

void Application::HandOverLoadedShow() {
    shows.clock.Start(shows.show->startTime);
    SubmitDancers();
    PushRenderParams();
    DetachStageEffects();
    LogShowLoaded(*shows.show);
}

void Application::SubmitDancers() {
    if (!renderer) return;
    DrawLists& lists = renderer->Lists();
    lists.Clear();
    if (shows.show) {
        for (const auto& girl : shows.show->girls) girl->AddToRenderer(lists);
        if (shows.show->shadow) lists[DrawListIndex::Shadow].push_back(shows.show->shadow.get());
    }
    RegisterDrawables();
}

void Application::PushRenderParams() {
    if (!shows.show) return;
    for (const auto& girl : shows.show->girls) girl->SetRenderParams(rendererParam);
}

void Application::SelectNextShow(const char* scriptFunction) {
    if (scriptFunction) shows.selector->CallFunction(scriptFunction);
    shows.selector->Select();
    shows.selector->ReadResult();
    StartShowLoader();
}

void Application::AdvanceShow() {
    if (!shows.show || IsShowLoading()) return;
    VYN::DanceShow& show = *shows.show;
    if (!show.paused) {
        show.Update(shows.showClock);
        show.StepPhysics(shows.showClock);
        if (show.karaoke) VYN::TakeCues(*show.karaoke, shows.showClock);
        show.lastTime = shows.showClock;
    }
    if (show.karaoke && show.karaoke->stageEffectOn && stageHost.EffectState() != 1)
        AttachStageEffects(shows.showClock);
}

void Application::ChangeShow(ShowChange change) {
    if (IsShowLoading() || !shows.selector) return;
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

void Application::TogglePause() {
    if (shows.show && !IsShowLoading()) shows.show->TogglePause();
}

void Application::StepPausedShow(int32_t deltaMs) {
    if (shows.show && !IsShowLoading()) shows.show->StepFrame(deltaMs);
}
