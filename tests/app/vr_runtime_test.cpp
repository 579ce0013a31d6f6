// The VR device against the scripted test runtime, loaded by the system's OpenXR loader,
// on a validated lavapipe device made through the runtime.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/input_dispatcher.h"
#include "app/vr_device.h"
#include "fake_action_context.h"
#include "platform/fatal_error.h"
#include "render/gpu_wrapper.h"
#include "render/vr_frame.h"
#include "testing/gpu_fixture.h"
#include "testing/log_capture.h"

using namespace app;

namespace {

namespace fs = std::filesystem;

class VrRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        script_ = fs::temp_directory_path() / ("vyn_xr_script_" + std::to_string(::getpid()));
        setenv("XR_RUNTIME_JSON", VYN_BIN_DIR "/../xr_runtime/runtime.json", 1);
        setenv("VYN_XR_SCRIPT", script_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XR_RUNTIME_JSON");
        unsetenv("VYN_XR_SCRIPT");
        fs::remove(script_);
    }
    void Script(const std::string& text) { std::ofstream(script_) << text; }

    // A headless wrapper made through the device's hooks.
    std::unique_ptr<render::GpuWrapper> Wrapper(VRDevice& vr, uint32_t eyeCount = 1) {
        render::GpuWrapperDesc desc;
        desc.clientWidth = 64;
        desc.clientHeight = 64;
        desc.eyeCount = eyeCount;
        desc.validation = true;
        desc.onMessage = [this](const std::string& m) { log_.Add(m); };
        desc.deviceHooks = vr.VulkanHooks();
        return std::make_unique<render::GpuWrapper>(desc);
    }
    // Runs one frame of the loop: the headset's frame, then the controller poll.
    void Frame(VRDevice& vr) {
        render::HeadsetFrame frame;
        ASSERT_TRUE(vr.BeginFrame(&frame));
        vr.EndFrame(false);
        vr.PollControllers();
    }

    fs::path script_;
    vyn_test::ValidationLog log_;
};

TEST_F(VrRuntimeTest, SessionGivesEyesAndHead) {
    Script("size 200 100\nfov 40 30 20 25\nipd 0.1\nat 0 head 1 1.5 2 90 0 0\n");
    VRDevice vr(true);
    ASSERT_TRUE(vr.HasSystem());
    EXPECT_EQ(vr.renderWidth, 200u);
    EXPECT_EQ(vr.renderHeight, 100u);
    auto gpu = Wrapper(vr);
    ASSERT_TRUE(vr.StartSession(gpu->GetDevice()));
    render::HeadsetFrame frame;
    ASSERT_TRUE(vr.BeginFrame(&frame));
    ASSERT_TRUE(frame.render);
    ASSERT_NE(vr.AcquireEyeImage(0), nullptr);
    ASSERT_NE(vr.AcquireEyeImage(1), nullptr);
    vr.EndFrame(false);

    // The camera is the located head, not a row of the view matrix.
    EXPECT_NEAR(frame.cameraPosition[0], 1, 1e-5f);
    EXPECT_NEAR(frame.cameraPosition[1], 1.5f, 1e-5f);
    EXPECT_NEAR(frame.cameraPosition[2], 2, 1e-5f);
    // Yawed by 90 degrees the head's +z axis is world +x.
    EXPECT_NEAR(frame.viewDirection[0], 1, 1e-5f);
    EXPECT_NEAR(frame.viewDirection[2], 0, 1e-5f);
    // The eyes sit half the distance to each side of the head: the eye-to-head inverse
    // moves the head by +-0.05 along x.
    EXPECT_NEAR(vr.eyePoseLeft.at(0, 3), 0.05f, 1e-5f);
    EXPECT_NEAR(vr.eyePoseRight.at(0, 3), -0.05f, 1e-5f);
    // The projection follows the asymmetric field of view of each frame.
    const float l = std::tan(-40 * 3.14159265f / 180), r = std::tan(30 * 3.14159265f / 180);
    EXPECT_NEAR(vr.projectionLeft.at(0, 0), 2 / (r - l), 1e-4f);
    EXPECT_NEAR(vr.projectionLeft.at(0, 2), (r + l) / (r - l), 1e-4f);
    // An eye's view is eyePose x hmdPose, stored as it is.
    const Matrix4 view = vr.eyePoseLeft * vr.hmdPose;
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(frame.eyes[0].view[i], view.m[i], 1e-6f);

    vr.EndSession();
    gpu.reset();
    for (const std::string& m : log_.Take()) ADD_FAILURE() << "validation: " << m;
}

