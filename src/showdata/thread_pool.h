#pragma once
// The show's fixed set of worker threads: a FIFO queue of tasks, each with a future.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

class ThreadPool {
public:
    // Starts `count` workers; 0 means one per hardware thread (at least one).
    explicit ThreadPool(uint32_t count);
    // Runs every task still queued, then joins the workers.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Queues `task`; the future becomes ready once it has run and holds any exception it
    // threw. Throws std::runtime_error once the pool is shutting down.
    std::future<void> Enqueue(std::function<void()> task);

    uint32_t ThreadCount() const { return threadCount; }

private:
    void WorkerLoop();

    std::mutex mutex;
    bool running = true;
    std::deque<std::function<void()>> tasks;
    uint32_t threadCount = 0;
    std::vector<std::thread> threads;
    std::condition_variable wakeUp;
};
