#pragma once
// A fixed set of worker threads (the show has two): a FIFO queue of tasks, each with a future.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class ThreadPool {
public:
    // Starts one thread running `body`; tests give one that fails.
    using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

    // Starts `count` workers; 0 means one per hardware thread (at least one). When a thread
    // cannot be started (std::system_error), the workers already running are stopped and
    // joined before the error goes on to the caller.
    explicit ThreadPool(uint32_t count, ThreadStarter start = {});
    // Runs every task still queued, then joins the workers.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Queues `task`; the future becomes ready once it has run and holds any exception it
    // threw. Throws std::runtime_error once the pool is shutting down.
    std::future<void> Enqueue(std::function<void()> task);

    // Queues `count` copies of `task`, whose outcome the caller keeps by itself (a task
    // that throws ends the process). Throws std::runtime_error once the pool is shutting
    // down, with nothing queued.
    void EnqueueCopies(std::size_t count, const std::function<void()>& task);

    uint32_t ThreadCount() const { return threadCount; }

    // Says that a frame has begun, for a pool whose batches come once a frame. The pool
    // expects the next frame after as long as passed since the last call (from 1 to 100
    // ms; otherwise it expects nothing). Shortly before then, as many idle workers as the
    // frame's largest batch could use wake on their own timer and look for work until a
    // little after it: on some machines (virtual ones especially) a sleeping thread woken
    // by another takes milliseconds to run, while one woken by its own timer takes a
    // fraction of one. A late frame costs nothing but a wait as without the call.
    void FrameBegins();

private:
    using Clock = std::chrono::steady_clock;
    void WorkerLoop(uint32_t index);
    void Queue(std::size_t count, const std::function<void()>& task);
    // Takes `mutex`, looking for it a moment before sleeping on it.
    void LockBriefly(std::unique_lock<std::mutex>& lock);
    // Waits for a task, or the end; returns with `mutex` held.
    void WaitForWork(uint32_t index, std::unique_lock<std::mutex>& lock);
    // Lets the workers finish the queue and joins them.
    void Stop();

    std::mutex mutex;
    bool running = true;
    std::deque<std::function<void()>> tasks;
    // The length of `tasks`, read by a worker looking for work before it sleeps.
    std::atomic<std::size_t> queued{0};
    // The frame rhythm FrameBegins learns: when the last frame began, when the next is
    // expected (none: Clock::time_point{}), the most tasks queued at once since the last
    // frame began, and how many workers wake for the next.
    Clock::time_point lastFrame{};
    Clock::time_point nextFrame{};
    std::size_t peakQueued = 0;
    uint32_t wakeAhead = 0;
    // For each worker: asleep with no timer set, so that it learns of a new frame only
    // when told.
    std::vector<char> sleepsUntilTold;
    // Workers asleep on `wakeUp`, timed or not.
    uint32_t sleepers = 0;
    uint32_t threadCount = 0;
    std::vector<std::thread> threads;
    std::condition_variable wakeUp;
};

// The processors this process may run on: its affinity mask, which is fewer than the
// machine's when it is pinned to some; at least 1.
uint32_t UsableProcessors();

// Runs task(0) .. task(count - 1) and leaves their outcomes in `futures`, in index order:
// the last runs on the calling thread, which would only wait otherwise, so the work begins
// at once; up to one worker per other task draws the others one after another. Then the
// caller draws, itself, every task no worker has begun yet, rather than wait for a worker
// to wake or come free, and looks for the workers' tasks to end a moment before it sleeps. Each
// task runs once. Returns once every task has run (no task outlives `task`); reading a future gives
// its outcome.
void RunOnPoolAndCaller(ThreadPool& pool, std::size_t count,
                        const std::function<void(std::size_t)>& task,
                        std::vector<std::future<void>>& futures);

}  // namespace platform
