#pragma once
// The window's swap chain. Its images are only blitted onto (CopyDest) and presented.
#include <cstdint>
#include <memory>
#include <vector>

#include <vulkan/vulkan.h>

#include "render/gfx/resources.h"

namespace gfx {

class Device;

// A window surface made by the window system (e.g. SDL_Vulkan_CreateSurface); owned.
class Surface {
public:
    Surface(Device& device, VkSurfaceKHR surface) : device_(device), surface_(surface) {}
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    VkSurfaceKHR Handle() const { return surface_; }

private:
    Device& device_;
    VkSurfaceKHR surface_;
};

enum class SwapResult : uint8_t {
    Ok,
    Suboptimal,   // usable, but should be rebuilt
    OutOfDate,    // must be rebuilt before use
    Skipped,      // nothing to present to (zero-sized surface)
    SurfaceLost,  // the window's surface is gone: a new surface is needed
};

class SwapChain {
public:
    // Builds the chain at the surface's current size (or width x height when the
    // surface leaves it to us). Prefers B8G8R8A8_UNORM and FIFO.
    // Unsynced (`synced` false), presenting never waits for the display when the surface
    // offers a mode for it: another clock paces the frames.
    SwapChain(Device& device, Surface& surface, uint32_t width, uint32_t height,
              uint32_t imageCount = 3, bool synced = true);
    ~SwapChain();
    SwapChain(const SwapChain&) = delete;
    SwapChain& operator=(const SwapChain&) = delete;

    // Rebuilds for a new size (the GPU must be idle). A zero size leaves no images.
    void Recreate(uint32_t width, uint32_t height);

    // Acquires the next image, signalling `acquired` when it is ready.
    SwapResult Acquire(VkSemaphore acquired, uint32_t* index);
    SwapResult Present(uint32_t index, VkSemaphore wait);
    // For tests: the next Acquire reports `result` as if the driver had returned it, and
    // acquires nothing.
    void ForceNextAcquireResult(VkResult result) { forcedAcquire_ = result; }

    bool Empty() const { return swapchain_ == VK_NULL_HANDLE; }
    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }
    VkFormat Format() const { return format_; }
    uint32_t ImageCount() const { return static_cast<uint32_t>(images_.size()); }
    const Image& GetImage(uint32_t index) const { return *images_[index]; }
    // A semaphore per image, signalled when its frame's commands are done.
    VkSemaphore RenderDone(uint32_t index) const { return renderDone_[index]; }

private:
    void Build(uint32_t width, uint32_t height);
    void Destroy();
    Device& device_;
    Surface& surface_;
    uint32_t requestedCount_;
    bool synced_ = true;
    VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
    VkFormat format_ = VK_FORMAT_UNDEFINED;
    uint32_t width_ = 0, height_ = 0;
    std::vector<std::unique_ptr<Image>> images_;
    std::vector<VkSemaphore> renderDone_;
    VkResult forcedAcquire_ = VK_SUCCESS;
};

}  // namespace gfx
