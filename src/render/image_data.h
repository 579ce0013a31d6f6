#pragma once
// A decoded texture in memory: its description and the texels of every subresource.
#include <cstdint>
#include <vector>

#include <vulkan/vulkan.h>

namespace render {

struct ImageMetadata {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t arraySize = 1;  // six per cube
    uint32_t mipLevels = 1;
    VkFormat format = VK_FORMAT_UNDEFINED;
    bool isCubeMap = false;
};

// One level of one array item, rows tightly packed (blocks for compressed formats).
struct Subresource {
    uint32_t mip = 0;
    uint32_t item = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t offset = 0;  // into ImageData::pixels
    uint64_t size = 0;
    uint64_t rowPitch = 0;
};

struct ImageData {
    ImageMetadata metadata;
    std::vector<Subresource> images;  // item-major: every level of item 0, then item 1...
    std::vector<uint8_t> pixels;

    // Mip 0 of item 0, the one the texture loader uploads (null when empty).
    const Subresource* First() const { return images.empty() ? nullptr : &images[0]; }
};

}  // namespace render
