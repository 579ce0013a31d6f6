#pragma once
// Copies between the CPU and GPU images through staging buffers, recorded and waited for
// on the calling thread (the queue lock makes this safe while another thread renders).
#include <cstdint>
#include <span>
#include <vector>

#include "render/gfx/states.h"

namespace gfx {

class Device;
class Image;

// One subresource's texels, rows tightly packed (blocks for compressed formats).
struct SubresourceData {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    uint32_t mip = 0;
    uint32_t layer = 0;
};

// Writes the given subresources of `image` (which is in `before`) and leaves it in `after`.
void UploadImage(Device& device, const Image& image, std::span<const SubresourceData> levels,
                 ResourceState before, ResourceState after);

// Reads level 0, layer 0 of `image` (in `state`, which it is left in) as tightly packed rows.
std::vector<uint8_t> ReadbackImage(Device& device, const Image& image, ResourceState state);

}  // namespace gfx
