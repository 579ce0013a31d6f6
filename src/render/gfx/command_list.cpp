/*
 * Records Vulkan commands into one primary command buffer. A recording runs from Reset through
 * state, draws, passes and copies to Close. The setters for pipeline, topology, vertex and index
 * buffers and descriptor sets compare against bound_ and record nothing when the state is already
 * there, while viewport, scissor and push constants are recorded on every call. Descriptor tables
 * and push constants go through layout_, so the root signature has to be set first or they do
 * nothing. The clears are empty renderings built on BeginRendering, and barriers translate
 * resource states into stages, accesses and layouts.
 */
#include "render/gfx/command_list.h"

#include <algorithm>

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
    // A constructor that throws gets no destructor call, so the pool has to be destroyed here or
    // it would leak.
    if (r != VK_SUCCESS) {
        vkDestroyCommandPool(device.Handle(), pool_, nullptr);
        throw VulkanError("vkAllocateCommandBuffers", r);
    }
    device.SetName(VK_OBJECT_TYPE_COMMAND_POOL, pool_, name);
    device.SetName(VK_OBJECT_TYPE_COMMAND_BUFFER, buffer_, name);
}

CommandList::~CommandList() {
    // Destroying the pool also frees the command buffer allocated from it. The GPU must be done
    // with the list by then, and the device must still exist.
    vkDestroyCommandPool(device_.Handle(), pool_, nullptr);
}

void CommandList::Reset() {
    // The pool is created without the flag that lets single buffers be reset, so the buffer goes
    // back to its initial state through its pool.
    Check(vkResetCommandPool(device_.Handle(), pool_, 0), "vkResetCommandPool");
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    Check(vkBeginCommandBuffer(buffer_, &begin), "vkBeginCommandBuffer");
    // A fresh recording inherits no state from the last one. If the old layout or bindings were
    // remembered, the setters would skip binds that this recording still needs.
    layout_ = nullptr;
    ForgetBindings();
    recording_ = true;
}

void CommandList::Close() {
    // Cleared before the call, so the flag is down even when ending the recording fails.
    recording_ = false;
    Check(vkEndCommandBuffer(buffer_), "vkEndCommandBuffer");
}

void CommandList::ForgetBindings() {
    // The null handles and MAX_ENUM values of a default Bound match no real binding, so the next
    // setter of each kind records its command. layout_ lies outside Bound and is cleared
    // separately in Reset.
    bound_ = Bound{};
}

void CommandList::SetGraphicsRootSignature(const PipelineLayout& layout) {
    // Layouts are compared by address, and the pointer is kept for later binds, so the layout must
    // stay alive and in place while the list records with it.
    if (layout_ == &layout) return;
    // Sets bound with another layout may be disturbed by binds with this one.
    bound_.sets = {};
    layout_ = &layout;
    // layout_ has to be set before this point because BindSets binds with its handle. A layout
    // without static samplers gives a null set and binds nothing here.
    if (VkDescriptorSet samplers = layout.SamplerSet())
        BindSets(layout.Desc().SamplerSetIndex(), &samplers, 1);
}

void CommandList::SetGraphicsRootDescriptorTable(uint32_t table, DescriptorHandle first) {
    SetGraphicsRootDescriptorTables(table, {&first, 1});
}

void CommandList::SetGraphicsRootDescriptorTables(uint32_t firstTable,
                                                  std::span<const DescriptorHandle> firsts) {
    // This check also keeps the subtraction below from wrapping. With 5 tables, firstTable 3 and 4
    // handles, min(4, 5 - 3) leaves 2 tables to bind and the other handles are ignored.
    if (!layout_ || firstTable >= layout_->TableCount()) return;
    const uint32_t tableCount =
        std::min(static_cast<uint32_t>(firsts.size()), layout_->TableCount() - firstTable);
    // The sets of consecutive tables are consecutive, so they bind as one range.
    std::array<VkDescriptorSet, kTrackedSets> sets;
    const DescriptorHeap& heap = device_.Descriptors();
    const uint32_t firstSet = layout_->FirstSet(firstTable);
    uint32_t count = 0;
    for (uint32_t t = 0; t < tableCount; ++t) {
        const uint32_t descriptors = layout_->SetCount(firstTable + t);
        for (uint32_t j = 0; j < descriptors; ++j) {
            if (count == sets.size()) {
                BindSets(firstSet, sets.data(), count);
                return;  // a layout has at most as many sets
            }
            // Every descriptor is a set of its own, taken from consecutive heap slots. A table of
            // 3 descriptors starting at handle h adds the sets of h, h + 1 and h + 2.
            sets[count++] = heap.SetOf(firsts[t] + j);
        }
    }
    BindSets(firstSet, sets.data(), count);
}

