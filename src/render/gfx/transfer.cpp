/*
 * Each transfer makes a temporary host-visible buffer, records the copy in a single
 * ImmediateSubmit and frees the buffer on return. The copy sits between two transitions, so the
 * image enters in the state the caller names and leaves in the one it asks for; a wrong starting
 * state makes the first barrier wrong.
 */
#include "render/gfx/transfer.h"

#include <cstring>

#include "render/gfx/command_list.h"
#include "render/gfx/common.h"
#include "render/gfx/device.h"
#include "render/gfx/format.h"
#include "render/gfx/resources.h"

namespace gfx {

void UploadImage(Device& device, const Image& image, std::span<const SubresourceData> levels,
                 ResourceState before, ResourceState after) {
    // Offsets stay aligned to 16 bytes, enough for every texel and block size.
    std::vector<uint64_t> offsets;
    // Sizes are rounded up to 16: levels of 20 and 8 bytes start at 0 and 32, and total ends at
    // 48.
    uint64_t total = 0;
    for (const SubresourceData& l : levels) {
        offsets.push_back(total);
        total += (l.size + 15) & ~uint64_t{15};
    }
    BufferDesc desc;
    // With no levels total is 0, and Vulkan allows no buffer of size zero.
    desc.size = total ? total : 16;
    desc.memory = MemoryUsage::Upload;
    desc.usage = kBufferCopySource;
    desc.name = "texture staging";
    Buffer staging(device, desc);
    for (size_t i = 0; i < levels.size(); ++i)
        std::memcpy(staging.Mapped() + offsets[i], levels[i].data, levels[i].size);
    // The CPU's writes must be flushed before the submit that reads them.
    staging.Flush();
    device.ImmediateSubmit([&](CommandList& list) {
        list.Transition(image, before, ResourceState::CopyDest);
        for (size_t i = 0; i < levels.size(); ++i)
            list.CopyBufferToImage(staging, offsets[i], image, levels[i].mip, levels[i].layer);
        list.Transition(image, ResourceState::CopyDest, after);
    });
}

std::vector<uint8_t> ReadbackImage(Device& device, const Image& image, ResourceState state) {
    const uint64_t size = LevelBytes(image.Format(), image.Width(), image.Height());
    if (size == 0) throw VulkanError("readback of an unknown format");
    BufferDesc desc;
    desc.size = size;
    desc.memory = MemoryUsage::Readback;
    desc.usage = kBufferCopyDest;
    desc.name = "readback";
    Buffer buffer(device, desc);
    device.ImmediateSubmit([&](CommandList& list) {
        list.Transition(image, state, ResourceState::CopySource);
        list.CopyImageToBuffer(image, buffer, 0);
        list.Transition(image, ResourceState::CopySource, state);
        // Makes the copy's writes available to the CPU's read below.
        list.BufferBarrier(buffer, ResourceState::CopyDest, ResourceState::GenericRead);
    });
    // Invalidated after the GPU's write and before the read, or the CPU could see old cache
    // contents.
    buffer.Invalidate();
    return std::vector<uint8_t>(buffer.Mapped(), buffer.Mapped() + size);
}

}  // namespace gfx
