#include "render/gfx/sync.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "render/gfx/common.h"
#include "render/gfx/device.h"

namespace gfx {

TimelineFence::TimelineFence(Device& device, uint64_t initial, const std::string& name)
    : device_(device) {
    VkSemaphoreTypeCreateInfo type{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
    type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
    type.initialValue = initial;
    VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    info.pNext = &type;
    Check(vkCreateSemaphore(device.Handle(), &info, nullptr, &semaphore_), "vkCreateSemaphore");
    device.SetName(VK_OBJECT_TYPE_SEMAPHORE, semaphore_, name);
}

TimelineFence::~TimelineFence() {
    vkDestroySemaphore(device_.Handle(), semaphore_, nullptr);
}

uint64_t TimelineFence::CompletedValue() const {
    uint64_t value = 0;
    vkGetSemaphoreCounterValue(device_.Handle(), semaphore_, &value);
    return value;
}

namespace {
#ifdef VYN_TEST_HOOKS
// For the failure tests: VYN_TEST_GPU_WAIT=RESULT[:KIND]@N, RESULT device_lost or timeout,
// KIND frame, upload or idle (the waits for the whole queue; any when left out). The Nth wait of
// that kind with the device's limit (counted from 1), and every later one, finds the device lost,
// or waits as on a GPU that never completes.
struct ForcedWait {
    VkResult result = VK_SUCCESS;
    int kind = -1;  // TimelineFence::Kind, or -1 for any
    long from = 1;
};

VkResult ForcedWaitResult(TimelineFence::Kind kind) {
    static const ForcedWait forced = [] {
        ForcedWait f;
        const char* v = std::getenv("VYN_TEST_GPU_WAIT");
        if (!v) return f;
        std::string spec(v);
        if (const size_t at = spec.find('@'); at != std::string::npos) {
            f.from = std::atol(spec.c_str() + at + 1);
            spec.resize(at);
        }
        if (const size_t colon = spec.find(':'); colon != std::string::npos) {
            const std::string k = spec.substr(colon + 1);
            f.kind = int(k == "upload" ? TimelineFence::Kind::Upload
                         : k == "idle" ? TimelineFence::Kind::Idle
                                       : TimelineFence::Kind::Frame);
            spec.resize(colon);
        }
        if (spec == "device_lost") f.result = VK_ERROR_DEVICE_LOST;
        if (spec == "timeout") f.result = VK_TIMEOUT;
        return f;
    }();
    static std::atomic<long> count{0};
    if (forced.result == VK_SUCCESS || (forced.kind >= 0 && forced.kind != int(kind)))
        return VK_SUCCESS;
    const long n = ++count;
    if (n < forced.from) return VK_SUCCESS;
    // The tests wait for this line before acting on the stuck wait.
    if (n == forced.from) std::fprintf(stderr, "VYN_TEST_GPU_WAIT: forced from wait %ld\n", n);
    return forced.result;
}
#else
VkResult ForcedWaitResult(TimelineFence::Kind) {
    return VK_SUCCESS;
}
#endif
}  // namespace

bool TimelineFence::Wait(uint64_t value, uint64_t timeoutNs, Kind kind) const {
    VkSemaphoreWaitInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
    info.semaphoreCount = 1;
    info.pSemaphores = &semaphore_;
    info.pValues = &value;
    const GpuWaitPolicy& policy = device_.WaitPolicy();
    const bool byPolicy = timeoutNs == kPolicyLimit;
    const uint32_t limitMs = kind == Kind::Frame ? policy.frameLimitMs : policy.uploadLimitMs;
    const VkResult forced = byPolicy ? ForcedWaitResult(kind) : VK_SUCCESS;
    if (forced == VK_ERROR_DEVICE_LOST) device_.FailWait(forced, limitMs, "vkWaitSemaphores");
    const uint64_t limitNs = byPolicy ? uint64_t{limitMs} * 1'000'000 : timeoutNs;
    // In slices, so that a quit is noticed while the GPU is stuck. Only the time the process
    // could run counts: a slice counts at most its own length, so a process stopped (a
    // debugger, Ctrl-Z) or not scheduled meanwhile does not find its GPU failed when it
    // goes on.
    constexpr uint64_t kSliceNs = 50'000'000;
    uint64_t countedNs = 0;
    for (;;) {
        const uint64_t left = countedNs >= limitNs ? 0 : limitNs - countedNs;
        const uint64_t slice = std::min(left, kSliceNs);
        const auto sliceStart = std::chrono::steady_clock::now();
        VkResult r = VK_TIMEOUT;
        if (forced == VK_TIMEOUT)
            std::this_thread::sleep_for(std::chrono::nanoseconds(slice));
        else
            r = vkWaitSemaphores(device_.Handle(), &info, slice);
        if (r == VK_SUCCESS) return true;
        if (r == VK_ERROR_DEVICE_LOST) device_.FailWait(r, limitMs, "vkWaitSemaphores");
        if (r != VK_TIMEOUT) Check(r, "vkWaitSemaphores");
        const uint64_t tookNs = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::steady_clock::now() - sliceStart)
                                             .count());
        // At least 1 ms a slice, so that a driver that gives up early cannot spin for ever.
        countedNs += std::max<uint64_t>(std::min(tookNs, slice), 1'000'000);
        if (countedNs >= limitNs) {
            if (!byPolicy) return false;
            device_.FailWait(VK_TIMEOUT, limitMs, "vkWaitSemaphores");
        }
        if (countedNs >= uint64_t{policy.stopAfterMs} * 1'000'000 && policy.stopRequested &&
            policy.onStop && policy.stopRequested())
            policy.onStop();
    }
}

void TimelineFence::SignalFromCpu(uint64_t value) {
    VkSemaphoreSignalInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO};
    info.semaphore = semaphore_;
    info.value = value;
    Check(vkSignalSemaphore(device_.Handle(), &info), "vkSignalSemaphore");
}

Semaphore::Semaphore(Device& device, const std::string& name) : device_(device) {
    VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    Check(vkCreateSemaphore(device.Handle(), &info, nullptr, &semaphore_), "vkCreateSemaphore");
    device.SetName(VK_OBJECT_TYPE_SEMAPHORE, semaphore_, name);
}

Semaphore::~Semaphore() {
    vkDestroySemaphore(device_.Handle(), semaphore_, nullptr);
}

}  // namespace gfx
