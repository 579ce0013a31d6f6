/*
 * Hands out descriptor slots at two levels by moving cursors forward. The global heap carves
 * consecutive blocks under a mutex, and a block then gives out its slots one by one without a
 * lock. No slot is returned singly: a block can only be rewound as a whole, and the global cursors
 * go back only through Init.
 */
#include "render/descriptor_heap.h"

#include <string>

#include "platform/fatal_error.h"

namespace render {

// Both checks come before the cursors move, so a refused take leaves the block as it was and its
// owner can carry on.
gfx::DescriptorHandle DescriptorBlock::Take() {
    if (used + 1 > capacity && budget)
        throw DescriptorBudgetExceeded("all " + std::to_string(capacity) +
                                       " descriptors of the block are taken");
    if (used + 1 > capacity)
        throw platform::FatalError(1, {"内部エラー。DescriptorHeapが容量オーバー(インクリメント)"});
    const gfx::DescriptorHandle handle = gpuCursor;
    cpuCursor = cpuCursor + static_cast<uint32_t>(increment);
    gpuCursor = gpuCursor + static_cast<uint32_t>(increment);
    ++used;
    return handle;
}

gfx::DescriptorHandle DescriptorBlock::TakeConstantBufferView(const gfx::Buffer& buffer,
                                                              VkDeviceSize offset,
                                                              VkDeviceSize size) {
    const gfx::DescriptorHandle handle = Take();
    // Without a heap the slot is still taken and returned, so the counting works without a device.
    if (heap) heap->WriteConstantBufferView(handle, buffer, offset, size);
    return handle;
}

gfx::DescriptorHandle DescriptorBlock::TakeShaderResourceView(const gfx::Image& image) {
    const gfx::DescriptorHandle handle = Take();
    if (heap) heap->WriteShaderResourceView(handle, image);
    return handle;
}

void DescriptorBlock::Reset() {
    cpuCursor = cpuStart;
    gpuCursor = gpuStart;
    used = 0;
}

GlobalDescriptorHeap& GlobalDescriptorHeap::Instance() {
    static GlobalDescriptorHeap heap;
    return heap;
}

void GlobalDescriptorHeap::Init(gfx::DescriptorHeap* heap, uint32_t capacity) {
    std::lock_guard lock(mutex_);
    heap_ = heap;
    capacity_ = capacity;
    // Slots start at 1 even without a heap, because handle 0 means none.
    cpuCursor_ = gpuCursor_ = heap ? heap->First() : gfx::DescriptorHandle{1};
}

DescriptorBlock GlobalDescriptorHeap::Allocate(uint32_t count) {
    std::lock_guard lock(mutex_);
    // With capacity 100 the end is 101: from cursor 1 a block of 100 just fits and one of 101
    // throws. The sum is 64-bit so that a huge count cannot wrap past the test.
    const uint64_t end = uint64_t{1} + capacity_;  // one past the last slot
    if (cpuCursor_.index + uint64_t{count} * increment_ > end)
        throw platform::FatalError(1, {"内部エラー。DescriptorHeapが容量オーバー(割り当て)"});
    DescriptorBlock block;
    block.cpuCursor = block.cpuStart = cpuCursor_;
    block.gpuCursor = block.gpuStart = gpuCursor_;
    block.heap = heap_;
    block.increment = increment_;
    block.capacity = count;
    block.used = 0;
    cpuCursor_ = cpuCursor_ + static_cast<uint32_t>(count * increment_);
    gpuCursor_ = gpuCursor_ + static_cast<uint32_t>(count * increment_);
    return block;
}

gfx::DescriptorHandle GlobalDescriptorHeap::CpuCursor() const {
    std::lock_guard lock(mutex_);
    return cpuCursor_;
}

DescriptorBlock AllocateDescriptorBlock(uint32_t count) {
    return GlobalDescriptorHeap::Instance().Allocate(count);
}

}  // namespace render
