#pragma once
// The viewer's one GPU context: device, frame contexts, scene constants, upload buffers,
// the frame's own images and their presentation to the window, and screen capture.
//
// Frames render into images of our own ("back buffers", three of them, cycled) at the
// size taken at construction; the finished image is blitted onto the acquired swap-chain
// image at window size, which stretches it after a resize and keeps the previous picture
// sampleable. Without a window the wrapper renders headless (tests, benchmarks).
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "render/descriptor_heap.h"
#include "render/frame_renderer.h"
#include "render/gfx/gfx.h"
#include "render/image_data.h"
#include "render/shader_interface.h"

namespace render {

class TextureLoader;

// The window the frames are presented in, as Vulkan needs it; the window system's side
// implements it.
class PresentationWindow {
public:
    virtual std::vector<std::string> InstanceExtensions() const = 0;
    // A new surface owned by the caller; throws gfx::VulkanError when none can be made.
    virtual VkSurfaceKHR CreateSurface(VkInstance instance) const = 0;
    virtual void ClientSize(int32_t* width, int32_t* height) const = 0;

protected:
    ~PresentationWindow() = default;
};

struct GpuWrapperDesc {
    const PresentationWindow* window = nullptr;  // null: headless
    int32_t clientWidth = 0;                     // window client size
    int32_t clientHeight = 0;
    int32_t renderScale = 1;
    uint32_t eyeCount = 1;  // 2 when a headset is the output
    float scaleDownRate = 0;
    float tessellationFactorOutside = 0;
    float tessellationFactorInside = 0;
    bool validation = false;  // the validation layer, reporting to onMessage
    std::function<void(const std::string&)> onMessage;
    gfx::DeviceCreationHooks deviceHooks;  // a VR runtime's say in the device
};

// A colour target with its depth buffer (eye targets, G-buffer targets). The images carry
// their own views, so no separate handles are kept; depth is released first.
struct RenderTargetRecord {
    std::unique_ptr<gfx::Image> color;
    std::unique_ptr<gfx::Image> depth;
    RenderTargetRecord() = default;
    RenderTargetRecord(RenderTargetRecord&&) = default;
    RenderTargetRecord& operator=(RenderTargetRecord&&) = default;
    ~RenderTargetRecord() { depth.reset(); }
};

// The command lists of one frame index: 0 begins the geometry pass, 1-3 are recorded by
// the renderer's workers, 4 finishes the geometry pass, 5 records the final passes.
struct FrameContext {
    static constexpr uint32_t kListCount = 6;
    std::array<std::unique_ptr<gfx::CommandList>, kListCount> commandLists;
    std::array<gfx::CommandList*, kListCount> lists{};
};

// For the tests of a quit's own steps (the tests' hooked viewer sets it): a quit waits for a
// busy GPU as any wait does, within its limit, instead of ending the viewer at once, so those
// steps are always reached. Takes effect for wrappers made after the call.
void SetQuitWaitsForGpu(bool waits);

// Saves a screen capture to `path` whole or not at all; a failure is logged and written to
// standard error.
void SaveCaptureFile(const ImageData& image, const std::string& path);

class GpuWrapper {
public:
    // What the wrapper drives each frame, under the name the wrapper's users know.
    using Renderer = FrameRenderer;

    static constexpr uint32_t kFrameCount = 2;
    static constexpr uint32_t kBackBufferCount = 3;
    static constexpr uint32_t kSceneBlockCount = 4;
    static constexpr uint32_t kMaxEyes = 2;
    // The wrapper's own descriptor block: the scene constant blocks, the back buffers, then
    // the eye targets of a headset; no two share a slot.
    struct OwnSlot {
        static constexpr uint32_t kSceneConstants = 0;  // + SceneBlock(frame, eye, eyes)
        static constexpr uint32_t kBackBuffers = kSceneConstants + kSceneBlockCount;  // + i
        // + EyeTarget(frame, eye): one set per frame, so the previous frame's eye images
        // stay readable (the stage monitor shows them) while the next frame renders.
        static constexpr uint32_t kEyeTargets = kBackBuffers + kBackBufferCount;
        static constexpr uint32_t kCount = kEyeTargets + kMaxEyes * kFrameCount;
        static constexpr uint32_t EyeTarget(uint32_t frame, uint32_t eye) {
            return kEyeTargets + eye + kMaxEyes * frame;
        }
    };
    static constexpr uint32_t kOwnBlockSize = OwnSlot::kCount;
    // The scene constant block of a frame and eye: one per frame on the desktop, one per
    // frame and eye with a headset (`eyeCount` 2).
    static uint32_t SceneBlock(uint32_t frame, uint32_t eye, uint32_t eyeCount) {
        return eyeCount > 1 ? eye + 2 * frame : frame;
    }
    static constexpr VkFormat kBackBufferFormat = VK_FORMAT_R8G8B8A8_UNORM;
    static constexpr VkFormat kDepthFormat = VK_FORMAT_D32_SFLOAT;

