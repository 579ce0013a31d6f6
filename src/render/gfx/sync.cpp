/*
 * Wraps timeline semaphores, which the CPU can wait on, and binary ones, with a process-wide hook
 * that can replace the outcome of a wait. Wait runs through the device's WaitInSlices, under the
 * caller's timeout or the device's policy limit.
 */
#include "render/gfx/sync.h"

#include <algorithm>
#include <atomic>
#include <chrono>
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
    // Without this chained struct Vulkan would create a binary semaphore.
    info.pNext = &type;
    Check(vkCreateSemaphore(device.Handle(), &info, nullptr, &semaphore_), "vkCreateSemaphore");
    device.SetName(VK_OBJECT_TYPE_SEMAPHORE, semaphore_, name);
}

TimelineFence::~TimelineFence() {
    vkDestroySemaphore(device_.Handle(), semaphore_, nullptr);
}

// Does not block. The counter only rises, so a result of 7 means values up to 7 have been reached.
uint64_t TimelineFence::CompletedValue() const {
    uint64_t value = 0;
    vkGetSemaphoreCounterValue(device_.Handle(), semaphore_, &value);
    return value;
}

namespace {
// Atomic, so the hook can be set while other threads are waiting.
std::atomic<ForcedWaitHook> gForcedWait{nullptr};
}  // namespace

void SetForcedWaitHook(ForcedWaitHook hook) {
    gForcedWait.store(hook);
}

VkResult ForcedWaitResult(TimelineFence::Kind kind) {
    // Loaded once, so the null test and the call see the same pointer. Without a hook, SUCCESS
    // means the real wait goes ahead.
    const ForcedWaitHook hook = gForcedWait.load();
    return hook ? hook(kind) : VK_SUCCESS;
}

// With kPolicyLimit the hook is consulted and a timeout goes to FailWait; with an explicit timeout
// the hook is skipped and running out returns false.
bool TimelineFence::Wait(uint64_t value, uint64_t timeoutNs, Kind kind) const {
    VkSemaphoreWaitInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
    info.semaphoreCount = 1;
    info.pSemaphores = &semaphore_;
    info.pValues = &value;
    const GpuWaitPolicy& policy = device_.WaitPolicy();
    const bool byPolicy = timeoutNs == kPolicyLimit;
    // Every kind except Frame gets the upload limit.
    const uint32_t limitMs = kind == Kind::Frame ? policy.frameLimitMs : policy.uploadLimitMs;
    const VkResult forced = byPolicy ? ForcedWaitResult(kind) : VK_SUCCESS;
    if (forced == VK_ERROR_DEVICE_LOST) device_.FailWait(forced, limitMs, "vkWaitSemaphores");
    const uint64_t limitNs = byPolicy ? uint64_t{limitMs} * 1'000'000 : timeoutNs;
    const VkResult r = device_.WaitInSlices(limitNs, [&](uint64_t sliceNs) {
        // A forced timeout sleeps through the slices instead of waiting, so the limit passes in
        // real time.
        if (forced != VK_TIMEOUT) return vkWaitSemaphores(device_.Handle(), &info, sliceNs);
        std::this_thread::sleep_for(std::chrono::nanoseconds(sliceNs));
        return VK_TIMEOUT;
    });
    if (r == VK_SUCCESS) return true;
    if (r == VK_ERROR_DEVICE_LOST) device_.FailWait(r, limitMs, "vkWaitSemaphores");
    if (r != VK_TIMEOUT) Check(r, "vkWaitSemaphores");
    if (!byPolicy) return false;
    // FailWait must not return, as no value is returned after it.
    device_.FailWait(VK_TIMEOUT, limitMs, "vkWaitSemaphores");
}

// Vulkan requires the value to be greater than the current counter.
void TimelineFence::SignalFromCpu(uint64_t value) {
    VkSemaphoreSignalInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO};
    info.semaphore = semaphore_;
    info.value = value;
    Check(vkSignalSemaphore(device_.Handle(), &info), "vkSignalSemaphore");
}

// With no type struct this is a binary semaphore, the kind that swap chain acquire and present
// require.
Semaphore::Semaphore(Device& device, const std::string& name) : device_(device) {
    VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    Check(vkCreateSemaphore(device.Handle(), &info, nullptr, &semaphore_), "vkCreateSemaphore");
    device.SetName(VK_OBJECT_TYPE_SEMAPHORE, semaphore_, name);
}

Semaphore::~Semaphore() {
    vkDestroySemaphore(device_.Handle(), semaphore_, nullptr);
}

}  // namespace gfx
