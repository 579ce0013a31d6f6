// The failure tests' hooks, built into a viewer of their own (vyn-viewer-hooked) so that
// users' viewer carries none. Each is asked for by the environment:
//   VYN_TEST_GPU_WAIT=RESULT[:KIND]@N  RESULT device_lost or timeout, KIND frame, upload,
//     idle (the waits for the whole queue) or acquire (the swap chain's wait for an image;
//     any when left out): the Nth wait of that kind with the device's limit (counted from 1),
//     and every later one, finds the device lost, or waits as on a GPU (or a window) that
//     never completes.
//   VYN_TEST_QUIT_WAITS_FOR_GPU=1  a quit that meets a frame still on the GPU waits for it
//     (within the wait's limit) instead of ending the viewer at once, so that the quit's own
//     steps are always reached;
//   VYN_TEST_STALL_AT_QUIT=1    the main thread never ends its quit;
//   VYN_TEST_STALL_AT_QUIT=log  it never ends it while it holds the log (stuck in the middle
//     of a line, as on a full pipe).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>

#include "app/application.h"
#include "platform/log.h"
#include "render/gfx/sync.h"
#include "render/gpu_wrapper.h"

namespace {

struct ForcedWait {
    VkResult result = VK_SUCCESS;
    int kind = -1;  // TimelineFence::Kind, or -1 for any
    long from = 1;
};

ForcedWait ParseForcedWait(const char* v) {
    ForcedWait f;
    std::string spec(v);
    if (const size_t at = spec.find('@'); at != std::string::npos) {
        f.from = std::atol(spec.c_str() + at + 1);
        spec.resize(at);
    }
    if (const size_t colon = spec.find(':'); colon != std::string::npos) {
        const std::string k = spec.substr(colon + 1);
        f.kind = int(k == "upload"    ? gfx::TimelineFence::Kind::Upload
                     : k == "idle"    ? gfx::TimelineFence::Kind::Idle
                     : k == "acquire" ? gfx::TimelineFence::Kind::Acquire
                                      : gfx::TimelineFence::Kind::Frame);
        spec.resize(colon);
    }
    if (spec == "device_lost") f.result = VK_ERROR_DEVICE_LOST;
    if (spec == "timeout") f.result = VK_TIMEOUT;
    return f;
}

ForcedWait gForced;
std::atomic<long> gWaits{0};

VkResult ForcedWaitResult(gfx::TimelineFence::Kind kind) {
    if (gForced.result == VK_SUCCESS || (gForced.kind >= 0 && gForced.kind != int(kind)))
        return VK_SUCCESS;
    const long n = ++gWaits;
    if (n < gForced.from) return VK_SUCCESS;
    // The tests wait for this line before acting on the stuck wait.
    if (n == gForced.from) std::fprintf(stderr, "VYN_TEST_GPU_WAIT: forced from wait %ld\n", n);
    return gForced.result;
}

constexpr const char* kHoldLine = "the test holds the log";

// Formats as the log does, but never returns from the held line: the sink's lock stays
// taken by the thread that logs it.
class HoldingFormatter final : public spdlog::formatter {
public:
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
        if (std::string_view(msg.payload.data(), msg.payload.size()) == kHoldLine)
            for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
        inner_.format(msg, dest);
    }
    std::unique_ptr<spdlog::formatter> clone() const override {
        return std::make_unique<HoldingFormatter>();
    }

private:
    spdlog::pattern_formatter inner_;
};

void StallAtQuit() {
    const char* how = std::getenv("VYN_TEST_STALL_AT_QUIT");
    if (how && std::strcmp(how, "log") == 0) {
        auto log = platform::Log();
        log->set_formatter(std::make_unique<HoldingFormatter>());
        std::fprintf(stderr, "VYN_TEST_STALL_AT_QUIT: holding the log\n");
        log->info(kHoldLine);
    }
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

const bool gInstalled = [] {
    if (const char* v = std::getenv("VYN_TEST_GPU_WAIT")) {
        gForced = ParseForcedWait(v);
        gfx::SetForcedWaitHook(ForcedWaitResult);
    }
    if (std::getenv("VYN_TEST_QUIT_WAITS_FOR_GPU")) render::SetQuitWaitsForGpu(true);
    if (std::getenv("VYN_TEST_STALL_AT_QUIT")) app::Application::testHookAtQuit = StallAtQuit;
    return true;
}();

}  // namespace
