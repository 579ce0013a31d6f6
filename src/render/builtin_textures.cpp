#include "render/builtin_textures.h"

#include <map>
#include <mutex>

#include "render/gpu_wrapper.h"

namespace {

void PutU32(std::vector<uint8_t>& out, size_t pos, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[pos + i] = uint8_t(v >> (8 * i));
}

// A one-level BC1 image of `width` x `height` whose every block is `block`.
std::vector<uint8_t> SolidBC1(uint32_t width, uint32_t height, const uint8_t (&block)[8]) {
    const uint32_t blocks = ((width + 3) / 4) * ((height + 3) / 4);
    std::vector<uint8_t> out(128 + size_t(blocks) * 8, 0);
    PutU32(out, 0, 0x20534444);        // "DDS "
    PutU32(out, 4, 124);               // header size
    PutU32(out, 8, 0x1007 | 0x80000);  // caps, height, width, pixel format, linear size
    PutU32(out, 12, height);
    PutU32(out, 16, width);
    PutU32(out, 20, blocks * 8);  // linear size
    PutU32(out, 76, 32);          // pixel format size
    PutU32(out, 80, 4);           // FourCC
    PutU32(out, 84, 0x31545844);  // "DXT1"
    PutU32(out, 108, 0x1000);     // texture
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
    // One per texture loader (each device has its own); a weak reference so that the
    // texture goes with the last of its users, never outliving its device.
    static std::mutex mutex;
    static std::map<const TextureLoader*, std::weak_ptr<gfx::Image>> made;
    const std::shared_ptr<TextureLoader> loader = gpu.GetTextureLoader();
    std::lock_guard lock(mutex);
    std::weak_ptr<gfx::Image>& slot = made[loader.get()];
    if (TextureLoader::Texture texture = slot.lock()) return texture;
    TextureLoader::Texture texture;
    const auto& dds = DefaultNormalTextureDDS();
    loader->CreateTextureFromDDSMemory(texture, dds.data(), dds.size());
    slot = texture;
    return texture;
}
