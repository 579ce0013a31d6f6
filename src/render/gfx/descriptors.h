#pragma once
// The shader-visible descriptor heap. There is no descriptor indexing on every driver we
// run on, so each slot of the heap is a descriptor set of its own holding one descriptor
// (binding 0): a constant buffer or a sampled image. A root table binds the sets of its
// slots (see PipelineLayout). Handles are slot numbers; 0 means none.
#include <cstdint>
#include <mutex>
#include <vector>

#include <vulkan/vulkan.h>

namespace gfx {

class Device;
class Buffer;
class Image;

struct DescriptorHandle {
    uint32_t index = 0;  // 1 .. capacity; 0 is no descriptor
    explicit operator bool() const { return index != 0; }
    DescriptorHandle operator+(uint32_t n) const { return {index + n}; }
    bool operator==(const DescriptorHandle&) const = default;
};

class DescriptorHeap {
public:
    DescriptorHeap(Device& device, uint32_t capacity);
    ~DescriptorHeap();
    DescriptorHeap(const DescriptorHeap&) = delete;
    DescriptorHeap& operator=(const DescriptorHeap&) = delete;

    uint32_t Capacity() const { return capacity_; }
    DescriptorHandle First() const { return {1}; }

    // Writing a slot replaces what it held. A slot may be rewritten only while no
    // recorded or running command list uses it.
    void WriteConstantBufferView(DescriptorHandle slot, const Buffer& buffer, VkDeviceSize offset,
                                 VkDeviceSize size);
    void WriteShaderResourceView(DescriptorHandle slot, const Image& image);
    void WriteShaderResourceView(DescriptorHandle slot, VkImageView view);

    // The set of a slot (null when nothing was written there yet).
    VkDescriptorSet SetOf(DescriptorHandle slot) const {
        return slot.index == 0 || slot.index > capacity_ ? VK_NULL_HANDLE : slots_[slot.index].set;
    }
    VkDescriptorType TypeOf(DescriptorHandle slot) const;

private:
    VkDescriptorSet Prepare(DescriptorHandle slot, VkDescriptorType type);
    void Write(DescriptorHandle slot, VkDescriptorType type, const VkDescriptorBufferInfo* buffer,
               const VkDescriptorImageInfo* image);
    struct Slot {
        VkDescriptorSet set = VK_NULL_HANDLE;
        VkDescriptorType type = VK_DESCRIPTOR_TYPE_MAX_ENUM;
    };
    Device& device_;
    uint32_t capacity_;
    VkDescriptorPool pool_ = VK_NULL_HANDLE;
    std::mutex poolMutex_;  // allocation from the pool needs external sync
    std::vector<Slot> slots_;
};

}  // namespace gfx
