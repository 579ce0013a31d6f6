#pragma once
// The show side of the viewer: the selector, the loader thread with its hand-over flag, the
// show clock, the show and its audio, and the glue between the running show and the frame:
// the girls in the draw lists, the rendering parameters, the stage effects a song cues and
// the first girl's place for the camera's homing.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "platform/data_roots.h"
#include "render/draw_list.h"
#include "render/renderer_param.h"
#include "shows/audio.h"
#include "shows/show_clock.h"

namespace render {
class GpuWrapper;
}  // namespace render
namespace VYN {
class DanceShow;
class DanceShowSelector;
}  // namespace VYN

namespace app {

class StageHost;
struct Settings;
enum class ShowChange;

// What the loader thread works on: the show it builds, the selector it builds it from and
// the reverb of its voices. Taken by value, so the thread reaches nothing else.
struct ShowLoadJob {
    std::shared_ptr<VYN::DanceShow> show;
    std::shared_ptr<VYN::DanceShowSelector> selector;
    shows::ReverbParameters reverb;
};

// The body of the show loader thread: builds and starts the selected show. A show that
// cannot be built is logged and started empty; a fatal error is thrown on.
void ShowLoaderThread(const ShowLoadJob& job);

class ShowHost {
public:
    ShowHost() = default;
    ~ShowHost();
    ShowHost(const ShowHost&) = delete;
    ShowHost& operator=(const ShowHost&) = delete;

    // What the glue reaches of the rest of the frame; each may be absent (null).
    struct Links {
        render::DrawLists* lists = nullptr;  // the renderer's draw lists
        StageHost* stage = nullptr;  // its drawables go with the girls; it takes the effects
        const render::RendererParam* renderParams = nullptr;  // handed to every girl of a new show
        int32_t stageType = 0;
    };
    Links links;

    // Starts the audio engine at `masterVolume` with the reverb every vocal part gets;
    // without a sound device it says so (terminal and log) and leaves `audio` null: the
    // shows run silent.
    void InitAudio(float masterVolume);

    // Loads costume_list.json, runs selector.lua and selects the first show; a defective
    // file or script throws platform::FatalError. Every call into the script runs on a
    // thread of its own while this one watches for a quit (see RunScriptCall).
    void CreateSelector();
    // Closes the selector's script (its finalizers run) within kSelectorReleaseMs; after
    // the show that points into it has gone.
    void ReleaseSelector();
    static constexpr uint32_t kSelectorReleaseMs = 2000;

    // Makes the show on `gpu` (null: no character parts) with the settings' character,
    // stage and physics values, the selector, and starts the first show's load. A loader
    // that cannot start builds it here and hands it over at once.
    void CreateShow(const Settings& settings, const platform::DataSetPresence& dataSets,
                    render::GpuWrapper* gpu);
    // Starts the load of the selector's current choice unless one runs; the stage is drawn
    // alone meanwhile.
    void StartShowLoader();
    // Asks the selector for the next show (after the script's `scriptFunction` when given)
    // and starts its load.
    void SelectNextShow(const char* scriptFunction);
    // The main thread's take-over of a finished load: the show's clock, the draw lists, the
    // rendering parameters and the stage effects.
    void HandOverLoadedShow();
    // Refills the draw lists: the girls, their shadow, the stages.
    void SubmitDancers();
    // Switches the stage effects on (refilling the draw lists when they change) or off.
    void AttachStageEffects(uint32_t now);
    void DetachStageEffects();
    // Hands `params` to every character part of the show.
    void PushRenderParams(const render::RendererParam& params);
    // A frame's update of the running show at `showTime` (from AdvanceClock): dances,
    // physics, cues, and the stage effects a cue asks for.
    void AdvanceShow(uint32_t showTime);
    // The actions on the show; each is ignored while a load runs.
    void ChangeShow(ShowChange change);
    void TogglePause();
    void StepPausedShow(int32_t deltaMs);
    // The first girl's place on the stage floor (x, z): the translation of her body's
    // bone 1, which carries the dance's travel. None without a girl or body.
    std::optional<std::pair<float, float>> FirstGirlPosition() const;

    // True from the start of a load until the main thread has taken it over.
    bool IsLoading() const { return loading_.load(std::memory_order_acquire); }

    // Runs `load` on the loader thread. False (and nothing loading) when a load already
    // runs or the thread cannot be started; the current show stays.
    bool StartLoader(std::function<void()> load);

    // The main thread's one take-over point, once per frame before the stage animations:
    // when the loader has finished, runs `handOver` (the steps that touch what the frame
    // reads: draw lists, rendering parameters, stage effects), then clears the loading
    // flag. True when a load was taken over.
    bool TakeOverFinishedLoad(const std::function<void()>& handOver);
    // The same with the show's own hand-over.
    bool TakeOverFinishedLoad() {
        return TakeOverFinishedLoad([this] { HandOverLoadedShow(); });
    }

    // Waits for a loader still running (the end of the process).
    void Join();
    // Waits at most `timeoutMs` for a running loader to end; false (and the loader left
    // running) when it has not.
    bool JoinFor(uint32_t timeoutMs);

    // Starts the loader thread running `body`; tests give one that fails.
    std::function<std::thread(std::function<void()> body)> startThread = [](auto body) {
        return std::thread(std::move(body));
    };

    std::shared_ptr<shows::AudioEngine> audio;
    shows::ReverbParameters reverbParams;  // applied to every vocal part of every show
    std::shared_ptr<VYN::DanceShow> show;
    std::shared_ptr<VYN::DanceShowSelector> selector;

    // The frame's show time at steady time `now`, the one place it is made: the steady
    // clock while a load runs (the loader owns the voices then) or without a show, else the
    // running show's clock, held to its backing track.
    uint32_t AdvanceClock(uint32_t now);

private:
    shows::ShowClock clock_;  // the running show's clock, started at its hand-over

    ShowLoadJob LoadJob() const { return {show, selector, reverbParams}; }
    void RegisterStageDrawables();

    std::unique_ptr<std::thread> loaderThread_;
    std::atomic<bool> loading_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> exited_{true};  // the loader thread's body has returned
};

}  // namespace app