void CommandList::BindSets(uint32_t first, const VkDescriptorSet* sets, uint32_t count) {
    // A missing set counts as known, so it is stepped over and not bound as null. Indices from
    // kTrackedSets on are not remembered, so real sets there always count as changed.
    auto known = [&](uint32_t i) {
        const uint32_t index = first + i;
        return !sets[i] || (index < kTrackedSets && bound_.sets[index] == sets[i]);
    };
    uint32_t i = 0;
    while (i < count) {
        if (known(i)) {
            ++i;
            continue;
        }
        // One bind from the first set that changes to the last one, short of a missing set;
        // sets in between that did not change are bound again with the others.
        uint32_t end = i + 1, last = i + 1;
        // Take sets A, B, C, D where B and D are already bound. `last` starts at 1, stays there
        // for B, moves to 3 for C and stays for D, so one call binds A to C. If C were missing,
        // the run would end before it and bind A alone.
        while (end < count && sets[end]) {
            ++end;
            if (!known(end - 1)) last = end;
        }
        vkCmdBindDescriptorSets(buffer_, VK_PIPELINE_BIND_POINT_GRAPHICS, layout_->Handle(),
                                first + i, last - i, sets + i, 0, nullptr);
        // Remembering the sets right after the bind is what lets the next call skip them.
        for (uint32_t k = i; k < last; ++k)
            if (first + k < kTrackedSets) bound_.sets[first + k] = sets[k];
        // Going on from `last` and not `end` is enough: the sets between them are known and the
        // loop steps over them.
        i = last;
    }
}

void CommandList::SetPushConstants(const void* data, uint32_t size, uint32_t offset) {
    if (!layout_) return;
    // Vulkan requires the stage flags to agree with the push-constant ranges of the layout, so a
    // layout used here has to declare its range for all stages.
    vkCmdPushConstants(buffer_, layout_->Handle(), VK_SHADER_STAGE_ALL, offset, size, data);
}

void CommandList::SetPipelineState(const GraphicsPipeline& pipeline) {
    // Handles are compared, not wrapper objects, so two wrappers of the same pipeline count as
    // one.
    if (bound_.pipeline == pipeline.Handle()) return;
    bound_.pipeline = pipeline.Handle();
    vkCmdBindPipeline(buffer_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.Handle());
}

void CommandList::SetViewport(const Viewport& v) {
    // A negative height keeps clip-space y pointing up, as the projections expect.
    VkViewport vp{v.x, v.y + v.height, v.width, -v.height, v.minDepth, v.maxDepth};
    vkCmdSetViewport(buffer_, 0, 1, &vp);
}

void CommandList::SetScissor(const Rect& r) {
    // Clamping before the cast matters: left 100 and right 40 give -60, which would become a huge
    // unsigned width. Clamped, the scissor is empty and nothing is drawn.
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
    // Every pipeline takes the topology as dynamic state, so a pipeline bind keeps it.
    if (bound_.topology == t) return;
    bound_.topology = t;
    vkCmdSetPrimitiveTopology(buffer_, t);
}

void CommandList::SetVertexBuffer(uint32_t slot, const Buffer& buffer, VkDeviceSize offset) {
    VkBuffer b = buffer.Handle();
    if (slot < kTrackedVertexSlots) {
        // The offset counts as well as the buffer, since meshes may share one buffer at different
        // offsets. Slots from kTrackedVertexSlots on go straight to the bind below.
        if (bound_.vertexBuffers[slot] == b && bound_.vertexOffsets[slot] == offset) return;
        bound_.vertexBuffers[slot] = b;
        bound_.vertexOffsets[slot] = offset;
    }
    vkCmdBindVertexBuffers(buffer_, slot, 1, &b, &offset);
}

void CommandList::SetIndexBuffer(const Buffer& buffer, VkDeviceSize offset, IndexFormat format) {
    const VkIndexType type =
        format == IndexFormat::U32 ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16;
    // All three values must match. The same buffer and offset read with another index width would
    // give different indices.
    if (bound_.indexBuffer == buffer.Handle() && bound_.indexOffset == offset &&
        bound_.indexType == type)
        return;
    bound_.indexBuffer = buffer.Handle();
    bound_.indexOffset = offset;
    bound_.indexType = type;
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
    // Reached for a value outside the enum; loading keeps the attachment's contents.
    return VK_ATTACHMENT_LOAD_OP_LOAD;
}
}  // namespace