    // Builds everything; a failed step throws platform::FatalError (critical, status 1).
    explicit GpuWrapper(const GpuWrapperDesc& desc);
    ~GpuWrapper();
    GpuWrapper(const GpuWrapper&) = delete;
    GpuWrapper& operator=(const GpuWrapper&) = delete;

    // Records, submits and presents one frame of eye 0, culled against `cullingFrustums`
    // (those of the scene constants of the frame, from whoever publishes the camera); the
    // GPU is idle when it returns.
    void EndFrame(std::span<const ViewFrustum> cullingFrustums = {});
    // The same for the desktop camera handed down with the frame: written into the scene
    // constants of the frame (eye 0), which is culled against its frustum.
    void EndFrame(const FrameCamera& camera);
    // The two halves of EndFrame, apart for measuring the CPU side: RecordFrame records and
    // closes the frame's lists, SubmitFrame submits them, waits, captures and presents.
    void RecordFrame(std::span<const ViewFrustum> cullingFrustums = {});
    void SubmitFrame();
    // The VR mode's window: its swap chain is presented each frame without being drawn
    // into (the headset shows the picture); the GPU is idle when it returns.
    void PresentWindow();
    // Waits at most `timeoutMs` until the previous frame's GPU work is done.
    bool WaitForNextFrame(uint32_t timeoutMs = 1000);
    // The main loop's flip of the frame index: 0 -> 1 -> 0.
    void AdvanceFrameIndex() { frameIndex = (frameIndex + 1) % kFrameCount; }
    // Window resize: the render size becomes width x height, the swap chain is rebuilt at
    // the window's size; the frame's own images keep their size (presentation stretches).
    void Resize(uint32_t width, uint32_t height);
    // (Re)writes the back buffers' views, the viewport and the scissor rectangle.
    void CreateBackBufferViews();

    // An upload buffer of at least `size` bytes (rounded up to 256), mapped for its whole
    // life. Failure throws platform::FatalError "CreateCommittedResourceに失敗しました。"
    // (critical, status 1).
    std::unique_ptr<gfx::Buffer> CreateUploadBuffer(uint64_t size,
                                                    const std::string& name = "upload buffer");
    static uint64_t UploadBufferSize(uint64_t size) { return (size + 255) / 256 * 256; }
    static uint32_t NextBackBufferIndex(uint32_t index) { return (index + 1) % kBackBufferCount; }

    gfx::Device& GetDevice() { return *device_; }
    // Textures the characters of every show share on this device (their defaults), made by
    // whichever thread needs them first. Kept here rather than in a static, so that nothing
    // a loader thread uses is destroyed under it when the process ends.
    struct SharedTextureSlot {
        std::mutex mutex;
        bool blockMade = false;
        DescriptorBlock block;
        std::weak_ptr<const void> textures;
    };
    SharedTextureSlot& DefaultTextureSlot() { return defaultTextureSlot_; }
    std::shared_ptr<TextureLoader> GetTextureLoader() const { return textureLoader_; }
    uint32_t GetFrameIndex() const { return frameIndex; }
    uint32_t GetBackBufferIndex() const { return backBufferIndex; }
    // Between frames: the back buffer the last frame rendered into, never the one the next
    // frame renders into (before the first frame it is one no frame has rendered yet).
    uint32_t PreviousBackBufferIndex() const {
        return (nextBackBuffer_ + kBackBufferCount - 1) % kBackBufferCount;
    }
    uint32_t RenderWidth() const { return renderWidth; }
    uint32_t RenderHeight() const { return renderHeight; }
    SceneConstants* GetSceneConstants(uint32_t block) const { return sceneConstants_[block]; }
    // Slot n of the wrapper's own block (OwnSlot).
    gfx::DescriptorHandle OwnBlockHandle(uint32_t n) const { return ownBlock_.At(n); }
    // The view of the scene constants of a frame and eye.
    gfx::DescriptorHandle SceneConstantsView(uint32_t frame, uint32_t eye) const {
        return ownBlock_.At(OwnSlot::kSceneConstants + SceneBlock(frame, eye, eyeCount_));
    }
    SceneConstants* GetSceneConstants(uint32_t frame, uint32_t eye) const {
        return sceneConstants_[SceneBlock(frame, eye, eyeCount_)];
    }
    uint32_t EyeCount() const { return eyeCount_; }
    const gfx::Image& BackBuffer(uint32_t i) const { return *backBuffers_[i]; }
    const gfx::Image& DepthBuffer(uint32_t frame) const { return *depthBuffers_[frame]; }
    const gfx::Viewport& GetViewport() const { return viewport_; }
    const gfx::Rect& GetScissorRect() const { return scissor_; }
    bool Headless() const { return !swapChain_; }
    const gfx::SwapChain* GetSwapChain() const { return swapChain_.get(); }
    gfx::SwapChain* GetSwapChain() { return swapChain_.get(); }
    // The window's surface was lost and none could be made again: frames are rendered but
    // no longer presented.
    bool PresentationLost() const { return presentationLost_; }
    uint64_t PresentedFrames() const { return presentedFrames_; }

