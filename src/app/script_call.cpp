#include "app/script_call.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/quit.h"

namespace app {

namespace {
struct CallState {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::exception_ptr error;
};
}  // namespace

void RunScriptCall(const std::function<void()>& call, const ScriptCallLimits& limits) {
    auto state = std::make_shared<CallState>();
    // The thread may be left behind with the process; it holds its state, and `call`'s
    // captures live until the process ends (which never returns here).
    std::thread thread([state, &call] {
        std::exception_ptr error;
        try {
            call();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(state->mutex);
        state->error = error;
        state->finished = true;
        state->done.notify_all();
    });
    // Run time (platform/clock.h): a process stopped meanwhile is given its time.
    const uint64_t start = platform::RunTimeMs();
    std::optional<uint64_t> quitAt;
    for (;;) {
        {
            std::unique_lock lock(state->mutex);
            if (state->done.wait_for(lock, std::chrono::milliseconds(20),
                                     [&] { return state->finished; }))
                break;
        }
        const uint64_t now = platform::RunTimeMs();
        if (!quitAt && limits.quitRequested && limits.quitRequested()) quitAt = now;
        if (quitAt && now - *quitAt >= limits.afterQuitMs) {
            thread.detach();
            platform::EndProcessNow(0,
                                    "selector.lua did not stop at the quit; the viewer ends "
                                    "without it");
        }
        if (now - start >= limits.totalMs) {
            thread.detach();
            platform::EndProcessNow(1, "selector.lua did not end; the viewer ends without it");
        }
    }
    thread.join();
    if (state->error) std::rethrow_exception(state->error);
}

}  // namespace app
