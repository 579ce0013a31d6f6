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
    sleepsUntilTold.assign(threadCount, 0);
    try {
        for (uint32_t i = 0; i < threadCount; ++i) {
            auto body = [this, i] { WorkerLoop(i); };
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
    Queue(1, [packaged] { (*packaged)(); });
    return future;
}

void ThreadPool::EnqueueCopies(std::size_t count, const std::function<void()>& task) {
    if (count) Queue(count, task);
}

void ThreadPool::Queue(std::size_t count, const std::function<void()>& task) {
    std::size_t wake = 0;
    {
        std::unique_lock lock(mutex, std::defer_lock);
        LockBriefly(lock);
        if (!running) throw std::runtime_error("Cannot schedule new task after shutdown.");
        for (std::size_t i = 0; i < count; ++i) tasks.push_back(task);
        queued.store(tasks.size(), std::memory_order_relaxed);
        peakQueued = std::max(peakQueued, tasks.size());
        // Workers looking for work find it by themselves; only sleeping ones are told.
        wake = std::min(count, std::size_t(sleepers));
    }
    for (std::size_t i = 0; i < wake; ++i) wakeUp.notify_one();
}

namespace {

// How long a worker that ran out of tasks looks for more before it sleeps. A show queues
// its batches a fraction of a millisecond apart (the girls' update, then their physics
// step and write-back), while waking a sleeping thread can take a millisecond or more on a
// busy machine.
constexpr auto kLookBeforeSleeping = std::chrono::microseconds(250);
// How long a batch's caller looks for the end of the tasks workers began before it sleeps.
constexpr auto kLookForTheEnd = std::chrono::microseconds(2000);
// How long before an expected frame its workers wake, and how long after it they look for
// its first batch before they sleep. When every worker's timer is due at once, here half of
// them run 0.3 ms late and one in ten more than 2 ms late; a frame paced by the display
// comes within a fraction of a millisecond of its time.
constexpr auto kWakeBeforeFrame = std::chrono::microseconds(2000);
constexpr auto kLookAfterFrame = std::chrono::microseconds(1000);
// Frames further apart than this are not a rhythm worth waking for (a pause, a load).
constexpr auto kShortestFrame = std::chrono::milliseconds(1);
constexpr auto kLongestFrame = std::chrono::milliseconds(100);

void PauseBriefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Spins until a task is queued or `until` passes.
void LookForWork(const std::atomic<std::size_t>& queued,
                 std::chrono::steady_clock::time_point until) {
    while (queued.load(std::memory_order_relaxed) == 0 && std::chrono::steady_clock::now() < until)
        PauseBriefly();
}

}  // namespace

void ThreadPool::LockBriefly(std::unique_lock<std::mutex>& lock) {
    // A thread blocked on the mutex sleeps, and is woken as slowly as any sleeping thread;
    // the pool's mutex is only ever held for a moment, so it is worth a short wait.
    for (int i = 0; i < 4000; ++i) {
        if (lock.try_lock()) return;
        PauseBriefly();
    }
    lock.lock();
}

void ThreadPool::FrameBegins() {
    const Clock::time_point now = Clock::now();
    bool tell = false;
    {
        std::lock_guard lock(mutex);
        const auto frame = now - lastFrame;
        const bool rhythm =
            lastFrame != Clock::time_point{} && frame >= kShortestFrame && frame <= kLongestFrame;
        lastFrame = now;
        nextFrame = rhythm ? now + frame : Clock::time_point{};
        // The frame before this one's largest batch: one worker for each of its tasks.
        wakeAhead = uint32_t(std::min<std::size_t>(peakQueued, threadCount));
        peakQueued = tasks.size();
        if (rhythm)
            for (uint32_t i = 0; i < wakeAhead; ++i) tell = tell || sleepsUntilTold[i];
    }
    // Workers asleep without a timer set it for the new frame (a late frame only).
    if (tell) wakeUp.notify_all();
}

void ThreadPool::WaitForWork(uint32_t index, std::unique_lock<std::mutex>& lock) {
    while (running && tasks.empty()) {
        const Clock::time_point frame = nextFrame;
        const Clock::time_point now = Clock::now();
        if (index >= wakeAhead || frame == Clock::time_point{} || now >= frame + kLookAfterFrame) {
            sleepsUntilTold[index] = 1;
            ++sleepers;
            wakeUp.wait(lock);
            --sleepers;
            sleepsUntilTold[index] = 0;
        } else if (now < frame - kWakeBeforeFrame) {
            ++sleepers;
            wakeUp.wait_until(lock, frame - kWakeBeforeFrame);
            --sleepers;
        } else {
            lock.unlock();
            LookForWork(queued, frame + kLookAfterFrame);
            LockBriefly(lock);
        }
    }
}

void ThreadPool::WorkerLoop(uint32_t index) {
    std::unique_lock lock(mutex);
    for (;;) {
        if (running && tasks.empty()) {
            lock.unlock();
            LookForWork(queued, Clock::now() + kLookBeforeSleeping);
            LockBriefly(lock);
        }
        WaitForWork(index, lock);
        if (!running && tasks.empty()) return;
        std::function<void()> task = std::move(tasks.front());
        tasks.pop_front();
        queued.store(tasks.size(), std::memory_order_relaxed);
        lock.unlock();
        task();
        LockBriefly(lock);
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
    // Each task is run by the thread that draws its index next, a worker or the caller; a
    // packaged task keeps its outcome in its future whichever thread runs it. A few workers
    // that each draw until none is left cost fewer wake-ups and allocations than a queued
    // task per index. A worker that starts once every index is drawn does nothing, so the
    // batch outlives this call.
    struct Batch {
        std::atomic<std::size_t> next{0};
        std::atomic<std::size_t> finished{0};
        std::vector<std::packaged_task<void()>> runs;
    };
    auto batch = std::make_shared<Batch>();
    batch->runs.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        batch->runs[i] = std::packaged_task<void()>([&task, i] { task(i); });
        futures.push_back(batch->runs[i].get_future());
    }
    // The last task is the caller's; the workers draw from the others.
    const std::size_t shared = count - 1;
    const auto draw = [](Batch& b, std::size_t end) {
        for (std::size_t i; (i = b.next.fetch_add(1, std::memory_order_acq_rel)) < end;) {
            b.runs[i]();
            b.finished.fetch_add(1, std::memory_order_release);
        }
    };
    const auto finish = [&] {
        batch->runs[count - 1]();
        batch->finished.fetch_add(1, std::memory_order_release);
        draw(*batch, shared);
        // What is left was begun by a worker, and is most likely about to end: this thread
        // looks for the end a moment before it sleeps, since a sleeping thread woken by
        // another can take milliseconds to run again.
        const auto until = std::chrono::steady_clock::now() + kLookForTheEnd;
        while (batch->finished.load(std::memory_order_acquire) < count &&
               std::chrono::steady_clock::now() < until)
            PauseBriefly();
        for (std::future<void>& f : futures) f.wait();
    };
    try {
        pool.EnqueueCopies(std::min<std::size_t>(shared, pool.ThreadCount()),
                           [batch, shared, draw] { draw(*batch, shared); });
    } catch (...) {
        // A pool shutting down refuses the rest: the caller runs what no worker has taken,
        // so that no task outlives `task`.
        finish();
        throw;
    }
    finish();
}

}  // namespace platform
