/*
 * Brings Vulkan up in a fixed order (instance, physical device, logical device with queue and set
 * layouts, allocator, descriptor heap) and tears it down with dependents first. Each step fills
 * members that later ones read, such as swapchainEnabled_ and queueFamily_. Afterwards submissions
 * and presents are serialised by queueMutex_, which is not recursive: a thread holding LockQueue
 * must release it before calling Submit, Present, WaitIdle or ImmediateSubmit. Work is tracked
 * with timeline fences, and a device lost at submission ends in FailWait, which tells the wait
 * policy and then throws.
 */
#include "render/gfx/device.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "render/gfx/command_list.h"
#include "render/gfx/descriptors.h"
#include "render/gfx/memory.h"
#include "render/gfx/sync.h"

namespace gfx {

// Each VYN_CASE line returns the spelling of its enumerator, so a further code needs one more
// line; values not listed share the default text.
const char* VulkanError::ResultName(VkResult result) {
    switch (result) {
#define VYN_CASE(x) \
    case x:         \
        return #x;
        VYN_CASE(VK_SUCCESS)
        VYN_CASE(VK_NOT_READY)
        VYN_CASE(VK_TIMEOUT)
        VYN_CASE(VK_INCOMPLETE)
        VYN_CASE(VK_SUBOPTIMAL_KHR)
        VYN_CASE(VK_ERROR_OUT_OF_HOST_MEMORY)
        VYN_CASE(VK_ERROR_OUT_OF_DEVICE_MEMORY)
        VYN_CASE(VK_ERROR_INITIALIZATION_FAILED)
        VYN_CASE(VK_ERROR_DEVICE_LOST)
        VYN_CASE(VK_ERROR_MEMORY_MAP_FAILED)
        VYN_CASE(VK_ERROR_LAYER_NOT_PRESENT)
        VYN_CASE(VK_ERROR_EXTENSION_NOT_PRESENT)
        VYN_CASE(VK_ERROR_FEATURE_NOT_PRESENT)
        VYN_CASE(VK_ERROR_INCOMPATIBLE_DRIVER)
        VYN_CASE(VK_ERROR_TOO_MANY_OBJECTS)
        VYN_CASE(VK_ERROR_FORMAT_NOT_SUPPORTED)
        VYN_CASE(VK_ERROR_OUT_OF_POOL_MEMORY)
        VYN_CASE(VK_ERROR_SURFACE_LOST_KHR)
        VYN_CASE(VK_ERROR_OUT_OF_DATE_KHR)
        VYN_CASE(VK_ERROR_NATIVE_WINDOW_IN_USE_KHR)
#undef VYN_CASE
        default:
            return "VkResult error";
    }
}

namespace {
bool HasLayer(const char* name) {
    uint32_t n = 0;
    vkEnumerateInstanceLayerProperties(&n, nullptr);
    std::vector<VkLayerProperties> layers(n);
    vkEnumerateInstanceLayerProperties(&n, layers.data());
    return std::any_of(layers.begin(), layers.end(), [&](const VkLayerProperties& l) {
        return std::strcmp(l.layerName, name) == 0;
    });
}

bool HasInstanceExtension(const char* name) {
    uint32_t n = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &n, nullptr);
    std::vector<VkExtensionProperties> ext(n);
    vkEnumerateInstanceExtensionProperties(nullptr, &n, ext.data());
    return std::any_of(ext.begin(), ext.end(), [&](const VkExtensionProperties& e) {
        return std::strcmp(e.extensionName, name) == 0;
    });
}

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";
}  // namespace

// Vulkan calls this on the thread whose call raised the message, possibly already during
// vkCreateInstance. onMessage_ must therefore be set before the instance is made, which the
// constructor's initializer list does, and must cope with calls from several threads.
VKAPI_ATTR VkBool32 VKAPI_CALL Device::OnDebugMessage(
    VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT,
    const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
    auto* self = static_cast<Device*>(user);
    if (self->onMessage_ && data && data->pMessage) self->onMessage_(data->pMessage);
    // VK_FALSE lets the Vulkan call that raised the message carry on; VK_TRUE would abort it.
    return VK_FALSE;
}

