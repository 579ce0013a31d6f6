#include "app/show_host.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <semaphore>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "platform/thread_priority.h"
#include "testing/log_capture.h"

namespace {

// A generous deadline: a loaded machine (or a sanitizer) may hold a thread back for long.
constexpr auto kDeadline = std::chrono::seconds(30);

void WaitUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The hand-over of a show load: loading from the start until the main thread takes the
// finished load over, exactly once, and a second load is refused meanwhile.
TEST(ShowHost, LoadIsTakenOverOnceByTheMainThread) {
    ShowHost host;
    std::binary_semaphore release{0};
    std::atomic<bool> loaded{false};
    ASSERT_TRUE(host.StartLoader([&] {
        release.acquire();
        loaded = true;
    }));
    EXPECT_TRUE(host.IsLoading());
    EXPECT_FALSE(host.StartLoader([] {})) << "one load at a time";
    int handOvers = 0;
    EXPECT_FALSE(host.TakeOverFinishedLoad([&] { ++handOvers; })) << "still running";
    release.release();
    WaitUntil([&] { return loaded.load(); });
    // The loader has finished, but the frame still sees a load until it takes it over.
    EXPECT_TRUE(host.IsLoading());
    bool loadingDuringHandOver = false;
    bool tookOver = false;
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!tookOver && std::chrono::steady_clock::now() < end) {
        tookOver = host.TakeOverFinishedLoad([&] {
            ++handOvers;
            loadingDuringHandOver = host.IsLoading();
        });
        if (!tookOver) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(tookOver);
    EXPECT_TRUE(loadingDuringHandOver);
    EXPECT_FALSE(host.IsLoading());
    EXPECT_FALSE(host.TakeOverFinishedLoad([&] { ++handOvers; }));
    EXPECT_EQ(handOvers, 1);
    // The next load may start.
    EXPECT_TRUE(host.StartLoader([] {}));
    host.Join();
}

// The load runs at background priority, so that the frames drawn meanwhile keep the cores;
// the main thread's priority stays.
TEST(ShowHost, LoadYieldsTheCoresToTheFrames) {
    const int mainNice = platform::ThisThreadNiceValue();
    ShowHost host;
    std::atomic<int> loaderNice{-100};
    ASSERT_TRUE(host.StartLoader([&] { loaderNice = platform::ThisThreadNiceValue(); }));
    WaitUntil([&] { return loaderNice.load() != -100; });
    host.Join();
    constexpr int kLeastPriority = 19;
    EXPECT_EQ(loaderNice.load(),
              std::min(mainNice + platform::kBackgroundNiceIncrement, kLeastPriority));
    EXPECT_EQ(platform::ThisThreadNiceValue(), mainNice);
}

// A loader thread that cannot start: logged, nothing loading, and the next request may
// try again.
TEST(ShowHost, LoaderThatCannotStartLeavesTheOldShow) {
    LogCapture log;
    ShowHost host;
    host.startThread = [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    bool ran = false;
    EXPECT_FALSE(host.StartLoader([&] { ran = true; }));
    EXPECT_FALSE(host.IsLoading());
    EXPECT_FALSE(host.TakeOverFinishedLoad([] {}));
    EXPECT_FALSE(ran);
    EXPECT_NE(log.Text().find("error show loader thread cannot start"), std::string::npos)
        << log.Text();
    host.startThread = [](std::function<void()> body) { return std::thread(std::move(body)); };
    EXPECT_TRUE(host.StartLoader([&] { ran = true; }));
    host.Join();
    EXPECT_TRUE(ran);
}

// At a quit the loader is waited for only so long: a load blocked where it cannot see the
// quit is left behind (the caller then ends the process without it).
TEST(ShowHostQuit, JoinGivesUpOnABlockedLoad) {
    ShowHost host;
    EXPECT_TRUE(host.JoinFor(0)) << "no loader";
    std::binary_semaphore release{0};
    ASSERT_TRUE(host.StartLoader([&] { release.acquire(); }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(host.JoinFor(100));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    release.release();
    EXPECT_TRUE(host.JoinFor(60000));
    EXPECT_TRUE(host.JoinFor(0));
}

}  // namespace
