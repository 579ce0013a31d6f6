#pragma once
// Shared pieces of the thin Vulkan layer: the error type and the result check.
#include <stdexcept>
#include <string>

#include <vulkan/vulkan.h>

namespace gfx {

// Thrown by every creation in this layer; the caller decides whether it is fatal.
class VulkanError : public std::runtime_error {
public:
    VulkanError(const std::string& what, VkResult result)
        : std::runtime_error(what + ": " + ResultName(result)), result_(result) {}
    explicit VulkanError(const std::string& what)
        : std::runtime_error(what), result_(VK_ERROR_UNKNOWN) {}
    VkResult Result() const { return result_; }
    static const char* ResultName(VkResult result);

private:
    VkResult result_;
};

// Throws VulkanError naming `what` unless `result` is VK_SUCCESS.
inline void Check(VkResult result, const char* what) {
    if (result != VK_SUCCESS) throw VulkanError(what, result);
}

}  // namespace gfx
