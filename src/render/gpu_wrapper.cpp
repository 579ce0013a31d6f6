/*
 * Builds the GPU objects in dependency order, then takes each frame through recording, submission,
 * a CPU wait and presentation. RecordFrame fills the lists of the current frame index and leaves
 * their order, the swap image and the capture choice in pending_; SubmitFrame consumes that, so
 * the two must alternate with frameIndex unchanged between them. A single timeline fence, counted
 * up by fenceValue_, tracks the submissions made here. Because SubmitAndWait blocks until its
 * batch ends, the code after it may read captures, reset lists and replace buffers. A stale or
 * lost swap chain is repaired at the next acquire, and a frame without a swap image is still
 * rendered.
 */
#include "render/gpu_wrapper.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "platform/clock.h"
#include "platform/fatal.h"
#include "platform/fatal_error.h"
#include "platform/log.h"
#include "platform/quit.h"
#include "platform/window.h"
#include "render/dds.h"
#include "render/texture_loader.h"

namespace render {

namespace {
// Holds kSceneBlockCount (4) blocks back to back, so sizeof(SceneConstants) may be at most 65536 /
// 4 = 16384 bytes.
constexpr uint64_t kSceneConstantBufferSize = 65536;

// Read once, when a device's wait policy is built; a later change does not reach a policy already
// set.
std::atomic<bool> gQuitWaitsForGpu{false};

// A GPU that stops answering ends the viewer as one reported failure; a quit asked for while
// the GPU is stuck ends it without waiting on the queue again.
gfx::GpuWaitPolicy ViewerWaitPolicy(const gfx::Device& device) {
    gfx::GpuWaitPolicy policy;
    policy.clockNs = platform::RunTimeNs;
    // A device that runs on the processors (lavapipe) compiles each pipeline at its first
    // draw and shares the processors with everything else: on a loaded machine its first
    // frames take many times the 10 s a GPU is given, and are no failure.
    if (device.Properties().deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU)
        policy.frameLimitMs = policy.uploadLimitMs;
    policy.stopAfterMs = platform::QuitGpuShareMs(platform::QuitGraceMs());
    policy.stopRequested = [] {
        // Only the main thread may pump the window system's events.
        return platform::IsMainThread() ? platform::QuitRequested() : platform::QuitRaised();
    };
    policy.onStop = [] {
        // The user's quit ends as asked, but a GPU that does not finish is a fault.
        platform::EndProcessNow(0,
                                "quit while the GPU was still busy; the viewer ends without "
                                "waiting for it",
                                platform::EndLevel::Warning);
    };
    policy.onFailure = [](VkResult result, uint32_t limitMs, const char* what) {
        // The acquire wait is told from the fence waits by the name of the Vulkan call. Device
        // loss is tested first because it can end either wait and has nothing to do with the
        // limit. Limits are printed in whole seconds: 10000 ms gives 10, 1500 ms gives 1.
        const bool acquire = std::strcmp(what, "vkAcquireNextImageKHR") == 0;
        const std::string line =
            result == VK_ERROR_DEVICE_LOST
                ? std::string("GPU device lost (VK_ERROR_DEVICE_LOST); the viewer ends")
            : acquire
                ? fmt::format(
                      "the window gave no image to draw into in {} s; the "
                      "viewer ends",
                      limitMs / 1000)
                : fmt::format("GPU frame not completed in {} s; the viewer ends", limitMs / 1000);
        platform::ReportAndEndNow(
            platform::FatalError(1, {line}, platform::MessageBoxText{line, "VYN Model Viewer"}));
    };
    // Must come after the assignment above, which would put the callback back. Without it a quit
    // request no longer cuts a wait short through this policy.
    if (gQuitWaitsForGpu.load()) policy.stopRequested = nullptr;
    return policy;
}
}  // namespace

void SetQuitWaitsForGpu(bool waits) {
    gQuitWaitsForGpu.store(waits);
}

void SaveCaptureFile(const ImageData& image, const std::string& path) {
    std::string error;
    if (dds::SaveToFile(image, path, &error)) {
        // The error_code overload does not throw; if the absolute path cannot be formed, the log
        // shows the path as it was given.
        std::error_code ec;
        const std::filesystem::path where = std::filesystem::absolute(path, ec);
        platform::Log()->info("screen capture written to {} ({}x{})", ec ? path : where.string(),
                              image.metadata.width, image.metadata.height);
        return;
    }
    const std::string line = fmt::format("画面キャプチャを保存できません。{}", error);
    // On standard error too: the disk that refused the picture may refuse the log.
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    platform::Log()->error("{}", line);
}

// The clamp turns 0 eyes into 1 and 3 into 2. It keeps SceneBlock inside the constant buffer: the
// highest block, frame 1 and eye 1, is 1 + 2 * 1 = 3 of 0 to 3.
GpuWrapper::GpuWrapper(const GpuWrapperDesc& desc)
    : window_(desc.window), eyeCount_(std::clamp<uint32_t>(desc.eyeCount, 1, kMaxEyes)) {
    // The heap dies with a half-built device; the process-wide record must not point at it.
    auto forgetHeap = [this] {
        // With no device, Build never reached the heap's registration, so the record is left
        // alone.
        if (device_) GlobalDescriptorHeap::Instance().Init(nullptr, 0);
    };
    // A constructor that throws does not run its destructor, so the heap record has to be cleared
    // here before the exception goes on.
    try {
        Build(desc);
    } catch (const platform::FatalError&) {
        // A FatalError already carries its own message and status and passes on unchanged; other
        // standard exceptions are wrapped below with status 1.
        forgetHeap();
        throw;
    } catch (const std::exception& e) {
        forgetHeap();
        throw platform::FatalError(1, {fmt::format("GPUの初期化に失敗しました。{}", e.what())});
    }
}

GpuWrapper::~GpuWrapper() {
    if (!device_) return;
    // The GPU may still be using objects the members own. After this they are destroyed in reverse
    // order of declaration, so lists, images and buffers go before device_, which they were made
    // from.
    device_->WaitIdle();
    // The heap dies with the device; the process-wide record must not point at it.
    GlobalDescriptorHeap::Instance().Init(nullptr, 0);
}

// The steps depend on each other: the own block needs the registered heap, the views need the
// block and the images, and the first submission needs the lists and the fence. Moving a step up
// can leave it with a null member.
void GpuWrapper::Build(const GpuWrapperDesc& desc) {
    // 1. Render size.
    const OutputSize window = WindowOutput(desc.clientWidth, desc.clientHeight, desc.renderScale);
    renderWidth = window.width;
    renderHeight = window.height;

    // 2-3. Instance and device.
    gfx::DeviceDesc dd;
    dd.appName = "VYN Model Viewer";
    dd.validation = desc.validation;
    dd.onMessage = desc.onMessage;
    dd.descriptorCount = kGlobalDescriptorCount;
    dd.hooks = desc.deviceHooks;
    // Vulkan fixes the instance extensions when the instance is created, so the window is asked
    // now; headless adds none.
    if (window_) dd.instanceExtensions = window_->InstanceExtensions();
    device_ = std::make_unique<gfx::Device>(dd);
    // Set before the first wait below, and only possible once the device exists, since the policy
    // depends on its type.
    device_->SetWaitPolicy(ViewerWaitPolicy(*device_));

    // 5. The global heap and the own block.
    GlobalDescriptorHeap::Instance().Init(&device_->Descriptors(), kGlobalDescriptorCount);
    // Reserves 4 scene blocks, 3 back buffers and 2 * 2 eye targets, 11 slots, whether or not a
    // headset is used.
    ownBlock_ = AllocateDescriptorBlock(kOwnBlockSize);

    // 6-7. Frame contexts and the swap chain.
    CreateCommandQueue();
    if (window_) CreateSwapChain(*window_);

    // 9. The frame's own images and their views.
    for (uint32_t i = 0; i < kBackBufferCount; ++i) {
        // Present is the state in which RecordFrame expects a back buffer and to which it returns
        // it, so the first frame needs no special case.
        backBuffers_[i] = std::make_unique<gfx::Image>(
            *device_, gfx::ColorAttachmentDesc(renderWidth, renderHeight, kBackBufferFormat,
                                               gfx::ResourceState::Present,
                                               "back buffer " + std::to_string(i)));
    }
    CreateBackBufferViews();

    // 10-13.
    CreateSceneConstantBuffer(desc);
    textureLoader_ = std::make_shared<TextureLoader>(device_.get());
    CreateDepthBuffers();
    // Starts at 0 like fenceValue_, and the two must stay in step: a wait for a value that no
    // submission signals would not end by itself.
    fence_ = std::make_unique<gfx::TimelineFence>(*device_, 0, "dx12 _fence");

    // Sized for the frame's own images; RecordCapture replaces it when a resize changes the byte
    // count.
    gfx::BufferDesc capture;
    capture.size = gfx::LevelBytes(kBackBufferFormat, renderWidth, renderHeight);
    capture.memory = gfx::MemoryUsage::Readback;
    capture.usage = gfx::kBufferCopyDest;
    capture.name = "capture readback";
    captureBuffer_ = std::make_unique<gfx::Buffer>(*device_, capture);

    // 15.
    ExecuteInitialCommands();
}

void GpuWrapper::CreateCommandQueue() {
    for (uint32_t f = 0; f < kFrameCount; ++f) {
        FrameContext& fc = frameContexts_[f];
        for (uint32_t k = 0; k < FrameContext::kListCount; ++k) {
            fc.commandLists[k] = std::make_unique<gfx::CommandList>(
                *device_, "frame " + std::to_string(f) + " list " + std::to_string(k));
            // Plain pointers to the lists owned by commandLists, because the submission and the
            // renderer take spans of pointers. They stay valid as long as the owners are not
            // replaced.
            fc.lists[k] = fc.commandLists[k].get();
        }
        // An acquire must name its semaphore before it knows which image it will get, so these go
        // by frame index, while the render-done semaphores go by swap image.
        acquireSemaphores_[f] =
            std::make_unique<gfx::Semaphore>(*device_, "acquire " + std::to_string(f));
    }
}

void GpuWrapper::CreateSwapChain(const PresentationWindow& window) {
    surface_ = std::make_unique<gfx::Surface>(*device_, window.CreateSurface(device_->Instance()));
    int32_t w = 0, h = 0;
    // A negative size is clamped to 0 below; cast directly, -1 would become 4294967295.
    window.ClientSize(&w, &h);
    // With a headset the window is presented unsynced: the headset paces the frames.
    swapChain_ =
        std::make_unique<gfx::SwapChain>(*device_, *surface_, uint32_t(std::max(w, 0)),
                                         uint32_t(std::max(h, 0)), kBackBufferCount, eyeCount_ < 2);
    LogSwapChain();
}

void GpuWrapper::CreateBackBufferViews() {
    gfx::DescriptorHeap& heap = device_->Descriptors();
    // The three images take slots 4, 5 and 6, after the four scene blocks.
    for (uint32_t i = 0; i < kBackBufferCount; ++i)
        heap.WriteShaderResourceView(ownBlock_.At(OwnSlot::kBackBuffers + i), *backBuffers_[i]);
    // Taken from the image and not from renderWidth and renderHeight: after Resize those hold the
    // new size while the images keep theirs, and drawing must cover the image.
    const gfx::Image& first = *backBuffers_[0];
    viewport_ = {0, 0, float(first.Width()), float(first.Height()), 0, 1};
    scissor_ = {0, 0, int32_t(first.Width()), int32_t(first.Height())};
}

void GpuWrapper::CreateSceneConstantBuffer(const GpuWrapperDesc& desc) {
    gfx::BufferDesc bd;
    bd.size = kSceneConstantBufferSize;
    bd.memory = gfx::MemoryUsage::Upload;
    bd.name = "m_pSceneConstantBuffer";
    sceneConstantBuffer_ = std::make_unique<gfx::Buffer>(*device_, bd);
    // The pointers stored in sceneConstants_ lead into this mapping, so the buffer must stay
    // mapped and in place while they are used.
    uint8_t* mapped = sceneConstantBuffer_->Mapped();
    if (!mapped) throw platform::FatalError(1, {"シーン定数バッファのMapに失敗しました。"});
    for (uint32_t i = 0; i < kSceneBlockCount; ++i) {
        // Blocks follow each other without padding, so the struct's size must itself meet the
        // device's alignment for constant buffer offsets.
        auto* block = reinterpret_cast<SceneConstants*>(mapped + sizeof(SceneConstants) * i);
        // Fields not set here start at zero, until a camera is written for the frame.
        std::memset(block, 0, sizeof(SceneConstants));
        block->scaleDownRate = desc.scaleDownRate;
        block->renderWidth = float(renderWidth);
        block->renderHeight = float(renderHeight);
        block->tessellation_factor_outside = desc.tessellationFactorOutside;
        block->tessellation_factor_inside = desc.tessellationFactorInside;
        sceneConstants_[i] = block;
        // Block i gets slot i, so SceneConstantsView and GetSceneConstants, which both go through
        // SceneBlock, name the same memory.
        device_->Descriptors().WriteConstantBufferView(
            ownBlock_.At(OwnSlot::kSceneConstants + i), *sceneConstantBuffer_,
            sizeof(SceneConstants) * i, sizeof(SceneConstants));
    }
}

void GpuWrapper::CreateDepthBuffers() {
    // Depth goes by frame index (2) and colour by back buffer (3), so a depth buffer is paired
    // with different colour images over time; both must have the same size.
    for (uint32_t f = 0; f < kFrameCount; ++f) {
        depthBuffers_[f] = std::make_unique<gfx::Image>(
            *device_, gfx::DepthAttachmentDesc(renderWidth, renderHeight, kDepthFormat,
                                               "depth buffer " + std::to_string(f)));
    }
}

// Runs an empty batch through each frame's lists, which leaves them closed and ready for Reset.
// The batches signal 1 and 2, so the first WaitForNextFrame waits for 2, which has already been
// reached.
void GpuWrapper::ExecuteInitialCommands() {
    for (FrameContext& fc : frameContexts_) {
        for (gfx::CommandList* list : fc.lists) {
            list->Reset();
            list->Close();
        }
        gfx::SubmitDesc submit;
        submit.lists = fc.lists;
        submit.fence = fence_.get();
        submit.fenceValue = ++fenceValue_;
        device_->Submit(submit);
        fence_->Wait(fenceValue_, gfx::TimelineFence::kPolicyLimit,
                     gfx::TimelineFence::Kind::Upload);
    }
}

std::unique_ptr<gfx::Buffer> GpuWrapper::CreateUploadBuffer(uint64_t size,
                                                            const std::string& name) {
    try {
        gfx::BufferDesc bd;
        // Rounded up to a multiple of 256: 1 gives 256, 257 gives 512.
        bd.size = UploadBufferSize(size);
        bd.memory = gfx::MemoryUsage::Upload;
        bd.name = name;
        return std::make_unique<gfx::Buffer>(*device_, bd);
    } catch (const gfx::VulkanError&) {
        // Only Vulkan errors are translated to the fixed message; other exceptions pass through.
        throw platform::FatalError(1, {"CreateCommittedResourceに失敗しました。"});
    }
}

bool GpuWrapper::WaitForNextFrame(uint32_t timeoutMs) {
    // Multiplied in 64 bits, since 5000 ms is 5,000,000,000 ns and exceeds 32 bits. A given
    // timeout returns false when it passes; even the largest uint32_t value stays below
    // kPolicyLimit, so this never turns into a policy wait.
    return fence_->Wait(fenceValue_, uint64_t{timeoutMs} * 1'000'000);
}

void GpuWrapper::Resize(uint32_t width, uint32_t height) {
    // From here on these are the size a capture is stretched to, no longer the size of the images
    // drawn into.
    renderWidth = width;
    renderHeight = height;
    RebuildSwapChain();
    CreateBackBufferViews();
}

void GpuWrapper::RebuildSwapChain() {
    // Cleared before the work, so one mark costs one rebuild; a later suboptimal acquire or failed
    // present sets it again.
    swapChainStale_ = false;
    if (!swapChain_ || !window_) return;
    int32_t w = 0, h = 0;
    window_->ClientSize(&w, &h);
    try {
        swapChain_->Recreate(uint32_t(std::max(w, 0)), uint32_t(std::max(h, 0)));
    } catch (const gfx::VulkanError& e) {
        if (e.Result() != VK_ERROR_SURFACE_LOST_KHR) throw;
        // This makes and logs a new chain itself, or leaves swapChain_ null, so the log call below
        // must be skipped.
        RebuildSurface();
        return;
    }
    LogSwapChain();
}

bool GpuWrapper::RebuildSurface() {
    // The swap chain may still be in use by the GPU. It is then destroyed before the surface, as
    // Vulkan requires.
    device_->WaitIdle();
    swapChain_.reset();
    surface_.reset();
    try {
        CreateSwapChain(*window_);
        platform::Log()->debug("window surface rebuilt");
        return true;
    } catch (const gfx::VulkanError& e) {
        // The window itself is gone: frames go on without being shown until it closes.
        swapChain_.reset();
        surface_.reset();
        // Headless() is true from now on as well, since swapChain_ is null; this flag tells a lost
        // window from a wrapper made without one.
        presentationLost_ = true;
        platform::Log()->warn("window surface lost; presenting stops: {}", e.what());
        return false;
    }
}

void GpuWrapper::LogSwapChain() {
    // Only changes are logged: a minimised window rebuilds (to nothing) every frame.
    const std::pair<uint32_t, uint32_t> size{swapChain_->Width(), swapChain_->Height()};
    // The remembered size starts at 0x0, so a first chain with no area is not logged either.
    if (size == loggedSwapSize_) return;
    loggedSwapSize_ = size;
    // On the first call, from Build, the back buffers do not exist yet, and the render size stands
    // in for theirs.
    platform::Log()->debug("swap chain {}x{}, frame images {}x{}", size.first, size.second,
                           backBuffers_[0] ? backBuffers_[0]->Width() : renderWidth,
                           backBuffers_[0] ? backBuffers_[0]->Height() : renderHeight);
}

bool GpuWrapper::AcquireSwapImage(uint32_t* index) {
    if (!swapChain_) return false;
    // An empty chain is retried on every call, so presenting resumes once the window has an area
    // again.
    if (swapChainStale_ || swapChain_->Empty()) RebuildSwapChain();
    // The rebuild can lose the surface and drop the chain, so the pointer is tested again.
    if (!swapChain_) return false;
    // SubmitAndWait looks the semaphore up by frameIndex again, so the index must not advance
    // between this acquire and that submission.
    VkSemaphore acquired = acquireSemaphores_[frameIndex]->Handle();
    // The second attempt is for the chain rebuilt after the first. If that fails too, the frame
    // goes unpresented instead of looping on a window that keeps changing.
    for (int attempt = 0; attempt < 2; ++attempt) {
        switch (swapChain_->Acquire(acquired, index)) {
            case gfx::SwapResult::Ok:
                return true;
            case gfx::SwapResult::Suboptimal:
                // The image is already acquired and its semaphore will be signalled, so it has to
                // be used; the rebuild waits for the next acquire.
                swapChainStale_ = true;  // still usable this frame
                return true;
            case gfx::SwapResult::OutOfDate:
                RebuildSwapChain();
                // Leaves the switch, not the loop, so the next attempt follows.
                break;
            case gfx::SwapResult::SurfaceLost:
                if (!RebuildSurface()) return false;
                break;
            case gfx::SwapResult::Skipped:
                return false;
        }
        if (!swapChain_) return false;
    }
    return false;
}

void GpuWrapper::RecordPresentBlit(gfx::CommandList& list, uint32_t swapIndex) {
    const gfx::Image& source = *backBuffers_[backBufferIndex];
    const gfx::Image& target = swapChain_->GetImage(swapIndex);
    gfx::Barrier before[2];
    before[0] = {&source, gfx::ResourceState::Present, gfx::ResourceState::CopySource};
    // Undefined drops the image's old contents, which the blit replaces.
    before[1] = {&target, gfx::ResourceState::Undefined, gfx::ResourceState::CopyDest};
    list.ResourceBarrier(before);
    list.BlitImage(source, target, VK_FILTER_LINEAR);
    gfx::Barrier after[2];
    after[0] = {&source, gfx::ResourceState::CopySource, gfx::ResourceState::Present};
    after[1] = {&target, gfx::ResourceState::CopyDest, gfx::ResourceState::Present};
    // The source must be back in Present, the state the next frame to use this back buffer names
    // as its starting point.
    list.ResourceBarrier(after);
}

void GpuWrapper::RecordCapture(gfx::CommandList& list) {
    const gfx::Image& source = *backBuffers_[backBufferIndex];
    // The capture is the picture as the window shows it: after a resize the frame's own
    // images keep their size and presentation stretches them, so the capture is stretched
    // the same way to the window's size.
    const uint32_t width = renderWidth ? renderWidth : source.Width();
    const uint32_t height = renderHeight ? renderHeight : source.Height();
    // With 1280x720 images and a window resized to 1920x1080, the picture is first blitted to a
    // 1920x1080 image and copied from there; with equal sizes it is copied directly.
    const bool stretch = width != source.Width() || height != source.Height();
    const gfx::Image* copied = &source;
    if (stretch) {
        // Kept between captures and remade only for a new size. Replacing it is possible because
        // the submission that used the old one has been waited for.
        if (!captureImage_ || captureImage_->Width() != width ||
            captureImage_->Height() != height) {
            gfx::ImageDesc id;
            id.width = width;
            id.height = height;
            id.format = kBackBufferFormat;
            id.usage = gfx::kImageCopySource | gfx::kImageCopyDest;
            id.name = "capture image";
            captureImage_ = std::make_unique<gfx::Image>(*device_, id);
        }
        copied = captureImage_.get();
    }
    const VkDeviceSize bytes = gfx::LevelBytes(kBackBufferFormat, width, height);
    // Compared by bytes, not by shape: 1280x720 and 720x1280 share a buffer, which is why the
    // width and height are stored separately below.
    if (captureBuffer_->Size() != bytes) {
        gfx::BufferDesc capture;
        capture.size = bytes;
        capture.memory = gfx::MemoryUsage::Readback;
        capture.usage = gfx::kBufferCopyDest;
        capture.name = "capture readback";
        captureBuffer_ = std::make_unique<gfx::Buffer>(*device_, capture);
    }
    list.Transition(source, gfx::ResourceState::Present, gfx::ResourceState::CopySource);
    if (stretch) {
        // Its old contents are not needed.
        list.Transition(*captureImage_, gfx::ResourceState::Undefined,
                        gfx::ResourceState::CopyDest);
        list.BlitImage(source, *captureImage_, VK_FILTER_LINEAR);
        list.Transition(*captureImage_, gfx::ResourceState::CopyDest,
                        gfx::ResourceState::CopySource);
    }
    list.CopyImageToBuffer(*copied, *captureBuffer_, 0);
    list.Transition(source, gfx::ResourceState::CopySource, gfx::ResourceState::Present);
    // Lets the CPU read the copied bytes once the fence is reached.
    list.BufferBarrier(*captureBuffer_, gfx::ResourceState::CopyDest,
                       gfx::ResourceState::GenericRead);
    captureWidth_ = width;
    captureHeight_ = height;
}

void GpuWrapper::SaveCapture() {
    // Valid only after the capture's batch has been waited for; the invalidate keeps the CPU from
    // reading stale cached bytes.
    captureBuffer_->Invalidate();
    const uint8_t* texels = captureBuffer_->Mapped();
    // The whole buffer is taken as the picture, which holds because RecordCapture gives it exactly
    // the picture's byte count.
    ImageData image =
        dds::FromTexels(kBackBufferFormat, captureWidth_, captureHeight_,
                        std::vector<uint8_t>(texels, texels + captureBuffer_->Size()));
    SaveCaptureFile(image, capturePath);
}

void GpuWrapper::EndFrame(std::span<const ViewFrustum> cullingFrustums) {
    RecordFrame(cullingFrustums);
    SubmitFrame();
}

void GpuWrapper::EndFrame(const FrameCamera& camera) {
    // The frame's GPU work has ended (WaitForNextFrame): its block is free to write.
    SceneConstants& constants = *GetSceneConstants(frameIndex, 0);
    WriteCamera(camera, constants);
    // Derived from the constants just written, so culling uses the same camera as the shaders. The
    // local may be passed by address because the call below finishes with it before returning.
    const ViewFrustum frustum = CullingFrustumOf(constants);
    EndFrame({&frustum, 1});
}

void GpuWrapper::PresentWindow() {
    uint32_t swapIndex = 0;
    if (!AcquireSwapImage(&swapIndex)) return;
    // Borrows the frame's first list, so this must not run between RecordFrame and SubmitFrame:
    // the reset would discard what was recorded there.
    gfx::CommandList& list = *frameContexts_[frameIndex].lists[0];
    list.Reset();
    // Nothing is drawn: the image only goes to the layout presentation needs.
    list.Transition(swapChain_->GetImage(swapIndex), gfx::ResourceState::Undefined,
                    gfx::ResourceState::Present);
    list.Close();
    gfx::CommandList* lists[1] = {&list};
    SubmitAndWait(lists, swapIndex);
    PresentSwapImage(swapIndex);
}

void GpuWrapper::SubmitAndWait(std::span<gfx::CommandList* const> lists,
                               std::optional<uint32_t> swapIndex) {
    gfx::SubmitDesc submit;
    submit.lists = lists;
    // Without a swap image no acquire signals the semaphore, and a batch waiting on it would never
    // start.
    if (swapIndex) {
        submit.waitSemaphores = {acquireSemaphores_[frameIndex]->Handle()};
        // Holds back the whole batch until the image is available, not just the blit at its end.
        submit.waitStages = {VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT};
        submit.signalSemaphores = {swapChain_->RenderDone(*swapIndex)};
    }
    submit.fence = fence_.get();
    // Timeline values must rise with each signal, so the counter goes up before it is used: after
    // the two startup batches, the next one signals 3.
    submit.fenceValue = ++fenceValue_;
    device_->Submit(submit);
    // Throws no result back: a wait past the limit or a lost device is reported through the
    // policy. It also means that submissions made here do not overlap.
    fence_->Wait(fenceValue_);
}

void GpuWrapper::PresentSwapImage(uint32_t swapIndex) {
    // Presentation waits for the semaphore that the frame's batch signals for this same image. A
    // result other than Ok only marks the chain, leaving the rebuild to the next acquire.
    const gfx::SwapResult r = swapChain_->Present(swapIndex, swapChain_->RenderDone(swapIndex));
    // A lost surface shows at the next acquire, which rebuilds it.
    if (r != gfx::SwapResult::Ok) swapChainStale_ = true;
    ++presentedFrames_;
}

void GpuWrapper::RecordFrame(std::span<const ViewFrustum> cullingFrustums) {
    FrameContext& frame = frameContexts_[frameIndex];
    auto& lists = frame.lists;
    // 1-2. The worker lists are the renderer's to open, on its workers.
    constexpr uint32_t kBegin = 0, kFinish = 4, kFinal = 5;
    for (uint32_t k : {kBegin, kFinish, kFinal}) {
        lists[k]->Reset();
        if (renderer) lists[k]->SetGraphicsRootSignature(renderer->GetRootSignature());
    }
    // 3.
    backBufferIndex = nextBackBuffer_;
    // Colour and depth are chosen by separate indices. With the frame index flipped every frame,
    // the pairs (frame, back buffer) run 0-0, 1-1, 0-2, 1-0, 0-1, 1-2 and then repeat.
    const gfx::Image& backBuffer = *backBuffers_[backBufferIndex];
    const gfx::Image& depth = *depthBuffers_[frameIndex];
    // 4-6.
    uint32_t workersRecorded = 0;
    if (renderer) {
        FrameInput input;
        input.frameIndex = frameIndex;
        input.eye = 0;
        input.sceneConstants = SceneConstantsView(frameIndex, 0);
        input.cullingFrustums = cullingFrustums;
        input.viewport = viewport_;
        input.scissor = scissor_;
        // A command list inherits no state from the one submitted before it, so both get the
        // viewport, scissor, constants and topology themselves.
        for (uint32_t k : {kFinish, kFinal}) {
            lists[k]->SetViewport(viewport_);
            lists[k]->SetScissor(scissor_);
            lists[k]->SetGraphicsRootDescriptorTable(kRootSceneConstants, input.sceneConstants);
            lists[k]->SetPrimitiveTopology(gfx::Topology::TriangleList);
        }
        // Lists 1 to 3 go to the workers. The returned count must be at most 3 and means the first
        // lists from 1 on, since those are the ones submitted below.
        workersRecorded = renderer->RenderGBuffer(input, *lists[kBegin],
                                                  std::span(lists).subspan(1, 3), *lists[kFinish]);
        // The back buffer is handed over in Present and must come back in RenderTarget, the state
        // the transition after the branches starts from.
        renderer->RenderFinal(input, *lists[kFinal],
                              {&backBuffer, gfx::ResourceState::Present, &depth});
    } else {
        // No scene renderer yet: the frame is black.
        lists[kFinal]->Transition(backBuffer, gfx::ResourceState::Present,
                                  gfx::ResourceState::RenderTarget);
        lists[kFinal]->ClearRenderTarget(backBuffer, {0, 0, 0, 1});
    }
    // 7.
    gfx::CommandList& last = *lists[kFinal];
    last.Transition(backBuffer, gfx::ResourceState::RenderTarget, gfx::ResourceState::Present);
    // Fixed for this frame here, so SubmitFrame saves a picture only if its copy was recorded.
    pending_.capture = captureRequested;
    // Recorded before the acquire and independent of it, so captures also work headless or with a
    // minimised window.
    if (pending_.capture) RecordCapture(last);
    // May rebuild the swap chain, so its images must not be looked up earlier. On false the frame
    // is submitted without a blit.
    pending_.present = AcquireSwapImage(&pending_.swapIndex);
    if (pending_.present) RecordPresentBlit(last, pending_.swapIndex);
    for (uint32_t k : {kBegin, kFinish, kFinal}) lists[k]->Close();
    // Submitted in list order; worker lists the renderer did not record stay out.
    pending_.listCount = 0;
    // With two worker lists recorded the order is 0, 1, 2, 4, 5 and the count 5; with three it is
    // 6, which fills the array.
    pending_.lists[pending_.listCount++] = lists[kBegin];
    for (uint32_t i = 0; i < workersRecorded; ++i)
        pending_.lists[pending_.listCount++] = lists[1 + i];
    pending_.lists[pending_.listCount++] = lists[kFinish];
    pending_.lists[pending_.listCount++] = lists[kFinal];
}

void GpuWrapper::SubmitFrame() {
    // Taken out and reset first, so nothing of this frame is left for the next one, even if a step
    // below throws.
    const PendingFrame pending = std::exchange(pending_, {});
    // 8-9.
    SubmitAndWait(std::span(pending.lists).first(pending.listCount),
                  pending.present ? std::optional(pending.swapIndex) : std::nullopt);
    // 10.
    if (pending.capture) {
        // The file is written from the mapped buffer, so this has to follow the wait above.
        SaveCapture();
        // Cleared only when a capture was made: a request set after RecordFrame stays for the next
        // frame.
        captureRequested = false;
    }
    // 11.
    if (pending.present) PresentSwapImage(pending.swapIndex);
    // Advances 0, 1, 2, 0 after the submission, while backBufferIndex still names the image just
    // rendered, which PreviousBackBufferIndex now returns too.
    nextBackBuffer_ = NextBackBufferIndex(backBufferIndex);
}

}  // namespace render
