#include "platform/clock.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include <gtest/gtest.h>

namespace {

struct Readings {
    uint64_t runAtContinue;  // run time from the start to just after the continue
    uint64_t run;            // ... to half a second later
    uint64_t steady;         // the steady clock over the same span
};

// Reads the run time in a child process that stops itself `afterMs` after the clock started
// and that the test continues 1.5 s later.
Readings StoppedChild(int afterMs) {
    Readings r{};
    int fds[2];
    if (pipe(fds) != 0) return r;
    const pid_t child = fork();
    if (child < 0) return r;
    if (child == 0) {
        platform::StartRunTimeClock();
        const uint64_t run0 = platform::RunTimeMs();
        const auto steady0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
        raise(SIGSTOP);
        r.runAtContinue = platform::RunTimeMs() - run0;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        r.run = platform::RunTimeMs() - run0;
        r.steady = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - steady0)
                                .count());
        _exit(write(fds[1], &r, sizeof r) == sizeof r ? 0 : 1);
    }
    close(fds[1]);
    int status = 0;
    if (waitpid(child, &status, WUNTRACED) == child && WIFSTOPPED(status)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        kill(child, SIGCONT);
        if (read(fds[0], &r, sizeof r) != ssize_t(sizeof r)) r = {};
    }
    close(fds[0]);
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return r;
}

// A process stopped (SIGSTOP) for 1.5 s and continued: its run time leaves the stop out, at
// once (a waiter that reads it just after the continue) and once the stop is counted, and
// keeps the time it ran; whether the stop came before the heartbeat's first beat or later.
TEST(RunTimeClock, LeavesOutTheTimeTheProcessWasStopped) {
    for (int afterMs : {0, 350}) {
        const Readings r = StoppedChild(afterMs);
        ASSERT_GE(r.steady, uint64_t(2000 + afterMs)) << "the child did not report, " << afterMs;
        // At most two heartbeats (200 ms) of a stop are counted as run time.
        EXPECT_LT(r.runAtContinue, r.steady - 1300) << afterMs << " ms, steady " << r.steady;
        EXPECT_LE(r.run, r.steady - 1300) << afterMs << " ms, steady " << r.steady;
        EXPECT_GE(r.run, uint64_t(500 + afterMs)) << "the time it ran is run time, " << afterMs;
        EXPECT_GE(r.run, r.runAtContinue) << afterMs;
    }
}

}  // namespace
