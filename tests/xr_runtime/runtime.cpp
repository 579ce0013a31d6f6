// A headset for the tests: an OpenXR runtime that the system's loader loads through
// XR_RUNTIME_JSON. It serves one Vulkan session with a stereo view configuration, plays
// the head pose and controller states of a script (VYN_XR_SCRIPT, see script.h) and
// writes submitted eye images to disk on request. It checks what a real runtime checks
// where the viewer could get it wrong (graphics requirements before the session, binding
// paths of the known interaction profiles, frame call order).
#define XR_USE_GRAPHICS_API_VULKAN
#include <vulkan/vulkan.h>

#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "xr_runtime/script.h"

// The loader's negotiation records, as the loader interface documents them (the
// development package ships no header for them).
extern "C" {
// The loader reads these numbers across a C boundary, so the order is fixed: counting from 0,
// LOADER_INFO is 1 and RUNTIME_REQUEST is 3. An entry inserted in the middle would shift the ones
// after it and make the negotiation fail.
enum XrLoaderInterfaceStructs {
    XR_LOADER_INTERFACE_STRUCT_UNINTIALIZED = 0,
    XR_LOADER_INTERFACE_STRUCT_LOADER_INFO,
    XR_LOADER_INTERFACE_STRUCT_API_LAYER_REQUEST,
    XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST,
    XR_LOADER_INTERFACE_STRUCT_API_LAYER_CREATE_INFO,
    XR_LOADER_INTERFACE_STRUCT_API_LAYER_NEXT_INFO,
};
// Filled by the loader and only read here. Field order and types must stay as they are, since both
// sides see the same memory; the negotiation below looks at structType and the interface version
// range.
struct XrNegotiateLoaderInfo {
    XrLoaderInterfaceStructs structType;
    uint32_t structVersion;
    size_t structSize;
    uint32_t minInterfaceVersion;
    uint32_t maxInterfaceVersion;
    XrVersion minApiVersion;
    XrVersion maxApiVersion;
};
// The loader sets structType before the call; the runtime answers through the last three fields.
struct XrNegotiateRuntimeRequest {
    XrLoaderInterfaceStructs structType;
    uint32_t structVersion;
    size_t structSize;
    uint32_t runtimeInterfaceVersion;
    XrVersion runtimeApiVersion;
    PFN_xrGetInstanceProcAddr getInstanceProcAddr;
};
}

