/*
 * Hands out ranges of Vulkan device memory. A request is matched to a memory type, then either
 * gets memory of its own or is cut from the first free range that can hold it in a block of that
 * type; a new block is made when none has room. The Allocation carries its block index and range
 * back to Free, which returns them to that block's free list. One mutex guards the block list, and
 * blocks stay until the allocator dies, so stored indices remain valid. Allocations keep a pointer
 * to the allocator and must be released before it.
 */
#include "render/gfx/memory.h"

#include <algorithm>

#include "render/gfx/common.h"

namespace gfx {

namespace {
// Rounds by division, so the alignment may be any value but zero: AlignUp(100, 64) is 163 / 64 *
// 64 = 128, and 128 stays 128.
VkDeviceSize AlignUp(VkDeviceSize v, VkDeviceSize a) {
    return (v + a - 1) / a * a;
}
}  // namespace

Allocation::~Allocation() {
    Release();
}

// The members hold their defaults here, so the Release inside the assignment finds no owner and
// does nothing.
Allocation::Allocation(Allocation&& other) noexcept {
    *this = std::move(other);
}

Allocation& Allocation::operator=(Allocation&& other) noexcept {
    if (this != &other) {
        // The range held so far goes back first; overwriting the members would lose it.
        Release();
        owner_ = other.owner_;
        memory_ = other.memory_;
        offset_ = other.offset_;
        size_ = other.size_;
        mapped_ = other.mapped_;
        block_ = other.block_;
        coherent_ = other.coherent_;
        // Without an owner the source's destructor frees nothing. Its offset and size stay stale.
        other.owner_ = nullptr;
        other.memory_ = VK_NULL_HANDLE;
        other.mapped_ = nullptr;
    }
    return *this;
}

void Allocation::Release() {
    // Free reads the handle, block index and range, so it runs before they are cleared.
    if (owner_) owner_->Free(*this);
    owner_ = nullptr;
    memory_ = VK_NULL_HANDLE;
    mapped_ = nullptr;
}

void Allocation::Flush() const {
    if (coherent_ || !owner_ || !mapped_) return;
    VkMappedMemoryRange r{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE};
    r.memory = memory_;
    // Ranges on non-coherent memory are placed at atom multiples already, so this rounding keeps
    // the offset. Running to the end of the mapping avoids having to round the size as well.
    r.offset = offset_ / owner_->atomSize_ * owner_->atomSize_;
    r.size = VK_WHOLE_SIZE;
    vkFlushMappedMemoryRanges(owner_->device_, 1, &r);
}

void Allocation::Invalidate() const {
    // To be called once the GPU has finished writing and before the CPU reads through Mapped().
    if (coherent_ || !owner_ || !mapped_) return;
    VkMappedMemoryRange r{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE};
    r.memory = memory_;
    r.offset = offset_ / owner_->atomSize_ * owner_->atomSize_;
    r.size = VK_WHOLE_SIZE;
    vkInvalidateMappedMemoryRanges(owner_->device_, 1, &r);
}

MemoryAllocator::MemoryAllocator(VkPhysicalDevice physical, VkDevice device) : device_(device) {
    vkGetPhysicalDeviceMemoryProperties(physical, &props_);
    VkPhysicalDeviceProperties p;
    vkGetPhysicalDeviceProperties(physical, &p);
    // At least 1, because the atom size is used as a divisor.
    atomSize_ = std::max<VkDeviceSize>(1, p.limits.nonCoherentAtomSize);
}

MemoryAllocator::~MemoryAllocator() {
    for (Block& b : blocks_) {
        // Freeing memory also unmaps it. Dedicated allocations are not in this list and free
        // themselves.
        if (b.memory) vkFreeMemory(device_, b.memory, nullptr);
    }
}

size_t MemoryAllocator::BlockCount() const {
    std::lock_guard lock(mutex_);
    return std::count_if(blocks_.begin(), blocks_.end(), [](const Block& b) { return b.memory; });
}

// Takes the first allowed type with all wanted and preferred flags, else the first with the wanted
// ones. GpuOnly wants nothing, so it can fall back to any type in bits.
uint32_t MemoryAllocator::FindType(uint32_t bits, MemoryUsage usage, bool* coherent) const {
    VkMemoryPropertyFlags want = 0, prefer = 0;
    switch (usage) {
        case MemoryUsage::GpuOnly:
            prefer = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
            break;
        case MemoryUsage::Upload:
            want = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
            break;
        case MemoryUsage::Readback:
            want = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
            prefer = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
            break;
    }
    int found = -1;
    for (uint32_t i = 0; i < props_.memoryTypeCount; ++i) {
        if (!(bits & (1u << i))) continue;
        const VkMemoryPropertyFlags f = props_.memoryTypes[i].propertyFlags;
        if ((f & want) != want) continue;
        if ((f & prefer) == prefer) {
            found = static_cast<int>(i);
            break;
        }
        if (found < 0) found = static_cast<int>(i);
    }
    if (found < 0) throw VulkanError("no memory type fits", VK_ERROR_OUT_OF_DEVICE_MEMORY);
    *coherent = props_.memoryTypes[found].propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    return static_cast<uint32_t>(found);
}

Allocation MemoryAllocator::Allocate(const VkMemoryRequirements& req, MemoryUsage usage,
                                     bool linear) {
    bool coherent = true;
    const uint32_t type = FindType(req.memoryTypeBits, usage, &coherent);
    const bool hostVisible =
        props_.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    // Non-coherent mappings are flushed in whole atoms, so keep ranges atom aligned.
    const VkDeviceSize alignment = std::max<VkDeviceSize>(req.alignment, coherent ? 1 : atomSize_);
    const VkDeviceSize size = AlignUp(req.size, alignment);

    Allocation a;
    // Set before any memory exists: if a call below throws, Free sees a null handle and returns.
    a.owner_ = this;
    a.size_ = size;
    a.coherent_ = coherent;

    auto allocateMemory = [&](VkDeviceSize bytes, VkDeviceMemory* memory, uint8_t** mapped) {
        VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        info.allocationSize = bytes;
        info.memoryTypeIndex = type;
        Check(vkAllocateMemory(device_, &info, nullptr, memory), "vkAllocateMemory");
        *mapped = nullptr;
        if (hostVisible) {
            void* p = nullptr;
            const VkResult r = vkMapMemory(device_, *memory, 0, VK_WHOLE_SIZE, 0, &p);
            if (r != VK_SUCCESS) {
                vkFreeMemory(device_, *memory, nullptr);
                throw VulkanError("vkMapMemory", r);
            }
            *mapped = static_cast<uint8_t*>(p);
        }
    };

    // Large resources get memory of their own.
    if (size > kBlockSize / 2) {
        // With 32 MiB blocks this covers sizes above 16 MiB. No lock is needed, as the block list
        // is not touched.
        uint8_t* mapped = nullptr;
        allocateMemory(size, &a.memory_, &mapped);
        a.mapped_ = mapped;
        a.block_ = -1;
        return a;
    }

    std::lock_guard lock(mutex_);
    auto tryBlock = [&](int32_t index) {
        Block& b = blocks_[index];
        for (size_t i = 0; i < b.free.size(); ++i) {
            Range& r = b.free[i];
            const VkDeviceSize start = AlignUp(r.offset, alignment);
            if (start + size > r.offset + r.size) continue;
            // Both remainders are copied before the erase, which invalidates r. Taking 512 bytes
            // at alignment 256 from {100, 900} starts at 256 and leaves {100, 156} and {768, 232},
            // inserted in that order to keep the list sorted.
            const Range before{r.offset, start - r.offset};
            const Range after{start + size, r.offset + r.size - (start + size)};
            b.free.erase(b.free.begin() + static_cast<std::ptrdiff_t>(i));
            size_t at = i;
            if (before.size)
                b.free.insert(b.free.begin() + static_cast<std::ptrdiff_t>(at++), before);
            if (after.size) b.free.insert(b.free.begin() + static_cast<std::ptrdiff_t>(at), after);
            a.memory_ = b.memory;
            a.offset_ = start;
            a.mapped_ = b.mapped ? b.mapped + start : nullptr;
            a.block_ = index;
            return true;
        }
        return false;
    };
    for (size_t i = 0; i < blocks_.size(); ++i) {
        if (blocks_[i].memory && blocks_[i].type == type && blocks_[i].linear == linear &&
            tryBlock(static_cast<int32_t>(i)))
            return a;
    }
    Block block;
    block.type = type;
    block.linear = linear;
    allocateMemory(kBlockSize, &block.memory, &block.mapped);
    block.free.push_back({0, kBlockSize});
    blocks_.push_back(std::move(block));
    // Cannot fail: the new block is one free range from offset 0, and the size is at most half of
    // it.
    tryBlock(static_cast<int32_t>(blocks_.size() - 1));
    return a;
}

void MemoryAllocator::Free(Allocation& a) {
    if (!a.memory_) return;
    if (a.block_ < 0) {
        vkFreeMemory(device_, a.memory_, nullptr);
        return;
    }
    std::lock_guard lock(mutex_);
    Block& b = blocks_[a.block_];
    Range r{a.offset_, a.size_};
    auto it = std::lower_bound(b.free.begin(), b.free.end(), r,
                               [](const Range& x, const Range& y) { return x.offset < y.offset; });
    // Inserting at the lower bound keeps the offset order that the merging relies on.
    it = b.free.insert(it, r);
    // Merge with the neighbours.
    if (it + 1 != b.free.end() && it->offset + it->size == (it + 1)->offset) {
        // The following range is absorbed first, which leaves the iterator valid for the check
        // before it. Freeing {256, 256} between {0, 256} and {512, 512} gives {256, 768}, then {0,
        // 1024}.
        it->size += (it + 1)->size;
        b.free.erase(it + 1);
    }
    if (it != b.free.begin() && (it - 1)->offset + (it - 1)->size == it->offset) {
        (it - 1)->size += it->size;
        b.free.erase(it);
    }
}

}  // namespace gfx
