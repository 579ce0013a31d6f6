#include "platform/thread_pool.h"

#include <sched.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace platform {

ThreadPool::ThreadPool(uint32_t count, ThreadStarter start) {
    threadCount = count ? count : std::thread::hardware_concurrency();
    // hardware_concurrency may report 0 when it cannot tell; a pool without workers would
    // leave every future waiting for ever.
    if (threadCount == 0) threadCount = 1;
    threads.reserve(threadCount);
    try {
        for (uint32_t i = 0; i < threadCount; ++i) {
            auto body = [this] { WorkerLoop(); };
            threads.push_back(start ? start(body) : std::thread(body));
        }
    } catch (...) {
        // No destructor runs for a half-built pool: the workers started so far must end
        // here, or their std::thread objects would terminate the process.
        Stop();
        throw;
    }
}

ThreadPool::~ThreadPool() {
    Stop();
}

void ThreadPool::Stop() {
    {
        std::lock_guard lock(mutex);
        running = false;
    }
    wakeUp.notify_all();
    for (auto& thread : threads)
        if (thread.joinable()) thread.join();
}

std::future<void> ThreadPool::Enqueue(std::function<void()> task) {
    auto packaged = std::make_shared<std::packaged_task<void()>>(std::move(task));
    std::future<void> future = packaged->get_future();
    {
        std::lock_guard lock(mutex);
        if (!running) throw std::runtime_error("Cannot schedule new task after shutdown.");
        tasks.emplace_back([packaged] { (*packaged)(); });
    }
    wakeUp.notify_one();
    return future;
}

void ThreadPool::WorkerLoop() {
    std::unique_lock lock(mutex);
    for (;;) {
        wakeUp.wait(lock, [this] { return !running || !tasks.empty(); });
        if (!running && tasks.empty()) return;
        std::function<void()> task = std::move(tasks.front());
        tasks.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
}

uint32_t UsableProcessors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return uint32_t(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

void RunOnPoolAndCaller(ThreadPool& pool, std::size_t count,
                        const std::function<void(std::size_t)>& task,
                        std::vector<std::future<void>>& futures) {
    futures.clear();
    if (count == 0) return;
    try {
        for (std::size_t i = 0; i + 1 < count; ++i)
            futures.push_back(pool.Enqueue([&task, i] { task(i); }));
    } catch (...) {
        // A pool shutting down refuses the rest; those it took still refer to `task`.
        for (std::future<void>& f : futures) f.wait();
        throw;
    }
    // A packaged task keeps the caller's exception in its future, as the pool's tasks do.
    std::packaged_task<void()> last([&task, count] { task(count - 1); });
    futures.push_back(last.get_future());
    last();
    for (std::future<void>& f : futures) f.wait();
}

}  // namespace platform