namespace {

using namespace xrtest;

// --- Poses -----------------------------------------------------------------------------

XrQuaternionf Mul(const XrQuaternionf& a, const XrQuaternionf& b) {
    // The Hamilton product, which is not commutative: used with Rotate, Mul(a, b) turns by b first
    // and then by a.
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
// The conjugate undoes a rotation only for a unit quaternion, which the helpers here rely on and
// none of them normalises.
XrQuaternionf Conj(const XrQuaternionf& q) {
    return {-q.x, -q.y, -q.z, q.w};
}
// Computes q * v * conj(q) with v as a quaternion whose w is 0. The w of the result is dropped;
// for a unit q it is 0 up to rounding.
XrVector3f Rotate(const XrQuaternionf& q, const XrVector3f& v) {
    const XrQuaternionf p{v.x, v.y, v.z, 0};
    const XrQuaternionf r = Mul(Mul(q, p), Conj(q));
    return {r.x, r.y, r.z};
}
// The offset of b is turned by a before the position of a is added. With a at (1, 0, 0) turned 90
// degrees about y, and b at (0, 0, -1), the offset becomes (-1, 0, 0) and the result sits at the
// origin.
XrPosef Compose(const XrPosef& a, const XrPosef& b) {  // b expressed in a
    const XrVector3f p = Rotate(a.orientation, b.position);
    return {Mul(a.orientation, b.orientation),
            {a.position.x + p.x, a.position.y + p.y, a.position.z + p.z}};
}
// The negated position has to be turned into the inverse's own axes, so that Compose(Inverse(a),
// a) gives the identity pose.
XrPosef Inverse(const XrPosef& a) {
    const XrQuaternionf q = Conj(a.orientation);
    const XrVector3f p = Rotate(q, a.position);
    return {q, {-p.x, -p.y, -p.z}};
}
// The axis must have unit length. Dividing by 360 instead of 180 gives the half angle a quaternion
// needs: 90 degrees becomes h = 0.785, so sine and cosine are both 0.707.
XrQuaternionf AxisAngle(float x, float y, float z, float degrees) {
    const float h = degrees * float(M_PI) / 360.0f;
    const float s = std::sin(h);
    return {x * s, y * s, z * s, std::cos(h)};
}

// --- Objects -----------------------------------------------------------------------------

struct Swapchain;
struct Session;

// One input action with its state for both hands. The first index of value and previous is the
// hand (0 left, 1 right), the second the component (x, y). SyncActions writes the state and
// ActionValue reads it, so queries between two syncs see the same values.
struct Action {
    std::string name;
    XrActionType type;
    std::vector<XrPath> subactionPaths;
    // Current and previous values per hand, as floats (vectors use both).
    float value[2][2] = {};
    // The values of the sync before, kept so that ActionValue can tell whether something changed.
    float previous[2][2] = {};
    // True when the profile in use has a binding of this action on that hand. Worked out anew at
    // each sync and reported as isActive.
    bool bound[2] = {false, false};
    // False until the first sync, which copies value into previous so that the starting state is
    // not reported as a change.
    bool synced = false;
};

// Owned by the instance. The actions are held by pointer because an XrAction handle is the
// object's address, which must survive growth of the vector.
struct ActionSet {
    std::string name;
    std::vector<std::unique_ptr<Action>> actions;
    // Set when a session attaches the set; from then on CreateAction refuses to add to it.
    bool attached = false;
};

// A reference space owned by its session. It stores no world pose: SpaceInLocal works that out at
// each query, since a view space moves with the head.
struct Space {
    Session* session;
    XrReferenceSpaceType type;
    XrPosef pose;  // in its type's origin
};

// A ring of images handed out in index order. An image goes through acquire, wait and release, and
// wait and release act on the oldest one acquired.
struct Swapchain {
    Session* session;
    VkFormat format;
    uint32_t width, height;
    struct Entry {
        VkImage image = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
    };
    // Each image has a memory allocation of its own, and DestroySwapchain frees the two together.
    std::vector<Entry> images;
    // Indices that are acquired and not yet released, oldest at the front.
    std::deque<uint32_t> acquired;
    // Whether the front of acquired has been waited on. One flag is enough because a second wait
    // is refused until that image is released.
    bool waited = false;
    // The image EndFrame takes as the submitted one; -1 until the first release, and EndFrame
    // rejects a layer in that state.
    int32_t lastReleased = -1;
    uint32_t next = 0;
};

// The one session and what hangs on it. The Vulkan instance, device and queue belong to the
// application and are only borrowed; the command pool and the swapchain images are made here and
// must be destroyed while that device still exists.
struct Session {
    VkInstance vkInstance;
    VkPhysicalDevice physical;
    VkDevice device;
    uint32_t queueFamily, queueIndex;
    XrSessionState state = XR_SESSION_STATE_UNKNOWN;
    bool running = false;
    // Makes EndSession follow IDLE with EXITING, which tells the application to leave its loop.
    bool exitRequested = false;
    // True between a successful BeginFrame and the next EndFrame.
    bool frameBegun = false;
    uint64_t waitedFrames = 0;  // xrWaitFrame calls
    // The value of waitedFrames at the last BeginFrame. If the two are equal, no new WaitFrame has
    // come since, and another begin is out of order.
    uint64_t beganFrame = 0;
    std::vector<std::unique_ptr<Space>> spaces;
    std::vector<std::unique_ptr<Swapchain>> swapchains;
    // Not owned: the sets live in the instance and outlast the session.
    std::vector<ActionSet*> attached;
    std::string profile;  // the interaction profile in use
    VkCommandPool pool = VK_NULL_HANDLE;
    // The earliest moment at which the next WaitFrame may return.
    std::chrono::steady_clock::time_point nextFrame;
};

// All state of the runtime. Sessions, action sets and actions are reached through handles that are
// their addresses, so they are held by unique_ptr and stay put while the vectors grow.
struct Instance {
    // Set by GetVulkanGraphicsRequirements2; CreateSession refuses to go on without it.
    bool requirementsQueried = false;
    VkInstance vulkanInstance = VK_NULL_HANDLE;  // made by xrCreateVulkanInstanceKHR
    std::vector<std::unique_ptr<Session>> sessions;
    std::vector<std::unique_ptr<ActionSet>> actionSets;
    std::map<std::string, std::vector<std::pair<Action*, XrPath>>> suggested;  // by profile
    // Profiles in the order they were first suggested. The map above sorts by name, so it cannot
    // tell which came first, and AttachSessionActionSets needs that for its fallback.
    std::vector<std::string> suggestionOrder;
    // Entry 0 is a placeholder so that a real path never gets the number of XR_NULL_PATH; the
    // first interned string becomes path 1.
    std::vector<std::string> paths{""};  // XrPath n -> paths[n]
    // Waiting for PollEvent, oldest first.
    std::deque<XrEventDataBuffer> events;
    Script script;
    // The head and hands as of the last ApplyEvents call. Locating and syncing read these, so
    // poses and inputs move only when a frame is waited for.
    HeadPose head;
    HandState hands[2];
};

// Not recursive: helpers that entry points call while holding it, such as PushState, PathOf and
// ActionValue, must not lock it again.
std::mutex gMutex;  // the runtime is called from one thread, but be safe
// Gone with the library: the loader unloads it at xrDestroyInstance, and an application
// closes its runtime before it exits.
std::unique_ptr<Instance> gInstance;

// Turns a handle back into a pointer without any check. Where a bad handle should give an error,
// go through SessionOf, ActionOf or SwapchainOf, which compare it with the live objects.
template <typename T, typename H>
T* From(H handle) {
    return reinterpret_cast<T*>(handle);
}
// A handle is simply the object's address, so it stops being valid as soon as the owning
// unique_ptr lets go.
template <typename H, typename T>
H To(T* object) {
    return reinterpret_cast<H>(object);
}

void Log(const std::string& text) {
    std::fprintf(stderr, "test runtime: %s\n", text.c_str());
}

// Interns a string: equal strings give the same number for the life of the instance, so paths can
// be compared as integers. The search starts at 1 to skip the placeholder. It may grow the vector,
// which can move the strings and invalidate references to them.
XrPath PathOf(Instance& in, const std::string& s) {
    for (size_t i = 1; i < in.paths.size(); ++i)
        if (in.paths[i] == s) return XrPath(i);
    in.paths.push_back(s);
    return XrPath(in.paths.size() - 1);
}

// Nanoseconds of the steady clock, the same clock WaitFrame sleeps on, so display times and pacing
// agree and never run backwards.
XrTime Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The state changes at once, while the application hears of it only when it polls. After several
// calls in a row the session is already in the last state, with the steps still queued in order.
void PushState(Instance& in, Session* s, XrSessionState state) {
    s->state = state;
    XrEventDataBuffer buffer{XR_TYPE_EVENT_DATA_BUFFER};
    // The event is written over the generic buffer, which OpenXR makes large enough for its event
    // structures. The buffer is then copied into the queue, so this local may go away.
    auto* e = reinterpret_cast<XrEventDataSessionStateChanged*>(&buffer);
    e->type = XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED;
    e->next = nullptr;
    e->session = To<XrSession>(s);
    e->state = state;
    e->time = Now();
    in.events.push_back(buffer);
}

// The two-call pattern of OpenXR: a capacity of 0 asks only for the count, a second call fetches
// the items.
template <typename T>
XrResult Fill(uint32_t capacity, uint32_t* count, T* out, const std::vector<T>& items) {
    if (!count) return XR_ERROR_VALIDATION_FAILURE;
    *count = uint32_t(items.size());
    if (capacity == 0) return XR_SUCCESS;
    // The count is already written at this point, so a caller with too small an array learns the
    // size it needs. Nothing is copied in part: with 3 items and a capacity of 2, out stays
    // untouched.
    if (capacity < items.size()) return XR_ERROR_SIZE_INSUFFICIENT;
    for (size_t i = 0; i < items.size(); ++i) out[i] = items[i];
    return XR_SUCCESS;
}

// The head pose of the script, in the local space.
XrPosef HeadInLocal(const Instance& in) {
    // Read from right to left: roll about z first, then pitch about x, then yaw about the upright
    // y axis. Another order would tilt the horizon when a script sets yaw and pitch together.
    XrQuaternionf q = Mul(Mul(AxisAngle(0, 1, 0, in.head.yaw), AxisAngle(1, 0, 0, in.head.pitch)),
                          AxisAngle(0, 0, 1, in.head.roll));
    return {q, {in.head.position[0], in.head.position[1], in.head.position[2]}};
}

// The common ground for all locating: two spaces are compared by bringing both into local space.
// For a view space the stored pose is an offset from the head, so the head goes on the left.
XrPosef SpaceInLocal(const Instance& in, const Space& s) {
    if (s.type == XR_REFERENCE_SPACE_TYPE_VIEW) return Compose(HeadInLocal(in), s.pose);
    return s.pose;  // local and stage share their origin here
}

// --- Interaction profiles ----------------------------------------------------------------

// Input paths (below /user/hand/left or /user/hand/right) of the profiles the runtime knows.
const std::map<std::string, std::set<std::string>>& Profiles() {
    // Built once, on first use. These paths hold for both hands alike; buttons that exist on one
    // hand only are added in PathSupported.
    static const std::map<std::string, std::set<std::string>> profiles = {
        {"/interaction_profiles/khr/simple_controller",
         {"/input/select/click", "/input/menu/click"}},
        {"/interaction_profiles/htc/vive_controller",
         {"/input/system/click", "/input/squeeze/click", "/input/menu/click",
          "/input/trigger/click", "/input/trigger/value", "/input/trackpad", "/input/trackpad/x",
          "/input/trackpad/y", "/input/trackpad/click", "/input/trackpad/touch"}},
        {"/interaction_profiles/valve/index_controller",
         {"/input/system/click",     "/input/system/touch",   "/input/a/click",
          "/input/a/touch",          "/input/b/click",        "/input/b/touch",
          "/input/squeeze/value",    "/input/squeeze/force",  "/input/trigger/click",
          "/input/trigger/value",    "/input/trigger/touch",  "/input/thumbstick",
          "/input/thumbstick/x",     "/input/thumbstick/y",   "/input/thumbstick/click",
          "/input/thumbstick/touch", "/input/trackpad",       "/input/trackpad/x",
          "/input/trackpad/y",       "/input/trackpad/force", "/input/trackpad/touch"}},
        {"/interaction_profiles/oculus/touch_controller",
         {"/input/squeeze/value", "/input/trigger/value", "/input/trigger/touch",
          "/input/thumbstick", "/input/thumbstick/x", "/input/thumbstick/y",
          "/input/thumbstick/click", "/input/thumbstick/touch", "/input/thumbrest/touch"}},
    };
    return profiles;
}

// Splits a full path into hand and input and looks the input up for that profile. Anything not
// listed is refused, so "/user/hand/left/output/haptic" or a grip pose gives false and fails the
// whole suggestion.
bool PathSupported(const std::string& profile, const std::string& path) {
    const auto it = Profiles().find(profile);
    if (it == Profiles().end()) return false;
    for (const char* hand : {"/user/hand/left", "/user/hand/right"}) {
        const std::string h = hand;
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        if (path.rfind(h, 0) != 0) continue;
        const std::string rest = path.substr(h.size());
        if (it->second.count(rest)) return true;
        // This profile has different buttons on each hand. "/input/a/click" passes for the right
        // hand and fails for the left, where x and y take its place.
        if (profile == "/interaction_profiles/oculus/touch_controller") {
            const bool left = h == "/user/hand/left";
            static const std::set<std::string> leftOnly = {"/input/x/click", "/input/x/touch",
                                                           "/input/y/click", "/input/y/touch",
                                                           "/input/menu/click"};
            static const std::set<std::string> rightOnly = {"/input/a/click", "/input/a/touch",
                                                            "/input/b/click", "/input/b/touch"};
            if ((left ? leftOnly : rightOnly).count(rest)) return true;
        }
    }
    // Reached for an unlisted input and for a path that starts with neither hand.
    return false;
}

// The scripted value of one input path of a hand: x (and y for a vector).
void InputValue(const HandState& h, const std::string& input, float* x, float* y) {
    *x = *y = 0;
    // An input matches at most one of these tests, and one that matches none, such as
    // "/input/a/click" or "/input/trigger/touch", stays at 0. The b button shares the scripted
    // menu value, so a profile whose hand has no menu button can still be driven by it.
    if (input == "/input/menu/click" || input == "/input/b/click") *x = h.menu;
    if (input == "/input/squeeze/click" || input == "/input/squeeze/value") *x = h.squeeze;
    if (input == "/input/trigger/value") *x = h.trigger;
    // A click needs the full pull: a scripted trigger of 0.9 gives 0 here, while
    // "/input/trigger/value" reports 0.9.
    if (input == "/input/trigger/click" || input == "/input/select/click") *x = h.trigger >= 1.0f;
    // The path without a component is the whole pad as a vector, the only case that writes y. The
    // paths ending in /x and /y deliver one axis as a plain float in x.
    if (input == "/input/trackpad" || input == "/input/thumbstick") {
        *x = h.padX;
        *y = h.padY;
    }
    if (input == "/input/trackpad/x" || input == "/input/thumbstick/x") *x = h.padX;
    if (input == "/input/trackpad/y" || input == "/input/thumbstick/y") *x = h.padY;
    if (input == "/input/trackpad/click" || input == "/input/thumbstick/click") *x = h.padClick;
    if (input == "/input/trackpad/touch" || input == "/input/thumbstick/touch") *x = h.padTouch;
}

// --- Vulkan helpers ----------------------------------------------------------------------

uint32_t MemoryType(VkPhysicalDevice physical, uint32_t bits, VkMemoryPropertyFlags flags) {
    // Bit i of bits says whether memory type i suits the resource, and the type must also have all
    // the wanted flags. With bits = 6 (binary 110), type 0 is passed over and type 1 is taken if
    // its flags fit, otherwise type 2 is tried.
    VkPhysicalDeviceMemoryProperties props;
    vkGetPhysicalDeviceMemoryProperties(physical, &props);
    for (uint32_t i = 0; i < props.memoryTypeCount; ++i)
        if ((bits & (1u << i)) && (props.memoryTypes[i].propertyFlags & flags) == flags) return i;
    return 0;
}

// Moves a colour image from one layout to another. Waiting on all stages on both sides costs speed
// but spares each caller from naming the right stages.
void Barrier(VkCommandBuffer cmd, VkImage image, VkImageLayout from, VkImageLayout to,
             VkAccessFlags srcAccess, VkAccessFlags dstAccess) {
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.oldLayout = from;
    b.newLayout = to;
    b.srcAccessMask = srcAccess;
    b.dstAccessMask = dstAccess;
    // No change of queue family: the work here runs on the session's one queue.
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    // One mip level and one layer is the whole image, because CreateSwapchain accepts nothing
    // else.
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                         VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0, nullptr, 1, &b);
}

// Records with `record` and runs it on the session's queue, waiting for the end.
template <typename F>
void RunCommands(Session& s, F record) {
    // A fresh command buffer for each call, freed at the end, so no recording state is carried
    // from one use to the next.
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = s.pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    VkCommandBuffer cmd;
    vkAllocateCommandBuffers(s.device, &ai, &cmd);
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd, &bi);
    record(cmd);
    vkEndCommandBuffer(cmd);
    VkQueue queue;
    // This is the queue the application itself submits to. Vulkan wants access to a queue
    // serialised, so the application must not submit from another thread meanwhile.
    vkGetDeviceQueue(s.device, s.queueFamily, s.queueIndex, &queue);
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cmd;
    vkQueueSubmit(queue, 1, &si, VK_NULL_HANDLE);
    // Waits for everything on the queue, including earlier work of the application. Without it the
    // command buffer would be freed while in use, and WritePpm would read its buffer before the
    // copy is done.
    vkQueueWaitIdle(queue);
    vkFreeCommandBuffers(s.device, s.pool, 1, &cmd);
}

