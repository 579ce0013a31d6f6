#include "app/show_host.h"

#include <chrono>
#include <system_error>

#include "platform/fatal_error.h"
#include "platform/log.h"
#include "platform/thread_priority.h"
#include "showdata/show_selector.h"
#include "shows/dance_show.h"

ShowHost::~ShowHost() {
    Join();
}

void ShowHost::InitAudio(float masterVolume) {
    if (audio) return;
    audio = AudioEngine::Create(masterVolume);
    reverbParams = ReverbParameters{};
}

void ShowHost::CreateSelector() {
    selector = std::make_shared<VYN::DanceShowSelector>();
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (loaderThread_ && !exited_.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Join();
    return true;
}

uint32_t ShowHost::AdvanceClock(uint32_t now) {
    if (IsLoading() || !show) return showClock = now;
    return showClock = clock.Advance(now, show->BackingTrackMs());
}

void ShowHost::Join() {
    if (loaderThread_ && loaderThread_->joinable()) loaderThread_->join();
    loaderThread_.reset();
}
