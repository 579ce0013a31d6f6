#include "platform/quit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <spdlog/spdlog.h>

#include "platform/clock.h"
#include "platform/log.h"

namespace platform {

namespace {
// Plain atomics: they outlive every destructor, so the watchdog and signal handlers may
// read them until the process is gone.
std::atomic<bool> gQuit{false};
std::atomic<bool> gStarted{false};
std::atomic<bool> gInstalled{false};
std::atomic<bool> gDisarmed{false};
struct sigaction gPrevious[2];
constexpr int kSignals[2] = {SIGINT, SIGTERM};

void OnSignal(int signo, siginfo_t* info, void* context) {
    gQuit.store(true);
    for (int i = 0; i < 2; ++i) {
        if (kSignals[i] != signo) continue;
        const struct sigaction& prev = gPrevious[i];
        if (prev.sa_flags & SA_SIGINFO) {
            if (prev.sa_sigaction) prev.sa_sigaction(signo, info, context);
        } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN && prev.sa_handler) {
            prev.sa_handler(signo);
        }
        // The chained handler may have put itself back in our place.
        struct sigaction action {};
        action.sa_sigaction = OnSignal;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(signo, &action, nullptr);
    }
}

// The close of the window and SDL's own quit raise the request as they are queued.
int OnEvent(void*, SDL_Event* e) {
    if (e->type == SDL_QUIT ||
        (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_CLOSE))
        gQuit.store(true);
    return 0;
}

// Xlib's default handlers end the process with exit() from whichever thread is in Xlib,
// running static destructors under the others. A window destroyed from outside makes
// requests on it fail: that is a quit. A lost connection to the display cannot be
// returned from: the process ends at once.
std::atomic<bool> gDisplayError{false};
int OnXError(void*, void*) {
    gDisplayError.store(true);
    gQuit.store(true);
    return 0;
}
int OnXIOError(void*) {
    EndProcessNow(1, "the connection to the display was lost");
}

void InstallXHandlers() {
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11) return;  // no X11 window system in this process
    using ErrorHandler = int (*)(void*, void*);
    using IOErrorHandler = int (*)(void*);
    auto setError =
        reinterpret_cast<ErrorHandler (*)(ErrorHandler)>(dlsym(x11, "XSetErrorHandler"));
    auto setIOError =
        reinterpret_cast<IOErrorHandler (*)(IOErrorHandler)>(dlsym(x11, "XSetIOErrorHandler"));
    if (setError) setError(OnXError);
    if (setIOError) setIOError(OnXIOError);
}

// The logger the watchdog writes to, kept alive past the registry's end; set once.
std::atomic<std::shared_ptr<spdlog::logger>*> gLogger{nullptr};

std::shared_ptr<spdlog::logger> EndLogger() {
    if (auto* kept = gLogger.load()) return *kept;
    return spdlog::get(kLoggerName);
}

void Watchdog() {
    constexpr auto kPoll = std::chrono::milliseconds(20);
    while (!gQuit.load()) std::this_thread::sleep_for(kPoll);
    if (auto logger = EndLogger()) logger->debug("quit requested");
    // The grace counts time the process could run: a poll counts at most twice its length,
    // so a process stopped (Ctrl-Z) or starved of the processor is given its time.
    std::chrono::nanoseconds counted{0};
    while (counted < std::chrono::milliseconds(kQuitGraceMs)) {
        if (gDisarmed.load()) return;
        const auto before = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kPoll);
        counted += std::min<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - before,
                                                      2 * kPoll);
    }
    if (gDisarmed.load()) return;
    if (auto logger = EndLogger()) {
        logger->warn("the viewer did not end within {} ms of the quit; the watchdog ends it",
                     kQuitGraceMs);
        logger->flush();
    }
    std::fflush(nullptr);
    std::_Exit(kWatchdogStatus);
}

void InstallSignals() {
    for (int i = 0; i < 2; ++i) {
        struct sigaction current {};
        sigaction(kSignals[i], nullptr, &current);
        if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == OnSignal) continue;
        struct sigaction action {};
        action.sa_sigaction = OnSignal;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(kSignals[i], &action, &gPrevious[i]);
    }
}
}  // namespace

void StartQuitWatch() {
    if (gStarted.exchange(true)) return;
    InstallSignals();
    std::thread(Watchdog).detach();
}

void InstallQuitWatch() {
    StartQuitWatch();
    KeepLoggerForEnd();
    // Handlers someone put in our place are chained behind ours.
    InstallSignals();
    if (gInstalled.exchange(true)) return;
    if (SDL_WasInit(SDL_INIT_EVENTS)) SDL_AddEventWatch(OnEvent, nullptr);
    InstallXHandlers();
}

void KeepLoggerForEnd() {
    if (gLogger.load()) return;
    if (auto logger = spdlog::get(kLoggerName)) {
        auto* kept = new std::shared_ptr<spdlog::logger>(std::move(logger));
        std::shared_ptr<spdlog::logger>* expected = nullptr;
        if (!gLogger.compare_exchange_strong(expected, kept)) delete kept;
    }
}

void DisarmQuitWatch() {
    gDisarmed.store(true);
}

void KeepDisplayErrorsAsQuit() {
    if (gInstalled.load()) InstallXHandlers();
}

void* WindowDisplay(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
        return info.info.x11.display;
    return nullptr;
}

void SyncDisplay(void* display) {
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11 || !display) return;
    auto sync = reinterpret_cast<int (*)(void*, int)>(dlsym(x11, "XSync"));
    if (sync) sync(display, 0);
}

bool WindowLost(SDL_Window* window) {
    if (gDisplayError.load()) return true;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11) return false;
    // A request on a destroyed window fails with an error that reaches OnXError.
    using GetAttributes = int (*)(Display*, ::Window, XWindowAttributes*);
    auto get = reinterpret_cast<GetAttributes>(dlsym(x11, "XGetWindowAttributes"));
    if (!get) return false;
    InstallXHandlers();
    XWindowAttributes attributes{};
    const bool answered = get(info.info.x11.display, info.info.x11.window, &attributes) != 0;
    SyncDisplay(info.info.x11.display);
    return !answered || gDisplayError.load();
}

void RaiseQuit() {
    gQuit.store(true);
}

bool QuitRaised() {
    return gQuit.load(std::memory_order_relaxed);
}

void EndProcessNow(int status, const char* line) {
    if (auto logger = EndLogger()) {
        if (status == 0)
            logger->info("{}", line);
        else
            logger->critical("{}", line);
        logger->flush();
    }
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace platform
