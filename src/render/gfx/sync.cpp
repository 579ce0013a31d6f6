#include "render/gfx/sync.h"

#include "render/gfx/common.h"
#include "render/gfx/device.h"

namespace gfx {

TimelineFence::TimelineFence(Device& device, uint64_t initial, const std::string& name)
    : device_(device) {
    VkSemaphoreTypeCreateInfo type{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
    type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
    type.initialValue = initial;
    VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    info.pNext = &type;
    Check(vkCreateSemaphore(device.Handle(), &info, nullptr, &semaphore_), "vkCreateSemaphore");
    device.SetName(VK_OBJECT_TYPE_SEMAPHORE, semaphore_, name);
}

TimelineFence::~TimelineFence() {
    vkDestroySemaphore(device_.Handle(), semaphore_, nullptr);
}

uint64_t TimelineFence::CompletedValue() const {
    uint64_t value = 0;
    vkGetSemaphoreCounterValue(device_.Handle(), semaphore_, &value);
    return value;
}

bool TimelineFence::Wait(uint64_t value, uint64_t timeoutNs) const {
    VkSemaphoreWaitInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
    info.semaphoreCount = 1;
    info.pSemaphores = &semaphore_;
    info.pValues = &value;
    const VkResult r = vkWaitSemaphores(device_.Handle(), &info, timeoutNs);
    if (r == VK_TIMEOUT) return false;
    Check(r, "vkWaitSemaphores");
    return true;
}

void TimelineFence::SignalFromCpu(uint64_t value) {
    VkSemaphoreSignalInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO};
    info.semaphore = semaphore_;
    info.value = value;
    Check(vkSignalSemaphore(device_.Handle(), &info), "vkSignalSemaphore");
}

Semaphore::Semaphore(Device& device, const std::string& name) : device_(device) {
    VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    Check(vkCreateSemaphore(device.Handle(), &info, nullptr, &semaphore_), "vkCreateSemaphore");
    device.SetName(VK_OBJECT_TYPE_SEMAPHORE, semaphore_, name);
}

Semaphore::~Semaphore() {
    vkDestroySemaphore(device_.Handle(), semaphore_, nullptr);
}

}  // namespace gfx
