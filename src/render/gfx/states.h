#pragma once
// Resource states in the shape the renderer thinks in, mapped to Vulkan layouts,
// access masks and pipeline stages for barriers.
#include <cstdint>

#include <vulkan/vulkan.h>

namespace gfx {

enum class ResourceState : uint8_t {
    Undefined,               // contents may be dropped (only as a "before" state)
    Common,                  // general use
    Present,                 // swap-chain image: ready to present; own image: sampleable
    RenderTarget,            // colour attachment
    DepthWrite,              // depth attachment, written
    DepthRead,               // depth attachment or texture, read only
    PixelShaderResource,     // sampled in fragment shaders
    NonPixelShaderResource,  // sampled in the other stages
    ShaderResource,          // sampled in any stage
    CopySource,
    CopyDest,
    GenericRead,  // buffers written by the CPU and read by the GPU
};

struct StateInfo {
    VkImageLayout layout;
    VkAccessFlags2 access;
    VkPipelineStageFlags2 stages;
};

// `presentable` is true for swap-chain images, whose Present state is PRESENT_SRC.
StateInfo DescribeState(ResourceState state, bool presentable);

}  // namespace gfx
