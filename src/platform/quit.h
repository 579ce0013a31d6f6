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
// The watchdog's thread, by name (in /proc, debuggers and profilers).
inline constexpr char kWatchdogThreadName[] = "quit-watchdog";
// Once the window system is up: the close of the window and the display's errors raise the
// quit too, and the signal handlers are put back in front when SDL took them.
void InstallQuitWatch();
// Opens what the watchdog and EndProcessNow write their line to (the log's file, standard
// error) and takes the log's level; after the logger is made, and again once it is set.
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

// Shows `window` on X11 without waiting for its map event, which SDL's own show waits for
// without a limit (for ever when the window is destroyed meanwhile): the event reaches SDL
// with the others, and a window that is gone fails the request, which is a quit. False on
// other window systems (the caller shows it with SDL).
bool MapWindowNow(SDL_Window* window);

// Raises the quit request; safe in a signal handler.
void RaiseQuit();

// True once a quit has been asked for; any thread.
bool QuitRaised();

// How long the watchdog lets a quit take before it ends the process: 2.5 s, unless the
// environment's VYN_QUIT_GRACE_MS says otherwise (the tests give a slow sanitized build
// longer). Counted in run time (clock.h). The process it ends was asked to quit: it ends
// with status 0, after a warning in the log and on standard error.
inline constexpr uint32_t kDefaultQuitGraceMs = 2500;
uint32_t QuitGraceMs();

// How much of a quit's grace a wait for a busy GPU may take before the viewer ends without
// it (and without its teardown); the rest is the teardown's. Users' 2.5 s give the GPU 2 s;
// a longer grace (a slow build, a loaded machine) lets a slow GPU finish as well, so that the
// teardown still runs.
constexpr uint32_t QuitGpuShareMs(uint32_t graceMs) {
    return graceMs - graceMs / 5;
}

// How EndProcessNow says its line: at info level in the log only (an end that is what was
// asked for), or as a warning or a critical line in the log and on standard error.
enum class EndLevel { Info, Warning, Critical };

// Ends the process at once with `status`, after writing `line` to the log (and to
// standard error, but for an Info line) without taking any lock: no destructor runs, so
// no thread is waited for and no object a blocked thread uses goes away under it. The
// process groups of the script's children end with it.
[[noreturn]] void EndProcessNow(int status, const char* line, EndLevel level);
// As above, an Info line for status 0 and a Critical one for any other.
[[noreturn]] void EndProcessNow(int status, const char* line);

// The process groups of children started for the script (os.execute): ended by
// EndChildGroups, which the quit's end and EndProcessNow call. At most 64 at a time.
void AddChildGroup(int group);
void RemoveChildGroup(int group);
void EndChildGroups();

}  // namespace platform
