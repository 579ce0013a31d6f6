#pragma once
// The one way a fatal error ends the process.

namespace platform {

// Remembers the calling thread as the main thread (the entry function calls it first).
void SetMainThread();
// True on the thread SetMainThread was called on.
bool IsMainThread();

// Flushes "logger" when it exists, then ends the process with `status`.
// On the main thread this is exit(), so the singletons' destructors run; on any other
// thread the process ends at once, because running static destructors under the feet
// of the main thread would crash it.
[[noreturn]] void FatalExit(int status);

}  // namespace platform
