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
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "render/descriptor_heap.h"
#include "render/gfx/gfx.h"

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
    float scaleDownRate = 0;
    float tessellationFactorOutside = 0;
    float tessellationFactorInside = 0;
    bool validation = false;  // the validation layer, reporting to onMessage
    std::function<void(const std::string&)> onMessage;
    gfx::DeviceCreationHooks deviceHooks;  // a VR runtime's say in the device
};

// The constant block at b0 of the geometry and forward passes; offsets are part of the
// shader interface.
struct SceneConstants {
    float view[16];
    float projection[16];
    float cameraPosition[3];
    float reserved0;
    float viewDirection[3];
    float reserved1;
    float scale_down_rate;
    float renderWidth;
    float renderHeight;
    float reserved2;
    float tessellation_factor_outside;
    float tessellation_factor_inside;
    float reserved3[18];
};
static_assert(sizeof(SceneConstants) == 256);
static_assert(offsetof(SceneConstants, projection) == 64);
static_assert(offsetof(SceneConstants, cameraPosition) == 128);
static_assert(offsetof(SceneConstants, viewDirection) == 144);
static_assert(offsetof(SceneConstants, scale_down_rate) == 160);
static_assert(offsetof(SceneConstants, renderWidth) == 164);
static_assert(offsetof(SceneConstants, renderHeight) == 168);
static_assert(offsetof(SceneConstants, tessellation_factor_outside) == 176);
static_assert(offsetof(SceneConstants, tessellation_factor_inside) == 180);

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

class GpuWrapper {
public:
    // What the scene renderer records each frame.
    class Renderer {
    public:
        // The geometry pass of one eye (0 on the desktop).
        virtual void RenderGBuffer(uint32_t eye, gfx::CommandList& begin,
                                   std::span<gfx::CommandList* const> workers, uint32_t workerCount,
                                   gfx::CommandList& finish) = 0;
        // The composite and forward passes into `target`, handed over in the Present state
        // and to be left in RenderTarget; `depth` is in DepthWrite.
        virtual void RenderFinal(uint32_t eye, gfx::CommandList& list, const gfx::Image& target,
                                 const gfx::Image& depth) = 0;
        virtual const gfx::PipelineLayout& GetRootSignature() = 0;

    protected:
        ~Renderer() = default;
    };

    static constexpr uint32_t kFrameCount = 2;
    static constexpr uint32_t kBackBufferCount = 3;
    static constexpr uint32_t kSceneBlockCount = 4;
    static constexpr uint32_t kOwnBlockSize = 8;
    static constexpr VkFormat kBackBufferFormat = VK_FORMAT_R8G8B8A8_UNORM;
    static constexpr VkFormat kDepthFormat = VK_FORMAT_D32_SFLOAT;

    // Builds everything; a failed step logs at critical level and ends the process with
    // status 1.
    explicit GpuWrapper(const GpuWrapperDesc& desc);
    ~GpuWrapper();
    GpuWrapper(const GpuWrapper&) = delete;
    GpuWrapper& operator=(const GpuWrapper&) = delete;

    // Records, submits and presents one frame; the GPU is idle when it returns.
    void EndFrame();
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
    // life. Failure logs "CreateCommittedResourceに失敗しました。" and ends with status 1.
    std::unique_ptr<gfx::Buffer> CreateUploadBuffer(uint64_t size,
                                                    const std::string& name = "upload buffer");
    static uint64_t UploadBufferSize(uint64_t size) { return (size + 255) / 256 * 256; }
    static uint32_t NextBackBufferIndex(uint32_t index) { return (index + 1) % kBackBufferCount; }

    gfx::Device& GetDevice() { return *device_; }
    std::shared_ptr<TextureLoader> GetTextureLoader() const { return textureLoader_; }
    uint32_t GetFrameIndex() const { return frameIndex; }
    uint32_t GetBackBufferIndex() const { return backBufferIndex; }
    uint32_t RenderWidth() const { return renderWidth; }
    uint32_t RenderHeight() const { return renderHeight; }
    SceneConstants* GetSceneConstants(uint32_t block) const { return sceneConstants_[block]; }
    // Slot n of the wrapper's own block: 0-3 the scene constants, 4 + i back buffer i.
    gfx::DescriptorHandle OwnBlockHandle(uint32_t n) const { return ownBlock_.At(n); }
    const gfx::Image& BackBuffer(uint32_t i) const { return *backBuffers_[i]; }
    const gfx::Image& DepthBuffer(uint32_t frame) const { return *depthBuffers_[frame]; }
    const gfx::Viewport& GetViewport() const { return viewport_; }
    const gfx::Rect& GetScissorRect() const { return scissor_; }
    bool Headless() const { return !swapChain_; }
    const gfx::SwapChain* GetSwapChain() const { return swapChain_.get(); }
    uint64_t PresentedFrames() const { return presentedFrames_; }

    Renderer* renderer = nullptr;   // set by the application; not owned
    bool captureRequested = false;  // served at the end of the next frame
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
    void LogSwapChain();
    // Acquires a swap-chain image (rebuilding an out-of-date chain once); false when
    // there is nothing to present to.
    bool AcquireSwapImage(uint32_t* index);
    void RecordPresentBlit(gfx::CommandList& list, uint32_t swapIndex);
    void RecordCapture(gfx::CommandList& list);
    void SaveCapture();

    const PresentationWindow* window_ = nullptr;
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
    uint32_t nextBackBuffer_ = 0;
    uint64_t presentedFrames_ = 0;
    bool swapChainStale_ = false;
    std::pair<uint32_t, uint32_t> loggedSwapSize_{0, 0};
};
