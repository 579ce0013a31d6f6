#include "platform/quit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// /proc/self/task/<tid>/status of the watchdog's thread; empty while there is none.
std::string WatchdogStatus() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (!std::getline(comm, name) || name != platform::kWatchdogThreadName) continue;
        std::ostringstream status;
        status << std::ifstream(task.path() / "status").rdbuf();
        return status.str();
    }
    return {};
}

long VoluntarySwitches(const std::string& status) {
    const std::string key = "voluntary_ctxt_switches:";
    const size_t at = status.find("\n" + key);
    return at == std::string::npos ? -1
                                   : std::strtol(status.c_str() + at + 1 + key.size(), nullptr, 10);
}

// The GPU's share of a quit: users keep their 2 s of 2.5 s; a longer grace gives the GPU
// longer, and always leaves the teardown a fifth of the grace (with the users' grace, the
// half second it needs).
TEST(QuitGpuShareTest, FollowsTheGraceAndLeavesTheTeardownItsPart) {
    EXPECT_EQ(platform::QuitGpuShareMs(platform::kDefaultQuitGraceMs), 2000u);
    struct Case {
        uint32_t graceMs, gpuMs;
    };
    for (const Case c : {Case{1000, 800}, Case{2500, 2000}, Case{6000, 4800}, Case{10000, 8000},
                         Case{60000, 48000}}) {
        SCOPED_TRACE(c.graceMs);
        const uint32_t gpu = platform::QuitGpuShareMs(c.graceMs);
        EXPECT_EQ(gpu, c.gpuMs);
        EXPECT_GE(c.graceMs - gpu, c.graceMs / 5);
    }
    // The largest grace the setting can hold: no wrap-around.
    EXPECT_LT(platform::QuitGpuShareMs(UINT32_MAX), UINT32_MAX);
    EXPECT_GT(platform::QuitGpuShareMs(UINT32_MAX), UINT32_MAX / 2);
}

// Until a quit is asked for, the watchdog sleeps on it and never wakes: a viewer that runs
// for hours costs no wake-ups for it (a 20 ms poll woke ~25 times in half a second). Counted
// in a child process, whose quit machinery the rest of the tests do not share.
TEST(QuitWatchTest, WatchdogDoesNotWakeBeforeAQuit) {
    EXPECT_EXIT(
        {
            platform::StartQuitWatch();
            // The thread names itself as it starts; then it sleeps on the quit.
            std::string status;
            for (int tries = 0; tries < 1000 && status.empty(); ++tries) {
                status = WatchdogStatus();
                if (!status.empty() && status.find("\nState:\tS") == std::string::npos)
                    status.clear();
                if (status.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (status.empty()) {
                std::fprintf(stderr, "no sleeping thread named %s\n",
                             platform::kWatchdogThreadName);
                std::_Exit(2);
            }
            const long before = VoluntarySwitches(status);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const long after = VoluntarySwitches(WatchdogStatus());
            if (before < 0 || after < 0) std::_Exit(3);
            const long woke = after - before;
            std::fprintf(stderr, "the watchdog woke %ld times\n", woke);
            std::_Exit(woke <= 2 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "the watchdog woke [0-2] times");
}

}  // namespace