Device::Device(const DeviceDesc& desc) : onMessage_(desc.onMessage) {
    // The destructor does not run for an object whose constructor throws, so a failure at any step
    // is cleaned up here; Destroy skips whatever is still null.
    try {
        CreateInstance(desc);
        PickPhysicalDevice(desc.hooks);
        CreateDevice(desc.hooks);
        allocator_ = std::make_unique<MemoryAllocator>(physical_, device_);
        descriptors_ = std::make_unique<DescriptorHeap>(*this, desc.descriptorCount);
    } catch (...) {
        Destroy();
        throw;
    }
}

Device::~Device() {
    Destroy();
}

void Device::Destroy() {
    if (device_ && queue_) {
        try {
            WaitIdle();
        } catch (const VulkanError&) {
            // Lost or hung: nothing more will complete; the objects go all the same.
        }
    }
    // The heap destroys its pool through device_, and the allocator was made from device_, so both
    // go while it is still alive.
    descriptors_.reset();
    allocator_.reset();
    if (uniformLayout_) vkDestroyDescriptorSetLayout(device_, uniformLayout_, nullptr);
    if (sampledLayout_) vkDestroyDescriptorSetLayout(device_, sampledLayout_, nullptr);
    uniformLayout_ = sampledLayout_ = VK_NULL_HANDLE;
    if (device_) vkDestroyDevice(device_, nullptr);
    device_ = VK_NULL_HANDLE;
    // The messenger belongs to the instance and has to go before it, through an extension function
    // that must be looked up at run time.
    if (messenger_) {
        auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance_, "vkDestroyDebugUtilsMessengerEXT"));
        if (destroy) destroy(instance_, messenger_, nullptr);
        messenger_ = VK_NULL_HANDLE;
    }
    if (instance_) vkDestroyInstance(instance_, nullptr);
    instance_ = VK_NULL_HANDLE;
}

void Device::CreateInstance(const DeviceDesc& desc) {
    std::vector<const char*> layers;
    std::vector<const char*> extensions;
    for (const std::string& e : desc.instanceExtensions) extensions.push_back(e.c_str());
    swapchainEnabled_ = !desc.instanceExtensions.empty();
    // Enabled whenever it is present, also without validation, since SetName depends on it; with
    // validation on, its absence is an error.
    debugUtils_ = HasInstanceExtension(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    if (debugUtils_) extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    if (desc.validation) {
        if (!HasLayer(kValidationLayer)) throw VulkanError("validation layer missing");
        if (!debugUtils_) throw VulkanError("VK_EXT_debug_utils missing");
        layers.push_back(kValidationLayer);
        validation_ = true;
    }

    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = desc.appName.c_str();
    app.pEngineName = "vyn";
    app.apiVersion = VK_API_VERSION_1_3;

    VkDebugUtilsMessengerCreateInfoEXT messenger{
        VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    messenger.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messenger.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                            VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                            VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    messenger.pfnUserCallback = &Device::OnDebugMessage;
    messenger.pUserData = this;

    VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    info.pApplicationInfo = &app;
    info.enabledLayerCount = static_cast<uint32_t>(layers.size());
    info.ppEnabledLayerNames = layers.data();
    info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    if (validation_) info.pNext = &messenger;  // also covers instance creation itself
    if (desc.hooks.createInstance)
        Check(desc.hooks.createInstance(info, &instance_), "vkCreateInstance (runtime)");
    else
        Check(vkCreateInstance(&info, nullptr, &instance_), "vkCreateInstance");

    // The struct chained into pNext serves only instance creation and destruction; messages in
    // between need a messenger object, made here from the same struct.
    if (validation_) {
        auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance_, "vkCreateDebugUtilsMessengerEXT"));
        if (!create) throw VulkanError("vkCreateDebugUtilsMessengerEXT missing");
        Check(create(instance_, &messenger, nullptr, &messenger_),
              "vkCreateDebugUtilsMessengerEXT");
    }
    if (debugUtils_) {
        setName_ = reinterpret_cast<PFN_vkSetDebugUtilsObjectNameEXT>(
            vkGetInstanceProcAddr(instance_, "vkSetDebugUtilsObjectNameEXT"));
    }
}

