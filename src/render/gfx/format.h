#pragma once
// Sizes of texel formats, for uploads and readbacks.
#include <cstdint>

#include <vulkan/vulkan.h>

namespace gfx {

struct FormatInfo {
    uint32_t blockBytes = 0;  // bytes per texel, or per 4x4 block when compressed
    uint32_t blockSize = 1;   // 1, or 4 for block-compressed formats
};

// Zero blockBytes for formats this layer does not know.
FormatInfo DescribeFormat(VkFormat format);

// Bytes of one level of width x height texels, tightly packed.
uint64_t LevelBytes(VkFormat format, uint32_t width, uint32_t height);
uint64_t RowBytes(VkFormat format, uint32_t width);
uint32_t RowCount(VkFormat format, uint32_t height);

}  // namespace gfx
