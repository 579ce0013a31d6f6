#include "platform/quit.h"

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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
// The watchdog sleeps on it until the quit; posted from signal handlers too.
sem_t gQuitPosted;

void Raise() {
    if (!gQuit.exchange(true)) sem_post(&gQuitPosted);
}

void OnSignal(int signo, siginfo_t* info, void* context) {
    Raise();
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
        Raise();
    return 0;
}

// Xlib's default handlers end the process with exit() from whichever thread is in Xlib,
// running static destructors under the others. A window destroyed from outside makes
// requests on it fail: that is a quit. A lost connection to the display cannot be
// returned from: the process ends at once.
std::atomic<bool> gDisplayError{false};
int OnXError(void*, void*) {
    gDisplayError.store(true);
    Raise();
    return 0;
}
int OnXIOError(void*) {
    EndProcessNow(1, "the connection to the display was lost", EndLevel::Critical);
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

// The last lines of the process are written with write(2) on descriptors opened at start,
// taking no lock: the thread that holds the logger (blocked on a full pipe, or stuck in
// the middle of a line) must not keep the process from ending.
std::atomic<int> gLogFd{-1};
std::atomic<int> gStderrFd{-1};
std::atomic<long> gUtcOffsetS{0};
std::atomic<int> gLogLevel{SPDLOG_LEVEL_INFO};

void WriteAll(int fd, const char* text, size_t size) {
    while (fd >= 0 && size > 0) {
        const ssize_t n = ::write(fd, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        size -= size_t(n);
    }
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian); no library call, no lock.
void CivilFromDays(long days, int& y, int& m, int& d) {
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long doe = days - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yoe + era * 400 + (m <= 2));
}

// One line in the log's own layout at `level` (spdlog's level number), and, when
// `terminal` is given, the same text as one line on standard error after it.
void WriteEndLine(int level, const char* levelName, const char* text, const char* terminal) {
    if (level >= gLogLevel.load()) {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        const long local = long(ts.tv_sec) + gUtcOffsetS.load();
        long days = local / 86400;
        long secs = local % 86400;
        if (secs < 0) {
            secs += 86400;
            --days;
        }
        int y = 0, m = 0, d = 0;
        CivilFromDays(days, y, m, d);
        char line[1024];
        const int n = std::snprintf(line, sizeof line,
                                    "[%04d-%02d-%02d %02ld:%02ld:%02ld.%03ld] [%s] [%s] %s\n", y, m,
                                    d, secs / 3600, secs / 60 % 60, secs % 60, ts.tv_nsec / 1000000,
                                    kLoggerName, levelName, text);
        if (n > 0) WriteAll(gLogFd.load(), line, std::min<size_t>(size_t(n), sizeof line - 1));
    }
    if (terminal) {
        char line[1024];
        const int n = std::snprintf(line, sizeof line, "%s: %s\n", terminal, text);
        if (n > 0) WriteAll(gStderrFd.load(), line, std::min<size_t>(size_t(n), sizeof line - 1));
    }
}

// Process groups of the children the script started; ended with the process.
constexpr int kMaxChildGroups = 64;
std::atomic<pid_t> gChildGroups[kMaxChildGroups];

void Watchdog() {
    pthread_setname_np(pthread_self(), kWatchdogThreadName);
    while (sem_wait(&gQuitPosted) != 0) {
    }
    WriteEndLine(SPDLOG_LEVEL_DEBUG, "debug", "quit requested", nullptr);
    // The grace counts time the process could run: a process stopped meanwhile (Ctrl-Z,
    // a debugger) is given its time when it goes on.
    const uint32_t grace = QuitGraceMs();
    const uint64_t start = RunTimeMs();
    for (;;) {
        if (gDisarmed.load()) return;
        const uint64_t counted = RunTimeMs() - start;
        if (counted >= grace) break;
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::min<uint64_t>(grace - counted, 100)));
    }
    if (gDisarmed.load()) return;
    char text[160];
    std::snprintf(text, sizeof text,
                  "the viewer did not end within %u ms of the quit; the watchdog ends it", grace);
    WriteEndLine(SPDLOG_LEVEL_WARN, "warning", text, "警告");
    EndChildGroups();
    // The quit was asked for (the user, a lost window): it has ended, late.
    std::_Exit(0);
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