TEST_F(VrRuntimeTest, EyeTargetsAreViewedFromTheWrappersEyeSlots) {
    Script("size 40 30\n");
    VRDevice vr(true);
    auto gpu = Wrapper(vr, 2);
    ASSERT_TRUE(vr.StartSession(gpu->GetDevice()));
    {
        render::VrFrame frame(*gpu, vr);
        gfx::DescriptorHeap& heap = gpu->GetDevice().Descriptors();
        for (uint32_t eye = 0; eye < 2; ++eye) {
            for (uint32_t f = 0; f < render::GpuWrapper::kFrameCount; ++f) {
                // One slot per eye and frame index, inside the wrapper's own block.
                EXPECT_EQ(frame.EyeTargetView(eye, f),
                          gpu->OwnBlockHandle(render::GpuWrapper::OwnSlot::EyeTarget(f, eye)));
                EXPECT_EQ(heap.TypeOf(frame.EyeTargetView(eye, f)),
                          VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
                // Encoded colour in UNORM; the runtime's sRGB image takes its bytes as they are.
                EXPECT_EQ(frame.EyeTarget(eye, f).Format(), VK_FORMAT_R8G8B8A8_UNORM);
                EXPECT_EQ(frame.EyeTarget(eye, f).Width(), 40u);
                EXPECT_EQ(frame.EyeTarget(eye, f).Height(), 30u);
            }
        }
        for (uint32_t block = 0; block < render::GpuWrapper::kSceneBlockCount; ++block)
            EXPECT_EQ(gpu->GetSceneConstants(block)->renderWidth, 40.0f);
        // Without a renderer the headset's frame is ended with nothing shown.
        frame.EndFrameVR();
        EXPECT_EQ(frame.SubmittedFrames(), 0u);
    }
    vr.EndSession();
    gpu.reset();
    for (const std::string& m : log_.Take()) ADD_FAILURE() << "validation: " << m;

    // A wrapper made for one eye cannot drive a headset.
    VRDevice none(false);
    render::GpuWrapperDesc desc;
    desc.clientWidth = desc.clientHeight = 16;
    render::GpuWrapper single(desc);
    EXPECT_THROW(render::VrFrame(single, none), platform::FatalError);
}

TEST_F(VrRuntimeTest, ControllersReachTheFlags) {
    Script(
        "profile /interaction_profiles/htc/vive_controller\n"
        "at 2 hand right trigger 1.0\n"
        "at 4 hand left pad 0.1 0 touch\n"
        "at 5 hand left pad 0.7 0 touch\n"
        "at 7 hand left pad 0.7 0 click\n"
        "at 9 hand right menu 1\n");
    VRDevice vr(true);
    auto gpu = Wrapper(vr);
    ASSERT_TRUE(vr.StartSession(gpu->GetDevice()));
    for (int i = 0; i < 3; ++i) Frame(vr);  // frames 0-2
    EXPECT_TRUE(vr.controllers.buttonTrigger);
    Frame(vr);  // 3: nothing new; the flags keep their values
    EXPECT_TRUE(vr.controllers.buttonTrigger);
    Frame(vr);  // 4: the left controller's packet replaces the block
    EXPECT_FALSE(vr.controllers.buttonTrigger);
    EXPECT_EQ(vr.controllers.swipeDeltaX, 0);
    Frame(vr);  // 5
    EXPECT_NEAR(vr.controllers.swipeDeltaX, 0.6f, 1e-6f);
    Frame(vr);  // 6: the finger rests; no packet, the swipe stays
    EXPECT_NEAR(vr.controllers.swipeDeltaX, 0.6f, 1e-6f);
    Frame(vr);  // 7: pressed at the right edge
    EXPECT_TRUE(vr.controllers.buttonTouchpadRight);
    EXPECT_EQ(vr.controllers.swipeDeltaX, 0);
    Frame(vr);  // 8
    Frame(vr);  // 9: the right controller's whole state, trigger still held
    EXPECT_TRUE(vr.controllers.buttonMenu);
    EXPECT_TRUE(vr.controllers.buttonTrigger);
    EXPECT_FALSE(vr.controllers.buttonTouchpadRight);
    vr.EndSession();
    gpu.reset();
    for (const std::string& m : log_.Take()) ADD_FAILURE() << "validation: " << m;
}

// A binding of a controller name fires its action from the runtime's controller state, in
// the frame whose poll saw it, and stops when the trigger is let go.
TEST_F(VrRuntimeTest, ScriptedTriggerFiresItsBinding) {
    Script(
        "profile /interaction_profiles/htc/vive_controller\n"
        "at 2 hand right trigger 1.0\n"
        "at 4 hand right trigger 0.4\n"
        "at 5 hand left menu 1\n");
    VRDevice vr(true);
    auto gpu = Wrapper(vr);
    ASSERT_TRUE(vr.StartSession(gpu->GetDevice()));
    platform::Keyboard keyboard;
    platform::Mouse mouse;
    FakeActionContext context;
    VYN::InputDispatcher dispatcher(&keyboard, &mouse, context, DisplayMode::VR, &vr);
    dispatcher.BindAll({{"Controller.Button.Trigger", "Application.Camera.Up"},
                        {"Controller.Button.Menu", "Application.Show.Pause"}});
    std::vector<std::vector<std::string>> fired;
    for (uint32_t frame = 0; frame < 6; ++frame) {
        Frame(vr);
        context.calls.clear();
        dispatcher.Dispatch(1000 + 100 * frame);
        fired.push_back(context.calls);
    }
    using Calls = std::vector<std::string>;
    const std::vector<Calls> want = {{}, {}, {"move 0 1 0"}, {"move 0 1 0"}, {}, {"pause"}};
    EXPECT_EQ(fired, want);
    vr.EndSession();
    gpu.reset();
    for (const std::string& m : log_.Take()) ADD_FAILURE() << "validation: " << m;
}

TEST_F(VrRuntimeTest, ARuntimeThatCannotStartIsLoggedWithItsResult) {
    LogCapture log;
    Script("fail xrCreateInstance -2\n");
    {
        VRDevice vr(true);
        EXPECT_FALSE(vr.HasSystem());
    }
    Script("fail xrCreateSession -18\n");
    VRDevice vr(true);
    ASSERT_TRUE(vr.HasSystem());
    auto gpu = Wrapper(vr);
    EXPECT_FALSE(vr.StartSession(gpu->GetDevice()));
    EXPECT_FALSE(vr.HasSystem());
    EXPECT_FALSE(vr.HasSession());
    vr.PollControllers();  // nothing of the runtime is touched again
    gpu.reset();
    const auto lines = log.Lines();
    auto has = [&](const std::string& text) {
        for (const std::string& l : lines)
            if (l.rfind("error", 0) == 0 && l.find(text) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(has("xrCreateInstance: XR_ERROR_RUNTIME_FAILURE (-2)"));
    EXPECT_TRUE(has("xrCreateSession: XR_ERROR_SYSTEM_INVALID (-18)"));
}

}  // namespace
