#include "platform/thread_pool.h"

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>

TEST(ThreadPool, ZeroAskedMeansOneWorkerPerHardwareThread) {
    platform::ThreadPool pool(0);
    const uint32_t hw = std::thread::hardware_concurrency();
    EXPECT_EQ(pool.ThreadCount(), hw ? hw : 1u);
    EXPECT_GE(pool.ThreadCount(), 1u);
    pool.Enqueue([] {}).get();
}

TEST(ThreadPool, OneWorkerRunsTasksInQueueOrder) {
    std::vector<int> order;
    std::vector<std::future<void>> futures;
    {
        platform::ThreadPool pool(1);
        for (int i = 0; i < 20; ++i)
            futures.push_back(pool.Enqueue([&order, i] { order.push_back(i); }));
        for (auto& f : futures) f.get();
    }
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
}

TEST(ThreadPool, ManyWorkersRunEveryTaskOfABatch) {
    platform::ThreadPool pool(32);
    std::atomic<int> sum{0};
    for (int frame = 0; frame < 10; ++frame) {
        std::vector<std::future<void>> batch;
        for (int girl = 0; girl < 23; ++girl)
            batch.push_back(pool.Enqueue([&sum, girl] { sum += girl; }));
        for (auto& f : batch) f.wait();
    }
    EXPECT_EQ(sum.load(), 10 * (22 * 23 / 2));
}

TEST(ThreadPool, DestructionDrainsTheQueue) {
    std::atomic<int> done{0};
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    {
        platform::ThreadPool pool(1);
        // The only worker is held by the first task, so the rest are still queued when
        // the pool is destroyed.
        pool.Enqueue([open] { open.wait(); });
        for (int i = 0; i < 50; ++i) pool.Enqueue([&done] { ++done; });
        gate.set_value();
    }
    EXPECT_EQ(done.load(), 50);
}