    FrameRenderer* renderer = nullptr;  // set by the application; not owned
    bool captureRequested = false;      // served at the end of the next frame
    std::string capturePath = "capturedImage.dds";
    uint32_t renderWidth = 0;
    uint32_t renderHeight = 0;
    uint32_t frameIndex = 0;
    uint32_t backBufferIndex = 0;

private:
    void Build(const GpuWrapperDesc& desc);
    void CreateCommandQueue();
    void CreateSwapChain(const PresentationWindow& window);
    void CreateSceneConstantBuffer(const GpuWrapperDesc& desc);
    void CreateDepthBuffers();
    void ExecuteInitialCommands();
    void RebuildSwapChain();
    // A new surface and swap chain for the window; false (and no more presenting) when
    // the window can no longer give one.
    bool RebuildSurface();
    void LogSwapChain();
    // Acquires a swap-chain image (rebuilding an out-of-date chain once); false when
    // there is nothing to present to.
    bool AcquireSwapImage(uint32_t* index);
    void RecordPresentBlit(gfx::CommandList& list, uint32_t swapIndex);
    // Submits `lists` and waits for them; with a swap image they wait for its acquire and
    // signal its presentation.
    void SubmitAndWait(std::span<gfx::CommandList* const> lists, std::optional<uint32_t> swapIndex);
    void PresentSwapImage(uint32_t swapIndex);
    void RecordCapture(gfx::CommandList& list);
    void SaveCapture();

    const PresentationWindow* window_ = nullptr;
    uint32_t eyeCount_ = 1;
    std::unique_ptr<gfx::Device> device_;
    std::array<FrameContext, kFrameCount> frameContexts_;
    std::unique_ptr<gfx::Surface> surface_;
    std::unique_ptr<gfx::SwapChain> swapChain_;
    std::array<std::unique_ptr<gfx::Semaphore>, kFrameCount> acquireSemaphores_;
    std::array<std::unique_ptr<gfx::Image>, kBackBufferCount> backBuffers_;
    std::array<std::unique_ptr<gfx::Image>, kFrameCount> depthBuffers_;
    gfx::Viewport viewport_;
    gfx::Rect scissor_;
    std::unique_ptr<gfx::Buffer> sceneConstantBuffer_;
    std::array<SceneConstants*, kSceneBlockCount> sceneConstants_{};
    DescriptorBlock ownBlock_;
    std::unique_ptr<gfx::TimelineFence> fence_;
    uint64_t fenceValue_ = 0;
    std::shared_ptr<TextureLoader> textureLoader_;
    std::unique_ptr<gfx::Buffer> captureBuffer_;
    std::unique_ptr<gfx::Image> captureImage_;  // the capture at the window's size, when it differs
    uint32_t captureWidth_ = 0;
    uint32_t captureHeight_ = 0;
    uint32_t nextBackBuffer_ = 0;
    uint64_t presentedFrames_ = 0;
    // What RecordFrame leaves for SubmitFrame.
    struct PendingFrame {
        bool capture = false;
        bool present = false;
        uint32_t swapIndex = 0;
        std::array<gfx::CommandList*, FrameContext::kListCount> lists{};
        uint32_t listCount = 0;
    } pending_;
    bool swapChainStale_ = false;
    bool presentationLost_ = false;
    std::pair<uint32_t, uint32_t> loggedSwapSize_{0, 0};
    SharedTextureSlot defaultTextureSlot_;
};

}  // namespace render
