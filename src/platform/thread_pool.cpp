#include "platform/thread_pool.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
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
        queued.store(tasks.size(), std::memory_order_relaxed);
    }
    wakeUp.notify_one();
    return future;
}

namespace {

// How long a worker that ran out of tasks looks for more before it sleeps. A show queues
// its batches a fraction of a millisecond apart (the girls' update, then their physics
// step and write-back), while waking a sleeping thread can take a millisecond or more on a
// busy machine.
constexpr auto kLookBeforeSleeping = std::chrono::microseconds(250);

void PauseBriefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

}  // namespace

void ThreadPool::WorkerLoop() {
    std::unique_lock lock(mutex);
    for (;;) {
        if (running && tasks.empty()) {
            lock.unlock();
            const auto until = std::chrono::steady_clock::now() + kLookBeforeSleeping;
            while (queued.load(std::memory_order_relaxed) == 0 &&
                   std::chrono::steady_clock::now() < until)
                PauseBriefly();
            lock.lock();
        }
        wakeUp.wait(lock, [this] { return !running || !tasks.empty(); });
        if (!running && tasks.empty()) return;
        std::function<void()> task = std::move(tasks.front());
        tasks.pop_front();
        queued.store(tasks.size(), std::memory_order_relaxed);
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
    // Each task is taken once, by a worker or by the caller; a packaged task keeps the
    // outcome in its future whichever thread runs it. A worker that comes to a task already
    // taken does nothing, so the slots outlive this call.
    struct Slot {
        std::atomic<bool> taken{false};
        std::packaged_task<void()> run;
    };
    auto slots = std::make_shared<std::vector<Slot>>(count);
    for (std::size_t i = 0; i < count; ++i) {
        (*slots)[i].run = std::packaged_task<void()>([&task, i] { task(i); });
        futures.push_back((*slots)[i].run.get_future());
    }
    const auto take = [](Slot& slot) {
        if (!slot.taken.exchange(true, std::memory_order_acq_rel)) slot.run();
    };
    std::size_t queued = 0;
    try {
        for (; queued + 1 < count; ++queued)
            pool.Enqueue([slots, queued, take] { take((*slots)[queued]); });
    } catch (...) {
        // A pool shutting down refuses the rest; those it took still refer to `task`.
        for (std::size_t i = 0; i < queued; ++i) futures[i].wait();
        throw;
    }
    take((*slots)[count - 1]);
    for (std::size_t i = count - 1; i-- > 0;) take((*slots)[i]);
    // What is left was begun by a worker.
    for (std::future<void>& f : futures) f.wait();
}

}  // namespace platform
