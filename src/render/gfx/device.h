#pragma once
// The Vulkan instance, device and its one graphics queue.
//
// One queue serves the frame and the loader thread's texture uploads, so every use of
// it (submit, present, wait idle) goes through this class under its lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "render/gfx/common.h"

namespace gfx {

class MemoryAllocator;
class CommandList;
class TimelineFence;
class DescriptorHeap;

// For a runtime that must make or choose the instance and the device itself (a VR
// runtime's Vulkan binding); each hook left empty does the ordinary thing.
struct DeviceCreationHooks {
    std::function<VkResult(const VkInstanceCreateInfo&, VkInstance*)> createInstance;
    // The physical device to use; VK_NULL_HANDLE when the runtime has none to offer.
    std::function<VkPhysicalDevice(VkInstance)> physicalDevice;
    std::function<VkResult(VkPhysicalDevice, const VkDeviceCreateInfo&, VkDevice*)> createDevice;
};

struct DeviceDesc {
    std::string appName = "vyn";
    // Turns on VK_LAYER_KHRONOS_validation; each warning or error goes to onMessage.
    bool validation = false;
    std::function<void(const std::string& message)> onMessage;
    // Instance extensions a window surface needs (from the window system); when not
    // empty the device also gets the swap-chain extension.
    std::vector<std::string> instanceExtensions;
    // Size of the shader-visible descriptor heap (see DescriptorHeap).
    uint32_t descriptorCount = 50000;
    DeviceCreationHooks hooks;
};

// One submission on the queue.
struct SubmitDesc {
    std::span<CommandList* const> lists;
    // Binary semaphores to wait for (with the stages that wait) and to signal.
    std::vector<VkSemaphore> waitSemaphores;
    std::vector<VkPipelineStageFlags2> waitStages;
    std::vector<VkSemaphore> signalSemaphores;
    // Timeline fence to signal with `fenceValue` when the work completes (optional).
    const TimelineFence* fence = nullptr;
    uint64_t fenceValue = 0;
};

// How the CPU's waits on the GPU end when the GPU does not answer. Every wait is bounded:
// a GPU that hangs (or a rasteriser thread of a CPU device that loops) must not hang the
// process with it.
uint64_t SteadyClockNs();

struct GpuWaitPolicy {
    uint32_t frameLimitMs = 10000;   // a frame, or a swap chain image to draw into
    uint32_t uploadLimitMs = 60000;  // ImmediateSubmit and waiting for the queue to drain
    // Asked between slices of a wait; once it has been true for `stopAfterMs`, onStop.
    std::function<bool()> stopRequested;
    uint32_t stopAfterMs = 2000;
    std::function<void()> onStop;
    // A wait that ran past its limit (VK_TIMEOUT, with the limit) or a lost device
    // (VK_ERROR_DEVICE_LOST); `what` names the call that waited. Expected to end the
    // process; when it returns, the wait throws VulkanError.
    std::function<void(VkResult result, uint32_t limitMs, const char* what)> onFailure;
    // The clock the limits count in, nanoseconds; by default a steady clock.
    uint64_t (*clockNs)() = SteadyClockNs;
};

class Device {
public:
    explicit Device(const DeviceDesc& desc);  // throws VulkanError
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    VkInstance Instance() const { return instance_; }
    VkPhysicalDevice Physical() const { return physical_; }
    VkDevice Handle() const { return device_; }
    uint32_t QueueFamily() const { return queueFamily_; }
    const VkPhysicalDeviceProperties& Properties() const { return properties_; }
    bool HasSwapchain() const { return swapchainEnabled_; }
    bool HasValidation() const { return validation_; }
    bool SupportsBC() const { return bcSupported_; }
    bool SupportsAnisotropy() const { return anisotropySupported_; }

    MemoryAllocator& Allocator() { return *allocator_; }
    DescriptorHeap& Descriptors() { return *descriptors_; }

    // Queue access, serialised by the queue lock.
    void Submit(const SubmitDesc& desc);
    VkResult Present(const VkPresentInfoKHR& info);
    // Waits (within the upload limit) until everything submitted so far has completed.
    void WaitIdle();

    void SetWaitPolicy(GpuWaitPolicy policy) { waitPolicy_ = std::move(policy); }
    const GpuWaitPolicy& WaitPolicy() const { return waitPolicy_; }
    // Reports a failed wait or a lost device through the policy; throws when it returns.
    [[noreturn]] void FailWait(VkResult result, uint32_t limitMs, const char* what) const;
    // Calls `step` with a timeout of one slice (at most 50 ms) until it returns anything
    // but VK_TIMEOUT, or `limitNs` have passed on the policy's clock (then VK_TIMEOUT). In
    // slices, so that a quit is noticed while the GPU or the window is stuck (the policy's
    // stopRequested and onStop); on a clock that counts only the time the process could
    // run, a process stopped meanwhile does not find its wait failed when it goes on, and
    // a driver that returns early only makes the wait ask again.
    VkResult WaitInSlices(uint64_t limitNs,
                          const std::function<VkResult(uint64_t sliceNs)>& step) const;
    // Holds the queue for a caller that hands it to someone else (a VR runtime's frame
    // calls use the queue themselves).
    std::unique_lock<std::mutex> LockQueue() { return std::unique_lock(queueMutex_); }
    uint32_t QueueIndex() const { return 0; }

    // Records with `record` into a one-off command list on the calling thread, submits it
    // and waits for it (used for uploads and initial layouts; safe from any thread).
    void ImmediateSubmit(const std::function<void(CommandList&)>& record);

    // Debug name of any Vulkan object (no-op without VK_EXT_debug_utils).
    void SetName(VkObjectType type, uint64_t handle, const std::string& name) const;
    template <typename T>
    void SetName(VkObjectType type, T handle, const std::string& name) const {
        SetName(type, reinterpret_cast<uint64_t>(handle), name);
    }

    // Set layouts of one descriptor (binding 0, all stages), shared by every pipeline
    // layout and every descriptor slot so that they are compatible.
    VkDescriptorSetLayout SingleDescriptorLayout(VkDescriptorType type) const;

private:
    void CreateInstance(const DeviceDesc& desc);
    void PickPhysicalDevice(const DeviceCreationHooks& hooks);
    void CreateDevice(const DeviceCreationHooks& hooks);
    void Destroy();

    VkInstance instance_ = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
    VkPhysicalDevice physical_ = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties properties_{};
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    uint32_t queueFamily_ = 0;
    bool swapchainEnabled_ = false;
    bool validation_ = false;
    bool debugUtils_ = false;
    bool bcSupported_ = false;
    bool anisotropySupported_ = false;
    std::function<void(const std::string&)> onMessage_;
    PFN_vkSetDebugUtilsObjectNameEXT setName_ = nullptr;
    VkDescriptorSetLayout uniformLayout_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout sampledLayout_ = VK_NULL_HANDLE;
    std::unique_ptr<MemoryAllocator> allocator_;
    std::unique_ptr<DescriptorHeap> descriptors_;
    std::mutex queueMutex_;
    GpuWaitPolicy waitPolicy_;

    static VKAPI_ATTR VkBool32 VKAPI_CALL OnDebugMessage(
        VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT types,
        const VkDebugUtilsMessengerCallbackDataEXT* data, void* user);
};

}  // namespace gfx
