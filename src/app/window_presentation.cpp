/*
 * Gives the GPU wrapper the window's Vulkan extensions and surface, turning each false return into
 * a gfx::VulkanError that carries the window's error text.
 */
#include "app/window_presentation.h"

namespace app {

std::vector<std::string> WindowPresentation::InstanceExtensions() const {
    std::vector<std::string> names;
    std::string error;
    if (!window_.VulkanInstanceExtensions(&names, &error))
        throw gfx::VulkanError("SDL_Vulkan_GetInstanceExtensions: " + error);
    return names;
}

VkSurfaceKHR WindowPresentation::CreateSurface(VkInstance instance) const {
    uint64_t surface = 0;
    std::string error;
    if (!window_.CreateVulkanSurface(instance, &surface, &error))
        throw gfx::VulkanError("SDL_Vulkan_CreateSurface: " + error);
    // The window hands the surface over as a plain 64-bit integer.
    return reinterpret_cast<VkSurfaceKHR>(surface);
}

}  // namespace app
