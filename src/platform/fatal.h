#pragma once
// The one way a fatal error ends the process.

namespace platform {

// Remembers the calling thread as the main thread (the entry function calls it first).
void SetMainThread();
// True on the thread SetMainThread was called on.
bool IsMainThread();

// Flushes "logger" when it exists, then ends the process with `status`.
// On the main thread this is exit(), so the singletons' destructors run; on any other
// thread, or while a thread that uses the process-wide objects runs (see
// StaticsInUse), the process ends at once, because running static destructors under the
// feet of a running thread would crash it.
[[noreturn]] void FatalExit(int status);

// Held by a thread while it uses the process-wide objects (the catalogues and tables that
// end with the process): meanwhile no fatal end runs their destructors.
class StaticsInUse {
public:
    StaticsInUse();
    ~StaticsInUse();
    StaticsInUse(const StaticsInUse&) = delete;
    StaticsInUse& operator=(const StaticsInUse&) = delete;
};

}  // namespace platform
