#pragma once
// The DDS file header (and its DX10 extension), written field by field at the positions of
// the file format: the one writer of it, for the textures converted from the game's GTF
// files, the screen capture and the tests.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/byte_order.h"

namespace gamedata {

namespace dds_header {

inline constexpr uint32_t kMagic = 0x20534444;  // "DDS "
inline constexpr size_t kBytes = 128;           // magic and header
inline constexpr size_t kDx10Bytes = 20;

struct Dx10Desc {
    uint32_t dxgiFormat = 0;
    uint32_t dimension = 3;  // a 2D texture
    uint32_t miscFlag = 0;
    uint32_t arraySize = 1;
};

struct HeaderDesc {
    uint32_t flags = 0;
    uint32_t height = 0;
    uint32_t width = 0;
    uint32_t pitchOrLinearSize = 0;
    uint32_t mipCount = 0;
    uint32_t pixelFlags = 0;
    uint32_t fourCC = 0;
    uint32_t bits = 0;
    uint32_t masks[4] = {};  // red, green, blue, alpha
    uint32_t caps = 0;
    uint32_t caps2 = 0;
    std::optional<Dx10Desc> dx10;
};

inline size_t Size(const HeaderDesc& h) {
    return kBytes + (h.dx10 ? kDx10Bytes : 0);
}

// Writes the header at the start of `out`, which holds at least Size(h) bytes.
inline void Write(const HeaderDesc& h, std::vector<uint8_t>& out) {
    using platform::PutLE32;
    PutLE32(out, 0, kMagic);
    PutLE32(out, 4, 124);
    PutLE32(out, 8, h.flags);
    PutLE32(out, 12, h.height);
    PutLE32(out, 16, h.width);
    PutLE32(out, 20, h.pitchOrLinearSize);
    PutLE32(out, 28, h.mipCount);
    PutLE32(out, 76, 32);
    PutLE32(out, 80, h.pixelFlags);
    PutLE32(out, 84, h.fourCC);
    PutLE32(out, 88, h.bits);
    for (size_t i = 0; i < 4; ++i) PutLE32(out, 92 + 4 * i, h.masks[i]);
    PutLE32(out, 108, h.caps);
    PutLE32(out, 112, h.caps2);
    if (h.dx10) {
        PutLE32(out, 128, h.dx10->dxgiFormat);
        PutLE32(out, 132, h.dx10->dimension);
        PutLE32(out, 136, h.dx10->miscFlag);
        PutLE32(out, 140, h.dx10->arraySize);
    }
}

}  // namespace dds_header

}  // namespace gamedata
