#include "platform/clock.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace platform {
uint32_t NowMs() {
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace {
// A stopped process runs no thread, so the start of a stop cannot be seen, only its end
// (SIGCONT). A heartbeat dates it: the stop began after the last beat. Between two beats
// the clock runs at most two beats ahead of the last one, so that a waiter that reads it
// just after a continue, before the heartbeat has counted the stop, never sees the stop as
// time it ran. (A process starved of the processor is counted as running: the heartbeat
// finds no SIGCONT behind its gap.)
constexpr uint64_t kBeatNs = 100'000'000;
std::atomic<uint64_t> gBeatNs{0};  // 0: no heartbeat
std::atomic<uint64_t> gStoppedNs{0};
std::atomic<uint64_t> gContinues{0};
std::atomic<bool> gClockStarted{false};

uint64_t SteadyNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1'000'000'000u + uint64_t(ts.tv_nsec);
}

void OnContinue(int) {
    gContinues.fetch_add(1);
}

void SleepNs(uint64_t ns) {
    timespec ts{time_t(ns / 1'000'000'000u), long(ns % 1'000'000'000u)};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void Heartbeat(uint64_t last, uint64_t seen) {
    // The only thread that takes SIGCONT (see StartRunTimeClock): its handler runs before
    // this thread goes on from its sleep, so the continue is always seen with its gap.
    sigset_t continues;
    sigemptyset(&continues);
    sigaddset(&continues, SIGCONT);
    pthread_sigmask(SIG_UNBLOCK, &continues, nullptr);
    for (;;) {
        SleepNs(kBeatNs);
        uint64_t now = SteadyNs();
        // A thread made before the clock started may take the continue instead, a moment
        // after this one woke.
        if (now - last > 2 * kBeatNs && gContinues.load() == seen) {
            SleepNs(kBeatNs / 5);
            now = SteadyNs();
        }
        const uint64_t continues = gContinues.load();
        if (continues != seen && now - last > 2 * kBeatNs)
            gStoppedNs.fetch_add(now - last - 2 * kBeatNs, std::memory_order_release);
        seen = continues;
        last = now;
        gBeatNs.store(now, std::memory_order_release);
    }
}
}  // namespace

uint64_t RunTimeNs() {
    const uint64_t beat = gBeatNs.load(std::memory_order_acquire);
    uint64_t now = SteadyNs();
    if (beat) now = std::min(now, beat + 2 * kBeatNs);
    const uint64_t time = now - gStoppedNs.load(std::memory_order_acquire);
    // Never before a time already given: a reader between the heartbeat's count of a stop
    // and its next beat (or one that read a beat just replaced) would find the clock gone
    // back, and a wait that subtracts its start would see its limit long past.
    static std::atomic<uint64_t> latest{0};
    uint64_t given = latest.load(std::memory_order_relaxed);
    while (given < time && !latest.compare_exchange_weak(given, time, std::memory_order_relaxed)) {
    }
    return std::max(given, time);
}

uint64_t RunTimeMs() {
    return RunTimeNs() / 1'000'000u;
}

void StartRunTimeClock() {
    if (gClockStarted.exchange(true)) return;
    struct sigaction action {};
    action.sa_handler = OnContinue;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCONT, &action, nullptr);
    // SIGCONT is blocked in the calling thread, and so in every thread it and they make
    // from now on; the heartbeat alone takes it. (A blocked SIGCONT still continues the
    // process.) The commands a script starts get it unblocked.
    sigset_t continues;
    sigemptyset(&continues);
    sigaddset(&continues, SIGCONT);
    pthread_sigmask(SIG_BLOCK, &continues, nullptr);
    // The first beat is the start, so that a stop before the heartbeat thread runs is
    // still seen.
    const uint64_t start = SteadyNs();
    gBeatNs.store(start, std::memory_order_release);
    std::thread(Heartbeat, start, gContinues.load()).detach();
}
}  // namespace platform
