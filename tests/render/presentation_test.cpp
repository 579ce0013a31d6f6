// Presenting to a real window (ctest runs this under Xvfb): a lost window surface is made
// again, and when the window can no longer give one the frames go on unshown.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/window.h"
#include "render/gfx/swap_chain.h"
#include "render/gfx/sync.h"
#include "render/gpu_wrapper.h"
#include "testing/gpu_fixture.h"

using namespace render;

namespace {

class TestPresentation final : public PresentationWindow {
public:
    explicit TestPresentation(const platform::Window& window) : window_(window) {}
    std::vector<std::string> InstanceExtensions() const override {
        std::vector<std::string> names;
        std::string error;
        if (!window_.VulkanInstanceExtensions(&names, &error)) throw gfx::VulkanError(error);
        return names;
    }
    VkSurfaceKHR CreateSurface(VkInstance instance) const override {
        ++surfacesMade;
        uint64_t surface = 0;
        std::string error;
        if (gone || !window_.CreateVulkanSurface(instance, &surface, &error))
            throw gfx::VulkanError("no surface: " + error, VK_ERROR_SURFACE_LOST_KHR);
        return reinterpret_cast<VkSurfaceKHR>(surface);
    }
    void ClientSize(int32_t* width, int32_t* height) const override {
        window_.ClientSize(width, height);
    }

    bool gone = false;  // the window behind the surface is destroyed
    mutable int surfacesMade = 0;

private:
    const platform::Window& window_;
};

TEST(PresentationTest, LostSurfaceIsRebuiltOrPresentingStops) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    std::string error;
    auto window = platform::Window::Create("vyn presentation test", 64, 48, true, &error);
    ASSERT_TRUE(window) << error;
    TestPresentation presentation(*window);
    vyn_test::ValidationLog log;
    GpuWrapperDesc desc = vyn_test::ValidatedWrapperDesc(log, 64, 48);
    desc.window = &presentation;
    auto gpu = std::make_unique<GpuWrapper>(desc);
    ASSERT_FALSE(gpu->Headless());
    auto frame = [&gpu] {
        gpu->WaitForNextFrame();
        gpu->AdvanceFrameIndex();
        gpu->EndFrame();
    };
    frame();
    EXPECT_EQ(gpu->PresentedFrames(), 1u);

    // The surface is lost while the window lives: a new surface, and the frame is shown.
    gpu->GetSwapChain()->ForceNextAcquireResult(VK_ERROR_SURFACE_LOST_KHR);
    EXPECT_NO_THROW(frame());
    EXPECT_EQ(presentation.surfacesMade, 2);
    EXPECT_FALSE(gpu->PresentationLost());
    EXPECT_EQ(gpu->PresentedFrames(), 2u);

    // Lost again with the window gone: no surface can be made, presenting stops, and
    // frames (and resizes) go on without it.
    presentation.gone = true;
    gpu->GetSwapChain()->ForceNextAcquireResult(VK_ERROR_SURFACE_LOST_KHR);
    EXPECT_NO_THROW(frame());
    EXPECT_TRUE(gpu->PresentationLost());
    EXPECT_TRUE(gpu->Headless());
    EXPECT_NO_THROW(frame());
    EXPECT_NO_THROW(gpu->Resize(80, 60));
    EXPECT_NO_THROW(frame());
    EXPECT_EQ(gpu->PresentedFrames(), 2u);
    EXPECT_EQ(presentation.surfacesMade, 3);

    gpu.reset();
    window.reset();
    platform::ShutdownWindowSystem();
    vyn_test::ExpectNoValidationMessages(log);
}

// The headset's companion window: its swap chain is presented every frame without a frame
// of the wrapper's own being drawn, and validation stays quiet.
TEST(PresentationTest, CompanionWindowIsPresentedEachFrame) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    std::string error;
    auto window = platform::Window::Create("vyn companion window", 300, 0, false, &error);
    ASSERT_TRUE(window) << error;
    TestPresentation presentation(*window);
    vyn_test::ValidationLog log;
    GpuWrapperDesc desc = vyn_test::ValidatedWrapperDesc(log, 300, 0);
    desc.window = &presentation;
    auto gpu = std::make_unique<GpuWrapper>(desc);
    for (uint64_t n = 1; n <= 3; ++n) {
        ASSERT_TRUE(gpu->WaitForNextFrame());
        gpu->AdvanceFrameIndex();
        gpu->PresentWindow();
        EXPECT_EQ(gpu->PresentedFrames(), n);
    }
    gpu.reset();
    window.reset();
    platform::ShutdownWindowSystem();
    vyn_test::ExpectNoValidationMessages(log);
}

// A window that gives no image back (here: every image acquired, none presented): the wait
// for the next one ends at the frame limit on the policy's clock as a failed wait, once.
TEST(PresentationTest, AcquireWithoutAnImageEndsAtTheFrameLimit) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    std::string error;
    auto window = platform::Window::Create("vyn acquire test", 64, 48, true, &error);
    ASSERT_TRUE(window) << error;
    vyn_test::ValidationLog log;
    gfx::DeviceDesc dd = vyn_test::ValidatedDeviceDesc(log);
    ASSERT_TRUE(window->VulkanInstanceExtensions(&dd.instanceExtensions, &error)) << error;
    {
        gfx::Device device(dd);
        gfx::GpuWaitPolicy policy;
        policy.frameLimitMs = 300;
        // The limit counts on the policy's clock: here each look at it is 100 ms later.
        policy.clockNs = [] {
            static uint64_t now = 0;
            return now += 100'000'000;
        };
        std::vector<std::pair<VkResult, std::string>> failures;
        policy.onFailure = [&failures](VkResult result, uint32_t, const char* what) {
            failures.emplace_back(result, what);
        };
        device.SetWaitPolicy(policy);
        uint64_t handle = 0;
        ASSERT_TRUE(window->CreateVulkanSurface(device.Instance(), &handle, &error)) << error;
        gfx::Surface surface(device, reinterpret_cast<VkSurfaceKHR>(handle));
        gfx::SwapChain chain(device, surface, 64, 48);
        std::vector<std::unique_ptr<gfx::Semaphore>> acquired;
        VkResult ended = VK_SUCCESS;
        for (uint32_t n = 0; n <= chain.ImageCount() && ended == VK_SUCCESS; ++n) {
            acquired.push_back(std::make_unique<gfx::Semaphore>(device, "acquired"));
            uint32_t index = 0;
            try {
                chain.Acquire(acquired.back()->Handle(), &index);
            } catch (const gfx::VulkanError& e) {
                ended = e.Result();
            }
        }
        EXPECT_EQ(ended, VK_TIMEOUT);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].first, VK_TIMEOUT);
        EXPECT_EQ(failures[0].second, "vkAcquireNextImageKHR");
    }
    window.reset();
    platform::ShutdownWindowSystem();
    vyn_test::ExpectNoValidationMessages(log);
}

}  // namespace