// Copies one swapchain image into a buffer the CPU can read and writes it as a binary PPM. The
// image is back in its former layout afterwards, so the application does not notice the capture.
void WritePpm(Session& s, Swapchain& sc, uint32_t index, const std::string& path) {
    // Four bytes a texel holds for each entry of kFormats; a format of another size would need
    // this changed. The cast comes first so that the product is computed in 64 bits.
    const VkDeviceSize size = VkDeviceSize(sc.width) * sc.height * 4;
    VkBufferCreateInfo bci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bci.size = size;
    bci.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    VkBuffer buffer;
    vkCreateBuffer(s.device, &bci, nullptr, &buffer);
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(s.device, buffer, &req);
    VkMemoryAllocateInfo mai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    mai.allocationSize = req.size;
    // Coherent memory lets the CPU read the result without invalidating the mapped range first.
    mai.memoryTypeIndex =
        MemoryType(s.physical, req.memoryTypeBits,
                   VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkDeviceMemory memory;
    vkAllocateMemory(s.device, &mai, nullptr, &memory);
    vkBindBufferMemory(s.device, buffer, memory, 0);
    const VkImage image = sc.images[index].image;
    RunCommands(s, [&](VkCommandBuffer cmd) {
        // Starts from the colour-attachment layout, the one an application has to leave the image
        // in when it releases it.
        Barrier(cmd, image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                VK_ACCESS_TRANSFER_READ_BIT);
        // The zeros matter: row length and image height of 0 mean tightly packed rows, which the
        // loop over the texels below relies on.
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {sc.width, sc.height, 1};
        vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1,
                               &region);
        // Back to the layout in which images are handed out, since this one comes round again at a
        // later acquire.
        Barrier(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
    });
    void* mapped = nullptr;
    vkMapMemory(s.device, memory, 0, size, 0, &mapped);
    const auto* texels = static_cast<const uint8_t*>(mapped);
    // Tells which end of the texel holds red. The remaining entry of kFormats has red first, like
    // the RGBA sRGB one.
    const bool bgra = sc.format == VK_FORMAT_B8G8R8A8_SRGB || sc.format == VK_FORMAT_B8G8R8A8_UNORM;
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << sc.width << " " << sc.height << "\n255\n";
    for (VkDeviceSize i = 0; i < size; i += 4) {
        // PPM has no alpha, so the fourth byte is dropped. The bytes go out as stored, without
        // conversion: for an sRGB format they are the encoded values. A BGRA texel 10 20 30 255 is
        // written as 30 20 10.
        const char rgb[3] = {char(texels[i + (bgra ? 2 : 0)]), char(texels[i + 1]),
                             char(texels[i + (bgra ? 0 : 2)])};
        f.write(rgb, 3);
    }
    vkUnmapMemory(s.device, memory);
    vkDestroyBuffer(s.device, buffer, nullptr);
    vkFreeMemory(s.device, memory, nullptr);
}

// Frees only the Vulkan objects; taking the swapchain out of its session is up to the caller. The
// device must be idle first. Clearing the list makes a second call harmless.
void DestroySwapchain(Swapchain& sc) {
    for (auto& e : sc.images) {
        vkDestroyImage(sc.session->device, e.image, nullptr);
        vkFreeMemory(sc.session->device, e.memory, nullptr);
    }
    sc.images.clear();
}

// Releases what the session made on the application's device, which must still exist. Used by both
// DestroySession and DestroyInstance, so a session left open is cleaned up with the instance.
void DestroySessionObjects(Session& s) {
    // The application's last frames may still be drawing into these images, and destroying them in
    // use is not allowed.
    if (s.device) vkDeviceWaitIdle(s.device);
    for (auto& sc : s.swapchains) DestroySwapchain(*sc);
    s.swapchains.clear();
    if (s.pool) vkDestroyCommandPool(s.device, s.pool, nullptr);
    s.pool = VK_NULL_HANDLE;
}

// Compares addresses and never reads through the handle, so a handle of a destroyed session gives
// null instead of a read of freed memory.
Session* SessionOf(XrSession h) {
    if (!gInstance) return nullptr;
    for (auto& s : gInstance->sessions)
        if (s.get() == From<Session>(h)) return s.get();
    return nullptr;
}

// The same kind of lookup for actions, through all action sets of the instance, attached or not.
Action* ActionOf(XrAction h) {
    if (!gInstance) return nullptr;
    for (auto& set : gInstance->actionSets)
        for (auto& a : set->actions)
            if (a.get() == From<Action>(h)) return a.get();
    return nullptr;
}

// Gives 0 for left and 1 for right, matching the hand index used across the runtime. Both failures
// are negative, -1 for no or an unknown path and -2 for a path that is not a hand, so callers just
// test for below 0.
int HandOf(XrPath path) {
    if (!gInstance || path == XR_NULL_PATH || path >= gInstance->paths.size()) return -1;
    const std::string& s = gInstance->paths[path];
    if (s == "/user/hand/left") return 0;
    if (s == "/user/hand/right") return 1;
    return -2;
}

// Returns from the function that uses it, so it fits only functions with an XrResult. Where the
// function locks gMutex, the lock goes first, because this reads gInstance.
#define REQUIRE_INSTANCE(h) \
    if (!gInstance || From<Instance>(h) != gInstance.get()) return XR_ERROR_HANDLE_INVALID

// --- Instance and system -----------------------------------------------------------------

XRAPI_ATTR XrResult XRAPI_CALL EnumerateInstanceExtensionProperties(const char* layer,
                                                                    uint32_t capacity,
                                                                    uint32_t* count,
                                                                    XrExtensionProperties* props) {
    // Works without an instance, because an application asks for extensions before it creates one.
    // Only Vulkan through enable2 is offered.
    XrExtensionProperties e{XR_TYPE_EXTENSION_PROPERTIES};
    std::strcpy(e.extensionName, XR_KHR_VULKAN_ENABLE2_EXTENSION_NAME);
    e.extensionVersion = 2;
    return Fill(capacity, count, props, std::vector<XrExtensionProperties>{e});
}

XRAPI_ATTR XrResult XRAPI_CALL CreateInstance(const XrInstanceCreateInfo* info,
                                              XrInstance* instance) {
    std::lock_guard lock(gMutex);
    // One instance at a time; the next can be created after DestroyInstance.
    if (gInstance) return XR_ERROR_LIMIT_REACHED;
    // Built up in a local and moved into gInstance at the very end, so a return on error leaves no
    // half-made instance behind and a later attempt can succeed.
    auto in = std::make_unique<Instance>();
    // Without the variable the script keeps its default values.
    if (const char* path = std::getenv("VYN_XR_SCRIPT")) {
        std::ifstream f(path);
        std::stringstream text;
        text << f.rdbuf();
        std::string error;
        // A script that cannot be opened or parsed fails the instance, so a test with a broken
        // script does not go on with default poses. For a file that did not open, the message ends
        // with an empty reason, as the parser is not called.
        if (!f || !ParseScript(text.str(), &in->script, &error)) {
            Log(std::string("bad script ") + path + ": " + error);
            return XR_ERROR_RUNTIME_FAILURE;
        }
    }
    // A script can name this call and a result code to have it fail on purpose. CreateSession has
    // the same hook under its own name.
    if (auto it = in->script.failures.find("xrCreateInstance"); it != in->script.failures.end())
        return XrResult(it->second);
    bool vulkan = false;
    for (uint32_t i = 0; i < info->enabledExtensionCount; ++i)
        vulkan |=
            std::strcmp(info->enabledExtensionNames[i], XR_KHR_VULKAN_ENABLE2_EXTENSION_NAME) == 0;
    // Only logged: the instance is still created.
    if (!vulkan) Log("instance without " XR_KHR_VULKAN_ENABLE2_EXTENSION_NAME);
    // Applies frame 0 already here, so that a pose queried before the first WaitFrame is the
    // scripted one. WaitFrame therefore leaves frame 0 out.
    ApplyEvents(in->script, 0, &in->head, in->hands);
    gInstance = std::move(in);
    *instance = To<XrInstance>(gInstance.get());
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL DestroyInstance(XrInstance instance) {
    std::lock_guard lock(gMutex);
    REQUIRE_INSTANCE(instance);
    // Vulkan objects have no destructors here, so they must be released before reset frees the
    // structures that name them.
    for (auto& s : gInstance->sessions) DestroySessionObjects(*s);
    gInstance.reset();
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL GetInstanceProperties(XrInstance instance,
                                                     XrInstanceProperties* props) {
    REQUIRE_INSTANCE(instance);
    props->runtimeVersion = XR_MAKE_VERSION(0, 1, 0);
    std::snprintf(props->runtimeName, sizeof(props->runtimeName), "vyn test runtime");
    return XR_SUCCESS;
}

// Writes the number instead of the symbolic name: -2 becomes "XR_RESULT_-2". StructureTypeToString
// does likewise.
XRAPI_ATTR XrResult XRAPI_CALL ResultToString(XrInstance, XrResult value, char* buffer) {
    std::snprintf(buffer, XR_MAX_RESULT_STRING_SIZE, "XR_RESULT_%d", int(value));
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL StructureTypeToString(XrInstance, XrStructureType value,
                                                     char* buffer) {
    std::snprintf(buffer, XR_MAX_STRUCTURE_NAME_SIZE, "XR_TYPE_%d", int(value));
    return XR_SUCCESS;
}

// The only system id ever handed out. It must not be 0, which OpenXR keeps for the null system.
constexpr XrSystemId kSystem = 1;

XRAPI_ATTR XrResult XRAPI_CALL GetSystem(XrInstance instance, const XrSystemGetInfo* info,
                                         XrSystemId* system) {
    REQUIRE_INSTANCE(instance);
    if (info->formFactor != XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY)
        return XR_ERROR_FORM_FACTOR_UNSUPPORTED;
    *system = kSystem;
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL GetSystemProperties(XrInstance instance, XrSystemId system,
                                                   XrSystemProperties* props) {
    REQUIRE_INSTANCE(instance);
    if (system != kSystem) return XR_ERROR_SYSTEM_INVALID;
    props->systemId = kSystem;
    props->vendorId = 0;
    std::snprintf(props->systemName, sizeof(props->systemName), "scripted headset");
    // Greatest height, width and number of layers. The two sizes match the maxima that
    // EnumerateViewConfigurationViews reports and should be changed together with them.
    props->graphicsProperties = {4096, 4096, 16};
    props->trackingProperties = {XR_TRUE, XR_TRUE};
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL EnumerateViewConfigurations(XrInstance instance, XrSystemId,
                                                           uint32_t capacity, uint32_t* count,
                                                           XrViewConfigurationType* out) {
    REQUIRE_INSTANCE(instance);
    return Fill(capacity, count, out,
                std::vector<XrViewConfigurationType>{XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO});
}

XRAPI_ATTR XrResult XRAPI_CALL
GetViewConfigurationProperties(XrInstance instance, XrSystemId, XrViewConfigurationType type,
                               XrViewConfigurationProperties* props) {
    REQUIRE_INSTANCE(instance);
    if (type != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO)
        return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
    props->viewConfigurationType = type;
    // Both eyes take their field of view from the same script settings in LocateViews.
    props->fovMutable = XR_FALSE;
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL EnumerateViewConfigurationViews(XrInstance instance, XrSystemId,
                                                               XrViewConfigurationType type,
                                                               uint32_t capacity, uint32_t* count,
                                                               XrViewConfigurationView* out) {
    REQUIRE_INSTANCE(instance);
    if (type != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO)
        return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
    // The recommended size comes from the script, so a test can choose the size of the images it
    // captures.
    const Script& sc = gInstance->script;
    XrViewConfigurationView v{XR_TYPE_VIEW_CONFIGURATION_VIEW};
    v.recommendedImageRectWidth = sc.width;
    v.recommendedImageRectHeight = sc.height;
    v.maxImageRectWidth = 4096;
    v.maxImageRectHeight = 4096;
    // One sample only, in line with CreateSwapchain, which refuses any other count; multisampling
    // has to be resolved by the application.
    v.recommendedSwapchainSampleCount = 1;
    v.maxSwapchainSampleCount = 1;
    // Two equal views. Index 0 is the left eye and 1 the right, as in LocateViews and in the file
    // names EndFrame uses.
    return Fill(capacity, count, out, std::vector<XrViewConfigurationView>{v, v});
}

XRAPI_ATTR XrResult XRAPI_CALL EnumerateEnvironmentBlendModes(XrInstance instance, XrSystemId,
                                                              XrViewConfigurationType,
                                                              uint32_t capacity, uint32_t* count,
                                                              XrEnvironmentBlendMode* out) {
    REQUIRE_INSTANCE(instance);
    return Fill(capacity, count, out,
                std::vector<XrEnvironmentBlendMode>{XR_ENVIRONMENT_BLEND_MODE_OPAQUE});
}

// Hands out one event a call, so an application has to poll until it gets XR_EVENT_UNAVAILABLE.
// That value is a success code, not an error.
XRAPI_ATTR XrResult XRAPI_CALL PollEvent(XrInstance instance, XrEventDataBuffer* out) {
    std::lock_guard lock(gMutex);
    REQUIRE_INSTANCE(instance);
    if (gInstance->events.empty()) return XR_EVENT_UNAVAILABLE;
    *out = gInstance->events.front();
    gInstance->events.pop_front();
    return XR_SUCCESS;
}

// --- Vulkan enable2 ------------------------------------------------------------------------

XRAPI_ATTR XrResult XRAPI_CALL GetVulkanGraphicsRequirements2(XrInstance instance, XrSystemId,
                                                              XrGraphicsRequirementsVulkanKHR* r) {
    REQUIRE_INSTANCE(instance);
    r->minApiVersionSupported = XR_MAKE_VERSION(1, 1, 0);
    r->maxApiVersionSupported = XR_MAKE_VERSION(1, 3, 0);
    // Remembered for CreateSession, which turns down an application that skipped this call.
    gInstance->requirementsQueried = true;
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL CreateVulkanInstance(XrInstance instance,
                                                    const XrVulkanInstanceCreateInfoKHR* info,
                                                    VkInstance* out, VkResult* result) {
    REQUIRE_INSTANCE(instance);
    // Goes through the application's own lookup function, so that instance and application use the
    // same Vulkan loader. vkCreateInstance is looked up with a null instance, since none exists
    // yet.
    auto create = reinterpret_cast<PFN_vkCreateInstance>(
        info->pfnGetInstanceProcAddr(VK_NULL_HANDLE, "vkCreateInstance"));
    *result = create(info->vulkanCreateInfo, info->vulkanAllocator, out);
    // Two results come back: a Vulkan failure is reported in result while the call itself returns
    // XR_SUCCESS, so callers must check both. The instance is kept because CreateVulkanDevice
    // needs it for its lookup.
    if (*result == VK_SUCCESS) gInstance->vulkanInstance = *out;
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL GetVulkanGraphicsDevice2(
    XrInstance instance, const XrVulkanGraphicsDeviceGetInfoKHR* info, VkPhysicalDevice* out) {
    REQUIRE_INSTANCE(instance);
    // First call for the number of devices, second for the devices themselves.
    uint32_t n = 0;
    vkEnumeratePhysicalDevices(info->vulkanInstance, &n, nullptr);
    std::vector<VkPhysicalDevice> devices(n);
    vkEnumeratePhysicalDevices(info->vulkanInstance, &n, devices.data());
    // The last device: a test that picks the first one itself would go unnoticed otherwise.
    if (devices.empty()) return XR_ERROR_RUNTIME_FAILURE;
    *out = devices.back();
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL CreateVulkanDevice(XrInstance instance,
                                                  const XrVulkanDeviceCreateInfoKHR* info,
                                                  VkDevice* out, VkResult* result) {
    REQUIRE_INSTANCE(instance);
    // Needs the instance made by CreateVulkanInstance, so that call has to come first:
    // vkCreateDevice cannot be looked up with a null instance.
    auto create = reinterpret_cast<PFN_vkCreateDevice>(
        info->pfnGetInstanceProcAddr(gInstance->vulkanInstance, "vkCreateDevice"));
    if (!create) return XR_ERROR_RUNTIME_FAILURE;
    *result =
        create(info->vulkanPhysicalDevice, info->vulkanCreateInfo, info->vulkanAllocator, out);
    return XR_SUCCESS;
}

// --- Session -------------------------------------------------------------------------------

XRAPI_ATTR XrResult XRAPI_CALL CreateSession(XrInstance instance, const XrSessionCreateInfo* info,
                                             XrSession* out) {
    std::lock_guard lock(gMutex);
    REQUIRE_INSTANCE(instance);
    Instance& in = *gInstance;
    // Checked before the real conditions, so a scripted failure gives its own code whatever else
    // the application did.
    if (auto it = in.script.failures.find("xrCreateSession"); it != in.script.failures.end())
        return XrResult(it->second);
    // The order rule of the Vulkan extension. An application that forgets the call fails here
    // rather than only on a stricter headset.
    if (!in.requirementsQueried) return XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING;
    const XrGraphicsBindingVulkanKHR* binding = nullptr;
    // The graphics binding is not a field of its own but an element in the next chain, told apart
    // by its type. Other elements are passed over.
    for (auto* n = static_cast<const XrBaseInStructure*>(info->next); n; n = n->next)
        if (n->type == XR_TYPE_GRAPHICS_BINDING_VULKAN_KHR)
            binding = reinterpret_cast<const XrGraphicsBindingVulkanKHR*>(n);
    if (!binding || !binding->device) return XR_ERROR_GRAPHICS_DEVICE_INVALID;
    // One session at a time; DestroySession makes room for another.
    if (!in.sessions.empty()) return XR_ERROR_LIMIT_REACHED;
    auto s = std::make_unique<Session>();
    s->vkInstance = binding->instance;
    s->physical = binding->physicalDevice;
    s->device = binding->device;
    s->queueFamily = binding->queueFamilyIndex;
    s->queueIndex = binding->queueIndex;
    VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pci.queueFamilyIndex = s->queueFamily;
    // The session is not in the list yet, so on failure it is simply freed and no event has been
    // queued.
    if (vkCreateCommandPool(s->device, &pci, nullptr, &s->pool) != VK_SUCCESS)
        return XR_ERROR_RUNTIME_FAILURE;
    // Taken before the move empties s; the object itself stays at this address, which becomes the
    // handle.
    Session* raw = s.get();
    in.sessions.push_back(std::move(s));
    // There is no headset to wait for, so the session is ready at once. Both steps are still
    // queued, since an application follows them in order.
    PushState(in, raw, XR_SESSION_STATE_IDLE);
    PushState(in, raw, XR_SESSION_STATE_READY);
    *out = To<XrSession>(raw);
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL DestroySession(XrSession session) {
    std::lock_guard lock(gMutex);
    Session* s = SessionOf(session);
    if (!s) return XR_ERROR_HANDLE_INVALID;
    DestroySessionObjects(*s);
    auto& v = gInstance->sessions;
    // Frees the session with its spaces and swapchains; s dangles from here on. The action sets
    // stay, as they belong to the instance.
    v.erase(std::remove_if(v.begin(), v.end(), [&](auto& p) { return p.get() == s; }), v.end());
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL BeginSession(XrSession session, const XrSessionBeginInfo* info) {
    std::lock_guard lock(gMutex);
    Session* s = SessionOf(session);
    if (!s) return XR_ERROR_HANDLE_INVALID;
    // Tested before the state, because a running session is no longer READY and would otherwise be
    // reported as not ready.
    if (s->running) return XR_ERROR_SESSION_RUNNING;
    if (s->state != XR_SESSION_STATE_READY) return XR_ERROR_SESSION_NOT_READY;
    if (info->primaryViewConfigurationType != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO)
        return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
    s->running = true;
    // Lets the first WaitFrame return without delay.
    s->nextFrame = std::chrono::steady_clock::now();
    // Goes up to FOCUSED in one go without waiting for frames, so the very first frame already
    // asks the application to render.
    PushState(*gInstance, s, XR_SESSION_STATE_SYNCHRONIZED);
    PushState(*gInstance, s, XR_SESSION_STATE_VISIBLE);
    PushState(*gInstance, s, XR_SESSION_STATE_FOCUSED);
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL EndSession(XrSession session) {
    std::lock_guard lock(gMutex);
    Session* s = SessionOf(session);
    if (!s) return XR_ERROR_HANDLE_INVALID;
    if (!s->running) return XR_ERROR_SESSION_NOT_RUNNING;
    // Only RequestExitSession leads to STOPPING, so that call has to come before this one.
    if (s->state != XR_SESSION_STATE_STOPPING) return XR_ERROR_SESSION_NOT_STOPPING;
    s->running = false;
    PushState(*gInstance, s, XR_SESSION_STATE_IDLE);
    // EXITING comes after IDLE, as the OpenXR life cycle has it.
    if (s->exitRequested) PushState(*gInstance, s, XR_SESSION_STATE_EXITING);
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL RequestExitSession(XrSession session) {
    std::lock_guard lock(gMutex);
    Session* s = SessionOf(session);
    if (!s) return XR_ERROR_HANDLE_INVALID;
    if (!s->running) return XR_ERROR_SESSION_NOT_RUNNING;
    s->exitRequested = true;
    // Walks back down the states the session came up through. It stays running until EndSession,
    // so frames may still be waited for and ended, but WaitFrame reports shouldRender as false
    // from here on.
    PushState(*gInstance, s, XR_SESSION_STATE_VISIBLE);
    PushState(*gInstance, s, XR_SESSION_STATE_SYNCHRONIZED);
    PushState(*gInstance, s, XR_SESSION_STATE_STOPPING);
    return XR_SUCCESS;
}

// --- Spaces --------------------------------------------------------------------------------

XRAPI_ATTR XrResult XRAPI_CALL EnumerateReferenceSpaces(XrSession session, uint32_t capacity,
                                                        uint32_t* count,
                                                        XrReferenceSpaceType* out) {
    if (!SessionOf(session)) return XR_ERROR_HANDLE_INVALID;
    return Fill(capacity, count, out,
                std::vector<XrReferenceSpaceType>{XR_REFERENCE_SPACE_TYPE_VIEW,
                                                  XR_REFERENCE_SPACE_TYPE_LOCAL,
                                                  XR_REFERENCE_SPACE_TYPE_STAGE});
}

XRAPI_ATTR XrResult XRAPI_CALL CreateReferenceSpace(XrSession session,
                                                    const XrReferenceSpaceCreateInfo* info,
                                                    XrSpace* out) {
    std::lock_guard lock(gMutex);
    Session* s = SessionOf(session);
    if (!s) return XR_ERROR_HANDLE_INVALID;
    // Anything beyond the three spaces listed by EnumerateReferenceSpaces is refused.
    if (info->referenceSpaceType != XR_REFERENCE_SPACE_TYPE_VIEW &&
        info->referenceSpaceType != XR_REFERENCE_SPACE_TYPE_LOCAL &&
        info->referenceSpaceType != XR_REFERENCE_SPACE_TYPE_STAGE)
        return XR_ERROR_REFERENCE_SPACE_UNSUPPORTED;
    s->spaces.push_back(
        std::make_unique<Space>(Space{s, info->referenceSpaceType, info->poseInReferenceSpace}));
    *out = To<XrSpace>(s->spaces.back().get());
    return XR_SUCCESS;
}

// Finds the owner by comparing addresses, so a space that was already destroyed gives an error
// instead of being freed twice.
XRAPI_ATTR XrResult XRAPI_CALL DestroySpace(XrSpace space) {
    std::lock_guard lock(gMutex);
    if (!gInstance) return XR_ERROR_HANDLE_INVALID;
    for (auto& s : gInstance->sessions) {
        auto& v = s->spaces;
        const auto it = std::find_if(v.begin(), v.end(),
                                     [&](auto& p) { return p.get() == From<Space>(space); });
        if (it != v.end()) {
            v.erase(it);
            return XR_SUCCESS;
        }
    }
    return XR_ERROR_HANDLE_INVALID;
}

// Gives the pose of space as seen from base. The time is ignored: the answer is the scripted state
// of the last waited frame, whatever moment is asked for. Both handles must be live, as they are
// used without a lookup.
XRAPI_ATTR XrResult XRAPI_CALL LocateSpace(XrSpace space, XrSpace base, XrTime,
                                           XrSpaceLocation* location) {
    std::lock_guard lock(gMutex);
    if (!gInstance) return XR_ERROR_HANDLE_INVALID;
    const Space& a = *From<Space>(space);
    const Space& b = *From<Space>(base);
    // Both poses are in local space, so undoing the base leaves the relative one. With the base at
    // (0, 0, -1) and the head at (0, 1.6, 0), both without rotation, the view space comes out at
    // (0, 1.6, 1).
    location->pose = Compose(Inverse(SpaceInLocal(*gInstance, b)), SpaceInLocal(*gInstance, a));
    // Tracking never drops out in this runtime; the pose is always reported as valid and tracked.
    location->locationFlags =
        XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT |
        XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT;
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL LocateViews(XrSession session, const XrViewLocateInfo* info,
                                           XrViewState* state, uint32_t capacity, uint32_t* count,
                                           XrView* views) {
    std::lock_guard lock(gMutex);
    if (!SessionOf(session)) return XR_ERROR_HANDLE_INVALID;
    if (info->viewConfigurationType != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO)
        return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
    const Instance& in = *gInstance;
    const Script& sc = in.script;
    // Worked out once, as both eyes are expressed in the same base space.
    const XrPosef toBase = Inverse(SpaceInLocal(in, *From<Space>(info->space)));
    std::vector<XrView> out;
    for (int eye = 0; eye < 2; ++eye) {
        XrView v{XR_TYPE_VIEW};
        // Half the eye distance to each side along the head's own x axis, so the eyes turn with
        // the head. An ipd of 0.064 gives -0.032 for the left eye and +0.032 for the right.
        const XrPosef offset{{0, 0, 0, 1}, {(eye ? 0.5f : -0.5f) * sc.ipd, 0, 0}};
        v.pose = Compose(toBase, Compose(HeadInLocal(in), offset));
        const float r = float(M_PI) / 180.0f;
        // Order is left, right, up, down. The script keeps degrees without the sign, while OpenXR
        // wants left and down negative: 45 in fov[0] becomes -0.785 radians.
        v.fov = {-sc.fov[0] * r, sc.fov[1] * r, sc.fov[2] * r, -sc.fov[3] * r};
        out.push_back(v);
    }
    state->viewStateFlags = XR_VIEW_STATE_ORIENTATION_VALID_BIT | XR_VIEW_STATE_POSITION_VALID_BIT |
                            XR_VIEW_STATE_ORIENTATION_TRACKED_BIT |
                            XR_VIEW_STATE_POSITION_TRACKED_BIT;
    // The view state above is filled even when the caller only asks for the count.
    return Fill(capacity, count, views, out);
}

// --- Swapchains ----------------------------------------------------------------------------

const std::vector<int64_t> kFormats = {VK_FORMAT_R8G8B8A8_SRGB, VK_FORMAT_B8G8R8A8_SRGB,
                                       VK_FORMAT_R8G8B8A8_UNORM};

XRAPI_ATTR XrResult XRAPI_CALL EnumerateSwapchainFormats(XrSession session, uint32_t capacity,
                                                         uint32_t* count, int64_t* out) {
    if (!SessionOf(session)) return XR_ERROR_HANDLE_INVALID;
    // The order states the preference, best first. CreateSwapchain checks against the same list,
    // so what is offered here and what is accepted cannot drift apart.
    return Fill(capacity, count, out, kFormats);
}

XRAPI_ATTR XrResult XRAPI_CALL CreateSwapchain(XrSession session, const XrSwapchainCreateInfo* info,
                                               XrSwapchain* out) {
    std::lock_guard lock(gMutex);
    Session* s = SessionOf(session);
    if (!s) return XR_ERROR_HANDLE_INVALID;
    if (std::find(kFormats.begin(), kFormats.end(), info->format) == kFormats.end())
        return XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED;
    // Only plain 2D images with one sample. Barrier and WritePpm count on a single level and
    // layer, and Vulkan does not allow an image of size 0.
    if (info->arraySize != 1 || info->mipCount != 1 || info->faceCount != 1 ||
        info->sampleCount != 1 || info->width == 0 || info->height == 0)
        return XR_ERROR_VALIDATION_FAILURE;
    auto sc = std::make_unique<Swapchain>();
    sc->session = s;
    sc->format = VkFormat(info->format);
    sc->width = info->width;
    sc->height = info->height;
    // Added whether or not the application asked for it, because WritePpm copies out of the image.
    VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if (info->usageFlags & XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT)
        usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (info->usageFlags & XR_SWAPCHAIN_USAGE_TRANSFER_DST_BIT)
        usage |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (info->usageFlags & XR_SWAPCHAIN_USAGE_SAMPLED_BIT) usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
    // Three images, so an application can have several in flight; AcquireSwapchainImage takes the
    // number from the list, not from here.
    for (int i = 0; i < 3; ++i) {
        VkImageCreateInfo ii{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
        ii.imageType = VK_IMAGE_TYPE_2D;
        ii.format = sc->format;
        ii.extent = {sc->width, sc->height, 1};
        ii.mipLevels = 1;
        ii.arrayLayers = 1;
        ii.samples = VK_SAMPLE_COUNT_1_BIT;
        ii.tiling = VK_IMAGE_TILING_OPTIMAL;
        // The colour-attachment use is forced because the images are put in that layout below and
        // returned to it after a capture.
        ii.usage = usage | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        Swapchain::Entry e;
        if (vkCreateImage(s->device, &ii, nullptr, &e.image) != VK_SUCCESS)
            return XR_ERROR_RUNTIME_FAILURE;
        VkMemoryRequirements req;
        vkGetImageMemoryRequirements(s->device, e.image, &req);
        VkMemoryAllocateInfo mai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        mai.allocationSize = req.size;
        mai.memoryTypeIndex =
            MemoryType(s->physical, req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        vkAllocateMemory(s->device, &mai, nullptr, &e.memory);
        // Must come before the layout change: an image cannot be used without memory. Offset 0,
        // since the allocation serves this image alone.
        vkBindImageMemory(s->device, e.image, e.memory, 0);
        sc->images.push_back(e);
    }
    // Images are handed out in the colour-attachment layout.
    RunCommands(*s, [&](VkCommandBuffer cmd) {
        // UNDEFINED as the old layout means the contents do not matter, which holds for new
        // images. One submission covers all of them.
        for (auto& e : sc->images)
            Barrier(cmd, e.image, VK_IMAGE_LAYOUT_UNDEFINED,
                    VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0,
                    VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
    });
    // Registered only when complete, so SwapchainOf never finds a swapchain without its images.
    s->swapchains.push_back(std::move(sc));
    *out = To<XrSwapchain>(s->swapchains.back().get());
    return XR_SUCCESS;
}

// Looks through the swapchains of all sessions by address, so a handle that has been destroyed
// gives null.
Swapchain* SwapchainOf(XrSwapchain h) {
    if (!gInstance) return nullptr;
    for (auto& s : gInstance->sessions)
        for (auto& sc : s->swapchains)
            if (sc.get() == From<Swapchain>(h)) return sc.get();
    return nullptr;
}

// Named apart from the helper DestroySwapchain above, which it calls; the table at the end maps
// xrDestroySwapchain to this one.
XRAPI_ATTR XrResult XRAPI_CALL DestroySwapchainCall(XrSwapchain swapchain) {
    std::lock_guard lock(gMutex);
    Swapchain* sc = SwapchainOf(swapchain);
    if (!sc) return XR_ERROR_HANDLE_INVALID;
    // Taken now because sc is gone after the erase below, while the session lives on.
    Session& s = *sc->session;
    vkDeviceWaitIdle(s.device);
    DestroySwapchain(*sc);
    auto& v = s.swapchains;
    v.erase(std::remove_if(v.begin(), v.end(), [&](auto& p) { return p.get() == sc; }), v.end());
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL EnumerateSwapchainImages(XrSwapchain swapchain, uint32_t capacity,
                                                        uint32_t* count,
                                                        XrSwapchainImageBaseHeader* out) {
    Swapchain* sc = SwapchainOf(swapchain);
    if (!sc) return XR_ERROR_HANDLE_INVALID;
    *count = uint32_t(sc->images.size());
    if (capacity == 0) return XR_SUCCESS;
    if (capacity < sc->images.size()) return XR_ERROR_SIZE_INSUFFICIENT;
    // The array is declared with the generic header but holds Vulkan elements, which are larger;
    // stepping through it as the header type would land in the wrong places.
    auto* images = reinterpret_cast<XrSwapchainImageVulkanKHR*>(out);
    for (size_t i = 0; i < sc->images.size(); ++i) {
        // The caller has to set the type of each element beforehand. This is how a wrong structure
        // is noticed before anything is written into it.
        if (images[i].type != XR_TYPE_SWAPCHAIN_IMAGE_VULKAN_KHR)
            return XR_ERROR_VALIDATION_FAILURE;
        images[i].image = sc->images[i].image;
    }
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL AcquireSwapchainImage(XrSwapchain swapchain,
                                                     const XrSwapchainImageAcquireInfo*,
                                                     uint32_t* index) {
    Swapchain* sc = SwapchainOf(swapchain);
    if (!sc) return XR_ERROR_HANDLE_INVALID;
    // All images are out: with three images a fourth acquire without a release in between is
    // refused.
    if (sc->acquired.size() >= sc->images.size()) return XR_ERROR_CALL_ORDER_INVALID;
    *index = sc->next;
    sc->acquired.push_back(sc->next);
    // Goes round as 0, 1, 2, 0. Release follows the order of acquire, so while fewer than all
    // images are out, the next one in the ring is always free.
    sc->next = (sc->next + 1) % uint32_t(sc->images.size());
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL WaitSwapchainImage(XrSwapchain swapchain,
                                                  const XrSwapchainImageWaitInfo*) {
    Swapchain* sc = SwapchainOf(swapchain);
    if (!sc) return XR_ERROR_HANDLE_INVALID;
    // Nothing to wait for, or the oldest image was waited on already and must be released first.
    if (sc->acquired.empty() || sc->waited) return XR_ERROR_CALL_ORDER_INVALID;
    // Returns at once whatever timeout is given: the runtime reads images only in WritePpm, which
    // finishes its work before it returns.
    sc->waited = true;
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL ReleaseSwapchainImage(XrSwapchain swapchain,
                                                     const XrSwapchainImageReleaseInfo*) {
    Swapchain* sc = SwapchainOf(swapchain);
    if (!sc) return XR_ERROR_HANDLE_INVALID;
    // An image may not be released without a wait, and EndFrame can only show a released one.
    if (!sc->waited) return XR_ERROR_CALL_ORDER_INVALID;
    sc->waited = false;
    // Remembered before the index leaves the queue; EndFrame and the captures read this image.
    sc->lastReleased = int32_t(sc->acquired.front());
    sc->acquired.pop_front();
    return XR_SUCCESS;
}

// --- Frames --------------------------------------------------------------------------------

XRAPI_ATTR XrResult XRAPI_CALL WaitFrame(XrSession session, const XrFrameWaitInfo*,
                                         XrFrameState* state) {
    Session* s = SessionOf(session);
    if (!s) return XR_ERROR_HANDLE_INVALID;
    if (!s->running) return XR_ERROR_SESSION_NOT_RUNNING;
    // The period in nanoseconds: a rate of 90 gives 11,111,111.
    const auto period = std::chrono::nanoseconds(int64_t(1e9 / gInstance->script.rate));
    // Sleeps before taking the lock, so that calls from other threads are not held up for a whole
    // frame.
    std::this_thread::sleep_until(s->nextFrame);
    // Keeps an even beat without catching up after a delay. With a period of 11 ms and a frame due
    // at 0 but waited for at 50 ms, the next is due at 50, not at 11, so at most one frame follows
    // without a pause instead of a burst.
    s->nextFrame = std::max(s->nextFrame + period, std::chrono::steady_clock::now());
    std::lock_guard lock(gMutex);
    Instance& in = *gInstance;
    // The count before the increment is the number of this frame, starting at 0. Events of frame 0
    // were applied in CreateInstance.
    if (s->waitedFrames > 0) ApplyEvents(in.script, s->waitedFrames, &in.head, in.hands);
    // The frame is announced as shown one period from now.
    state->predictedDisplayTime = Now() + period.count();
    state->predictedDisplayPeriod = period.count();
    state->shouldRender =
        s->state == XR_SESSION_STATE_VISIBLE || s->state == XR_SESSION_STATE_FOCUSED;
    // Raised last, so from here on the frame just waited for is number waitedFrames - 1, which
    // EndFrame uses.
    ++s->waitedFrames;
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL BeginFrame(XrSession session, const XrFrameBeginInfo*) {
    Session* s = SessionOf(session);
    if (!s) return XR_ERROR_HANDLE_INVALID;
    if (!s->running) return XR_ERROR_SESSION_NOT_RUNNING;
    // Each begin needs a wait of its own. After the first wait the counts are 1 and 0 and the
    // begin passes; a second begin finds 1 and 1 and is refused.
    if (s->waitedFrames == 0 || s->beganFrame == s->waitedFrames)
        return XR_ERROR_CALL_ORDER_INVALID;
    // The previous frame was begun but never ended. The new one still starts; XR_FRAME_DISCARDED
    // is a success code that tells the application the old one was dropped.
    const bool discarded = s->frameBegun;
    s->frameBegun = true;
    s->beganFrame = s->waitedFrames;
    return discarded ? XR_FRAME_DISCARDED : XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL EndFrame(XrSession session, const XrFrameEndInfo* info) {
    Session* s = SessionOf(session);
    if (!s) return XR_ERROR_HANDLE_INVALID;
    if (!s->frameBegun) return XR_ERROR_CALL_ORDER_INVALID;
    // Cleared before the checks below, so a frame that fails them counts as ended and the next can
    // begin normally.
    s->frameBegun = false;
    if (info->environmentBlendMode != XR_ENVIRONMENT_BLEND_MODE_OPAQUE)
        return XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED;
    // The same numbering as the scripted events, provided wait, begin and end follow each other in
    // turn: a capture of frame 5 shows the poses set for frame 5.
    const uint64_t frame = s->waitedFrames - 1;
    const auto capture = gInstance->script.captures.find(frame);
    for (uint32_t i = 0; i < info->layerCount; ++i) {
        // Projection layers are the only kind accepted; quads and others end the call with an
        // error. A frame without layers passes.
        if (info->layers[i]->type != XR_TYPE_COMPOSITION_LAYER_PROJECTION)
            return XR_ERROR_LAYER_INVALID;
        const auto* layer = reinterpret_cast<const XrCompositionLayerProjection*>(info->layers[i]);
        if (layer->viewCount != 2) return XR_ERROR_VALIDATION_FAILURE;
        for (uint32_t v = 0; v < 2; ++v) {
            Swapchain* sc = SwapchainOf(layer->views[v].subImage.swapchain);
            // A view must name a live swapchain that has had at least one image released.
            if (!sc || sc->lastReleased < 0) return XR_ERROR_LAYER_INVALID;
            // The script maps a frame number to a file name stem: "shot" gives "shot-left.ppm" and
            // "shot-right.ppm". The whole image is written, and with several layers the last one
            // overwrites the files of those before.
            if (capture != gInstance->script.captures.end())
                WritePpm(*s, *sc, uint32_t(sc->lastReleased),
                         capture->second + (v == 0 ? "-left.ppm" : "-right.ppm"));
        }
    }
    return XR_SUCCESS;
}

// --- Actions -------------------------------------------------------------------------------

XRAPI_ATTR XrResult XRAPI_CALL StringToPath(XrInstance instance, const char* s, XrPath* out) {
    std::lock_guard lock(gMutex);
    REQUIRE_INSTANCE(instance);
    // The leading slash is the only point of path syntax checked here. Whether the path means
    // anything is decided when it is used in a binding.
    if (!s || s[0] != '/') return XR_ERROR_PATH_FORMAT_INVALID;
    *out = PathOf(*gInstance, s);
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL PathToString(XrInstance instance, XrPath path, uint32_t capacity,
                                            uint32_t* count, char* buffer) {
    REQUIRE_INSTANCE(instance);
    // Path 0 is the placeholder entry and not a path an application may ask about.
    if (path == XR_NULL_PATH || path >= gInstance->paths.size()) return XR_ERROR_PATH_INVALID;
    const std::string& s = gInstance->paths[path];
    *count = uint32_t(s.size() + 1);
    if (capacity == 0) return XR_SUCCESS;
    // The count includes the terminating zero: "/user" needs a buffer of 6.
    if (capacity < s.size() + 1) return XR_ERROR_SIZE_INSUFFICIENT;
    std::memcpy(buffer, s.c_str(), s.size() + 1);
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL CreateActionSet(XrInstance instance,
                                               const XrActionSetCreateInfo* info,
                                               XrActionSet* out) {
    std::lock_guard lock(gMutex);
    REQUIRE_INSTANCE(instance);
    auto set = std::make_unique<ActionSet>();
    set->name = info->actionSetName;
    gInstance->actionSets.push_back(std::move(set));
    *out = To<XrActionSet>(gInstance->actionSets.back().get());
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL DestroyActionSet(XrActionSet) {
    return XR_SUCCESS;  // freed with the instance
}

XRAPI_ATTR XrResult XRAPI_CALL CreateAction(XrActionSet actionSet, const XrActionCreateInfo* info,
                                            XrAction* out) {
    std::lock_guard lock(gMutex);
    auto* set = From<ActionSet>(actionSet);
    // A session works with the actions the set had when it was attached, so a set is closed from
    // then on.
    if (set->attached) return XR_ERROR_ACTIONSETS_ALREADY_ATTACHED;
    auto a = std::make_unique<Action>();
    a->name = info->actionName;
    a->type = info->actionType;
    for (uint32_t i = 0; i < info->countSubactionPaths; ++i) {
        // Hands are the only subaction paths known. On failure the new action has not joined its
        // set and is freed.
        if (HandOf(info->subactionPaths[i]) < 0) return XR_ERROR_PATH_UNSUPPORTED;
        a->subactionPaths.push_back(info->subactionPaths[i]);
    }
    set->actions.push_back(std::move(a));
    *out = To<XrAction>(set->actions.back().get());
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL DestroyAction(XrAction) {
    // The action stays in its set until the instance goes, because suggested bindings hold plain
    // pointers to it.
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL SuggestInteractionProfileBindings(
    XrInstance instance, const XrInteractionProfileSuggestedBinding* info) {
    std::lock_guard lock(gMutex);
    REQUIRE_INSTANCE(instance);
    Instance& in = *gInstance;
    if (info->interactionProfile >= in.paths.size()) return XR_ERROR_PATH_INVALID;
    const std::string profile = in.paths[info->interactionProfile];
    if (!Profiles().count(profile)) return XR_ERROR_PATH_UNSUPPORTED;
    // Collected in a local first, so a list with one bad binding changes nothing and an earlier
    // suggestion for this profile stays in force.
    std::vector<std::pair<Action*, XrPath>> bindings;
    for (uint32_t i = 0; i < info->countSuggestedBindings; ++i) {
        const XrActionSuggestedBinding& b = info->suggestedBindings[i];
        // The index test comes first, as the path text is looked up only for a known number. One
        // unsupported path rejects the whole list; the log names it, or prints "?" for an unknown
        // number.
        if (b.binding >= in.paths.size() || !PathSupported(profile, in.paths[b.binding])) {
            Log("unsupported binding " + profile + " " +
                (b.binding < in.paths.size() ? in.paths[b.binding] : std::string("?")));
            return XR_ERROR_PATH_UNSUPPORTED;
        }
        bindings.emplace_back(From<Action>(b.action), b.binding);
    }
    // Noted only the first time. Suggesting again replaces the bindings but keeps the profile's
    // place in the order.
    if (!in.suggested.count(profile)) in.suggestionOrder.push_back(profile);
    in.suggested[profile] = bindings;
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL AttachSessionActionSets(XrSession session,
                                                       const XrSessionActionSetsAttachInfo* info) {
    std::lock_guard lock(gMutex);
    Session* s = SessionOf(session);
    if (!s) return XR_ERROR_HANDLE_INVALID;
    // Action sets can be attached only once per session, so all of them have to be passed in one
    // call.
    if (!s->attached.empty()) return XR_ERROR_ACTIONSETS_ALREADY_ATTACHED;
    for (uint32_t i = 0; i < info->countActionSets; ++i) {
        auto* set = From<ActionSet>(info->actionSets[i]);
        set->attached = true;
        s->attached.push_back(set);
    }
    const Instance& in = *gInstance;
    // The script's controller is used if the application suggested bindings for it, otherwise the
    // first profile it suggested. Suggestions made after this no longer change the choice. With
    // none at all the profile stays empty.
    if (in.suggested.count(in.script.profile))
        s->profile = in.script.profile;
    else if (!in.suggestionOrder.empty())
        s->profile = in.suggestionOrder.front();
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL SyncActions(XrSession session, const XrActionsSyncInfo* info) {
    std::lock_guard lock(gMutex);
    Session* s = SessionOf(session);
    if (!s) return XR_ERROR_HANDLE_INVALID;
    if (!s->running) return XR_ERROR_SESSION_NOT_RUNNING;
    Instance& in = *gInstance;
    // With an empty profile this gives an empty list, so the loops below leave each action unbound
    // at 0.
    const auto& bindings = in.suggested[s->profile];
    for (uint32_t i = 0; i < info->countActiveActionSets; ++i) {
        auto* set = From<ActionSet>(info->activeActionSets[i].actionSet);
        if (!set->attached) return XR_ERROR_ACTIONSET_NOT_ATTACHED;
        for (auto& a : set->actions) {
            // Must happen before value is overwritten below, or no change could ever be seen.
            std::memcpy(a->previous, a->value, sizeof(a->value));
            for (int hand = 0; hand < 2; ++hand) {
                float x = 0, y = 0;
                // Starts from unbound each time; the loop sets it again when it meets a binding on
                // this hand.
                a->bound[hand] = false;
                const std::string prefix = hand ? "/user/hand/right" : "/user/hand/left";
                for (const auto& [action, path] : bindings) {
                    if (action != a.get()) continue;
                    const std::string& p = in.paths[path];
                    if (p.rfind(prefix, 0) != 0) continue;
                    float bx = 0, by = 0;
                    // Cutting off the hand leaves the input part, "/input/trigger/value" for
                    // instance, in the form InputValue compares.
                    InputValue(in.hands[hand], p.substr(prefix.size()), &bx, &by);
                    // Several bindings of one action: the largest value wins.
                    if (std::fabs(bx) + std::fabs(by) >= std::fabs(x) + std::fabs(y)) {
                        x = bx;
                        y = by;
                    }
                    // Bound means that a binding exists, not that it is pressed: an action at rest
                    // is active with value 0.
                    a->bound[hand] = true;
                }
                // Lets a boolean action sit on an analogue input, and comes after the bindings are
                // merged. A squeeze of 0.6 counts as pressed, 0.5 does not.
                if (a->type == XR_ACTION_TYPE_BOOLEAN_INPUT) x = x > 0.5f ? 1.0f : 0.0f;
                a->value[hand][0] = x;
                a->value[hand][1] = y;
            }
            // With no earlier sync to compare with, the first one reports no change even if a
            // button is already down.
            if (!a->synced) std::memcpy(a->previous, a->value, sizeof(a->value));
            a->synced = true;
        }
    }
    return XR_SUCCESS;
}

// The state of one action for a hand (or both: the larger of the two).
XrResult ActionValue(const XrActionStateGetInfo* info, XrActionType type, float* x, float* y,
                     bool* changed, bool* active) {
    Action* a = ActionOf(info->action);
    if (!a) return XR_ERROR_HANDLE_INVALID;
    if (a->type != type) return XR_ERROR_ACTION_TYPE_MISMATCH;
    int hands[2] = {0, 1};
    int count = 2;
    if (info->subactionPath != XR_NULL_PATH) {
        const int h = HandOf(info->subactionPath);
        // The hand must be one the action was created with; a valid hand path that was not
        // declared then is refused too.
        if (h < 0 || std::find(a->subactionPaths.begin(), a->subactionPaths.end(),
                               info->subactionPath) == a->subactionPaths.end())
            return XR_ERROR_PATH_UNSUPPORTED;
        hands[0] = h;
        count = 1;
    }
    *x = *y = 0;
    *changed = *active = false;
    float px = 0, py = 0;
    for (int i = 0; i < count; ++i) {
        const int h = hands[i];
        // An unbound hand adds nothing, and if none of the asked hands is bound the action is
        // inactive with value 0.
        if (!a->bound[h]) continue;
        *active = true;
        // Size is measured as |x| + |y|, so direction does not count: with -0.7 on the right and
        // 0.2 on the left, the answer is -0.7. On a tie the right hand wins.
        if (std::fabs(a->value[h][0]) + std::fabs(a->value[h][1]) >=
            std::fabs(*x) + std::fabs(*y)) {
            *x = a->value[h][0];
            *y = a->value[h][1];
        }
        // The previous values are merged in the same way but on their own, so that the merged
        // states are compared. If the left goes from 1 to 0 while the right goes from 0 to 1, the
        // merged value is 1 both times and no change is reported.
        if (std::fabs(a->previous[h][0]) + std::fabs(a->previous[h][1]) >=
            std::fabs(px) + std::fabs(py)) {
            px = a->previous[h][0];
            py = a->previous[h][1];
        }
    }
    *changed = *active && (px != *x || py != *y);
    return XR_SUCCESS;
}

// Fills the common fields of an action state; `set` writes its current value.
template <typename State, typename Set>
XrResult GetState(const XrActionStateGetInfo* info, XrActionType type, State* state, Set set) {
    std::lock_guard lock(gMutex);
    float x, y;
    bool changed, active;
    const XrResult r = ActionValue(info, type, &x, &y, &changed, &active);
    // On an error the caller's structure stays as it was.
    if (r != XR_SUCCESS) return r;
    set(x, y);
    state->changedSinceLastSync = changed;
    state->lastChangeTime = Now();
    state->isActive = active;
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL GetActionStateBoolean(XrSession, const XrActionStateGetInfo* info,
                                                     XrActionStateBoolean* state) {
    // SyncActions has already made this 0 or 1, so the comparison only turns it into a boolean.
    return GetState(info, XR_ACTION_TYPE_BOOLEAN_INPUT, state,
                    [&](float x, float) { state->currentState = x > 0.5f; });
}

XRAPI_ATTR XrResult XRAPI_CALL GetActionStateFloat(XrSession, const XrActionStateGetInfo* info,
                                                   XrActionStateFloat* state) {
    return GetState(info, XR_ACTION_TYPE_FLOAT_INPUT, state,
                    [&](float x, float) { state->currentState = x; });
}

XRAPI_ATTR XrResult XRAPI_CALL GetActionStateVector2f(XrSession, const XrActionStateGetInfo* info,
                                                      XrActionStateVector2f* state) {
    return GetState(info, XR_ACTION_TYPE_VECTOR2F_INPUT, state, [&](float x, float y) {
        state->currentState = {x, y};
    });
}

XRAPI_ATTR XrResult XRAPI_CALL GetCurrentInteractionProfile(XrSession session, XrPath,
                                                            XrInteractionProfileState* state) {
    std::lock_guard lock(gMutex);
    Session* s = SessionOf(session);
    if (!s) return XR_ERROR_HANDLE_INVALID;
    // Both hands use the same profile, so the path asked about is ignored. The name was interned
    // when the application suggested it, and PathOf gives the same number back.
    state->interactionProfile = s->profile.empty() ? XR_NULL_PATH : PathOf(*gInstance, s->profile);
    return XR_SUCCESS;
}

// --- Dispatch ------------------------------------------------------------------------------

XRAPI_ATTR XrResult XRAPI_CALL GetInstanceProcAddr(XrInstance, const char* name,
                                                   PFN_xrVoidFunction* function);

// The list of calls the runtime answers. A new entry point cannot be reached until it is added
// here. The declaration above is needed because the table contains the lookup function itself.
const std::map<std::string, PFN_xrVoidFunction>& Functions() {
// The functions have different signatures and are stored under one pointer type; the caller casts
// each back to its real type before calling it.
#define F(name, fn) \
    { name, reinterpret_cast<PFN_xrVoidFunction>(&fn) }
    static const std::map<std::string, PFN_xrVoidFunction> table = {
        F("xrGetInstanceProcAddr", GetInstanceProcAddr),
        F("xrEnumerateInstanceExtensionProperties", EnumerateInstanceExtensionProperties),
        F("xrCreateInstance", CreateInstance),
        F("xrDestroyInstance", DestroyInstance),
        F("xrGetInstanceProperties", GetInstanceProperties),
        F("xrResultToString", ResultToString),
        F("xrStructureTypeToString", StructureTypeToString),
        F("xrGetSystem", GetSystem),
        F("xrGetSystemProperties", GetSystemProperties),
        F("xrEnumerateViewConfigurations", EnumerateViewConfigurations),
        F("xrGetViewConfigurationProperties", GetViewConfigurationProperties),
        F("xrEnumerateViewConfigurationViews", EnumerateViewConfigurationViews),
        F("xrEnumerateEnvironmentBlendModes", EnumerateEnvironmentBlendModes),
        F("xrPollEvent", PollEvent),
        F("xrGetVulkanGraphicsRequirements2KHR", GetVulkanGraphicsRequirements2),
        F("xrCreateVulkanInstanceKHR", CreateVulkanInstance),
        F("xrGetVulkanGraphicsDevice2KHR", GetVulkanGraphicsDevice2),
        F("xrCreateVulkanDeviceKHR", CreateVulkanDevice),
        F("xrCreateSession", CreateSession),
        F("xrDestroySession", DestroySession),
        F("xrBeginSession", BeginSession),
        F("xrEndSession", EndSession),
        F("xrRequestExitSession", RequestExitSession),
        F("xrEnumerateReferenceSpaces", EnumerateReferenceSpaces),
        F("xrCreateReferenceSpace", CreateReferenceSpace),
        F("xrDestroySpace", DestroySpace),
        F("xrLocateSpace", LocateSpace),
        F("xrLocateViews", LocateViews),
        F("xrEnumerateSwapchainFormats", EnumerateSwapchainFormats),
        F("xrCreateSwapchain", CreateSwapchain),
        F("xrDestroySwapchain", DestroySwapchainCall),
        F("xrEnumerateSwapchainImages", EnumerateSwapchainImages),
        F("xrAcquireSwapchainImage", AcquireSwapchainImage),
        F("xrWaitSwapchainImage", WaitSwapchainImage),
        F("xrReleaseSwapchainImage", ReleaseSwapchainImage),
        F("xrWaitFrame", WaitFrame),
        F("xrBeginFrame", BeginFrame),
        F("xrEndFrame", EndFrame),
        F("xrStringToPath", StringToPath),
        F("xrPathToString", PathToString),
        F("xrCreateActionSet", CreateActionSet),
        F("xrDestroyActionSet", DestroyActionSet),
        F("xrCreateAction", CreateAction),
        F("xrDestroyAction", DestroyAction),
        F("xrSuggestInteractionProfileBindings", SuggestInteractionProfileBindings),
        F("xrAttachSessionActionSets", AttachSessionActionSets),
        F("xrSyncActions", SyncActions),
        F("xrGetActionStateBoolean", GetActionStateBoolean),
        F("xrGetActionStateFloat", GetActionStateFloat),
        F("xrGetActionStateVector2f", GetActionStateVector2f),
        F("xrGetCurrentInteractionProfile", GetCurrentInteractionProfile),
    };
#undef F
    return table;
}

// The instance is ignored, which lets the calls needed before one exists, such as
// xrCreateInstance, be looked up with a null handle.
XRAPI_ATTR XrResult XRAPI_CALL GetInstanceProcAddr(XrInstance, const char* name,
                                                   PFN_xrVoidFunction* function) {
    const auto it = Functions().find(name);
    // An unknown name also clears the output, so the caller is not left with an old pointer.
    if (it == Functions().end()) {
        *function = nullptr;
        return XR_ERROR_FUNCTION_UNSUPPORTED;
    }
    *function = it->second;
    return XR_SUCCESS;
}

}  // namespace

// The one symbol the loader looks up by name in the library, hence C linkage and default
// visibility. The functions above are in an unnamed namespace and reach the loader only through
// the pointer returned here.
extern "C" __attribute__((visibility("default"))) XrResult xrNegotiateLoaderRuntimeInterface(
    const XrNegotiateLoaderInfo* loaderInfo, XrNegotiateRuntimeRequest* request) {
    // The structure types confirm that both sides mean the same records. The loader's range has to
    // include interface version 1, the only one spoken here: 1 to 1 passes, 2 to 3 fails.
    if (!loaderInfo || !request ||
        loaderInfo->structType != XR_LOADER_INTERFACE_STRUCT_LOADER_INFO ||
        request->structType != XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST ||
        loaderInfo->minInterfaceVersion > 1 || loaderInfo->maxInterfaceVersion < 1)
        return XR_ERROR_INITIALIZATION_FAILED;
    request->runtimeInterfaceVersion = 1;
    // The version of the OpenXR headers this was built with.
    request->runtimeApiVersion = XR_CURRENT_API_VERSION;
    request->getInstanceProcAddr = &GetInstanceProcAddr;
    return XR_SUCCESS;
}
