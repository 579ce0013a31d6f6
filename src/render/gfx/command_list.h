#pragma once
// A command list with a command pool of its own, so that each recording thread owns
// everything it records with. Reset() opens it, Close() ends recording.
//
// The list remembers what is bound (pipeline, topology, vertex and index buffers, the
// descriptor sets of the root tables) and does not record a bind of what is already there,
// so drawables may state everything they need before each draw at little cost. Nothing is
// allocated per bind or per draw.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include <vulkan/vulkan.h>

#include "render/gfx/descriptors.h"
#include "render/gfx/states.h"

namespace gfx {

class Device;
class Buffer;
class Image;
class PipelineLayout;
class GraphicsPipeline;

enum class Topology : uint8_t {
    TriangleList,
    TriangleStrip,
    LineList,
    LineStrip,
    PointList,
    PatchList
};

struct Viewport {
    float x = 0, y = 0, width = 0, height = 0, minDepth = 0, maxDepth = 1;
};
struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

enum class LoadOp : uint8_t { Load, Clear, DontCare };

// The width of the indices of an index buffer.
enum class IndexFormat : uint8_t { U16, U32 };

struct ColorAttachment {
    const Image* image = nullptr;
    VkImageView view = VK_NULL_HANDLE;  // default: the image's view
    LoadOp load = LoadOp::Load;
    std::array<float, 4> clear{0, 0, 0, 1};
};
struct DepthAttachment {
    const Image* image = nullptr;
    LoadOp load = LoadOp::Load;
    float clear = 1.0f;
    bool readOnly = false;  // the image is in DepthRead
};
struct RenderingDesc {
    std::span<const ColorAttachment> colors;
    DepthAttachment depth;
    uint32_t width = 0, height = 0;  // 0: the size of the first attachment
};

struct Barrier {
    const Image* image = nullptr;
    ResourceState before = ResourceState::Undefined;
    ResourceState after = ResourceState::Common;
    // A sub-range; the default is every level and layer.
    uint32_t baseMip = 0, mipCount = VK_REMAINING_MIP_LEVELS;
    uint32_t baseLayer = 0, layerCount = VK_REMAINING_ARRAY_LAYERS;
};

class CommandList {
public:
    CommandList(Device& device, const std::string& name);
    ~CommandList();
    CommandList(const CommandList&) = delete;
    CommandList& operator=(const CommandList&) = delete;

    VkCommandBuffer Handle() const { return buffer_; }
    Device& GetDevice() const { return device_; }

    // Resets the pool and begins recording; only when the list's last submission is done.
    void Reset();
    void Close();

    // Root signature and tables. Setting the root signature binds its static samplers;
    // setting another one forgets the tables bound with the previous one.
    void SetGraphicsRootSignature(const PipelineLayout& layout);
    void SetGraphicsRootDescriptorTable(uint32_t table, DescriptorHandle first);
    // Tables firstTable, firstTable + 1, ... with their descriptors starting at firsts[0],
    // firsts[1], ...: consecutive tables go in one bind, and tables already holding those
    // descriptors are not bound again. A slot never written has no set and is skipped (a
    // draw that reads it is wrong whatever we do; the validation layer reports it).
    void SetGraphicsRootDescriptorTables(uint32_t firstTable,
                                         std::span<const DescriptorHandle> firsts);
    void SetGraphicsRootDescriptorTables(uint32_t firstTable,
                                         std::initializer_list<DescriptorHandle> firsts) {
        SetGraphicsRootDescriptorTables(firstTable, std::span(firsts.begin(), firsts.size()));
    }
    void SetPushConstants(const void* data, uint32_t size, uint32_t offset = 0);
    void SetPipelineState(const GraphicsPipeline& pipeline);

    void SetViewport(const Viewport& viewport);  // y flipped: clip-space y points up
    void SetScissor(const Rect& rect);
    void SetPrimitiveTopology(Topology topology);
    void SetVertexBuffer(uint32_t slot, const Buffer& buffer, VkDeviceSize offset = 0);
    void SetIndexBuffer(const Buffer& buffer, VkDeviceSize offset, IndexFormat format);

    void Draw(uint32_t vertexCount, uint32_t instanceCount = 1, uint32_t firstVertex = 0,
              uint32_t firstInstance = 0);
    void DrawIndexed(uint32_t indexCount, uint32_t instanceCount = 1, uint32_t firstIndex = 0,
                     int32_t vertexOffset = 0, uint32_t firstInstance = 0);

    // Dynamic rendering; attachments must be in RenderTarget / DepthWrite (or DepthRead).
    void BeginRendering(const RenderingDesc& desc);
    void EndRendering();
    // Clears a colour target (in RenderTarget) outside of any rendering.
    void ClearRenderTarget(const Image& image, const std::array<float, 4>& color);
    void ClearDepth(const Image& image, float depth);  // image in DepthWrite

    void ResourceBarrier(std::span<const Barrier> barriers);
    void Transition(const Image& image, ResourceState before, ResourceState after);
    // Makes transfer writes to buffers visible to the CPU or to later GPU reads.
    void BufferBarrier(const Buffer& buffer, ResourceState before, ResourceState after);

    // Copies; images in CopyDest / CopySource, rows tightly packed unless given.
    void CopyBuffer(const Buffer& src, VkDeviceSize srcOffset, const Buffer& dst,
                    VkDeviceSize dstOffset, VkDeviceSize size);
    void CopyBufferToImage(const Buffer& src, VkDeviceSize offset, const Image& dst,
                           uint32_t mip = 0, uint32_t layer = 0, uint32_t rowLengthTexels = 0);
    void CopyImageToBuffer(const Image& src, const Buffer& dst, VkDeviceSize offset,
                           uint32_t mip = 0, uint32_t layer = 0);
    // Byte copy of level 0 of src onto level 0 of dst (CopySource -> CopyDest), over the
    // area both have; the formats must have the same texel size (e.g. UNORM into SRGB).
    void CopyImage(const Image& src, const Image& dst);
    // Scaled copy of level 0 of src onto level 0 of dst (CopySource -> CopyDest).
    void BlitImage(const Image& src, const Image& dst, VkFilter filter = VK_FILTER_LINEAR);

    // Descriptor sets and vertex-buffer slots whose bindings are remembered; sets and slots
    // past them are bound every time.
    static constexpr uint32_t kTrackedSets = 8;
    static constexpr uint32_t kTrackedVertexSlots = 4;
    static constexpr uint32_t kMaxColorAttachments = 8;

private:
    // Binds sets[0..count) at set index `first`, skipping what is bound already.
    void BindSets(uint32_t first, const VkDescriptorSet* sets, uint32_t count);
    void ForgetBindings();

    Device& device_;
    VkCommandPool pool_ = VK_NULL_HANDLE;
    VkCommandBuffer buffer_ = VK_NULL_HANDLE;
    const PipelineLayout* layout_ = nullptr;
    bool recording_ = false;

    // What the recording has bound (null handles: nothing known).
    struct Bound {
        VkPipeline pipeline = VK_NULL_HANDLE;
        VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_MAX_ENUM;
        std::array<VkBuffer, kTrackedVertexSlots> vertexBuffers{};
        std::array<VkDeviceSize, kTrackedVertexSlots> vertexOffsets{};
        VkBuffer indexBuffer = VK_NULL_HANDLE;
        VkDeviceSize indexOffset = 0;
        VkIndexType indexType = VK_INDEX_TYPE_MAX_ENUM;
        std::array<VkDescriptorSet, kTrackedSets> sets{};
    } bound_;
};

}  // namespace gfx
