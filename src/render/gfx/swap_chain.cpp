/*
 * Builds the window's swap chain, wraps its images and passes them through acquire and present.
 * The constructor and Recreate both go through Build, which replaces everything tied to the old
 * chain. A frame calls Acquire for an index, renders, signals RenderDone(index) and hands that
 * semaphore to Present. images_ and renderDone_ run in parallel, so one index serves both. While
 * the surface has zero size there is no chain, and Acquire and Present return Skipped until a
 * Recreate finds a real size.
 */
#include "render/gfx/swap_chain.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "render/gfx/common.h"
#include "render/gfx/device.h"
#include "render/gfx/sync.h"

namespace gfx {

// Vulkan requires a surface to outlive the swap chains made from it, so the SwapChain has to be
// destroyed first.
Surface::~Surface() {
    if (surface_) vkDestroySurfaceKHR(device_.Instance(), surface_, nullptr);
}

SwapChain::SwapChain(Device& device, Surface& surface, uint32_t width, uint32_t height,
                     uint32_t imageCount, bool synced)
    : device_(device), surface_(surface), requestedCount_(imageCount), synced_(synced) {
    VkBool32 supported = VK_FALSE;
    Check(vkGetPhysicalDeviceSurfaceSupportKHR(device.Physical(), device.QueueFamily(),
                                               surface.Handle(), &supported),
          "vkGetPhysicalDeviceSurfaceSupportKHR");
    // Vulkan allows a swap chain only on a surface the device supports, so this check comes before
    // Build.
    if (!supported) throw VulkanError("the graphics queue cannot present to the window");
    Build(width, height);
}

SwapChain::~SwapChain() {
    Destroy();
}

// The images hold views into the swap chain's images, so they go before the chain itself. Nothing
// here waits: the GPU must already be idle.
void SwapChain::Destroy() {
    for (VkSemaphore s : renderDone_) vkDestroySemaphore(device_.Handle(), s, nullptr);
    renderDone_.clear();
    images_.clear();
    if (swapchain_) vkDestroySwapchainKHR(device_.Handle(), swapchain_, nullptr);
    swapchain_ = VK_NULL_HANDLE;
}

void SwapChain::Recreate(uint32_t width, uint32_t height) {
    // Build destroys semaphores and views that a frame in flight could still be using.
    device_.WaitIdle();
    Build(width, height);
}

// Serves both the first build, where swapchain_ is null, and rebuilds, where the old chain is
// handed to the new one.
void SwapChain::Build(uint32_t width, uint32_t height) {
    VkPhysicalDevice pd = device_.Physical();
    VkSurfaceKHR surface = surface_.Handle();
    VkSurfaceCapabilitiesKHR caps;
    Check(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(pd, surface, &caps),
          "vkGetPhysicalDeviceSurfaceCapabilitiesKHR");
    VkExtent2D extent = caps.currentExtent;
    // UINT32_MAX means the surface takes its size from the swap chain. Only then do the arguments
    // count, clamped to the surface's range: 5000 wide with a maximum of 4096 becomes 4096.
    // Otherwise the surface's own size wins.
    if (extent.width == UINT32_MAX) {
        extent.width = std::clamp(width, caps.minImageExtent.width, caps.maxImageExtent.width);
        extent.height = std::clamp(height, caps.minImageExtent.height, caps.maxImageExtent.height);
    }
    VkSwapchainKHR old = swapchain_;
    for (VkSemaphore s : renderDone_) vkDestroySemaphore(device_.Handle(), s, nullptr);
    renderDone_.clear();
    images_.clear();
    if (extent.width == 0 || extent.height == 0) {
        // A minimised window: nothing to present to until it comes back.
        if (old) vkDestroySwapchainKHR(device_.Handle(), old, nullptr);
        // A null handle makes Empty() true, and images_ is already cleared, so ImageCount() is 0.
        swapchain_ = VK_NULL_HANDLE;
        width_ = height_ = 0;
        return;
    }

    uint32_t n = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(pd, surface, &n, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(n);
    vkGetPhysicalDeviceSurfaceFormatsKHR(pd, surface, &n, formats.data());
    if (formats.empty()) throw VulkanError("the window offers no surface format");
    // The first of the two UNORM formats in the surface's own order is taken. If it offers
    // neither, its first entry stays.
    VkSurfaceFormatKHR chosen = formats[0];
    for (const VkSurfaceFormatKHR& f : formats) {
        if (f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_UNORM) {
            chosen = f;
            break;
        }
    }
    // A maximum of 0 means no limit. A request of 3 becomes 4 when the minimum is 4, and 2 when
    // the maximum is 2.
    uint32_t count = std::max(requestedCount_, caps.minImageCount);
    if (caps.maxImageCount) count = std::min(count, caps.maxImageCount);

    VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    info.surface = surface;
    info.minImageCount = count;
    info.imageFormat = chosen.format;
    info.imageColorSpace = chosen.colorSpace;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    // Transfer destination is what allows the blit onto the image.
    info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = caps.currentTransform;
    // Opaque makes the compositor ignore the image's alpha; without it, the window system decides
    // how alpha is used.
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    if (!(caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR))
        info.compositeAlpha = VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    info.presentMode = VK_PRESENT_MODE_FIFO_KHR;  // always available: a sync interval of 1
    if (!synced_) {
        uint32_t modeCount = 0;
        vkGetPhysicalDeviceSurfacePresentModesKHR(pd, surface, &modeCount, nullptr);
        std::vector<VkPresentModeKHR> modes(modeCount);
        vkGetPhysicalDeviceSurfacePresentModesKHR(pd, surface, &modeCount, modes.data());
        // The FIFO test makes the first match stick. With both modes offered IMMEDIATE wins, with
        // only MAILBOX that is used, and with neither the mode stays FIFO.
        for (VkPresentModeKHR wanted : {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR})
            if (info.presentMode == VK_PRESENT_MODE_FIFO_KHR &&
                std::find(modes.begin(), modes.end(), wanted) != modes.end())
                info.presentMode = wanted;
    }
    info.clipped = VK_TRUE;
    info.oldSwapchain = old;
    const VkResult r = vkCreateSwapchainKHR(device_.Handle(), &info, nullptr, &swapchain_);
    // Passing the old chain as oldSwapchain retires it even if creation fails, so it is destroyed
    // before the result is looked at.
    if (old) vkDestroySwapchainKHR(device_.Handle(), old, nullptr);
    if (r != VK_SUCCESS) {
        // The old handle is gone by now; null keeps the destructor from destroying it again and
        // leaves the chain Empty().
        swapchain_ = VK_NULL_HANDLE;
        throw VulkanError("vkCreateSwapchainKHR", r);
    }
    device_.SetName(VK_OBJECT_TYPE_SWAPCHAIN_KHR, swapchain_, "swap chain");
    format_ = chosen.format;
    width_ = extent.width;
    height_ = extent.height;

    // The count is asked for again because the driver may create more images than minImageCount.
    vkGetSwapchainImagesKHR(device_.Handle(), swapchain_, &n, nullptr);
    std::vector<VkImage> images(n);
    vkGetSwapchainImagesKHR(device_.Handle(), swapchain_, &n, images.data());
    for (uint32_t i = 0; i < n; ++i) {
        images_.push_back(std::make_unique<Image>(device_, images[i], format_, width_, height_,
                                                  "swap chain image " + std::to_string(i)));
        // One semaphore per image rather than per frame: once the image has been acquired again,
        // its earlier present has finished with the semaphore, which can then be signalled anew.
        VkSemaphoreCreateInfo si{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        VkSemaphore s = VK_NULL_HANDLE;
        Check(vkCreateSemaphore(device_.Handle(), &si, nullptr, &s), "vkCreateSemaphore");
        renderDone_.push_back(s);
    }
}

namespace {
// Outcomes the caller can react to become a SwapResult; the rest throw with the name of the call.
// Suboptimal is a success code, so after an Acquire the image is held and can still be presented.
SwapResult ToSwapResult(VkResult r, const char* what) {
    switch (r) {
        case VK_SUCCESS:
            return SwapResult::Ok;
        case VK_SUBOPTIMAL_KHR:
            return SwapResult::Suboptimal;
        case VK_ERROR_OUT_OF_DATE_KHR:
            return SwapResult::OutOfDate;
        case VK_ERROR_SURFACE_LOST_KHR:
            return SwapResult::SurfaceLost;
        default:
            throw VulkanError(what, r);
    }
}
}  // namespace

SwapResult SwapChain::Acquire(VkSemaphore acquired, uint32_t* index) {
    if (!swapchain_) return SwapResult::Skipped;
    // The exchange resets the value, so only one Acquire is affected. It leaves index and the
    // semaphore untouched, and a code ToSwapResult does not know throws.
    if (forcedAcquire_ != VK_SUCCESS) {
        return ToSwapResult(std::exchange(forcedAcquire_, VK_SUCCESS), "vkAcquireNextImageKHR");
    }
    // Within the frame limit: a presentation engine that never gives an image back (a
    // compositor that stopped showing the window, all images held) must not hang the frame.
    const uint32_t limitMs = device_.WaitPolicy().frameLimitMs;
    // The hook is asked once per Acquire, not once per slice.
    const VkResult forced = ForcedWaitResult(TimelineFence::Kind::Acquire);
    // Widened before multiplying: in 32 bits, a limit above 4294 ms would overflow as nanoseconds.
    const VkResult r = device_.WaitInSlices(uint64_t{limitMs} * 1'000'000, [&](uint64_t sliceNs) {
        if (forced != VK_SUCCESS && forced != VK_TIMEOUT) return forced;
        // Mesa's X11 images answer at once that none is ready when the caller holds them
        // all; the image is waited for like any other (and so is a forced timeout).
        const VkResult r = forced == VK_TIMEOUT
                               ? VK_NOT_READY
                               : vkAcquireNextImageKHR(device_.Handle(), swapchain_, sliceNs,
                                                       acquired, VK_NULL_HANDLE, index);
        if (r != VK_NOT_READY) return r;
        // Sleeping for the slice keeps an immediate NOT_READY from spinning; it is then reported
        // as a timeout, like a wait that used up its slice.
        std::this_thread::sleep_for(std::chrono::nanoseconds(sliceNs));
        return VK_TIMEOUT;
    });
    // Taken out here because ToSwapResult would throw a plain VulkanError that says nothing of the
    // limit.
    if (r == VK_TIMEOUT || r == VK_ERROR_DEVICE_LOST)
        device_.FailWait(r, limitMs, "vkAcquireNextImageKHR");
    return ToSwapResult(r, "vkAcquireNextImageKHR");
}

// The index must come from an Acquire on this same chain. A null semaphore means presenting
// without a wait.
SwapResult SwapChain::Present(uint32_t index, VkSemaphore wait) {
    if (!swapchain_) return SwapResult::Skipped;
    VkPresentInfoKHR info{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    info.waitSemaphoreCount = wait ? 1 : 0;
    info.pWaitSemaphores = &wait;
    info.swapchainCount = 1;
    info.pSwapchains = &swapchain_;
    info.pImageIndices = &index;
    return ToSwapResult(device_.Present(info), "vkQueuePresentKHR");
}

}  // namespace gfx
