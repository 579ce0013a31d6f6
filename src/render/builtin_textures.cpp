#include "render/builtin_textures.h"

#include "gamedata/dds_header.h"
#include "render/gpu_wrapper.h"

namespace render {

namespace {

// A one-level BC1 image of `width` x `height` whose every block is `block`.
std::vector<uint8_t> SolidBC1(uint32_t width, uint32_t height, const uint8_t (&block)[8]) {
    const uint32_t blocks = ((width + 3) / 4) * ((height + 3) / 4);
    std::vector<uint8_t> out(gamedata::dds_header::kBytes + size_t(blocks) * 8, 0);
    gamedata::dds_header::HeaderDesc h;
    h.flags = 0x1007 | 0x80000;  // caps, height, width, pixel format, linear size
    h.height = height;
    h.width = width;
    h.pitchOrLinearSize = blocks * 8;
    h.pixelFlags = 4;       // FourCC
    h.fourCC = 0x31545844;  // "DXT1"
    h.caps = 0x1000;        // texture
    gamedata::dds_header::Write(h, out);
    for (uint32_t b = 0; b < blocks; ++b) std::copy(block, block + 8, out.begin() + 128 + b * 8);
    return out;
}

}  // namespace

const std::vector<uint8_t>& DefaultNormalTextureDDS() {
    // Both end colours 0x841F (16, 32, 31); every index 0.
    static const uint8_t kBlock[8] = {0x1F, 0x84, 0x1F, 0x84, 0, 0, 0, 0};
    static const std::vector<uint8_t> bytes = SolidBC1(4, 4, kBlock);
    return bytes;
}

TextureLoader::Texture GetDefaultNormalTexture(GpuWrapper& gpu) {
    return gpu.GetTextureLoader()->GetBuiltinTexture("default normal", DefaultNormalTextureDDS());
}

}  // namespace render
