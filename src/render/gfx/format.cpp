/*
 * Works out how many bytes texel data takes, from a table of each format's bytes per block and
 * block edge in texels. RowBytes and RowCount round a size up to whole blocks, and LevelBytes
 * multiplies the two into the size of a tightly packed level. Uncompressed formats count as blocks
 * of one texel, so the same arithmetic serves both kinds.
 */
#include "render/gfx/format.h"

namespace gfx {

FormatInfo DescribeFormat(VkFormat format) {
    switch (format) {
        case VK_FORMAT_R8_UNORM:
        case VK_FORMAT_R8_UINT:
            return {1, 1};
        case VK_FORMAT_R8G8_UNORM:
        case VK_FORMAT_R16_UNORM:
        case VK_FORMAT_R16_SFLOAT:
        case VK_FORMAT_B4G4R4A4_UNORM_PACK16:
        case VK_FORMAT_A4R4G4B4_UNORM_PACK16:
        case VK_FORMAT_B5G6R5_UNORM_PACK16:
        case VK_FORMAT_R5G6B5_UNORM_PACK16:
        case VK_FORMAT_A1R5G5B5_UNORM_PACK16:
        case VK_FORMAT_D16_UNORM:
            return {2, 1};
        case VK_FORMAT_R8G8B8A8_UNORM:
        case VK_FORMAT_R8G8B8A8_SRGB:
        case VK_FORMAT_B8G8R8A8_UNORM:
        case VK_FORMAT_B8G8R8A8_SRGB:
        case VK_FORMAT_A2B10G10R10_UNORM_PACK32:
        case VK_FORMAT_R32_SFLOAT:
        case VK_FORMAT_R32_UINT:
        case VK_FORMAT_R16G16_SFLOAT:
        case VK_FORMAT_R16G16_UNORM:
        case VK_FORMAT_D32_SFLOAT:
        case VK_FORMAT_D24_UNORM_S8_UINT:
            return {4, 1};
        case VK_FORMAT_R16G16B16A16_SFLOAT:
        case VK_FORMAT_R16G16B16A16_UNORM:
        case VK_FORMAT_R32G32_SFLOAT:
            return {8, 1};
        case VK_FORMAT_R32G32B32A32_SFLOAT:
            return {16, 1};
        case VK_FORMAT_BC1_RGBA_UNORM_BLOCK:
        case VK_FORMAT_BC1_RGBA_SRGB_BLOCK:
        case VK_FORMAT_BC1_RGB_UNORM_BLOCK:
        case VK_FORMAT_BC4_UNORM_BLOCK:
        case VK_FORMAT_BC4_SNORM_BLOCK:
            return {8, 4};
        case VK_FORMAT_BC2_UNORM_BLOCK:
        case VK_FORMAT_BC2_SRGB_BLOCK:
        case VK_FORMAT_BC3_UNORM_BLOCK:
        case VK_FORMAT_BC3_SRGB_BLOCK:
        case VK_FORMAT_BC5_UNORM_BLOCK:
        case VK_FORMAT_BC5_SNORM_BLOCK:
        case VK_FORMAT_BC7_UNORM_BLOCK:
        case VK_FORMAT_BC7_SRGB_BLOCK:
            return {16, 4};
        default:
            // An unlisted format yields 0 bytes; the block edge stays 1 so that the divisions
            // below remain valid.
            return {0, 1};
    }
}

uint64_t RowBytes(VkFormat format, uint32_t width) {
    const FormatInfo f = DescribeFormat(format);
    // Ten texels of BC1 make (10 + 3) / 4 = 3 blocks, or 24 bytes; ten of R8G8B8A8 make 40 bytes.
    return uint64_t{(width + f.blockSize - 1) / f.blockSize} * f.blockBytes;
}

uint32_t RowCount(VkFormat format, uint32_t height) {
    const FormatInfo f = DescribeFormat(format);
    return (height + f.blockSize - 1) / f.blockSize;
}

// A 10 by 10 BC1 level takes 24 * 3 = 72 bytes, and a 1 by 1 level still a full block of 8. The
// 64-bit row size makes the product 64-bit too, so levels over 4 GiB do not wrap.
uint64_t LevelBytes(VkFormat format, uint32_t width, uint32_t height) {
    return RowBytes(format, width) * RowCount(format, height);
}

}  // namespace gfx
