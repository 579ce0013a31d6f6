#pragma once
// A small sub-allocator: device memory comes in large blocks per memory type, and
// buffers and images take ranges of them. Host-visible blocks stay mapped.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <vulkan/vulkan.h>

namespace gfx {

enum class MemoryUsage : uint8_t {
    GpuOnly,   // device local
    Upload,    // host visible and coherent: written by the CPU, read by the GPU
    Readback,  // host visible, cached when possible: written by the GPU, read by the CPU
};

class MemoryAllocator;

// A range of one block; frees itself.
class Allocation {
public:
    Allocation() = default;
    ~Allocation();
    Allocation(Allocation&& other) noexcept;
    Allocation& operator=(Allocation&& other) noexcept;
    Allocation(const Allocation&) = delete;
    Allocation& operator=(const Allocation&) = delete;

    VkDeviceMemory Memory() const { return memory_; }
    VkDeviceSize Offset() const { return offset_; }
    VkDeviceSize Size() const { return size_; }
    uint8_t* Mapped() const { return mapped_; }  // null unless host visible
    // Makes CPU writes visible / GPU writes readable on non-coherent memory.
    void Flush() const;
    void Invalidate() const;

private:
    friend class MemoryAllocator;
    void Release();
    MemoryAllocator* owner_ = nullptr;
    VkDeviceMemory memory_ = VK_NULL_HANDLE;
    VkDeviceSize offset_ = 0;
    VkDeviceSize size_ = 0;
    uint8_t* mapped_ = nullptr;
    int32_t block_ = -1;  // -1: a dedicated allocation
    bool coherent_ = true;
};

class MemoryAllocator {
public:
    static constexpr VkDeviceSize kBlockSize = 32ull << 20;

    MemoryAllocator(VkPhysicalDevice physical, VkDevice device);
    ~MemoryAllocator();

    // Throws VulkanError when no memory type fits or the memory runs out. Buffers
    // (linear) and images (optimal tiling) use separate blocks, so the buffer-image
    // granularity never matters.
    Allocation Allocate(const VkMemoryRequirements& req, MemoryUsage usage, bool linear);

    size_t BlockCount() const;

private:
    friend class Allocation;
    struct Range {
        VkDeviceSize offset, size;
    };
    struct Block {
        VkDeviceMemory memory = VK_NULL_HANDLE;
        uint32_t type = 0;
        bool linear = true;
        uint8_t* mapped = nullptr;
        std::vector<Range> free;  // sorted by offset, adjacent ranges merged
    };
    uint32_t FindType(uint32_t bits, MemoryUsage usage, bool* coherent) const;
    void Free(Allocation& a);

    VkDevice device_;
    VkPhysicalDeviceMemoryProperties props_{};
    VkDeviceSize atomSize_ = 1;
    mutable std::mutex mutex_;
    std::vector<Block> blocks_;
};

}  // namespace gfx
