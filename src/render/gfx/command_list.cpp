#include "render/gfx/command_list.h"

#include <algorithm>
#include <vector>

#include "render/gfx/common.h"
#include "render/gfx/device.h"
#include "render/gfx/pipeline.h"
#include "render/gfx/resources.h"

namespace gfx {

CommandList::CommandList(Device& device, const std::string& name) : device_(device) {
    VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pool.queueFamilyIndex = device.QueueFamily();
    Check(vkCreateCommandPool(device.Handle(), &pool, nullptr, &pool_), "vkCreateCommandPool");
    VkCommandBufferAllocateInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    info.commandPool = pool_;
    info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = 1;
    const VkResult r = vkAllocateCommandBuffers(device.Handle(), &info, &buffer_);
    if (r != VK_SUCCESS) {
        vkDestroyCommandPool(device.Handle(), pool_, nullptr);
        throw VulkanError("vkAllocateCommandBuffers", r);
    }
    device.SetName(VK_OBJECT_TYPE_COMMAND_POOL, pool_, name);
    device.SetName(VK_OBJECT_TYPE_COMMAND_BUFFER, buffer_, name);
}

CommandList::~CommandList() {
    vkDestroyCommandPool(device_.Handle(), pool_, nullptr);
}

void CommandList::Reset() {
    Check(vkResetCommandPool(device_.Handle(), pool_, 0), "vkResetCommandPool");
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    Check(vkBeginCommandBuffer(buffer_, &begin), "vkBeginCommandBuffer");
    layout_ = nullptr;
    recording_ = true;
}

void CommandList::Close() {
    recording_ = false;
    Check(vkEndCommandBuffer(buffer_), "vkEndCommandBuffer");
}

void CommandList::SetGraphicsRootSignature(const PipelineLayout& layout) {
    layout_ = &layout;
    if (VkDescriptorSet samplers = layout.SamplerSet()) {
        vkCmdBindDescriptorSets(buffer_, VK_PIPELINE_BIND_POINT_GRAPHICS, layout.Handle(),
                                layout.Desc().SamplerSetIndex(), 1, &samplers, 0, nullptr);
    }
}

void CommandList::SetGraphicsRootDescriptorTable(uint32_t table, DescriptorHandle first) {
    if (!layout_ || table >= layout_->Desc().tables.size()) return;
    const RootTable& t = layout_->Desc().tables[table];
    std::vector<VkDescriptorSet> sets;
    const DescriptorHeap& heap = device_.Descriptors();
    for (uint32_t i = 0; i < t.descriptors.size(); ++i) sets.push_back(heap.SetOf(first + i));
    // A slot never written has no set; binding stops before it, as a draw that reads
    // such a slot is wrong whatever we do (the validation layer reports it).
    uint32_t count = 0;
    while (count < sets.size() && sets[count]) ++count;
    if (count == 0) return;
    vkCmdBindDescriptorSets(buffer_, VK_PIPELINE_BIND_POINT_GRAPHICS, layout_->Handle(),
                            layout_->Desc().SetIndex(table, 0), count, sets.data(), 0, nullptr);
}

void CommandList::SetPushConstants(const void* data, uint32_t size, uint32_t offset) {
    if (!layout_) return;
    vkCmdPushConstants(buffer_, layout_->Handle(), VK_SHADER_STAGE_ALL, offset, size, data);
}

void CommandList::SetPipelineState(const GraphicsPipeline& pipeline) {
    vkCmdBindPipeline(buffer_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.Handle());
}

void CommandList::SetViewport(const Viewport& v) {
    // A negative height keeps clip-space y pointing up, as the projections expect.
    VkViewport vp{v.x, v.y + v.height, v.width, -v.height, v.minDepth, v.maxDepth};
    vkCmdSetViewport(buffer_, 0, 1, &vp);
}

void CommandList::SetScissor(const Rect& r) {
    VkRect2D rect{{r.left, r.top},
                  {static_cast<uint32_t>(std::max(0, r.right - r.left)),
                   static_cast<uint32_t>(std::max(0, r.bottom - r.top))}};
    vkCmdSetScissor(buffer_, 0, 1, &rect);
}

void CommandList::SetPrimitiveTopology(Topology topology) {
    VkPrimitiveTopology t = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    switch (topology) {
        case Topology::TriangleList:
            t = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
            break;
        case Topology::TriangleStrip:
            t = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
            break;
        case Topology::LineList:
            t = VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
            break;
        case Topology::LineStrip:
            t = VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
            break;
        case Topology::PointList:
            t = VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
            break;
        case Topology::PatchList:
            t = VK_PRIMITIVE_TOPOLOGY_PATCH_LIST;
            break;
    }
    vkCmdSetPrimitiveTopology(buffer_, t);
}

void CommandList::SetVertexBuffer(uint32_t slot, const Buffer& buffer, VkDeviceSize offset) {
    VkBuffer b = buffer.Handle();
    vkCmdBindVertexBuffers(buffer_, slot, 1, &b, &offset);
}

void CommandList::SetIndexBuffer(const Buffer& buffer, VkDeviceSize offset, VkIndexType type) {
    vkCmdBindIndexBuffer(buffer_, buffer.Handle(), offset, type);
}

void CommandList::Draw(uint32_t vertexCount, uint32_t instanceCount, uint32_t firstVertex,
                       uint32_t firstInstance) {
    vkCmdDraw(buffer_, vertexCount, instanceCount, firstVertex, firstInstance);
}

void CommandList::DrawIndexed(uint32_t indexCount, uint32_t instanceCount, uint32_t firstIndex,
                              int32_t vertexOffset, uint32_t firstInstance) {
    vkCmdDrawIndexed(buffer_, indexCount, instanceCount, firstIndex, vertexOffset, firstInstance);
}

namespace {
VkAttachmentLoadOp ToVk(LoadOp op) {
    switch (op) {
        case LoadOp::Load:
            return VK_ATTACHMENT_LOAD_OP_LOAD;
        case LoadOp::Clear:
            return VK_ATTACHMENT_LOAD_OP_CLEAR;
        case LoadOp::DontCare:
            return VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    }
    return VK_ATTACHMENT_LOAD_OP_LOAD;
}
}  // namespace

void CommandList::BeginRendering(const RenderingDesc& desc) {
    std::vector<VkRenderingAttachmentInfo> colors;
    uint32_t width = desc.width, height = desc.height;
    for (const ColorAttachment& c : desc.colors) {
        VkRenderingAttachmentInfo a{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        a.imageView = c.view ? c.view : c.image->View();
        a.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        a.loadOp = ToVk(c.load);
        a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        for (int i = 0; i < 4; ++i) a.clearValue.color.float32[i] = c.clear[i];
        colors.push_back(a);
        if (!width) {
            width = c.image->Width();
            height = c.image->Height();
        }
    }
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    if (desc.depth.image) {
        depth.imageView = desc.depth.image->View();
        depth.imageLayout = desc.depth.readOnly ? VK_IMAGE_LAYOUT_DEPTH_READ_ONLY_OPTIMAL
                                                : VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
        depth.loadOp = ToVk(desc.depth.load);
        depth.storeOp =
            desc.depth.readOnly ? VK_ATTACHMENT_STORE_OP_NONE : VK_ATTACHMENT_STORE_OP_STORE;
        depth.clearValue.depthStencil = {desc.depth.clear, 0};
        if (!width) {
            width = desc.depth.image->Width();
            height = desc.depth.image->Height();
        }
    }
    VkRenderingInfo info{VK_STRUCTURE_TYPE_RENDERING_INFO};
    info.renderArea = {{0, 0}, {width, height}};
    info.layerCount = 1;
    info.colorAttachmentCount = static_cast<uint32_t>(colors.size());
    info.pColorAttachments = colors.data();
    info.pDepthAttachment = desc.depth.image ? &depth : nullptr;
    vkCmdBeginRendering(buffer_, &info);
}

void CommandList::EndRendering() {
    vkCmdEndRendering(buffer_);
}

void CommandList::ClearRenderTarget(const Image& image, const std::array<float, 4>& color) {
    ColorAttachment c{&image, VK_NULL_HANDLE, LoadOp::Clear, color};
    RenderingDesc desc;
    desc.colors = {&c, 1};
    BeginRendering(desc);
    EndRendering();
}

void CommandList::ClearDepth(const Image& image, float depth) {
    RenderingDesc desc;
    desc.depth = {&image, LoadOp::Clear, depth, false};
    BeginRendering(desc);
    EndRendering();
}

void CommandList::ResourceBarrier(std::span<const Barrier> barriers) {
    std::vector<VkImageMemoryBarrier2> out;
    for (const Barrier& b : barriers) {
        const bool presentable = b.image->Presentable();
        const StateInfo from = DescribeState(b.before, presentable);
        const StateInfo to = DescribeState(b.after, presentable);
        VkImageMemoryBarrier2 m{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
        // Leaving a state waits for everything that used it. Undefined and Present wait
        // for all stages, which also chains the wait on a swap-chain acquire.
        m.srcStageMask = from.stages == VK_PIPELINE_STAGE_2_NONE
                             ? VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT
                             : from.stages;
        m.srcAccessMask =
            from.access &
            (VK_ACCESS_2_MEMORY_WRITE_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT |
             VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT);
        m.dstStageMask = to.stages == VK_PIPELINE_STAGE_2_NONE
                             ? VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT
                             : to.stages;
        m.dstAccessMask = to.access & ~VK_ACCESS_2_HOST_READ_BIT;
        m.oldLayout = from.layout;
        m.newLayout = to.layout;
        m.srcQueueFamilyIndex = m.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        m.image = b.image->Handle();
        m.subresourceRange = {b.image->Aspect(), b.baseMip, b.mipCount, b.baseLayer, b.layerCount};
        out.push_back(m);
    }
    VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.imageMemoryBarrierCount = static_cast<uint32_t>(out.size());
    dep.pImageMemoryBarriers = out.data();
    vkCmdPipelineBarrier2(buffer_, &dep);
}

void CommandList::Transition(const Image& image, ResourceState before, ResourceState after) {
    Barrier b;
    b.image = &image;
    b.before = before;
    b.after = after;
    ResourceBarrier({&b, 1});
}

void CommandList::BufferBarrier(const Buffer& buffer, ResourceState before, ResourceState after) {
    const StateInfo from = DescribeState(before, false);
    const StateInfo to = DescribeState(after, false);
    VkBufferMemoryBarrier2 m{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2};
    m.srcStageMask = from.stages == VK_PIPELINE_STAGE_2_NONE ? VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT
                                                             : from.stages;
    m.srcAccessMask = from.access & (VK_ACCESS_2_MEMORY_WRITE_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT);
    m.dstStageMask =
        to.stages == VK_PIPELINE_STAGE_2_NONE ? VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT : to.stages;
    m.dstAccessMask = to.access;
    m.srcQueueFamilyIndex = m.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    m.buffer = buffer.Handle();
    m.offset = 0;
    m.size = VK_WHOLE_SIZE;
    VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.bufferMemoryBarrierCount = 1;
    dep.pBufferMemoryBarriers = &m;
    vkCmdPipelineBarrier2(buffer_, &dep);
}

void CommandList::CopyBuffer(const Buffer& src, VkDeviceSize srcOffset, const Buffer& dst,
                             VkDeviceSize dstOffset, VkDeviceSize size) {
    VkBufferCopy region{srcOffset, dstOffset, size};
    vkCmdCopyBuffer(buffer_, src.Handle(), dst.Handle(), 1, &region);
}

namespace {
VkExtent3D LevelExtent(const Image& image, uint32_t mip) {
    return {std::max(1u, image.Width() >> mip), std::max(1u, image.Height() >> mip), 1};
}
}  // namespace

void CommandList::CopyBufferToImage(const Buffer& src, VkDeviceSize offset, const Image& dst,
                                    uint32_t mip, uint32_t layer, uint32_t rowLengthTexels) {
    VkBufferImageCopy region{};
    region.bufferOffset = offset;
    region.bufferRowLength = rowLengthTexels;
    region.imageSubresource = {dst.Aspect(), mip, layer, 1};
    region.imageExtent = LevelExtent(dst, mip);
    vkCmdCopyBufferToImage(buffer_, src.Handle(), dst.Handle(),
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
}

void CommandList::CopyImageToBuffer(const Image& src, const Buffer& dst, VkDeviceSize offset,
                                    uint32_t mip, uint32_t layer) {
    VkBufferImageCopy region{};
    region.bufferOffset = offset;
    region.imageSubresource = {src.Aspect(), mip, layer, 1};
    region.imageExtent = LevelExtent(src, mip);
    vkCmdCopyImageToBuffer(buffer_, src.Handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           dst.Handle(), 1, &region);
}

void CommandList::CopyImage(const Image& src, const Image& dst) {
    VkImageCopy region{};
    region.srcSubresource = {src.Aspect(), 0, 0, 1};
    region.dstSubresource = {dst.Aspect(), 0, 0, 1};
    region.extent = {std::min(src.Width(), dst.Width()), std::min(src.Height(), dst.Height()), 1};
    vkCmdCopyImage(buffer_, src.Handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst.Handle(),
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
}

void CommandList::BlitImage(const Image& src, const Image& dst, VkFilter filter) {
    VkImageBlit region{};
    region.srcSubresource = {src.Aspect(), 0, 0, 1};
    region.srcOffsets[1] = {static_cast<int32_t>(src.Width()), static_cast<int32_t>(src.Height()),
                            1};
    region.dstSubresource = {dst.Aspect(), 0, 0, 1};
    region.dstOffsets[1] = {static_cast<int32_t>(dst.Width()), static_cast<int32_t>(dst.Height()),
                            1};
    vkCmdBlitImage(buffer_, src.Handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst.Handle(),
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region, filter);
}

}  // namespace gfx
