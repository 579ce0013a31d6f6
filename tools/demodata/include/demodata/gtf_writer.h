#pragma once
// Writes GTF texture sets: header, 36-byte attribute records and the texel data.
#include <cstdint>
#include <optional>
#include <vector>

#include "demodata/be_writer.h"

namespace demodata {

struct GtfTextureDesc {
    uint32_t attribute = 0x85010200;  // format, mipmap count, dimension, cube map
    uint16_t width = 0;
    uint16_t height = 0;
    Bytes texels;  // stored as given
    uint32_t id = 0;
    // Stored in place of the real offset / size when set (malformed data).
    std::optional<uint32_t> storedOffset;
    std::optional<uint32_t> storedSize;
};

// 02 02 00 FF, total size, count, the attribute records, then each texture's texels at a
// 128-byte boundary. `storedCount` replaces the real count when set.
Bytes WriteGtf(const std::vector<GtfTextureDesc>& textures,
               std::optional<int32_t> storedCount = std::nullopt);

// Texels 0xAARRGGBB given row by row, stored as the bytes A, R, G, B: in rows (linear), or
// in Z order for a square of side `side` (texel n has the even bits of n as its column and
// the odd bits as its row).
Bytes LinearArgb(const std::vector<uint32_t>& texels);
Bytes SwizzledArgb(const std::vector<uint32_t>& texels, uint32_t side);

}  // namespace demodata