uint32_t QuitGraceMs() {
    static const uint32_t grace = [] {
        const char* v = std::getenv("VYN_QUIT_GRACE_MS");
        const long ms = v ? std::strtol(v, nullptr, 10) : 0;
        return ms > 0 ? uint32_t(ms) : kDefaultQuitGraceMs;
    }();
    return grace;
}

void StartQuitWatch() {
    if (gStarted.exchange(true)) return;
    StartRunTimeClock();
    sem_init(&gQuitPosted, 0, 0);
    gStderrFd.store(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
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
    if (auto logger = spdlog::get(kLoggerName)) gLogLevel.store(int(logger->level()));
    if (gLogFd.load() < 0 && !LogFilePath().empty())
        gLogFd.store(::open(LogFilePath().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    const time_t now = std::time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local)) gUtcOffsetS.store(local.tm_gmtoff);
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

namespace {
// The X11 display and window of `window`, and Xlib's function `name`; false on other
// window systems.
template <typename Function>
bool X11Call(SDL_Window* window, const char* name, SDL_SysWMinfo& info, Function& function) {
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11) return false;
    function = reinterpret_cast<Function>(dlsym(x11, name));
    return function != nullptr;
}
}  // namespace

bool WindowLost(SDL_Window* window) {
    if (gDisplayError.load()) return true;
    SDL_SysWMinfo info;
    int (*get)(Display*, ::Window, XWindowAttributes*) = nullptr;
    if (!X11Call(window, "XGetWindowAttributes", info, get)) return false;
    // A request on a destroyed window fails with an error that reaches OnXError.
    InstallXHandlers();
    XWindowAttributes attributes{};
    const bool answered = get(info.info.x11.display, info.info.x11.window, &attributes) != 0;
    SyncDisplay(info.info.x11.display);
    return !answered || gDisplayError.load();
}

bool MapWindowNow(SDL_Window* window) {
    SDL_SysWMinfo info;
    int (*map)(Display*, ::Window) = nullptr;
    if (!X11Call(window, "XMapRaised", info, map)) return false;
    KeepDisplayErrorsAsQuit();
    map(info.info.x11.display, info.info.x11.window);
    SyncDisplay(info.info.x11.display);
    return true;
}

void RaiseQuit() {
    Raise();
}

void AddChildGroup(int group) {
    for (int pass = 0; pass < 2; ++pass) {
        for (auto& slot : gChildGroups) {
            pid_t expected = 0;
            if (slot.compare_exchange_strong(expected, group)) return;
        }
        // Full: the groups whose processes have all ended make room.
        for (auto& slot : gChildGroups) {
            pid_t old = slot.load();
            if (old > 0 && ::kill(-old, 0) != 0 && errno == ESRCH)
                slot.compare_exchange_strong(old, 0);
        }
    }
}

void RemoveChildGroup(int group) {
    for (auto& slot : gChildGroups) {
        pid_t expected = group;
        if (slot.compare_exchange_strong(expected, 0)) return;
    }
}

void EndChildGroups() {
    for (auto& slot : gChildGroups)
        if (const pid_t group = slot.exchange(0); group > 0) ::kill(-group, SIGKILL);
}

bool QuitRaised() {
    return gQuit.load(std::memory_order_relaxed);
}

void EndProcessNow(int status, const char* line, EndLevel level) {
    switch (level) {
        case EndLevel::Info:
            WriteEndLine(SPDLOG_LEVEL_INFO, "info", line, nullptr);
            break;
        case EndLevel::Warning:
            WriteEndLine(SPDLOG_LEVEL_WARN, "warning", line, "警告");
            break;
        case EndLevel::Critical:
            WriteEndLine(SPDLOG_LEVEL_CRITICAL, "critical", line, "エラー");
            break;
    }
    EndChildGroups();
    std::_Exit(status);
}

void EndProcessNow(int status, const char* line) {
    EndProcessNow(status, line, status == 0 ? EndLevel::Info : EndLevel::Critical);
}

}  // namespace platform
