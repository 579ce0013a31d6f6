#pragma once
// The show side of the Application: the selector, the loader thread with its hand-over
// flag, the show clock, the show and its audio.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "shows/audio.h"
#include "shows/show_clock.h"

namespace VYN {
class DanceShow;
class DanceShowSelector;
}  // namespace VYN

class ShowHost {
public:
    ShowHost() = default;
    ~ShowHost();
    ShowHost(const ShowHost&) = delete;
    ShowHost& operator=(const ShowHost&) = delete;

    // Starts the audio engine at `masterVolume` with the reverb every vocal part gets; a
    // failure throws platform::FatalError.
    void InitAudio(float masterVolume);

    // Loads costume_list.json, runs selector.lua and selects the first show; a defective
    // file or script throws platform::FatalError.
    void CreateSelector();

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

    // Waits for a loader still running (the end of the process).
    void Join();
    // Waits at most `timeoutMs` for a running loader to end; false (and the loader left
    // running) when it has not.
    bool JoinFor(uint32_t timeoutMs);

    // Starts the loader thread running `body`; tests give one that fails.
    std::function<std::thread(std::function<void()> body)> startThread = [](auto body) {
        return std::thread(std::move(body));
    };

    std::shared_ptr<AudioEngine> audio;
    ReverbParameters reverbParams;  // applied to every vocal part of every show
    std::shared_ptr<VYN::DanceShow> show;
    std::shared_ptr<VYN::DanceShowSelector> selector;
    uint32_t showClock = 0;  // when the show was started or last advanced
    ShowClock clock;         // the running show's clock, held to its backing track

    // The frame's show clock at steady time `now`: the steady clock while a load runs (the
    // loader owns the voices then) or without a show, else the running show's clock.
    uint32_t AdvanceClock(uint32_t now);

private:
    std::unique_ptr<std::thread> loaderThread_;
    std::atomic<bool> loading_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> exited_{true};  // the loader thread's body has returned
};