// Scores each suitable device and keeps the first with the highest score, as the strict comparison
// leaves an earlier equal in place. With a CPU device, then GPU A, then GPU B, best goes from -1
// to 0 to 1 and stays there, so GPU A is chosen.
void Device::PickPhysicalDevice(const DeviceCreationHooks& hooks) {
    uint32_t n = 0;
    Check(vkEnumeratePhysicalDevices(instance_, &n, nullptr), "vkEnumeratePhysicalDevices");
    std::vector<VkPhysicalDevice> devices(n);
    Check(vkEnumeratePhysicalDevices(instance_, &n, devices.data()), "vkEnumeratePhysicalDevices");
    if (hooks.physicalDevice) {
        // The runtime shows its pictures from one device; only that one will do.
        const VkPhysicalDevice wanted = hooks.physicalDevice(instance_);
        if (!wanted) throw VulkanError("the VR runtime names no Vulkan device");
        // The runtime's device replaces the whole list but still has to pass the version and queue
        // tests below.
        devices.assign(1, wanted);
        n = 1;
    }
    // The first Vulkan 1.3 device with a graphics queue; a real GPU before a CPU one.
    int best = -1;
    for (uint32_t i = 0; i < n; ++i) {
        VkPhysicalDeviceProperties p;
        vkGetPhysicalDeviceProperties(devices[i], &p);
        if (p.apiVersion < VK_API_VERSION_1_3) continue;
        uint32_t qn = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(devices[i], &qn, nullptr);
        std::vector<VkQueueFamilyProperties> families(qn);
        vkGetPhysicalDeviceQueueFamilyProperties(devices[i], &qn, families.data());
        for (uint32_t f = 0; f < qn; ++f) {
            if (!(families[f].queueFlags & VK_QUEUE_GRAPHICS_BIT)) continue;
            const int score = p.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU ? 0 : 1;
            if (best < score) {
                best = score;
                physical_ = devices[i];
                queueFamily_ = f;
                properties_ = p;
            }
            // Only the first graphics family of a device is considered; its score does not depend
            // on the family.
            break;
        }
    }
    if (!physical_) throw VulkanError("no Vulkan 1.3 device with a graphics queue");
}

