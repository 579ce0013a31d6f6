/*
 * Turns plain descriptions into Vulkan buffers, images and samplers, each with a debug name. A
 * buffer or image is built in a fixed order: create the handle, ask for its memory requirements,
 * allocate, bind. An image then gets its view and, if asked, a first transition submitted through
 * the device. The allocation is a member, so it is destroyed after the destructor body has
 * destroyed the handle bound to it. Each object keeps a reference to the Device, which must
 * therefore outlive it.
 */
#include "render/gfx/resources.h"

#include <algorithm>

#include "render/gfx/command_list.h"
#include "render/gfx/common.h"
#include "render/gfx/device.h"

namespace gfx {

Buffer::Buffer(Device& device, const BufferDesc& desc) : device_(device), size_(desc.size) {
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    // Vulkan rejects a buffer of size 0, so an empty request still creates one byte; Size() goes
    // on reporting the requested 0.
    info.size = std::max<VkDeviceSize>(desc.size, 1);
    if (desc.usage & kBufferConstants) info.usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    if (desc.usage & kBufferVertices) info.usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (desc.usage & kBufferIndices) info.usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    if (desc.usage & kBufferCopySource) info.usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    if (desc.usage & kBufferCopyDest) info.usage |= VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    Check(vkCreateBuffer(device.Handle(), &info, nullptr, &buffer_), "vkCreateBuffer");
    // ~Buffer does not run when the constructor throws, so a failed allocation or bind must
    // destroy the handle here. The members built so far are unwound by the language afterwards.
    try {
        VkMemoryRequirements req;
        vkGetBufferMemoryRequirements(device.Handle(), buffer_, &req);
        allocation_ = device.Allocator().Allocate(req, desc.memory, true);
        Check(vkBindBufferMemory(device.Handle(), buffer_, allocation_.Memory(),
                                 allocation_.Offset()),
              "vkBindBufferMemory");
    } catch (...) {
        vkDestroyBuffer(device.Handle(), buffer_, nullptr);
        throw;
    }
    device.SetName(VK_OBJECT_TYPE_BUFFER, buffer_, desc.name);
}

Buffer::~Buffer() {
    vkDestroyBuffer(device_.Handle(), buffer_, nullptr);
}

namespace {
// Aspect() treats a format missing from this list as colour. A new depth format has to be added
// here, and also in Aspect() if it carries stencil.
bool IsDepthFormat(VkFormat f) {
    return f == VK_FORMAT_D32_SFLOAT || f == VK_FORMAT_D16_UNORM ||
           f == VK_FORMAT_D24_UNORM_S8_UINT || f == VK_FORMAT_D32_SFLOAT_S8_UINT ||
           f == VK_FORMAT_X8_D24_UNORM_PACK32;
}
}  // namespace

ImageDesc ColorAttachmentDesc(uint32_t width, uint32_t height, VkFormat format,
                              ResourceState initialState, std::string name) {
    // Mip levels and array layers stay at their default of 1. The usage has no kImageCopyDest, so
    // such an image can be rendered to, sampled and copied from, but not used as a copy
    // destination.
    return {.width = width,
            .height = height,
            .format = format,
            .usage = kImageRenderTarget | kImageSampled | kImageCopySource,
            .initialState = initialState,
            .name = std::move(name)};
}

ImageDesc DepthAttachmentDesc(uint32_t width, uint32_t height, VkFormat format, std::string name) {
    // Depth is the only usage: sampling or copying the image needs further usage bits in the
    // description before the image is created.
    return {.width = width,
            .height = height,
            .format = format,
            .usage = kImageDepth,
            .initialState = ResourceState::DepthWrite,
            .name = std::move(name)};
}

Image::Image(Device& device, const ImageDesc& desc)
    : device_(device),
      format_(desc.format),
      width_(desc.width),
      height_(desc.height),
      mipLevels_(desc.mipLevels),
      arrayLayers_(desc.arrayLayers) {
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = desc.format;
    info.extent = {desc.width, desc.height, 1};
    info.mipLevels = desc.mipLevels;
    info.arrayLayers = desc.arrayLayers;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    if (desc.usage & kImageSampled) info.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
    if (desc.usage & kImageRenderTarget) info.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (desc.usage & kImageDepth) info.usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    if (desc.usage & kImageCopySource) info.usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if (desc.usage & kImageCopyDest) info.usage |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // Vulkan lets an image start only as UNDEFINED or PREINITIALIZED; the layout for
    // desc.initialState comes from the transition at the end.
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    Check(vkCreateImage(device.Handle(), &info, nullptr, &image_), "vkCreateImage");
    // As with buffers, the destructor does not run after a throw, so the image is destroyed here.
    try {
        VkMemoryRequirements req;
        vkGetImageMemoryRequirements(device.Handle(), image_, &req);
        allocation_ = device.Allocator().Allocate(req, MemoryUsage::GpuOnly, false);
        Check(
            vkBindImageMemory(device.Handle(), image_, allocation_.Memory(), allocation_.Offset()),
            "vkBindImageMemory");
        // The view comes after the bind because Vulkan requires the image to have memory before a
        // view of it is made.
        CreateView(desc.name);
    } catch (...) {
        vkDestroyImage(device.Handle(), image_, nullptr);
        throw;
    }
    device.SetName(VK_OBJECT_TYPE_IMAGE, image_, desc.name);
    // The transition is handed this object, so it waits until image, memory and view exist. With
    // Undefined nothing is submitted.
    if (desc.initialState != ResourceState::Undefined) {
        device.ImmediateSubmit([&](CommandList& list) {
            list.Transition(*this, ResourceState::Undefined, desc.initialState);
        });
    }
}

// Nothing is allocated here, and the level and layer counts keep their default of 1, so the view
// is plain 2D. Clearing owned_ makes the destructor leave the image alone and makes Presentable()
// return true.
Image::Image(Device& device, VkImage image, VkFormat format, uint32_t width, uint32_t height,
             const std::string& name)
    : device_(device),
      image_(image),
      format_(format),
      width_(width),
      height_(height),
      owned_(false) {
    CreateView(name);
    device.SetName(VK_OBJECT_TYPE_IMAGE, image_, name);
}

// Reads image_, format_, mipLevels_ and arrayLayers_, so both constructors must have set them
// before calling.
void Image::CreateView(const std::string& name) {
    VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view.image = image_;
    // One layer gives a 2D view and six layers give a 2D array, not a cube; shaders must declare
    // the matching type.
    view.viewType = arrayLayers_ > 1 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
    view.format = format_;
    // Covers the whole image from level 0 and layer 0: with 4 levels and 6 layers the range is
    // {aspect, 0, 4, 0, 6}.
    view.subresourceRange = {Aspect(), 0, mipLevels_, 0, arrayLayers_};
    Check(vkCreateImageView(device_.Handle(), &view, nullptr, &view_), "vkCreateImageView");
    device_.SetName(VK_OBJECT_TYPE_IMAGE_VIEW, view_, name);
}

Image::~Image() {
    // The view goes first because it refers to the image. A wrapped image is left to its swap
    // chain.
    if (view_) vkDestroyImageView(device_.Handle(), view_, nullptr);
    if (owned_ && image_) vkDestroyImage(device_.Handle(), image_, nullptr);
}

// Picks the planes that views address: D32_SFLOAT gives depth alone, D24_UNORM_S8_UINT gives depth
// and stencil, and a format unknown to IsDepthFormat gives colour. X8_D24 counts as depth alone
// since its spare bits hold no stencil.
VkImageAspectFlags Image::Aspect() const {
    if (!IsDepthFormat(format_)) return VK_IMAGE_ASPECT_COLOR_BIT;
    if (format_ == VK_FORMAT_D24_UNORM_S8_UINT || format_ == VK_FORMAT_D32_SFLOAT_S8_UINT)
        return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    return VK_IMAGE_ASPECT_DEPTH_BIT;
}

namespace {
VkSamplerAddressMode ToVk(AddressMode m) {
    switch (m) {
        case AddressMode::Wrap:
            return VK_SAMPLER_ADDRESS_MODE_REPEAT;
        case AddressMode::Mirror:
            return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
        case AddressMode::Clamp:
            return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        case AddressMode::Border:
            return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    }
    // Reached only by a value outside the enumerators, which then wraps.
    return VK_SAMPLER_ADDRESS_MODE_REPEAT;
}
}  // namespace

Sampler::Sampler(Device& device, const SamplerDesc& desc, const std::string& name)
    : device_(device) {
    VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    // Anisotropic also selects linear here, which is what remains when anisotropy is not enabled
    // below.
    const VkFilter filter = desc.filter == Filter::Point ? VK_FILTER_NEAREST : VK_FILTER_LINEAR;
    info.magFilter = info.minFilter = filter;
    info.mipmapMode = desc.filter == Filter::Point ? VK_SAMPLER_MIPMAP_MODE_NEAREST
                                                   : VK_SAMPLER_MIPMAP_MODE_LINEAR;
    info.addressModeU = ToVk(desc.addressU);
    info.addressModeV = ToVk(desc.addressV);
    info.addressModeW = ToVk(desc.addressW);
    info.mipLodBias = desc.mipLodBias;
    // Anisotropy where the device has it; linear filtering stands in otherwise. A CPU device
    // gets none: lavapipe's anisotropic filter visits every texel of a fragment's footprint
    // whatever the limit, so a sliver triangle over a texture without mips keeps a
    // rasteriser thread busy for minutes.
    if (desc.filter == Filter::Anisotropic && device.SupportsAnisotropy() &&
        device.Properties().deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU) {
        info.anisotropyEnable = VK_TRUE;
        // With anisotropy enabled, Vulkan requires a value from 1 to the device limit: a request
        // of 16 on a device limited to 8 becomes 8, and 0 becomes 1.
        info.maxAnisotropy =
            std::clamp(desc.maxAnisotropy, 1.0f, device.Properties().limits.maxSamplerAnisotropy);
    }
    // The border colour has an effect only on axes addressed with AddressMode::Border.
    switch (desc.border) {
        case BorderColor::TransparentBlack:
            info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
            break;
        case BorderColor::OpaqueBlack:
            info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
            break;
        case BorderColor::OpaqueWhite:
            info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
            break;
    }
    info.minLod = desc.minLod;
    info.maxLod = desc.maxLod;
    Check(vkCreateSampler(device.Handle(), &info, nullptr, &sampler_), "vkCreateSampler");
    device.SetName(VK_OBJECT_TYPE_SAMPLER, sampler_, name);
}

Sampler::~Sampler() {
    vkDestroySampler(device_.Handle(), sampler_, nullptr);
}

}  // namespace gfx
