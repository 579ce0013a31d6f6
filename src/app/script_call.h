#pragma once
// Calls into selector.lua run on a thread of their own while the main thread keeps
// watching for a quit: a call stuck where the script's own stop cannot reach it (a
// finalizer that loops, a long native call, a child process, a blocking read) never holds
// a quit up.
#include <cstdint>
#include <functional>
#include <optional>

namespace app {

struct ScriptCallLimits {
    // How long the call may go on once a quit has been asked for (the script is asked to
    // stop at once; only a call stuck outside the script takes this long).
    uint32_t afterQuitMs = 1000;
    // The longest the call may take at all: the script's own limit stops a call that runs
    // in the script, this one a call stuck where that cannot reach (a blocking read).
    uint32_t totalMs = 10000;
    // Asked every few milliseconds on the calling thread; the viewer's also takes the
    // window's events, so a close is seen while the call runs.
    std::function<bool()> quitRequested;
};

// Runs `call` on a new thread and waits for it; an exception it throws is thrown on here.
// Both limits count run time (platform/clock.h).
// A call that outlives its limits is left behind and the process ends at once with status
// 0 (the user's quit) or 1 (a selector that does not end), after a logged line.
void RunScriptCall(const std::function<void()>& call, const ScriptCallLimits& limits);

}  // namespace app
