#pragma once
// The viewer's quit request as seen from any thread: raised by SIGINT and SIGTERM (as they
// arrive, not when the frame loop next reads its events), by the close of the window and by
// a lost window. A watchdog ends the process when a quit has been asked for and the process
// has not ended a few seconds later, so that no blocked thread can keep it alive.
#include <cstdint>

struct SDL_Window;

namespace platform {

// Installs the signal handlers and starts the watchdog: the first thing the entry function
// does, so that a quit during start-up is never lost. SDL then leaves the signals to us.
void StartQuitWatch();
// Once the window system is up: the close of the window and the display's errors raise the
// quit too, and the signal handlers are put back in front when SDL took them.
void InstallQuitWatch();
// The logger the watchdog and EndProcessNow write to, kept past the registry's end.
void KeepLoggerForEnd();
// The process has torn down everything a quit must wait for; what is left (the exit of
// the process) is not the watchdog's to bound.
void DisarmQuitWatch();

// Puts the display's error handlers (a failed request on the window is a quit) back in place
// after the window system may have changed them; before the window is destroyed, which
// fails when it is already gone. Nothing when InstallQuitWatch has not run.
void KeepDisplayErrorsAsQuit();
// The X display of `window` (a Display*), null on other window systems.
void* WindowDisplay(SDL_Window* window);
// Waits for the X display `display` to answer every request sent so far, so that their
// errors reach the handlers now in place.
void SyncDisplay(void* display);

// True when `window` is gone (destroyed from outside): asks the display about it, so that
// the answer does not wait for the next request on it. A lost window raises the quit.
bool WindowLost(SDL_Window* window);

// Raises the quit request; safe in a signal handler.
void RaiseQuit();

// True once a quit has been asked for; any thread.
bool QuitRaised();

#if defined(__SANITIZE_ADDRESS__)
#define VYN_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VYN_SANITIZED_BUILD 1
#endif
#endif

// How long the watchdog lets a quit take before it ends the process, and the status it
// ends it with: a forced end is a failure, not a clean one. A sanitized build tears down
// several times slower (on a loaded machine, past the 2.5 s an ordinary build is given), so
// it is given 10 s: its watchdog is to catch a quit that never ends, not a slow one.
#ifdef VYN_SANITIZED_BUILD
inline constexpr uint32_t kQuitGraceMs = 10000;
#else
inline constexpr uint32_t kQuitGraceMs = 2500;
#endif
inline constexpr int kWatchdogStatus = 1;

// Ends the process at once with `status`, after logging `line` (at info level for status 0,
// else critical) and flushing the log: no destructor runs, so no thread is waited for and no
// object a blocked thread uses goes away under it.
[[noreturn]] void EndProcessNow(int status, const char* line);

}  // namespace platform
