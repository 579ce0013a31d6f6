#pragma once
// The headset and its hand controllers through an OpenXR runtime (SteamVR, Monado, ...).
//
// Start: an instance with XR_KHR_vulkan_enable2, the head-mounted system, the stereo view
// configuration (its recommended image size times renderScale is the eye size) and the
// Vulkan version range; the GPU wrapper then makes its Vulkan instance and device through
// the runtime (VulkanHooks) and StartSession opens the session: a stage reference space
// (local when the runtime has no stage), the view space, one swapchain per eye and the
// controller actions. When any of it fails the error is logged with the runtime's result
// code and the viewer goes on without a headset: nothing of the runtime is used again and
// BeginFrame sleeps the frame period a headset would have paced.
//
// Each frame: xrWaitFrame and xrBeginFrame pace it; xrLocateViews gives the eye poses and
// fields of view, from which the projections (near 0.1, far 1000) and the eye-to-head
// transforms are built anew; xrLocateSpace of the view space gives the head. The headset
// preset (rotate, translate) places the tracking space in the world: placed head =
// T x R x head, hmdPose = its inverse, an eye's view = eyePose x hmdPose. The camera
// position and view direction of the shaders are the placed head's position and +z axis.
// The eye images are copied into the acquired swapchain images and shown by xrEndFrame
// with one projection layer.
//
// Controllers: one action set, each action on both hands (/user/hand/left = controller 0,
// right = 1), suggested for these profiles:
//
//   action          htc/vive_controller  valve/index_controller  oculus/touch_controller
//   menu            menu/click           b/click                 left menu/click, right b/click
//   grip            squeeze/click        squeeze/value           squeeze/value
//   trigger         trigger/value        trigger/value           trigger/value
//   touchpad        trackpad             thumbstick              thumbstick
//   touchpad_click  trackpad/click       thumbstick/click        thumbstick/click
//   touchpad_touch  trackpad/touch       thumbstick/touch        thumbstick/touch
//
// and khr/simple_controller with menu/click and select/click (as the trigger). A hand has
// sent "a new packet" when any of its action states has changedSinceLastSync set; its
// whole state then replaces the one block of flags below, as the controller poll rules
// say (the trigger counts from 1.0, the touchpad's centre square is open, ties of |x|
// and |y| go to the vertical sectors).
#include <openxr/openxr.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/controller_flags.h"
#include "app/matrix4.h"
#include "render/gfx/gfx.h"
#include "render/headset.h"

namespace app {

// One controller's state as the poll reads it.
struct ControllerSample {
    bool menu = false;
    bool grip = false;
    float trigger = 0;
    float padX = 0, padY = 0;
    bool padClick = false;
    bool padTouch = false;
};

// The name of an OpenXR result, e.g. "XR_ERROR_RUNTIME_UNAVAILABLE".
std::string XrResultName(XrResult result);

class VRDevice final : public render::HeadsetCompositor, public VYN::ControllerSource {
public:
    static constexpr uint32_t kNoHeadsetFrameMs = 11;  // a 90 Hz headset's period

    // Starts the runtime when `start` is set; without one the device has no system.
    explicit VRDevice(bool start);
    ~VRDevice();
    VRDevice(const VRDevice&) = delete;
    VRDevice& operator=(const VRDevice&) = delete;

    bool HasSystem() const { return system_ != XR_NULL_SYSTEM_ID; }
    // Why the runtime could not be started ("xrCreateInstance: XR_ERROR_..."); empty when it was.
    const std::string& Failure() const { return failure_; }
    bool HasSession() const { return session_ != XR_NULL_HANDLE; }

    // Lets the runtime make the Vulkan instance and device and choose the GPU.
    gfx::DeviceCreationHooks VulkanHooks();
    // Opens the session on `device` (made through VulkanHooks); false, logged, when the
    // runtime refuses: the viewer then runs without a headset.
    bool StartSession(gfx::Device& device);
    // Closes the session and everything made in it; before the Vulkan device goes.
    void EndSession();
    // Closes the session and the connection to the runtime (before the process exits:
    // a runtime's library may not outlive the exit handlers).
    void Close() {
        EndSession();
        Shutdown();
    }

    Matrix4 GetEyeProjection(uint32_t eye) const { return eye ? projectionRight : projectionLeft; }
    Matrix4 GetEyePose(uint32_t eye) const { return eye ? eyePoseRight : eyePoseLeft; }
    // Places the head located this frame with the preset and inverts it into hmdPose.
    void UpdateHMDMatrixPose();
    // Reads the controllers; a hand with a new packet replaces the flags.
    void PollControllers();
    void ApplyControllerPacket(const ControllerSample& sample);
    // The flags of the last poll, for the controller bindings.
    const VYN::ControllerFlags& Controllers() const override { return controllers; }
    // Sleeps out the rest of a headset frame period; the loop's pacing without a headset.
    void PaceWithoutHeadset();

    // HeadsetCompositor.
    uint32_t EyeWidth() const override { return renderWidth; }
    uint32_t EyeHeight() const override { return renderHeight; }
    bool BeginFrame(render::HeadsetFrame* frame) override;
    const gfx::Image* AcquireEyeImage(uint32_t eye) override;
    void EndFrame(bool submitted) override;

    float renderScale = 1.0f;
    Matrix4 projectionLeft, projectionRight;
    Matrix4 hmdPose;  // the view matrix of the placed head
    Matrix4 eyePoseLeft, eyePoseRight;
    uint32_t renderWidth = 0, renderHeight = 0;
    Matrix4 headPose;                  // the head in the tracking space, as located this frame
    bool headValid = false;            // headPose holds a located pose
    Matrix4 placedHead;                // T x R x headPose
    std::array<float, 3> rotate{};     // headset preset, degrees
    std::array<float, 3> translate{};  // headset preset
    VYN::ControllerFlags controllers;  // buttons and swipes, set by the controller poll

private:
    struct Session;
    bool Fail(const char* what, XrResult result);
    void Shutdown();
    bool CreateActions();
    void PollEvents();
    void DropSession(const char* why);
    bool ReadHand(uint32_t hand, ControllerSample* sample);

    std::string failure_;
    XrInstance instance_ = XR_NULL_HANDLE;
    XrSystemId system_ = XR_NULL_SYSTEM_ID;
    XrSession session_ = XR_NULL_HANDLE;
    std::unique_ptr<Session> s_;
    gfx::Device* device_ = nullptr;
    bool running_ = false;
    bool frameBegun_ = false;
    uint32_t lastFrameMs_ = 0;
    // Controller poll: a touch in progress and where it began.
    bool touching_ = false;
    float touchStartX_ = 0, touchStartY_ = 0;
};

}  // namespace app
