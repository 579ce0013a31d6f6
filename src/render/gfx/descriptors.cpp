/*
 * Gives each numbered slot a descriptor set of its own, allocated on first use from one pool. The
 * public writers describe a buffer or an image view and pass it to Write, which gets the slot's
 * set from Prepare and updates it. Prepare keeps the set while the slot's kind stays the same and
 * swaps it for one with the other layout when the kind changes. The device must outlive the heap
 * and have its set layouts before the first write.
 */
#include "render/gfx/descriptors.h"

#include "render/gfx/common.h"
#include "render/gfx/device.h"
#include "render/gfx/resources.h"

namespace gfx {

// slots_ has one entry more than the capacity so that a handle's index is used directly; entry 0
// stays empty because Prepare rejects it.
DescriptorHeap::DescriptorHeap(Device& device, uint32_t capacity)
    : device_(device), capacity_(capacity), slots_(capacity + 1) {
    // Room for every slot to hold either kind.
    VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, capacity},
                                    {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, capacity}};
    VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    // Prepare frees single sets when a slot changes kind, which Vulkan allows only for a pool
    // created with this flag.
    info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    info.maxSets = capacity;
    info.poolSizeCount = 2;
    info.pPoolSizes = sizes;
    Check(vkCreateDescriptorPool(device.Handle(), &info, nullptr, &pool_),
          "vkCreateDescriptorPool");
    device.SetName(VK_OBJECT_TYPE_DESCRIPTOR_POOL, pool_, "global descriptor heap");
}

DescriptorHeap::~DescriptorHeap() {
    vkDestroyDescriptorPool(device_.Handle(), pool_, nullptr);
}

VkDescriptorSet DescriptorHeap::Prepare(DescriptorHandle handle, VkDescriptorType type) {
    if (handle.index == 0 || handle.index > capacity_)
        throw VulkanError("descriptor slot outside the heap");
    Slot& slot = slots_[handle.index];
    if (slot.set && slot.type == type) return slot.set;
    std::lock_guard lock(poolMutex_);
    // The old set goes back before the new one is allocated; with all maxSets in use there would
    // be no room otherwise.
    if (slot.set) vkFreeDescriptorSets(device_.Handle(), pool_, 1, &slot.set);
    slot.set = VK_NULL_HANDLE;
    VkDescriptorSetLayout layout = device_.SingleDescriptorLayout(type);
    VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    info.descriptorPool = pool_;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout;
    Check(vkAllocateDescriptorSets(device_.Handle(), &info, &slot.set), "vkAllocateDescriptorSets");
    slot.type = type;
    return slot.set;
}

void DescriptorHeap::Write(DescriptorHandle slot, VkDescriptorType type,
                           const VkDescriptorBufferInfo* buffer,
                           const VkDescriptorImageInfo* image) {
    // One of buffer and image is null; Vulkan reads only the pointer that fits the type.
    // dstBinding stays 0, the sole binding of the layout.
    VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w.dstSet = Prepare(slot, type);
    w.descriptorCount = 1;
    w.descriptorType = type;
    w.pBufferInfo = buffer;
    w.pImageInfo = image;
    vkUpdateDescriptorSets(device_.Handle(), 1, &w, 0, nullptr);
}

void DescriptorHeap::WriteConstantBufferView(DescriptorHandle slot, const Buffer& buffer,
                                             VkDeviceSize offset, VkDeviceSize size) {
    const VkDescriptorBufferInfo info{buffer.Handle(), offset, size};
    Write(slot, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, &info, nullptr);
}

void DescriptorHeap::WriteShaderResourceView(DescriptorHandle slot, const Image& image) {
    WriteShaderResourceView(slot, image.View());
}

void DescriptorHeap::WriteShaderResourceView(DescriptorHandle slot, VkImageView view) {
    const VkDescriptorImageInfo info{VK_NULL_HANDLE, view,
                                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    Write(slot, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, nullptr, &info);
}

VkDescriptorType DescriptorHeap::TypeOf(DescriptorHandle slot) const {
    // A handle out of range gives the same answer as a slot never written.
    if (slot.index == 0 || slot.index > capacity_) return VK_DESCRIPTOR_TYPE_MAX_ENUM;
    return slots_[slot.index].type;
}

}  // namespace gfx
