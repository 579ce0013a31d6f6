#pragma once
// GPU synchronisation: a timeline fence for the CPU to wait on, binary semaphores for
// the swap chain.
#include <cstdint>
#include <string>

#include <vulkan/vulkan.h>

namespace gfx {

class Device;

class TimelineFence {
public:
    TimelineFence(Device& device, uint64_t initial, const std::string& name);
    ~TimelineFence();
    TimelineFence(const TimelineFence&) = delete;
    TimelineFence& operator=(const TimelineFence&) = delete;

    VkSemaphore Handle() const { return semaphore_; }
    uint64_t CompletedValue() const;
    // Waits until the fence reaches `value`; false when `timeoutNs` passes first.
    // kPolicyLimit waits up to the device's limit for `kind` (see GpuWaitPolicy), and past
    // it, or when the device is lost, reports the failure through the policy.
    static constexpr uint64_t kPolicyLimit = UINT64_MAX;
    // Idle: a wait for everything submitted (the upload limit applies). Acquire: the swap
    // chain's wait for an image to draw into (the frame limit applies), named here for the
    // forced results below.
    enum class Kind { Frame, Upload, Idle, Acquire };
    bool Wait(uint64_t value, uint64_t timeoutNs = kPolicyLimit, Kind kind = Kind::Frame) const;
    void SignalFromCpu(uint64_t value);

private:
    Device& device_;
    VkSemaphore semaphore_ = VK_NULL_HANDLE;
};

// For the failure tests' viewer only: the result a wait with the device's limit takes
// instead of waiting (VK_SUCCESS: it waits; VK_TIMEOUT: it waits as on a GPU that never
// completes; VK_ERROR_DEVICE_LOST: the device is lost).
using ForcedWaitHook = VkResult (*)(TimelineFence::Kind kind);
void SetForcedWaitHook(ForcedWaitHook hook);
// The forced result of a wait of `kind` (VK_SUCCESS without a hook).
VkResult ForcedWaitResult(TimelineFence::Kind kind);

class Semaphore {
public:
    Semaphore(Device& device, const std::string& name);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;
    VkSemaphore Handle() const { return semaphore_; }

private:
    Device& device_;
    VkSemaphore semaphore_ = VK_NULL_HANDLE;
};

}  // namespace gfx
