/*
 * Connects the viewer to an OpenXR headset and lets it carry on without one. The constructor finds
 * the headset, VulkanHooks then lets the runtime take part in creating the Vulkan objects, and
 * StartSession builds the session on the resulting device. From there a frame runs through
 * BeginFrame, AcquireEyeImage for each eye and EndFrame, while PollControllers turns input into
 * controller flags. The members running_ and frameBegun_ record how far the session and the
 * current frame have come, and the calls test them before touching the runtime. A failed start or
 * a lost session tears everything down, after which BeginFrame just paces the loop.
 */
#include "app/vr_device.h"

#define XR_USE_GRAPHICS_API_VULKAN
#include <vulkan/vulkan.h>

#include <openxr/openxr_platform.h>
#include <openxr/openxr_reflection.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/log.h"
#include "render/vr_frame.h"

namespace app {

namespace {

// Clip distances in metres, the unit of OpenXR poses.
constexpr float kNear = 0.1f;
constexpr float kFar = 1000.0f;
// Index 0 is left and 1 is right. The Session's hand paths and the columns of the binding table
// use the same order.
const char* const kHands[2] = {"/user/hand/left", "/user/hand/right"};

// An OpenXR handle destroyed with its owner.
template <typename H, XrResult(XRAPI_PTR* Destroy)(H)>
class XrOwned {
public:
    XrOwned() = default;
    // Copying is ruled out because two owners would destroy the same handle twice.
    XrOwned(const XrOwned&) = delete;
    XrOwned& operator=(const XrOwned&) = delete;
    ~XrOwned() { reset(); }
    void reset() {
        if (handle_ != XR_NULL_HANDLE) Destroy(handle_);
        handle_ = XR_NULL_HANDLE;
    }
    H get() const { return handle_; }
    // For passing to an OpenXR create call. What is already held is destroyed first, since the
    // call overwrites the handle and the old one would leak.
    H* put() {
        reset();
        return &handle_;
    }

private:
    H handle_ = XR_NULL_HANDLE;
};

// Looks up an extension function, which the loader does not export for direct linking. Returns
// null when the runtime does not offer it, so the result must be tested before the call.
template <typename F>
F Function(XrInstance instance, const char* name) {
    PFN_xrVoidFunction f = nullptr;
    if (XR_FAILED(xrGetInstanceProcAddr(instance, name, &f))) return nullptr;
    return reinterpret_cast<F>(f);
}

// The quaternion is passed in the order x, y, z, w.
Matrix4 ToMatrix(const XrPosef& p) {
    return PoseMatrix({p.orientation.x, p.orientation.y, p.orientation.z, p.orientation.w},
                      {p.position.x, p.position.y, p.position.z});
}

}  // namespace

// The reflection header's list macro expands to one case per result code, and each returns its own
// identifier as text. A code unknown to that header gives plain "XrResult", which is why log lines
// print the number as well.
std::string XrResultName(XrResult result) {
    switch (result) {
#define VYN_XR_NAME(name, value) \
    case name:                   \
        return #name;
        XR_LIST_ENUM_XrResult(VYN_XR_NAME)
#undef VYN_XR_NAME
            default : return "XrResult";
    }
}

// Everything that lives as long as one session. Members are destroyed in reverse order of
// declaration, so `session` must stay first: the action set goes first, then the image wrappers,
// the swapchains and the spaces, and the session last.
struct VRDevice::Session {
    XrOwned<XrSession, xrDestroySession> session;
    XrOwned<XrSpace, xrDestroySpace> space;      // the tracking space: stage or local
    XrOwned<XrSpace, xrDestroySpace> viewSpace;  // the head
    XrOwned<XrSwapchain, xrDestroySwapchain> swapchains[2];
    std::vector<std::unique_ptr<gfx::Image>> images[2];
    // The swapchain image each eye holds in the current frame, or -1 for none.
    int32_t acquired[2] = {-1, -1};
    XrOwned<XrActionSet, xrDestroyActionSet> actionSet;
    // Plain handles without an owner of their own: destroying the action set destroys its actions
    // too.
    XrAction menu = XR_NULL_HANDLE, grip = XR_NULL_HANDLE, trigger = XR_NULL_HANDLE,
             pad = XR_NULL_HANDLE, padClick = XR_NULL_HANDLE, padTouch = XR_NULL_HANDLE;
    XrPath hands[2] = {XR_NULL_PATH, XR_NULL_PATH};
    XrFrameState frameState{XR_TYPE_FRAME_STATE};
    XrView views[2] = {{XR_TYPE_VIEW}, {XR_TYPE_VIEW}};
    // True when `views` holds poses located for the current frame; EndFrame shows no picture
    // otherwise.
    bool viewsValid = false;
};

namespace {
// The OpenXR loader writes its own errors (a missing runtime is several lines) to standard
// error. While the runtime is started they are taken from there into log.txt, and the
// terminal gets the viewer's one line. A user who asks for them with XR_LOADER_DEBUG gets
// them on the terminal as the loader writes them.
class LoaderMessagesToLog {
public:
    // Leaves one of three states for the destructor: no file, when nothing was redirected; a file
    // but saved_ at -1, when the redirection failed; or both set, when standard error now goes to
    // the file.
    LoaderMessagesToLog() {
        if (std::getenv("XR_LOADER_DEBUG")) return;
        file_ = std::tmpfile();
        if (!file_) return;
        // Text buffered so far belongs on the terminal, so it must leave before the descriptor
        // changes.
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        if (saved_ < 0 || ::dup2(::fileno(file_), STDERR_FILENO) < 0) {
            if (saved_ >= 0) ::close(saved_);
            saved_ = -1;
        }
    }
    ~LoaderMessagesToLog() {
        if (!file_) return;
        if (saved_ >= 0) {
            // Flushed while the descriptor still points at the file, so that buffered loader text
            // lands there and not on the terminal after the switch back.
            std::cerr.flush();
            std::fflush(stderr);
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            // The redirected descriptor shares its position with file_, which therefore stands at
            // the end of what was written.
            std::rewind(file_);
            char line[1024];
            // A line longer than 1023 characters arrives in pieces and is logged as several
            // entries.
            while (std::fgets(line, sizeof line, file_)) {
                std::string text(line);
                while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                    text.pop_back();
                if (!text.empty()) platform::Log()->warn("OpenXR loader: {}", text);
            }
        }
        std::fclose(file_);
    }
    LoaderMessagesToLog(const LoaderMessagesToLog&) = delete;
    LoaderMessagesToLog& operator=(const LoaderMessagesToLog&) = delete;

private:
    std::FILE* file_ = nullptr;
    int saved_ = -1;
};
}  // namespace

// Leaves the object either with an instance and a system, or with neither. With `start` false the
// runtime is not touched at all.
VRDevice::VRDevice(bool start) {
    if (!start) return;
    // Lives until the constructor returns, so the captured messages reach the log on the failing
    // paths as well as on success.
    const LoaderMessagesToLog loaderMessages;
    XrInstanceCreateInfo info{XR_TYPE_INSTANCE_CREATE_INFO};
    std::strcpy(info.applicationInfo.applicationName, "VYN Model Viewer");
    std::strcpy(info.applicationInfo.engineName, "vyn");
    info.applicationInfo.apiVersion = XR_CURRENT_API_VERSION;
    const char* extensions[] = {XR_KHR_VULKAN_ENABLE2_EXTENSION_NAME};
    info.enabledExtensionCount = 1;
    info.enabledExtensionNames = extensions;
    XrResult r = xrCreateInstance(&info, &instance_);
    if (XR_FAILED(r)) {
        // The handle of a failed call must not reach Shutdown, which destroys whatever is not
        // null.
        instance_ = XR_NULL_HANDLE;
        Fail("xrCreateInstance", r);
        return;
    }
    XrSystemGetInfo systemInfo{XR_TYPE_SYSTEM_GET_INFO};
    systemInfo.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
    XrSystemId system = XR_NULL_SYSTEM_ID;
    if (r = xrGetSystem(instance_, &systemInfo, &system); XR_FAILED(r)) {
        Fail("xrGetSystem", r);
        return;
    }
    uint32_t count = 0;
    XrViewConfigurationView views[2] = {{XR_TYPE_VIEW_CONFIGURATION_VIEW},
                                        {XR_TYPE_VIEW_CONFIGURATION_VIEW}};
    r = xrEnumerateViewConfigurationViews(
        instance_, system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 2, &count, views);
    // The arrays here hold exactly two eyes. A successful call with another count has no error
    // code of its own, so one is supplied for the message.
    if (XR_FAILED(r) || count != 2) {
        Fail("xrEnumerateViewConfigurationViews", XR_FAILED(r) ? r : XR_ERROR_VALIDATION_FAILURE);
        return;
    }
    // The result is cut to whole pixels: 1001 at a scale of 0.5 gives 500. Both eyes use the size
    // recommended for the first.
    renderWidth = uint32_t(float(views[0].recommendedImageRectWidth) * renderScale);
    renderHeight = uint32_t(float(views[0].recommendedImageRectHeight) * renderScale);
    // OpenXR requires this query before a session is created, so it cannot be dropped even if the
    // version check were.
    auto requirements = Function<PFN_xrGetVulkanGraphicsRequirements2KHR>(
        instance_, "xrGetVulkanGraphicsRequirements2KHR");
    XrGraphicsRequirementsVulkan2KHR req{XR_TYPE_GRAPHICS_REQUIREMENTS_VULKAN2_KHR};
    if (!requirements) {
        Fail("xrGetVulkanGraphicsRequirements2KHR", XR_ERROR_FUNCTION_UNSUPPORTED);
        return;
    }
    if (r = requirements(instance_, system, &req); XR_FAILED(r)) {
        Fail("xrGetVulkanGraphicsRequirements2KHR", r);
        return;
    }
    const XrVersion vulkan13 = XR_MAKE_VERSION(1, 3, 0);
    // Version 1.3.0 must lie inside the runtime's range. The patch number of the maximum is
    // ignored: 1.3.x passes and 1.2.x fails. A minimum of 1.3.1 fails too.
    if (req.minApiVersionSupported > vulkan13 ||
        XR_MAKE_VERSION(XR_VERSION_MAJOR(req.maxApiVersionSupported),
                        XR_VERSION_MINOR(req.maxApiVersionSupported), 0) < vulkan13) {
        Fail("Vulkan 1.3", XR_ERROR_GRAPHICS_DEVICE_INVALID);
        return;
    }
    // Stored last, once all checks have passed. The error exits above go through Fail, which
    // leaves it null.
    system_ = system;
    platform::Log()->info("VRヘッドセット: 片目 {}x{}", renderWidth, renderHeight);
}

// The session goes first because its handles are children of the instance; destroying the instance
// would leave them invalid for their owners.
VRDevice::~VRDevice() {
    EndSession();
    Shutdown();
}

// Records the reason and gives up on the headset. It returns false so that bool callers can write
// `return Fail(...)`. The session and the instance are gone afterwards, so a caller must not touch
// s_ or session_ again and should return at once.
bool VRDevice::Fail(const char* what, XrResult result) {
    failure_ = std::string(what) + ": " + XrResultName(result);
    platform::Log()->error("VRランタイムを開始できません。{}: {} ({})", what, XrResultName(result),
                           int(result));
    platform::Log()->info("ヘッドセットなしで続けます。");
    EndSession();
    Shutdown();
    return false;
}

// May run repeatedly, for example in Fail and again in the destructor; the cleared handle makes
// the later calls do nothing.
void VRDevice::Shutdown() {
    system_ = XR_NULL_SYSTEM_ID;
    if (instance_ != XR_NULL_HANDLE) xrDestroyInstance(instance_);
    instance_ = XR_NULL_HANDLE;
}

// Without a system the hooks stay empty. The lambdas copy the two handles instead of capturing the
// device object, but the handles are valid only while the instance exists, so the hooks must run
// before Shutdown.
gfx::DeviceCreationHooks VRDevice::VulkanHooks() {
    gfx::DeviceCreationHooks hooks;
    if (!HasSystem()) return hooks;
    const XrInstance instance = instance_;
    const XrSystemId system = system_;
    hooks.createInstance = [instance, system](const VkInstanceCreateInfo& info, VkInstance* out) {
        auto create =
            Function<PFN_xrCreateVulkanInstanceKHR>(instance, "xrCreateVulkanInstanceKHR");
        if (!create) return VK_ERROR_INITIALIZATION_FAILED;
        XrVulkanInstanceCreateInfoKHR ci{XR_TYPE_VULKAN_INSTANCE_CREATE_INFO_KHR};
        ci.systemId = system;
        ci.pfnGetInstanceProcAddr = &vkGetInstanceProcAddr;
        ci.vulkanCreateInfo = &info;
        VkResult vk = VK_SUCCESS;
        // Two results come back: r for the OpenXR call and vk for the Vulkan call made inside it.
        // When r succeeds, vk can still hold a Vulkan error, so it is passed on as the result.
        const XrResult r = create(instance, &ci, out, &vk);
        if (XR_FAILED(r)) {
            platform::Log()->error("xrCreateVulkanInstanceKHR: {} ({})", XrResultName(r), int(r));
            return VK_ERROR_INITIALIZATION_FAILED;
        }
        return vk;
    };
    // The runtime names the GPU that the session has to use; another one would be refused later. A
    // null handle means it gave no answer.
    hooks.physicalDevice = [instance, system](VkInstance vkInstance) -> VkPhysicalDevice {
        auto get =
            Function<PFN_xrGetVulkanGraphicsDevice2KHR>(instance, "xrGetVulkanGraphicsDevice2KHR");
        XrVulkanGraphicsDeviceGetInfoKHR gi{XR_TYPE_VULKAN_GRAPHICS_DEVICE_GET_INFO_KHR};
        gi.systemId = system;
        gi.vulkanInstance = vkInstance;
        VkPhysicalDevice physical = VK_NULL_HANDLE;
        if (!get || XR_FAILED(get(instance, &gi, &physical))) return VK_NULL_HANDLE;
        return physical;
    };
    // Works like createInstance: the runtime adds what it needs to the caller's create info, and a
    // Vulkan error is passed on through vk.
    hooks.createDevice = [instance, system](VkPhysicalDevice physical,
                                            const VkDeviceCreateInfo& info, VkDevice* out) {
        auto create = Function<PFN_xrCreateVulkanDeviceKHR>(instance, "xrCreateVulkanDeviceKHR");
        if (!create) return VK_ERROR_INITIALIZATION_FAILED;
        XrVulkanDeviceCreateInfoKHR ci{XR_TYPE_VULKAN_DEVICE_CREATE_INFO_KHR};
        ci.systemId = system;
        ci.pfnGetInstanceProcAddr = &vkGetInstanceProcAddr;
        ci.vulkanPhysicalDevice = physical;
        ci.vulkanCreateInfo = &info;
        VkResult vk = VK_SUCCESS;
        const XrResult r = create(instance, &ci, out, &vk);
        if (XR_FAILED(r)) {
            platform::Log()->error("xrCreateVulkanDeviceKHR: {} ({})", XrResultName(r), int(r));
            return VK_ERROR_INITIALIZATION_FAILED;
        }
        return vk;
    };
    return hooks;
}

// The device must have been created through VulkanHooks, since OpenXR ties the session to those
// Vulkan objects. An error along the way ends in Fail, which gives up the headset altogether, not
// just this session.
bool VRDevice::StartSession(gfx::Device& device) {
    if (!HasSystem()) return false;
    // Kept for the queue locks and for EndSession, which waits for the device to finish.
    device_ = &device;
    s_ = std::make_unique<Session>();
    XrGraphicsBindingVulkan2KHR binding{XR_TYPE_GRAPHICS_BINDING_VULKAN2_KHR};
    binding.instance = device.Instance();
    binding.physicalDevice = device.Physical();
    binding.device = device.Handle();
    binding.queueFamilyIndex = device.QueueFamily();
    binding.queueIndex = device.QueueIndex();
    XrSessionCreateInfo info{XR_TYPE_SESSION_CREATE_INFO};
    info.next = &binding;
    info.systemId = system_;
    XrResult r = xrCreateSession(instance_, &info, s_->session.put());
    if (XR_FAILED(r)) return Fail("xrCreateSession", r);
    // A plain copy for the calls below. The owner is s_, and EndSession clears both.
    session_ = s_->session.get();

    // The stage keeps the floor where the room has it; a seated runtime offers only local.
    uint32_t count = 0;
    // OpenXR's two-call pattern: a capacity of 0 asks for the count, and the second call fills an
    // array of that size. The formats and swapchain images are read the same way.
    xrEnumerateReferenceSpaces(session_, 0, &count, nullptr);
    std::vector<XrReferenceSpaceType> types(count);
    xrEnumerateReferenceSpaces(session_, count, &count, types.data());
    XrReferenceSpaceCreateInfo space{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
    // Makes the pose the identity; a quaternion of all zeros is not a rotation and would be
    // refused.
    space.poseInReferenceSpace.orientation.w = 1;
    space.referenceSpaceType = std::count(types.begin(), types.end(), XR_REFERENCE_SPACE_TYPE_STAGE)
                                   ? XR_REFERENCE_SPACE_TYPE_STAGE
                                   : XR_REFERENCE_SPACE_TYPE_LOCAL;
    if (r = xrCreateReferenceSpace(session_, &space, s_->space.put()); XR_FAILED(r))
        return Fail("xrCreateReferenceSpace", r);
    // The struct is reused for the head, again with the identity pose.
    space.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_VIEW;
    if (r = xrCreateReferenceSpace(session_, &space, s_->viewSpace.put()); XR_FAILED(r))
        return Fail("xrCreateReferenceSpace", r);

    // The eye targets hold gamma-encoded colour; the runtime reads encoded colour from an
    // sRGB image, into which their bytes are copied unchanged, so the channel order must
    // be theirs.
    xrEnumerateSwapchainFormats(session_, 0, &count, nullptr);
    std::vector<int64_t> formats(count);
    xrEnumerateSwapchainFormats(session_, count, &count, formats.data());
    const int64_t format = render::VrFrame::kHeadsetFormat;
    if (!std::count(formats.begin(), formats.end(), format))
        return Fail("xrEnumerateSwapchainFormats", XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED);
    for (uint32_t eye = 0; eye < 2; ++eye) {
        XrSwapchainCreateInfo sc{XR_TYPE_SWAPCHAIN_CREATE_INFO};
        sc.usageFlags =
            XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_TRANSFER_DST_BIT;
        sc.format = format;
        sc.sampleCount = 1;
        sc.width = renderWidth;
        sc.height = renderHeight;
        sc.faceCount = 1;
        sc.arraySize = 1;
        sc.mipCount = 1;
        {
            // The runtime may use the Vulkan queue during this call, so other users of the queue
            // are kept out. The block ends before the error check because Fail waits for the
            // device to become idle.
            auto lock = device.LockQueue();
            r = xrCreateSwapchain(session_, &sc, s_->swapchains[eye].put());
        }
        if (XR_FAILED(r)) return Fail("xrCreateSwapchain", r);
        xrEnumerateSwapchainImages(s_->swapchains[eye].get(), 0, &count, nullptr);
        // Each element must carry its structure type before the runtime fills it in.
        std::vector<XrSwapchainImageVulkan2KHR> images(count,
                                                       {XR_TYPE_SWAPCHAIN_IMAGE_VULKAN2_KHR});
        r = xrEnumerateSwapchainImages(
            s_->swapchains[eye].get(), count, &count,
            reinterpret_cast<XrSwapchainImageBaseHeader*>(images.data()));
        if (XR_FAILED(r)) return Fail("xrEnumerateSwapchainImages", r);
        // The wrappers are stored in swapchain order, so the index that an acquire returns can be
        // used directly in s_->images.
        for (uint32_t i = 0; i < count; ++i)
            s_->images[eye].push_back(std::make_unique<gfx::Image>(
                device, images[i].image, VkFormat(format), renderWidth, renderHeight,
                "headset eye " + std::to_string(eye) + " image " + std::to_string(i)));
    }
    // CreateActions has already reported the error and torn the session down.
    if (!CreateActions()) return false;
    platform::Log()->debug("VRセッション開始");
    return true;
}

// Follows the order OpenXR demands: the set, its actions, the suggested bindings, then the
// attachment. Once attached the set can no longer change, so a new action or binding has to be
// added before that last step.
bool VRDevice::CreateActions() {
    XrActionSetCreateInfo setInfo{XR_TYPE_ACTION_SET_CREATE_INFO};
    std::strcpy(setInfo.actionSetName, "viewer");
    std::strcpy(setInfo.localizedActionSetName, "Viewer");
    XrResult r = xrCreateActionSet(instance_, &setInfo, s_->actionSet.put());
    if (XR_FAILED(r)) return Fail("xrCreateActionSet", r);
    for (int h = 0; h < 2; ++h) xrStringToPath(instance_, kHands[h], &s_->hands[h]);
    struct Def {
        XrAction* action;
        const char* name;
        XrActionType type;
    };
    const Def defs[] = {{&s_->menu, "menu", XR_ACTION_TYPE_BOOLEAN_INPUT},
                        {&s_->grip, "grip", XR_ACTION_TYPE_BOOLEAN_INPUT},
                        {&s_->trigger, "trigger", XR_ACTION_TYPE_FLOAT_INPUT},
                        {&s_->pad, "touchpad", XR_ACTION_TYPE_VECTOR2F_INPUT},
                        {&s_->padClick, "touchpad_click", XR_ACTION_TYPE_BOOLEAN_INPUT},
                        {&s_->padTouch, "touchpad_touch", XR_ACTION_TYPE_BOOLEAN_INPUT}};
    for (const Def& d : defs) {
        XrActionCreateInfo ai{XR_TYPE_ACTION_CREATE_INFO};
        std::strcpy(ai.actionName, d.name);
        std::strcpy(ai.localizedActionName, d.name);
        ai.actionType = d.type;
        // Both hands are declared for each action, which lets ReadHand query one hand at a time.
        ai.countSubactionPaths = 2;
        ai.subactionPaths = s_->hands;
        if (r = xrCreateAction(s_->actionSet.get(), &ai, d.action); XR_FAILED(r))
            return Fail("xrCreateAction", r);
    }
    struct Profile {
        const char* path;
        // Inputs per action (menu, grip, trigger, pad, click, touch) for left and right;
        // null where the profile has none.
        const char* inputs[6][2];
    };
    // Input types need not match the action types, because the runtime converts them. A squeeze
    // value becomes pressed or not for the boolean grip, and the simple controller's select click
    // gives the trigger 0.0 or 1.0. The right Touch controller has no menu input for applications,
    // so its B button stands in.
    const Profile profiles[] = {
        {"/interaction_profiles/htc/vive_controller",
         {{"menu/click", "menu/click"},
          {"squeeze/click", "squeeze/click"},
          {"trigger/value", "trigger/value"},
          {"trackpad", "trackpad"},
          {"trackpad/click", "trackpad/click"},
          {"trackpad/touch", "trackpad/touch"}}},
        {"/interaction_profiles/valve/index_controller",
         {{"b/click", "b/click"},
          {"squeeze/value", "squeeze/value"},
          {"trigger/value", "trigger/value"},
          {"thumbstick", "thumbstick"},
          {"thumbstick/click", "thumbstick/click"},
          {"thumbstick/touch", "thumbstick/touch"}}},
        {"/interaction_profiles/oculus/touch_controller",
         {{"menu/click", "b/click"},
          {"squeeze/value", "squeeze/value"},
          {"trigger/value", "trigger/value"},
          {"thumbstick", "thumbstick"},
          {"thumbstick/click", "thumbstick/click"},
          {"thumbstick/touch", "thumbstick/touch"}}},
        {"/interaction_profiles/khr/simple_controller",
         {{"menu/click", "menu/click"},
          {nullptr, nullptr},
          {"select/click", "select/click"},
          {nullptr, nullptr},
          {nullptr, nullptr},
          {nullptr, nullptr}}},
    };
    // The order must match the rows of Profile::inputs, since the loop below pairs them by index.
    // A new action needs an entry in defs, here and in each profile, and the sizes of 6 must grow
    // with it.
    const XrAction actions[6] = {s_->menu, s_->grip,     s_->trigger,
                                 s_->pad,  s_->padClick, s_->padTouch};
    for (const Profile& p : profiles) {
        std::vector<XrActionSuggestedBinding> bindings;
        for (int a = 0; a < 6; ++a)
            for (int h = 0; h < 2; ++h) {
                if (!p.inputs[a][h]) continue;
                XrPath path = XR_NULL_PATH;
                // Builds full paths such as "/user/hand/left/input/menu/click".
                xrStringToPath(instance_,
                               (std::string(kHands[h]) + "/input/" + p.inputs[a][h]).c_str(),
                               &path);
                bindings.push_back({actions[a], path});
            }
        XrInteractionProfileSuggestedBinding suggested{
            XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING};
        xrStringToPath(instance_, p.path, &suggested.interactionProfile);
        // The simple controller suggests 4 bindings, two actions for two hands; the other profiles
        // suggest 12.
        suggested.countSuggestedBindings = uint32_t(bindings.size());
        suggested.suggestedBindings = bindings.data();
        // A runtime that does not know a profile refuses it; the others still apply.
        if (r = xrSuggestInteractionProfileBindings(instance_, &suggested); XR_FAILED(r))
            platform::Log()->warn("VRコントローラ {}: {} ({})", p.path, XrResultName(r), int(r));
    }
    XrSessionActionSetsAttachInfo attach{XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO};
    XrActionSet set = s_->actionSet.get();
    attach.countActionSets = 1;
    attach.actionSets = &set;
    if (r = xrAttachSessionActionSets(session_, &attach); XR_FAILED(r))
        return Fail("xrAttachSessionActionSets", r);
    return true;
}

// Does nothing without a session, so Fail, DropSession and the destructor can call it freely. It
// also works on a half-built one, because the owners skip null handles.
void VRDevice::EndSession() {
    if (!s_) return;
    if (device_) device_->WaitIdle();  // the swapchain images may still be in use
    // A frame that was begun is closed before the session goes. The layer count is still 0, so no
    // picture is handed over.
    if (frameBegun_ && session_ != XR_NULL_HANDLE) {
        XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
        end.displayTime = s_->frameState.predictedDisplayTime;
        end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
        xrEndFrame(session_, &end);
    }
    frameBegun_ = false;
    running_ = false;
    s_.reset();  // images, swapchains, spaces, actions, then the session
    // Handlers test this copy, which would otherwise still name the destroyed session.
    session_ = XR_NULL_HANDLE;
}

// The counterpart of Fail for a session that was already set up: it logs the reason but leaves
// failure_ as it was. The same rule holds afterwards: s_ and the instance are gone.
void VRDevice::DropSession(const char* why) {
    platform::Log()->error("VRセッションが終了しました。{}", why);
    platform::Log()->info("ヘッドセットなしで続けます。");
    EndSession();
    Shutdown();
}

// Empties the event queue and moves the session along with the runtime's state. It may destroy s_,
// so callers must take references to it afterwards.
void VRDevice::PollEvents() {
    XrEventDataBuffer event{XR_TYPE_EVENT_DATA_BUFFER};
    while (instance_ != XR_NULL_HANDLE && xrPollEvent(instance_, &event) == XR_SUCCESS) {
        if (event.type == XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING) {
            DropSession("XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING");
            return;
        }
        if (event.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED && session_ != XR_NULL_HANDLE) {
            const auto& e = reinterpret_cast<const XrEventDataSessionStateChanged&>(event);
            // The runtime accepts xrBeginSession only in this state. Setting running_ is what lets
            // BeginFrame start frames.
            if (e.state == XR_SESSION_STATE_READY) {
                XrSessionBeginInfo begin{XR_TYPE_SESSION_BEGIN_INFO};
                begin.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
                const XrResult r = xrBeginSession(session_, &begin);
                if (XR_FAILED(r)) {
                    Fail("xrBeginSession", r);
                    return;
                }
                running_ = true;
            } else if (e.state == XR_SESSION_STATE_STOPPING) {
                // The session object stays alive here: the runtime can report READY again later,
                // and the session is then begun anew.
                xrEndSession(session_);
                running_ = false;
            } else if (e.state == XR_SESSION_STATE_EXITING ||
                       e.state == XR_SESSION_STATE_LOSS_PENDING) {
                DropSession(e.state == XR_SESSION_STATE_EXITING ? "XR_SESSION_STATE_EXITING"
                                                                : "XR_SESSION_STATE_LOSS_PENDING");
                // The instance is gone, so no further event may be polled.
                return;
            }
        }
        // The runtime overwrites the buffer, including its type field, which must be right again
        // before the next poll.
        event = {XR_TYPE_EVENT_DATA_BUFFER};
    }
}

// Sleeps for what is left of the frame time since the last call. The unsigned subtraction holds
// when the millisecond counter wraps: from 4294967290 to 4 it gives 10. The time is taken again
// after the sleep, so an overlong sleep does not shorten the next one.
void VRDevice::PaceWithoutHeadset() {
    const uint32_t elapsed = platform::NowMs() - lastFrameMs_;
    if (elapsed < kNoHeadsetFrameMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(kNoHeadsetFrameMs - elapsed));
    lastFrameMs_ = platform::NowMs();
}

// Combines the tracked head with the user's rotation and translation. placedHead leads from the
// head to the world, and hmdPose is its inverse, from the world to the head. Until a head has been
// located, both keep their values.
void VRDevice::UpdateHMDMatrixPose() {
    if (!headValid) return;
    Matrix4 placed = RotationDegrees(rotate) * headPose;
    placed.Translate(translate[0], translate[1], translate[2]);
    placedHead = placed;
    hmdPose = placed;
    // The shorter affine inverse is right only while the bottom row is 0 0 0 1; other matrices
    // take the general one.
    if (hmdPose.HasAffineBottomRow())
        hmdPose.InvertAffine();
    else
        hmdPose.InvertGeneral();
}

// The return value and frame->render answer different questions. True means that a frame is open
// and EndFrame must follow; render says whether there is something to draw. A frame can be open
// with render false, and it still has to be ended.
bool VRDevice::BeginFrame(render::HeadsetFrame* frame) {
    frame->render = false;
    // Runs before the test below because an event can start the session or destroy it.
    PollEvents();
    if (!running_ || !s_) {
        PaceWithoutHeadset();
        return false;
    }
    Session& s = *s_;
    s.frameState = {XR_TYPE_FRAME_STATE};
    // Blocks until the runtime wants the next frame, so this call sets the pace and no sleep is
    // needed while a headset runs.
    XrResult r = xrWaitFrame(session_, nullptr, &s.frameState);
    if (XR_FAILED(r)) {
        DropSession(XrResultName(r).c_str());
        PaceWithoutHeadset();
        return false;
    }
    r = xrBeginFrame(session_, nullptr);
    if (XR_FAILED(r)) {
        DropSession(XrResultName(r).c_str());
        return false;
    }
    frameBegun_ = true;
    s.viewsValid = false;
    // The runtime does not want a picture now, yet it expects the begun frame to be ended.
    if (!s.frameState.shouldRender) return true;

    XrViewLocateInfo locate{XR_TYPE_VIEW_LOCATE_INFO};
    locate.viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    // The eyes and the head are both located for the moment the picture will be seen, so they fit
    // together.
    locate.displayTime = s.frameState.predictedDisplayTime;
    locate.space = s.space.get();
    XrViewState viewState{XR_TYPE_VIEW_STATE};
    uint32_t count = 0;
    s.views[0] = s.views[1] = {XR_TYPE_VIEW};
    r = xrLocateViews(session_, &locate, &viewState, 2, &count, s.views);
    const XrViewStateFlags needed =
        XR_VIEW_STATE_ORIENTATION_VALID_BIT | XR_VIEW_STATE_POSITION_VALID_BIT;
    XrSpaceLocation head{XR_TYPE_SPACE_LOCATION};
    const XrResult rh = xrLocateSpace(s.viewSpace.get(), s.space.get(), locate.displayTime, &head);
    const XrSpaceLocationFlags headNeeded =
        XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT;
    // If tracking is lost later, headPose keeps the last good pose and headValid stays true; the
    // eyes still have to be located anew for each picture.
    if (XR_SUCCEEDED(rh) && (head.locationFlags & headNeeded) == headNeeded) {
        headPose = ToMatrix(head.pose);
        headValid = true;
    }
    // Without a located head and both eyes the frame is shown without a picture.
    if (XR_FAILED(r) || count != 2 || (viewState.viewStateFlags & needed) != needed || !headValid)
        return true;
    s.viewsValid = true;
    // The runtime gives the eyes in the tracking space. Multiplying by the inverse head pose
    // leaves the offset from the head alone, which the user's placement does not affect.
    Matrix4 toHead = headPose;
    toHead.InvertAffine();
    for (uint32_t eye = 0; eye < 2; ++eye) {
        const XrFovf& fov = s.views[eye].fov;
        // The angles are signed, with left and down normally negative, and the two sides may
        // differ. The projection is therefore built from four tangents and not from one opening
        // angle.
        const Matrix4 projection =
            ProjectionFromTangents(std::tan(fov.angleLeft), std::tan(fov.angleRight),
                                   std::tan(fov.angleUp), std::tan(fov.angleDown), kNear, kFar);
        Matrix4 eyePose = toHead * ToMatrix(s.views[eye].pose);  // eye to head
        // Now from head to eye: an eye 0.032 m to the right of an unrotated head gives a shift of
        // -0.032 in x.
        eyePose.InvertAffine();
        (eye ? projectionRight : projectionLeft) = projection;
        (eye ? eyePoseRight : eyePoseLeft) = eyePose;
    }
    // Must come before the view matrices below, which use hmdPose.
    UpdateHMDMatrixPose();
    for (uint32_t eye = 0; eye < 2; ++eye) {
        // Read from right to left: world to head, then head to eye.
        const Matrix4 view = GetEyePose(eye) * hmdPose;
        std::memcpy(frame->eyes[eye].view, view.m.data(), sizeof(frame->eyes[eye].view));
        std::memcpy(frame->eyes[eye].projection, GetEyeProjection(eye).m.data(),
                    sizeof(frame->eyes[eye].projection));
    }
    for (int i = 0; i < 3; ++i) {
        // Column 3 of the placed head is its position in the world, and column 2 is its local z
        // axis.
        frame->cameraPosition[i] = placedHead.at(i, 3);
        frame->viewDirection[i] = placedHead.at(i, 2);
    }
    frame->render = true;
    return true;
}

// Gives the image to draw into for one eye, or null when there is none, in which case EndFrame
// must not be told that a picture was submitted. The image belongs to the swapchain and is on loan
// until EndFrame releases it.
const gfx::Image* VRDevice::AcquireEyeImage(uint32_t eye) {
    if (!s_ || !frameBegun_ || !device_) return nullptr;
    Session& s = *s_;
    // A second call in the same frame gets the same image; acquiring again would take another one
    // from the swapchain.
    if (s.acquired[eye] >= 0) return s.images[eye][s.acquired[eye]].get();
    auto lock = device_->LockQueue();
    uint32_t index = 0;
    XrResult r = xrAcquireSwapchainImage(s.swapchains[eye].get(), nullptr, &index);
    if (XR_FAILED(r) || index >= s.images[eye].size()) return nullptr;
    s.acquired[eye] = int32_t(index);
    XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
    wait.timeout = 1'000'000'000;  // 1 s
    r = xrWaitSwapchainImage(s.swapchains[eye].get(), &wait);
    // Compared with XR_SUCCESS because a timeout is a success code in OpenXR and XR_FAILED would
    // let it through.
    if (r != XR_SUCCESS) {
        platform::Log()->warn("xrWaitSwapchainImage: {} ({})", XrResultName(r), int(r));
        return nullptr;
    }
    return s.images[eye][index].get();
}

// Closes the frame that BeginFrame opened, with or without a picture. `submitted` says whether the
// drawing commands for both eyes have gone to the queue. Without an open frame it does nothing.
void VRDevice::EndFrame(bool submitted) {
    if (!s_ || !frameBegun_) return;
    Session& s = *s_;
    // Held to the end of the function, because both the releases and xrEndFrame may use the Vulkan
    // queue.
    auto lock = device_->LockQueue();
    bool released[2] = {false, false};
    for (uint32_t eye = 0; eye < 2; ++eye) {
        if (s.acquired[eye] < 0) continue;
        // An image goes back even when no picture is shown, so that the next frame can acquire
        // one.
        released[eye] = XR_SUCCEEDED(xrReleaseSwapchainImage(s.swapchains[eye].get(), nullptr));
        s.acquired[eye] = -1;
    }
    // Declared outside the condition below because `end` points to them until xrEndFrame has read
    // them.
    XrCompositionLayerProjectionView views[2];
    XrCompositionLayerProjection layer{XR_TYPE_COMPOSITION_LAYER_PROJECTION};
    const XrCompositionLayerBaseHeader* layers[] = {
        reinterpret_cast<const XrCompositionLayerBaseHeader*>(&layer)};
    XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
    end.displayTime = s.frameState.predictedDisplayTime;
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    // A picture needs the submission, valid views and both releases. If one is lacking, the layer
    // count stays 0 and the frame ends empty.
    if (submitted && s.viewsValid && released[0] && released[1]) {
        for (uint32_t eye = 0; eye < 2; ++eye) {
            views[eye] = {XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW};
            // The pose as located, without the user's rotation and translation. It has to match
            // layer.space, because the runtime uses it to correct for head movement.
            views[eye].pose = s.views[eye].pose;
            views[eye].fov = s.views[eye].fov;
            views[eye].subImage.swapchain = s.swapchains[eye].get();
            views[eye].subImage.imageRect = {{0, 0}, {int32_t(renderWidth), int32_t(renderHeight)}};
        }
        layer.space = s.space.get();
        layer.viewCount = 2;
        layer.views = views;
        end.layerCount = 1;
        end.layers = layers;
    }
    // Cleared whatever xrEndFrame returns, so EndSession does not try to end the same frame again.
    frameBegun_ = false;
    const XrResult r = xrEndFrame(session_, &end);
    if (XR_FAILED(r)) platform::Log()->warn("xrEndFrame: {} ({})", XrResultName(r), int(r));
}

// Reads one hand's inputs as of the last sync and returns whether one of them has changed since
// the sync before. An input that is inactive or cannot be read leaves its field in `sample` alone.
// Requires a live session.
bool VRDevice::ReadHand(uint32_t hand, ControllerSample* sample) {
    Session& s = *s_;
    XrActionStateGetInfo get{XR_TYPE_ACTION_STATE_GET_INFO};
    get.subactionPath = s.hands[hand];
    bool changed = false;
    // `get` is captured by reference: the hand stays fixed while each call puts in its own action.
    auto readBool = [&](XrAction action, bool* out) {
        XrActionStateBoolean state{XR_TYPE_ACTION_STATE_BOOLEAN};
        get.action = action;
        if (XR_FAILED(xrGetActionStateBoolean(session_, &get, &state)) || !state.isActive) return;
        *out = state.currentState;
        changed |= state.changedSinceLastSync != XR_FALSE;
    };
    readBool(s.menu, &sample->menu);
    readBool(s.grip, &sample->grip);
    readBool(s.padClick, &sample->padClick);
    readBool(s.padTouch, &sample->padTouch);
    XrActionStateFloat trigger{XR_TYPE_ACTION_STATE_FLOAT};
    get.action = s.trigger;
    if (XR_SUCCEEDED(xrGetActionStateFloat(session_, &get, &trigger)) && trigger.isActive) {
        sample->trigger = trigger.currentState;
        changed |= trigger.changedSinceLastSync != XR_FALSE;
    }
    XrActionStateVector2f pad{XR_TYPE_ACTION_STATE_VECTOR2F};
    get.action = s.pad;
    if (XR_SUCCEEDED(xrGetActionStateVector2f(session_, &get, &pad)) && pad.isActive) {
        sample->padX = pad.currentState.x;
        sample->padY = pad.currentState.y;
        changed |= pad.changedSinceLastSync != XR_FALSE;
    }
    return changed;
}

void VRDevice::PollControllers() {
    if (!running_ || !s_) return;
    // The null path asks for both hands in one sync.
    XrActiveActionSet active{s_->actionSet.get(), XR_NULL_PATH};
    XrActionsSyncInfo sync{XR_TYPE_ACTIONS_SYNC_INFO};
    sync.countActiveActionSets = 1;
    sync.activeActionSets = &active;
    const XrResult r = xrSyncActions(session_, &sync);
    // XR_SESSION_NOT_FOCUSED: another application has the controllers.
    if (r != XR_SUCCESS) return;
    // A hand without changes sends no packet, so the flags keep their last state while the
    // controllers are still. Both hands write the same block: when both change in one poll, the
    // right one comes last and its state remains.
    for (uint32_t hand = 0; hand < 2; ++hand) {
        ControllerSample sample;
        if (ReadHand(hand, &sample)) ApplyControllerPacket(sample);
    }
}

// Turns one sample into button flags and swipe distances. A click takes precedence over a touch,
// so one packet carries either a pad button or a swipe.
void VRDevice::ApplyControllerPacket(const ControllerSample& c) {
    VYN::ControllerFlags& f = controllers;
    f = {};  // a new packet replaces the whole block
    f.buttonMenu = c.menu;
    f.buttonGrip = c.grip;
    const float x = c.padX, y = c.padY;
    if (c.padClick) {
        // Ends a running swipe, so a finger that stays on the pad after the click starts a new one
        // from where it is.
        touching_ = false;
        // The middle square is the centre button; outside it the longer axis decides. (0.7, -0.2)
        // is right and (0.2, 0.6) is up. On a tie such as (0.6, 0.6) the vertical axis wins,
        // giving up.
        if (-0.5f < x && x < 0.5f && -0.5f < y && y < 0.5f)
            f.buttonTouchpadCenter = true;
        else if (std::fabs(x) > std::fabs(y))
            (x > 0 ? f.buttonTouchpadRight : f.buttonTouchpadLeft) = true;
        else
            (y > 0 ? f.buttonTouchpadUp : f.buttonTouchpadDown) = true;
    } else if (c.padTouch) {
        // The first touch only sets the starting point. Later packets give the whole distance from
        // there and not the step since the last packet: from 0.1 to 0.4 the delta is 0.3.
        if (!touching_) {
            touching_ = true;
            touchStartX_ = x;
            touchStartY_ = y;
        } else {
            f.swipeDeltaX = x - touchStartX_;
            f.swipeDeltaY = y - touchStartY_;
        }
    } else {
        touching_ = false;
    }
    // Only a full pull counts: 0.99 is not yet pressed. The 1.0 that a converted click delivers
    // is.
    f.buttonTrigger = c.trigger >= 1.0f;
}

}  // namespace app