TEST(ThreadPool, EnqueueAfterShutdownBeganThrows) {
    std::string message;
    {
        platform::ThreadPool pool(2);
        // A task that keeps queueing until the destructor has cleared the running flag;
        // the destructor waits for it, so it sees the refusal.
        pool.Enqueue([&pool, &message] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < deadline) {
                try {
                    pool.Enqueue([] {});
                } catch (const std::runtime_error& e) {
                    message = e.what();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(message, "Cannot schedule new task after shutdown.");
}

TEST(ThreadPool, TaskExceptionLandsInItsFutureAndTheWorkerGoesOn) {
    platform::ThreadPool pool(1);
    auto failing = pool.Enqueue([] { throw std::logic_error("boom"); });
    std::atomic<bool> ran{false};
    auto next = pool.Enqueue([&ran] { ran = true; });
    EXPECT_THROW(failing.get(), std::logic_error);
    next.get();
    EXPECT_TRUE(ran.load());
}

// A batch runs every index once, the last on the caller's thread, and each outcome lands in
// the future of its index, the caller's too, whichever thread ran it; no batch at all
// queues nothing.
TEST(ThreadPool, BatchRunsItsLastTaskOnTheCaller) {
    platform::ThreadPool pool(4);
    std::vector<std::future<void>> futures;
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{23}}) {
        std::vector<std::atomic<int>> runs(count);
        std::vector<std::thread::id> ranOn(count);
        platform::RunOnPoolAndCaller(
            pool, count,
            [&](std::size_t i) {
                ++runs[i];
                ranOn[i] = std::this_thread::get_id();
                if (i == 0 || i + 1 == count) throw std::logic_error("boom " + std::to_string(i));
            },
            futures);
        ASSERT_EQ(futures.size(), count);
        if (count) {
            EXPECT_EQ(ranOn[count - 1], std::this_thread::get_id()) << count;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const bool throws = i == 0 || i + 1 == count;
            if (throws) {
                EXPECT_THROW(futures[i].get(), std::logic_error) << i << " of " << count;
            } else {
                EXPECT_NO_THROW(futures[i].get()) << i << " of " << count;
            }
            EXPECT_EQ(runs[i].load(), 1) << i << " of " << count;
        }
    }
}

// While every worker is busy, the caller runs the whole batch itself instead of waiting
// for a worker to come free; a worker that then reaches those tasks runs none of them again.
// With a free worker, the tasks the caller leaves go to it.
TEST(ThreadPool, BatchDoesNotWaitForABusyPool) {
    platform::ThreadPool pool(1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> blocking;
    std::future<void> busy = pool.Enqueue([&blocking, released] {
        blocking.set_value();
        released.wait_for(std::chrono::seconds(30));
    });
    blocking.get_future().wait();

    constexpr std::size_t kCount = 5;
    std::vector<std::atomic<int>> runs(kCount);
    std::vector<std::thread::id> ranOn(kCount);
    std::vector<std::future<void>> futures;
    const auto task = [&](std::size_t i) {
        ++runs[i];
        ranOn[i] = std::this_thread::get_id();
    };
    platform::RunOnPoolAndCaller(pool, kCount, task, futures);
    ASSERT_EQ(futures.size(), kCount);
    // Returned before the worker came free.
    EXPECT_EQ(busy.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    for (std::size_t i = 0; i < kCount; ++i) {
        EXPECT_NO_THROW(futures[i].get()) << i;
        EXPECT_EQ(ranOn[i], std::this_thread::get_id()) << i;
    }
    release.set_value();
    busy.get();
    // The worker's queue holds the batch's tasks, already run: they must not run again.
    pool.Enqueue([] {}).get();
    for (std::size_t i = 0; i < kCount; ++i) EXPECT_EQ(runs[i].load(), 1) << i;

    // A task that waits (bounded) until the worker has run one: the caller cannot finish
    // the batch without it.
    std::atomic<bool> workerRan{false};
    std::vector<std::atomic<int>> runs2(2);
    platform::RunOnPoolAndCaller(
        pool, 2,
        [&](std::size_t i) {
            ++runs2[i];
            if (i == 0) {
                workerRan = true;
                return;
            }
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!workerRan && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
        },
        futures);
    EXPECT_TRUE(workerRan);
    EXPECT_EQ(runs2[0].load(), 1);
    EXPECT_EQ(runs2[1].load(), 1);
}

// When the fourth thread cannot be started, the three running workers end and are joined
// before the error reaches the caller, instead of hanging the half-built pool.
TEST(ThreadPool, FailedThreadStartStopsTheStartedWorkers) {
    std::atomic<int> started{0}, ended{0};
    const auto starter = [&](std::function<void()> body) {
        if (started == 3)
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        ++started;
        return std::thread([body, &ended] {
            body();
            ++ended;
        });
    };
    try {
        platform::ThreadPool pool(8, starter);
        FAIL() << "the pool was made";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::resource_unavailable_try_again);
    }
    EXPECT_EQ(started.load(), 3);
    EXPECT_EQ(ended.load(), 3);
}

namespace {

// Processor time of the whole process so far, in ms.
double ProcessCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) {
        return double(t.tv_sec) * 1e3 + double(t.tv_usec) * 1e-3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Frames `gap` apart, each with one batch of `count` tasks; every task runs once.
void RunFrames(platform::ThreadPool& pool, int frames, std::chrono::milliseconds gap,
               std::size_t count) {
    std::vector<std::future<void>> futures;
    for (int f = 0; f < frames; ++f) {
        const auto start = std::chrono::steady_clock::now();
        pool.FrameBegins();
        std::vector<std::atomic<int>> runs(count);
        platform::RunOnPoolAndCaller(
            pool, count, [&](std::size_t i) { ++runs[i]; }, futures);
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << f << " " << i;
        std::this_thread::sleep_until(start + gap);
    }
}

}  // namespace

// Workers that wake ahead of an expected frame look for its work only briefly: once the
// frames stop coming, or come too far apart to be a rhythm, the pool costs no processor
// time (a pool that kept looking would cost about 4 x 400 ms here). And a pool whose
// workers are waiting for the next frame ends at once.
TEST(ThreadPool, FrameRhythmWakesWorkersOnlyWhileFramesCome) {
    {
        platform::ThreadPool pool(4);
        RunFrames(pool, 30, std::chrono::milliseconds(5), 8);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        double before = ProcessCpuMs();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_LT(ProcessCpuMs() - before, 50.0) << "after the last frame";

        // A frame long after the last one is no rhythm to wake for.
        pool.FrameBegins();
        before = ProcessCpuMs();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_LT(ProcessCpuMs() - before, 50.0) << "after a lone frame";
    }
    {
        platform::ThreadPool pool(4);
        RunFrames(pool, 3, std::chrono::milliseconds(40), 8);
        pool.FrameBegins();
        // The workers now wait for a frame 40 ms away: the pool ends without it.
    }
}