void Device::CreateDevice(const DeviceCreationHooks& hooks) {
    VkPhysicalDeviceFeatures supported{};
    vkGetPhysicalDeviceFeatures(physical_, &supported);
    bcSupported_ = supported.textureCompressionBC;
    anisotropySupported_ = supported.samplerAnisotropy;

    // Dynamic rendering, synchronization2 and timeline semaphores are mandatory in Vulkan 1.3,
    // which PickPhysicalDevice insists on, so they are enabled without a query. Submit relies on
    // the last two for vkQueueSubmit2 and the fence values.
    VkPhysicalDeviceVulkan13Features f13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    f13.dynamicRendering = VK_TRUE;
    f13.synchronization2 = VK_TRUE;
    VkPhysicalDeviceVulkan12Features f12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    f12.timelineSemaphore = VK_TRUE;
    f12.pNext = &f13;
    VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    features.pNext = &f12;
    // Optional features are copied from what the device reports, because vkCreateDevice fails when
    // asked for an unsupported one.
    features.features.tessellationShader = supported.tessellationShader;
    features.features.independentBlend = supported.independentBlend;
    features.features.samplerAnisotropy = supported.samplerAnisotropy;
    features.features.textureCompressionBC = supported.textureCompressionBC;
    features.features.fillModeNonSolid = supported.fillModeNonSolid;
    features.features.depthClamp = supported.depthClamp;

    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    queue.queueFamilyIndex = queueFamily_;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;

    std::vector<const char*> extensions;
    if (swapchainEnabled_) extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);

    VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    info.pNext = &features;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue;
    info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    if (hooks.createDevice)
        Check(hooks.createDevice(physical_, info, &device_), "vkCreateDevice (runtime)");
    else
        Check(vkCreateDevice(physical_, &info, nullptr, &device_), "vkCreateDevice");
    vkGetDeviceQueue(device_, queueFamily_, 0, &queue_);
    SetName(VK_OBJECT_TYPE_QUEUE, queue_, "main command Queue");

    auto makeLayout = [&](VkDescriptorType type) {
        VkDescriptorSetLayoutBinding b{};
        b.binding = 0;
        b.descriptorType = type;
        b.descriptorCount = 1;
        b.stageFlags = VK_SHADER_STAGE_ALL;
        VkDescriptorSetLayoutCreateInfo li{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        li.bindingCount = 1;
        li.pBindings = &b;
        VkDescriptorSetLayout layout = VK_NULL_HANDLE;
        Check(vkCreateDescriptorSetLayout(device_, &li, nullptr, &layout),
              "vkCreateDescriptorSetLayout");
        return layout;
    };
    // One layout for each kind the descriptor heap writes. If the second creation throws, the
    // first is already in uniformLayout_, where the constructor's cleanup finds it.
    uniformLayout_ = makeLayout(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
    sampledLayout_ = makeLayout(VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
}

// Any type other than a uniform buffer gets the sampled-image layout, so callers must pass one of
// those two kinds.
VkDescriptorSetLayout Device::SingleDescriptorLayout(VkDescriptorType type) const {
    return type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER ? uniformLayout_ : sampledLayout_;
}

// Translates the description into a single VkSubmitInfo2 and queues it without waiting for the
// GPU. The command lists must be closed beforehand and stay alive until the GPU has finished with
// them.
void Device::Submit(const SubmitDesc& desc) {
    std::vector<VkCommandBufferSubmitInfo> lists;
    for (CommandList* l : desc.lists) {
        VkCommandBufferSubmitInfo c{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
        c.commandBuffer = l->Handle();
        lists.push_back(c);
    }
    std::vector<VkSemaphoreSubmitInfo> waits, signals;
    for (size_t i = 0; i < desc.waitSemaphores.size(); ++i) {
        VkSemaphoreSubmitInfo s{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
        s.semaphore = desc.waitSemaphores[i];
        // A semaphore without a matching stage holds back everything: with two semaphores and one
        // stage given, the second waits at ALL_COMMANDS.
        s.stageMask =
            i < desc.waitStages.size() ? desc.waitStages[i] : VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
        waits.push_back(s);
    }
    for (VkSemaphore sem : desc.signalSemaphores) {
        VkSemaphoreSubmitInfo s{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
        s.semaphore = sem;
        s.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
        signals.push_back(s);
    }
    if (desc.fence) {
        // The timeline fence is one more semaphore to signal, but here the value counts: it must
        // be greater than the semaphore's current one. The binary semaphores above leave it at 0,
        // which Vulkan ignores.
        VkSemaphoreSubmitInfo s{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
        s.semaphore = desc.fence->Handle();
        s.value = desc.fenceValue;
        s.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
        signals.push_back(s);
    }
    VkSubmitInfo2 info{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
    info.waitSemaphoreInfoCount = static_cast<uint32_t>(waits.size());
    info.pWaitSemaphoreInfos = waits.data();
    info.commandBufferInfoCount = static_cast<uint32_t>(lists.size());
    info.pCommandBufferInfos = lists.data();
    info.signalSemaphoreInfoCount = static_cast<uint32_t>(signals.size());
    info.pSignalSemaphoreInfos = signals.data();
    // The arrays are built before locking, so the lock covers just the queue call and its error
    // handling. FailWait runs onFailure with the lock held, so that handler must not use the queue
    // through this class.
    std::lock_guard lock(queueMutex_);
    const VkResult r = vkQueueSubmit2(queue_, 1, &info, VK_NULL_HANDLE);
    if (r == VK_ERROR_DEVICE_LOST) FailWait(r, 0, "vkQueueSubmit2");
    Check(r, "vkQueueSubmit2");
}

uint64_t SteadyClockNs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

void Device::FailWait(VkResult result, uint32_t limitMs, const char* what) const {
    if (waitPolicy_.onFailure) waitPolicy_.onFailure(result, limitMs, what);
    // Integer division gives whole seconds: a limit of 10000 ms reads as 10 s, 1500 ms as 1 s. A
    // lost device skips this branch, so the limit of 0 passed with it is not printed.
    if (result == VK_TIMEOUT)
        throw VulkanError(
            std::string(what) + ": not completed in " + std::to_string(limitMs / 1000) + " s",
            result);
    throw VulkanError(what, result);
}

// Elapsed time is read from the policy's clock, not summed from the slices, and the last slice
// shrinks to what is left. With a limit of 120 ms and slices that run in full, step gets 50, 50
// and 20 ms, and then VK_TIMEOUT is returned. A limit of 0 still calls step once, with a timeout
// of 0.
VkResult Device::WaitInSlices(uint64_t limitNs,
                              const std::function<VkResult(uint64_t sliceNs)>& step) const {
    constexpr uint64_t kSliceNs = 50'000'000;
    const uint64_t start = waitPolicy_.clockNs();
    const bool stoppable = waitPolicy_.stopRequested && waitPolicy_.onStop;
    uint64_t countedNs = 0;
    // When the wait first saw the quit: the GPU is given stopAfterMs from then, so that a
    // quit that meets a long frame near its end does not skip the teardown.
    std::optional<uint64_t> quitSeenNs;
    for (;;) {
        const VkResult r = step(std::min(limitNs - countedNs, kSliceNs));
        if (r != VK_TIMEOUT) return r;
        countedNs = waitPolicy_.clockNs() - start;
        if (countedNs >= limitNs) return VK_TIMEOUT;
        // The request is latched: once seen, stopRequested is not asked again. Seen at 50 ms with
        // stopAfterMs at 2000, onStop is called from 2050 ms on. If it returns, the wait continues
        // and calls it again after each further slice that times out within the limit.
        if (stoppable && !quitSeenNs && waitPolicy_.stopRequested()) quitSeenNs = countedNs;
        if (quitSeenNs && countedNs - *quitSeenNs >= uint64_t{waitPolicy_.stopAfterMs} * 1'000'000)
            waitPolicy_.onStop();
    }
}

// Hands the raw result back instead of throwing, since VK_SUBOPTIMAL_KHR and
// VK_ERROR_OUT_OF_DATE_KHR are ordinary answers when a surface changes.
VkResult Device::Present(const VkPresentInfoKHR& info) {
    std::lock_guard lock(queueMutex_);
    return vkQueuePresentKHR(queue_, &info);
}

void Device::WaitIdle() {
    // An empty batch that signals a fence once everything before it has completed: unlike
    // vkQueueWaitIdle, its wait has a limit. The queue stays locked, so that nothing is
    // submitted behind it; the queue being idle then, vkQueueWaitIdle returns at once and
    // tells the validation layer what the fence wait cannot.
    TimelineFence fence(*this, 0, "idle fence");
    VkSemaphoreSubmitInfo signal{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
    signal.semaphore = fence.Handle();
    signal.value = 1;
    signal.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    VkSubmitInfo2 info{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
    info.signalSemaphoreInfoCount = 1;
    info.pSignalSemaphoreInfos = &signal;
    std::lock_guard lock(queueMutex_);
    const VkResult r = vkQueueSubmit2(queue_, 1, &info, VK_NULL_HANDLE);
    if (r == VK_ERROR_DEVICE_LOST) FailWait(r, 0, "vkQueueSubmit2");
    Check(r, "vkQueueSubmit2");
    // Waits for the value signalled above with the queue lock still held, so submits and presents
    // from other threads block until this wait ends.
    fence.Wait(1, TimelineFence::kPolicyLimit, TimelineFence::Kind::Idle);
    vkQueueWaitIdle(queue_);
}

// Returns only after the wait on the fence, so whatever record refers to need not outlive the
// call. Recording happens before Submit takes the queue lock, so a long recording does not hold up
// other threads' submissions.
void Device::ImmediateSubmit(const std::function<void(CommandList&)>& record) {
    CommandList list(*this, "immediate commands");
    TimelineFence fence(*this, 0, "immediate fence");
    list.Reset();
    record(list);
    list.Close();
    CommandList* lists[] = {&list};
    SubmitDesc submit;
    submit.lists = lists;
    submit.fence = &fence;
    submit.fenceValue = 1;
    Submit(submit);
    // The list and the fence are locals, so the GPU must be done with them before they are
    // destroyed on return.
    fence.Wait(1, TimelineFence::kPolicyLimit, TimelineFence::Kind::Upload);
}

void Device::SetName(VkObjectType type, uint64_t handle, const std::string& name) const {
    // Vulkan cannot name a null handle, and an empty name would remove one set earlier.
    if (!setName_ || !handle || name.empty()) return;
    VkDebugUtilsObjectNameInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT};
    info.objectType = type;
    info.objectHandle = handle;
    info.pObjectName = name.c_str();
    setName_(device_, &info);
}

}  // namespace gfx