void CommandList::BeginRendering(const RenderingDesc& desc) {
    // Checked up front because the loop below writes into an array of this fixed size without a
    // test of its own.
    if (desc.colors.size() > kMaxColorAttachments)
        throw VulkanError("more colour attachments than a rendering takes");
    std::array<VkRenderingAttachmentInfo, kMaxColorAttachments> colors;
    uint32_t colorCount = 0;
    uint32_t width = desc.width, height = desc.height;
    for (const ColorAttachment& c : desc.colors) {
        VkRenderingAttachmentInfo a{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        // A view given by the caller replaces the image's own, for example to render into one
        // level or layer. The image is still needed when no size is given.
        a.imageView = c.view ? c.view : c.image->View();
        a.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        a.loadOp = ToVk(c.load);
        a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        for (int i = 0; i < 4; ++i) a.clearValue.color.float32[i] = c.clear[i];
        colors[colorCount++] = a;
        // A width of 0 takes both width and height from the first attachment, even if a height was
        // given. That is the image's full size, so a view of a smaller level needs an explicit
        // size.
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
        // With a read-only depth image, storing nothing avoids a write access, in keeping with its
        // read-only layout.
        depth.storeOp =
            desc.depth.readOnly ? VK_ATTACHMENT_STORE_OP_NONE : VK_ATTACHMENT_STORE_OP_STORE;
        depth.clearValue.depthStencil = {desc.depth.clear, 0};
        // Still 0 here when there were no colour attachments, as in a depth-only pass, so the
        // depth image sets the size.
        if (!width) {
            width = desc.depth.image->Width();
            height = desc.depth.image->Height();
        }
    }
    VkRenderingInfo info{VK_STRUCTURE_TYPE_RENDERING_INFO};
    info.renderArea = {{0, 0}, {width, height}};
    info.layerCount = 1;
    info.colorAttachmentCount = colorCount;
    info.pColorAttachments = colors.data();
    info.pDepthAttachment = desc.depth.image ? &depth : nullptr;
    vkCmdBeginRendering(buffer_, &info);
}

void CommandList::EndRendering() {
    vkCmdEndRendering(buffer_);
}

void CommandList::ClearRenderTarget(const Image& image, const std::array<float, 4>& color) {
    // The load operation does the clearing, so a rendering without draws is enough. The
    // description holds a span onto this local, which lives until the rendering has ended.
    ColorAttachment c{&image, VK_NULL_HANDLE, LoadOp::Clear, color};
    RenderingDesc desc;
    desc.colors = {&c, 1};
    BeginRendering(desc);
    EndRendering();
}

void CommandList::ClearDepth(const Image& image, float depth) {
    RenderingDesc desc;
    // The attachment must be writable for the clear, hence readOnly is false. Without colours, the
    // area comes from this image.
    desc.depth = {&image, LoadOp::Clear, depth, false};
    BeginRendering(desc);
    EndRendering();
}

void CommandList::ResourceBarrier(std::span<const Barrier> barriers) {
    // In batches of a fixed size: no allocation, and a frame's barriers fit in one.
    constexpr size_t kBatch = 16;
    std::array<VkImageMemoryBarrier2, kBatch> out;
    // 20 barriers go out as one batch of 16 and one of 4. An empty span records nothing.
    for (size_t first = 0; first < barriers.size(); first += kBatch) {
        const size_t count = std::min(kBatch, barriers.size() - first);
        for (size_t i = 0; i < count; ++i) {
            const Barrier& b = barriers[first + i];
            // Whether the image belongs to a swap chain can change what a state means, so it is
            // part of the translation.
            const bool presentable = b.image->Presentable();
            const StateInfo from = DescribeState(b.before, presentable);
            const StateInfo to = DescribeState(b.after, presentable);
            VkImageMemoryBarrier2 m{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
            // Leaving a state waits for everything that used it. Undefined and Present wait
            // for all stages, which also chains the wait on a swap-chain acquire.
            m.srcStageMask = from.stages == VK_PIPELINE_STAGE_2_NONE
                                 ? VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT
                                 : from.stages;
            // Only writes have to be made available to later work. For earlier reads, waiting for
            // their stages is enough, so the read bits are dropped.
            m.srcAccessMask =
                from.access &
                (VK_ACCESS_2_MEMORY_WRITE_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT |
                 VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT);
            m.dstStageMask = to.stages == VK_PIPELINE_STAGE_2_NONE
                                 ? VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT
                                 : to.stages;
            m.dstAccessMask = to.access & ~VK_ACCESS_2_HOST_READ_BIT;
            // The caller keeps track of states: `before` has to match the layout the image is
            // really in. An undefined old layout is accepted too, but then the contents may be
            // lost.
            m.oldLayout = from.layout;
            m.newLayout = to.layout;
            // No queue family ownership is transferred.
            m.srcQueueFamilyIndex = m.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            m.image = b.image->Handle();
            m.subresourceRange = {b.image->Aspect(), b.baseMip, b.mipCount, b.baseLayer,
                                  b.layerCount};
            out[i] = m;
        }
        VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
        dep.imageMemoryBarrierCount = static_cast<uint32_t>(count);
        dep.pImageMemoryBarriers = out.data();
        vkCmdPipelineBarrier2(buffer_, &dep);
    }
}

void CommandList::Transition(const Image& image, ResourceState before, ResourceState after) {
    Barrier b;
    b.image = &image;
    b.before = before;
    b.after = after;
    // The Barrier defaults cover all levels and layers, so the whole image must be in `before`.
    ResourceBarrier({&b, 1});
}

void CommandList::BufferBarrier(const Buffer& buffer, ResourceState before, ResourceState after) {
    // Buffers have no layout and are not presented, so just the stages and accesses of the states
    // are used.
    const StateInfo from = DescribeState(before, false);
    const StateInfo to = DescribeState(after, false);
    VkBufferMemoryBarrier2 m{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2};
    m.srcStageMask = from.stages == VK_PIPELINE_STAGE_2_NONE ? VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT
                                                             : from.stages;
    m.srcAccessMask = from.access & (VK_ACCESS_2_MEMORY_WRITE_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT);
    m.dstStageMask =
        to.stages == VK_PIPELINE_STAGE_2_NONE ? VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT : to.stages;
    // Host reads stay in here, unlike in the image barriers, so that a buffer can be read by the
    // CPU after a copy.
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
    // Halves the size per level but stops at 1: level 7 of a 256 x 64 image is 2 x 1, where a
    // plain shift would give a height of 0.
    return {std::max(1u, image.Width() >> mip), std::max(1u, image.Height() >> mip), 1};
}
}  // namespace

void CommandList::CopyBufferToImage(const Buffer& src, VkDeviceSize offset, const Image& dst,
                                    uint32_t mip, uint32_t layer, uint32_t rowLengthTexels) {
    VkBufferImageCopy region{};
    region.bufferOffset = offset;
    // Counted in texels, not bytes: rows of 1024 bytes with 4-byte texels need 256. Zero means the
    // rows follow each other without padding.
    region.bufferRowLength = rowLengthTexels;
    region.imageSubresource = {dst.Aspect(), mip, layer, 1};
    region.imageExtent = LevelExtent(dst, mip);
    vkCmdCopyBufferToImage(buffer_, src.Handle(), dst.Handle(),
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
}

void CommandList::CopyImageToBuffer(const Image& src, const Buffer& dst, VkDeviceSize offset,
                                    uint32_t mip, uint32_t layer) {
    // The zeroed row length packs the rows tightly: a level 100 texels wide with 4-byte texels
    // takes 400 bytes per row. The buffer needs room for the whole level after the offset.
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
    // Copying 1920 x 1080 onto 1280 x 720 takes the top left 1280 x 720 texels without scaling,
    // and neither image is accessed out of bounds.
    region.extent = {std::min(src.Width(), dst.Width()), std::min(src.Height(), dst.Height()), 1};
    vkCmdCopyImage(buffer_, src.Handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst.Handle(),
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
}

void CommandList::BlitImage(const Image& src, const Image& dst, VkFilter filter) {
    VkImageBlit region{};
    region.srcSubresource = {src.Aspect(), 0, 0, 1};
    // The first corner of each region stays at 0, 0, 0 from the initialiser, so the whole source
    // is stretched over the whole destination, whatever their aspect ratios.
    region.srcOffsets[1] = {static_cast<int32_t>(src.Width()), static_cast<int32_t>(src.Height()),
                            1};
    region.dstSubresource = {dst.Aspect(), 0, 0, 1};
    region.dstOffsets[1] = {static_cast<int32_t>(dst.Width()), static_cast<int32_t>(dst.Height()),
                            1};
    vkCmdBlitImage(buffer_, src.Handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst.Handle(),
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region, filter);
}

}  // namespace gfx
