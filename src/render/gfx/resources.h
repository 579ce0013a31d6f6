#pragma once
// Buffers, images and samplers. Each owns its Vulkan objects and memory; destroy one only
// when the GPU no longer uses it (every frame ends with the GPU idle).
#include <cstdint>
#include <string>

#include <vulkan/vulkan.h>

#include "render/gfx/memory.h"
#include "render/gfx/states.h"

namespace gfx {

class Device;

enum BufferUsage : uint32_t {
    kBufferConstants = 1,
    kBufferVertices = 2,
    kBufferIndices = 4,
    kBufferCopySource = 8,
    kBufferCopyDest = 16,
};

struct BufferDesc {
    VkDeviceSize size = 0;
    MemoryUsage memory = MemoryUsage::Upload;
    // BufferUsage bits. Defaults cover every use of the frame: constants, vertices, indices
    // and copies.
    uint32_t usage =
        kBufferConstants | kBufferVertices | kBufferIndices | kBufferCopySource | kBufferCopyDest;
    std::string name;
};

class Buffer {
public:
    Buffer(Device& device, const BufferDesc& desc);  // throws VulkanError
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    VkBuffer Handle() const { return buffer_; }
    VkDeviceSize Size() const { return size_; }
    // The persistent mapping of Upload and Readback buffers (null for GpuOnly).
    uint8_t* Mapped() const { return allocation_.Mapped(); }
    void Flush() const { allocation_.Flush(); }
    void Invalidate() const { allocation_.Invalidate(); }

private:
    Device& device_;
    VkBuffer buffer_ = VK_NULL_HANDLE;
    VkDeviceSize size_ = 0;
    Allocation allocation_;
};

enum ImageUsage : uint32_t {
    kImageSampled = 1,
    kImageRenderTarget = 2,
    kImageDepth = 4,
    kImageCopySource = 8,
    kImageCopyDest = 16,
};

struct ImageDesc {
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t mipLevels = 1;
    uint32_t arrayLayers = 1;
    VkFormat format = VK_FORMAT_R8G8B8A8_UNORM;
    uint32_t usage = kImageSampled | kImageCopyDest;  // ImageUsage bits
    // The state the image is in when the constructor returns; Undefined leaves it in
    // Vulkan's initial layout (the caller's first barrier then starts from Undefined).
    ResourceState initialState = ResourceState::Undefined;
    std::string name;
};

// A colour attachment that is also sampled and copied from, starting in `initialState`.
ImageDesc ColorAttachmentDesc(uint32_t width, uint32_t height, VkFormat format,
                              ResourceState initialState, std::string name);
// A depth attachment, starting ready for depth writes.
ImageDesc DepthAttachmentDesc(uint32_t width, uint32_t height, VkFormat format, std::string name);

class Image {
public:
    Image(Device& device, const ImageDesc& desc);  // throws VulkanError
    // Wraps an image owned elsewhere (a swap-chain image); only the view is owned.
    Image(Device& device, VkImage image, VkFormat format, uint32_t width, uint32_t height,
          const std::string& name);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    VkImage Handle() const { return image_; }
    // View of every level and layer (2D, or 2D array when there are several layers).
    VkImageView View() const { return view_; }
    VkFormat Format() const { return format_; }
    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }
    uint32_t MipLevels() const { return mipLevels_; }
    uint32_t ArrayLayers() const { return arrayLayers_; }
    VkImageAspectFlags Aspect() const;
    bool Presentable() const { return !owned_; }

private:
    void CreateView(const std::string& name);
    Device& device_;
    VkImage image_ = VK_NULL_HANDLE;
    VkImageView view_ = VK_NULL_HANDLE;
    VkFormat format_ = VK_FORMAT_UNDEFINED;
    uint32_t width_ = 0, height_ = 0, mipLevels_ = 1, arrayLayers_ = 1;
    bool owned_ = true;
    Allocation allocation_;
};

enum class Filter : uint8_t { Point, Linear, Anisotropic };
enum class AddressMode : uint8_t { Wrap, Mirror, Clamp, Border };
enum class BorderColor : uint8_t { TransparentBlack, OpaqueBlack, OpaqueWhite };

struct SamplerDesc {
    Filter filter = Filter::Linear;
    AddressMode addressU = AddressMode::Wrap;
    AddressMode addressV = AddressMode::Wrap;
    AddressMode addressW = AddressMode::Wrap;
    float mipLodBias = 0.0f;
    float maxAnisotropy = 1.0f;
    BorderColor border = BorderColor::OpaqueBlack;
    float minLod = 0.0f;
    float maxLod = VK_LOD_CLAMP_NONE;
};

class Sampler {
public:
    Sampler(Device& device, const SamplerDesc& desc, const std::string& name);
    ~Sampler();
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;
    VkSampler Handle() const { return sampler_; }

private:
    Device& device_;
    VkSampler sampler_ = VK_NULL_HANDLE;
};

}  // namespace gfx
