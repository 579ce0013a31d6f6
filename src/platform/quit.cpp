#include "platform/quit.h"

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
std::atomic<bool> gInstalled{false};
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
int OnXError(void*, void*) {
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

// The logger the watchdog writes to, kept alive past the registry's end.
std::shared_ptr<spdlog::logger>* gLogger = nullptr;

void Watchdog() {
    while (!gQuit.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(kQuitGraceMs));
    EndProcessNow(0, "the viewer did not end after the quit request; ending it now");
}
}  // namespace

void InstallQuitWatch() {
    if (gInstalled.exchange(true)) return;
    if (auto logger = spdlog::get(kLoggerName))
        gLogger = new std::shared_ptr<spdlog::logger>(std::move(logger));
    for (int i = 0; i < 2; ++i) {
        struct sigaction action {};
        action.sa_sigaction = OnSignal;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(kSignals[i], &action, &gPrevious[i]);
    }
    if (SDL_WasInit(SDL_INIT_EVENTS)) SDL_AddEventWatch(OnEvent, nullptr);
    InstallXHandlers();
    std::thread(Watchdog).detach();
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

void RaiseQuit() {
    gQuit.store(true);
}

bool QuitRaised() {
    return gQuit.load(std::memory_order_relaxed);
}

void EndProcessNow(int status, const char* line) {
    std::shared_ptr<spdlog::logger> logger = gLogger ? *gLogger : spdlog::get(kLoggerName);
    if (logger) {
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
