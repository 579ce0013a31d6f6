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

// A process stopped (SIGSTOP) for 1.5 s and continued: its run time leaves the stop out, at
// once (a waiter that reads it just after the continue) and once the stop is counted, and
// keeps the time it ran. Read in a child process, which the test stops.
TEST(RunTimeClock, LeavesOutTheTimeTheProcessWasStopped) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::StartRunTimeClock();
        const uint64_t run0 = platform::RunTimeMs();
        const auto steady0 = std::chrono::steady_clock::now();
        raise(SIGSTOP);
        Readings r{};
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
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill(child, SIGCONT);
    Readings r{};
    ASSERT_EQ(read(fds[0], &r, sizeof r), ssize_t(sizeof r));
    close(fds[0]);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    ASSERT_GE(r.steady, 2000u);
    // At most two heartbeats (200 ms) of a stop are counted as run time.
    EXPECT_LT(r.runAtContinue, r.steady - 1300) << "run " << r.run << " steady " << r.steady;
    EXPECT_LE(r.run, r.steady - 1300) << "steady " << r.steady;
    EXPECT_GE(r.run, 500u) << "the time after the continue is run time";
    EXPECT_GE(r.run, r.runAtContinue);
}

}  // namespace
