#include "render/gfx/sync.h"

#include <algorithm>
#include <atomic>
#include <chrono>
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
// For the failure tests: VYN_TEST_GPU_WAIT=device_lost@N makes the Nth wait with the
// device's limit (counted from 1), and every later one, find the device lost; timeout@N
// makes them wait as on a GPU that never completes.
VkResult ForcedWaitResult() {
    static const std::pair<VkResult, long> forced = [] {
        const char* v = std::getenv("VYN_TEST_GPU_WAIT");
        if (!v) return std::pair<VkResult, long>{VK_SUCCESS, 0};
        const char* at = std::strchr(v, '@');
        const long n = at ? std::atol(at + 1) : 1;
        const std::string kind(v, at ? size_t(at - v) : std::strlen(v));
        if (kind == "device_lost") return std::pair{VK_ERROR_DEVICE_LOST, n};
        if (kind == "timeout") return std::pair{VK_TIMEOUT, n};
        return std::pair<VkResult, long>{VK_SUCCESS, 0};
    }();
    static std::atomic<long> count{0};
    if (forced.first == VK_SUCCESS) return VK_SUCCESS;
    return ++count >= forced.second ? forced.first : VK_SUCCESS;
}
#else
VkResult ForcedWaitResult() {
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
    const VkResult forced = byPolicy ? ForcedWaitResult() : VK_SUCCESS;
    if (forced == VK_ERROR_DEVICE_LOST) device_.FailWait(forced, limitMs, "vkWaitSemaphores");
    const uint64_t limitNs = byPolicy ? uint64_t{limitMs} * 1'000'000 : timeoutNs;
    // In slices, so that a quit is noticed while the GPU is stuck.
    constexpr uint64_t kSliceNs = 50'000'000;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const uint64_t elapsedNs = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                std::chrono::steady_clock::now() - start)
                                                .count());
        const uint64_t left = elapsedNs >= limitNs ? 0 : limitNs - elapsedNs;
        const uint64_t slice = std::min(left, kSliceNs);
        VkResult r = VK_TIMEOUT;
        if (forced == VK_TIMEOUT)
            std::this_thread::sleep_for(std::chrono::nanoseconds(slice));
        else
            r = vkWaitSemaphores(device_.Handle(), &info, slice);
        if (r == VK_SUCCESS) return true;
        if (r == VK_ERROR_DEVICE_LOST) device_.FailWait(r, limitMs, "vkWaitSemaphores");
        if (r != VK_TIMEOUT) Check(r, "vkWaitSemaphores");
        if (left <= kSliceNs) {
            if (!byPolicy) return false;
            device_.FailWait(VK_TIMEOUT, limitMs, "vkWaitSemaphores");
        }
        if (elapsedNs >= uint64_t{policy.stopAfterMs} * 1'000'000 && policy.stopRequested &&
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
