#pragma once
// The process-wide shader-visible descriptor heap and the fixed-size blocks its owners
// carve from it. A handle is the heap start plus n; handle 0 means none.
#include <cstdint>
#include <mutex>
#include <stdexcept>

#include <vulkan/vulkan.h>

#include "render/gfx/descriptors.h"

namespace gfx {
class Buffer;
class Image;
}  // namespace gfx

namespace render {

inline constexpr uint32_t kGlobalDescriptorCount = 50000;

// What a block that is a budget throws when it is full: its owner refuses whatever did
// not fit and goes on.
class DescriptorBudgetExceeded : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A fixed range of the heap. Takes hand out its descriptors in order.
struct DescriptorBlock {
    gfx::DescriptorHandle cpuCursor;  // next descriptor to write
    gfx::DescriptorHandle gpuCursor;  // the same slot, as the shaders see it
    gfx::DescriptorHandle cpuStart;
    gfx::DescriptorHandle gpuStart;
    gfx::DescriptorHeap* heap = nullptr;  // where views are written (null in tests)
    uint64_t increment = 1;
    uint64_t capacity = 0;
    uint64_t used = 0;
    // A budget (a girl's block): taking past the capacity throws DescriptorBudgetExceeded.
    bool budget = false;

    // The next descriptor; the caller writes one view there. Taking past the capacity
    // throws platform::FatalError "内部エラー。DescriptorHeapが容量オーバー(インクリメント)"
    // (critical, status 1), or DescriptorBudgetExceeded from a budget. Nothing else checks:
    // some drivers hand out descriptors past a pool's counts without a word.
    gfx::DescriptorHandle Take();
    // Take() and write a constant-buffer or shader-resource view there.
    gfx::DescriptorHandle TakeConstantBufferView(const gfx::Buffer& buffer, VkDeviceSize offset,
                                                 VkDeviceSize size);
    gfx::DescriptorHandle TakeShaderResourceView(const gfx::Image& image);

    // Slot n of the block (start + n), for views written in place and for tables.
    gfx::DescriptorHandle At(uint32_t n) const { return gpuStart + n; }

    // Rewinds the block to its start so that its owner can fill it again (a host girl's
    // block for each new show). Safe only while no recorded or running command list uses
    // the block's descriptors: between frames (every frame ends with the GPU idle) and
    // while nothing drawn from the block is in the draw lists.
    void Reset();
};

class GlobalDescriptorHeap {
public:
    // The process-wide heap (created on first use; filled by the GPU wrapper).
    static GlobalDescriptorHeap& Instance();

    GlobalDescriptorHeap() = default;
    // Points the cursors at the start of `heap` (capacity descriptors; heap may be null
    // for arithmetic without a device).
    void Init(gfx::DescriptorHeap* heap, uint32_t capacity);

    // Carves `count` descriptors at the cursors, which advance. Carving past the end of
    // the heap throws platform::FatalError "内部エラー。DescriptorHeapが容量オーバー(割り当て)"
    // (critical, status 1).
    DescriptorBlock Allocate(uint32_t count);

    gfx::DescriptorHeap* Heap() const { return heap_; }
    gfx::DescriptorHandle CpuCursor() const;
    uint32_t Capacity() const { return capacity_; }

private:
    mutable std::mutex mutex_;  // carving may happen on the loader thread too
    gfx::DescriptorHeap* heap_ = nullptr;
    gfx::DescriptorHandle cpuCursor_{1};
    gfx::DescriptorHandle gpuCursor_{1};
    uint32_t capacity_ = 0;
    uint64_t increment_ = 1;
};

// Carves a block from the process-wide heap.
DescriptorBlock AllocateDescriptorBlock(uint32_t count);

}  // namespace render
