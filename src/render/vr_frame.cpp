/*
 * Drives one headset frame from the runtime's begin call to its end call. The located head and eye
 * matrices go into the scene constants first, because the culling frustums are derived from them
 * and each eye's input carries both. Each eye then records its scene and final pass into its own
 * command lists and is submitted, left before right, with the copies to the headset at the tail of
 * the right eye's work. A single fence wait closes the frame, which is what lets the next one
 * reuse lists and constants and lets a capture be read back.
 */
#include "render/vr_frame.h"

#include <cstring>
#include <string>

#include <fmt/format.h>

#include "platform/fatal_error.h"
#include "platform/log.h"
#include "render/dds.h"
#include "render/renderer.h"

namespace render {

// The block and the set interleave frame and eye differently: frame 1, eye 0 uses scene block 2
// but renderer set 1. Neither index may stand in for the other.
VrFrameResources VrResourcesFor(uint32_t frame, uint32_t eye) {
    return {frame, GpuWrapper::SceneBlock(frame, eye, 2), frame, VYNRenderer::SetOf(frame, eye)};
}

VrFrame::VrFrame(GpuWrapper& gpu, HeadsetCompositor& headset)
    : gpu_(gpu), headset_(headset), width_(headset.EyeWidth()), height_(headset.EyeHeight()) {
    if (gpu_.EyeCount() != 2) throw platform::FatalError(1, {"VRの描画にはGPUが両目分必要です。"});
    gfx::Device& device = gpu_.GetDevice();
    // Vulkan failures while creating the objects are turned into a FatalError here, so callers
    // have one exception type to expect from creation.
    try {
        for (uint32_t frame = 0; frame < GpuWrapper::kFrameCount; ++frame)
            for (uint32_t eye = 0; eye < 2; ++eye)
                CreateEyeTarget(width_, height_, targets_[eye][frame], eye, frame);
        for (uint32_t f = 0; f < GpuWrapper::kFrameCount; ++f) {
            for (uint32_t eye = 0; eye < 2; ++eye) {
                FrameContext& fc = contexts_[f][eye];
                for (uint32_t k = 0; k < FrameContext::kListCount; ++k) {
                    fc.commandLists[k] = std::make_unique<gfx::CommandList>(
                        device, "VR frame " + std::to_string(f) + " eye " + std::to_string(eye) +
                                    " list " + std::to_string(k));
                    // `lists` holds plain pointers into `commandLists`, which owns the objects;
                    // replacing an owned list means refreshing its pointer too.
                    fc.lists[k] = fc.commandLists[k].get();
                }
            }
        }
        // Starts at 0 to match fenceValue_, which is incremented before each signal, so the first
        // frame signals and waits for 1.
        fence_ = std::make_unique<gfx::TimelineFence>(device, 0, "VR frame fence");
        gfx::BufferDesc capture;
        // Sized for one whole eye image, because RenderEyes copies the complete left target into
        // it at offset 0.
        capture.size = gfx::LevelBytes(kEyeFormat, width_, height_);
        capture.memory = gfx::MemoryUsage::Readback;
        capture.usage = gfx::kBufferCopyDest;
        capture.name = "VR capture readback";
        captureBuffer_ = std::make_unique<gfx::Buffer>(device, capture);
    } catch (const gfx::VulkanError& e) {
        throw platform::FatalError(1, {fmt::format("VRの描画先を作成できません。{}", e.what())});
    }
    // Needs the colour images created above. Every eye and frame index has its own slot, so one
    // pass here covers them all.
    WriteEyeTargetViews();
    // The shaders read the eye size from every block of the scene constants.
    for (uint32_t i = 0; i < GpuWrapper::kSceneBlockCount; ++i) {
        // WriteSceneConstants does not set these two fields, so each block has to receive them
        // here.
        SceneConstants& c = *gpu_.GetSceneConstants(i);
        c.renderWidth = float(width_);
        c.renderHeight = float(height_);
    }
}

VrFrame::~VrFrame() {
    // Members are destroyed after this body runs, so the wait keeps queued work from using images,
    // lists or buffers that are being freed.
    gpu_.GetDevice().WaitIdle();
}

void VrFrame::CreateEyeTarget(uint32_t width, uint32_t height, RenderTargetRecord& target,
                              uint32_t eye, uint32_t frame) {
    gfx::Device& device = gpu_.GetDevice();
    const std::string which = "Eye:" + std::to_string(eye) + " Frame:" + std::to_string(frame);
    // The starting state PixelShaderResource is the one RenderEyes names when it hands the target
    // to RenderFinal and the one it restores at the end. The three places have to change together.
    target.color = std::make_unique<gfx::Image>(
        device,
        gfx::ColorAttachmentDesc(width, height, kEyeFormat, gfx::ResourceState::PixelShaderResource,
                                 "m_pTexture " + which));
    target.depth = std::make_unique<gfx::Image>(
        device, gfx::DepthAttachmentDesc(width, height, GpuWrapper::kDepthFormat,
                                         "m_pDepthStencil " + which));
}

void VrFrame::ResetEyeLists(FrameContext& context) {
    // The worker lists (1-3) are the renderer's to open, on its workers.
    for (uint32_t k : {0u, 4u, 5u}) {
        // The lists of this frame index must no longer be in use on the GPU; the fence wait at the
        // end of RenderEyes ensures that for earlier frames.
        context.lists[k]->Reset();
        if (gpu_.renderer)
            context.lists[k]->SetGraphicsRootSignature(gpu_.renderer->GetRootSignature());
    }
}

void VrFrame::WriteEyeTargetViews() {
    for (uint32_t frame = 0; frame < GpuWrapper::kFrameCount; ++frame)
        for (uint32_t eye = 0; eye < 2; ++eye)
            gpu_.GetDevice().Descriptors().WriteShaderResourceView(EyeTargetView(eye, frame),
                                                                   *targets_[eye][frame].color);
}

// Has to finish for both eyes before the first EyeInput call, since each input copies the frustums
// of both; otherwise the left eye would cull against the right eye's previous frustum.
void VrFrame::WriteSceneConstants(const HeadsetFrame& frame) {
    const uint32_t f = gpu_.GetFrameIndex();
    for (uint32_t eye = 0; eye < 2; ++eye) {
        SceneConstants& c = *gpu_.GetSceneConstants(f, eye);
        std::memcpy(c.view, frame.eyes[eye].view, sizeof(c.view));
        std::memcpy(c.projection, frame.eyes[eye].projection, sizeof(c.projection));
        // The located head, not a row of an eye's view matrix.
        std::memcpy(c.cameraPosition, frame.cameraPosition, sizeof(c.cameraPosition));
        std::memcpy(c.viewDirection, frame.viewDirection, sizeof(c.viewDirection));
        // Reads the block just written, so it must follow the copies of the view and projection.
        frustums_[eye] = CullingFrustumOf(c);
    }
}

FrameInput VrFrame::EyeInput(uint32_t eye) const {
    FrameInput input;
    input.frameIndex = gpu_.GetFrameIndex();
    input.eye = eye;
    input.sceneConstants = gpu_.SceneConstantsView(input.frameIndex, eye);
    input.cullingFrustums = frustums_;
    input.viewport = {0, 0, float(width_), float(height_), 0, 1};
    input.scissor = {0, 0, int32_t(width_), int32_t(height_)};
    return input;
}

void VrFrame::EndFrameVR() {
    HeadsetFrame frame;
    // A false return leaves no frame open, so EndFrame is not called. After a true return, both
    // ways out below call it.
    if (!headset_.BeginFrame(&frame)) return;  // no headset: nothing to draw or show
    if (!frame.render || !gpu_.renderer) {
        headset_.EndFrame(false);
        return;
    }
    const uint32_t f = gpu_.GetFrameIndex();
    ResetEyeLists(contexts_[f][0]);
    ResetEyeLists(contexts_[f][1]);
    WriteSceneConstants(frame);
    // Read once, so that the copy recorded in RenderEyes and the save below agree. The early
    // returns above leave a request pending for a later frame.
    const bool capture = gpu_.captureRequested;
    const bool copied = RenderEyes(capture);
    headset_.EndFrame(copied);
    if (copied) ++submittedFrames_;
    // Runs after the fence wait inside RenderEyes, so the buffer is filled, and after EndFrame, so
    // writing the file does not delay the handover. It does not depend on `copied`, because the
    // capture comes from the eye target.
    if (capture) {
        SaveCapture();
        gpu_.captureRequested = false;
    }
}

uint32_t VrFrame::RenderEyeScene(const FrameInput& input, FrameContext& context) {
    auto& lists = context.lists;
    // Command lists do not inherit state from each other, so both are set up separately.
    // ResetEyeLists must have opened them and set the root signature before the table is bound.
    for (uint32_t k : {4u, 5u}) {
        lists[k]->SetViewport(input.viewport);
        lists[k]->SetScissor(input.scissor);
        lists[k]->SetGraphicsRootDescriptorTable(kRootSceneConstants, input.sceneConstants);
        lists[k]->SetPrimitiveTopology(gfx::Topology::TriangleList);
    }
    // The subspan is lists 1 to 3, the worker lists; the result says how many of them were
    // recorded.
    return gpu_.renderer->RenderGBuffer(input, *lists[0], std::span(lists).subspan(1, 3),
                                        *lists[4]);
}

bool VrFrame::RenderEyes(bool capture) {
    using gfx::ResourceState;
    const uint32_t f = gpu_.GetFrameIndex();
    gfx::Device& device = gpu_.GetDevice();
    bool copied = false;
    for (uint32_t eye = 0; eye < 2; ++eye) {
        FrameContext& context = contexts_[f][eye];
        auto& lists = context.lists;
        const FrameInput input = EyeInput(eye);
        const uint32_t workersRecorded = RenderEyeScene(input, context);
        const RenderTargetRecord& target = targets_[eye][VrResourcesFor(f, eye).eyeTarget];
        gpu_.renderer->RenderFinal(
            input, *lists[5],
            {target.color.get(), ResourceState::PixelShaderResource, target.depth.get()});
        // The copies wait for the second eye because only then are both pictures drawn. The left
        // target has stayed in RenderTarget since its own submission, which is why both barriers
        // start from that state.
        if (eye == 1) {
            gfx::CommandList& last = *lists[5];
            const gfx::Image& left = *targets_[0][f].color;
            const gfx::Image& right = *targets_[1][f].color;
            const gfx::Barrier toCopy[2] = {
                {&left, ResourceState::RenderTarget, ResourceState::CopySource},
                {&right, ResourceState::RenderTarget, ResourceState::CopySource}};
            last.ResourceBarrier(toCopy);
            const gfx::Image* images[2] = {headset_.AcquireEyeImage(0),
                                           headset_.AcquireEyeImage(1)};
            // Both images or neither: with one missing, nothing is copied and the frame ends as
            // not rendered, but the targets still go through the barriers below.
            copied = images[0] && images[1];
            for (uint32_t e = 0; e < 2 && copied; ++e) {
                last.Transition(*images[e], ResourceState::RenderTarget, ResourceState::CopyDest);
                // A copy, not a blit: the bytes are already encoded.
                last.CopyImage(e ? right : left, *images[e]);
                last.Transition(*images[e], ResourceState::CopyDest, ResourceState::RenderTarget);
            }
            // Must stay between the two barrier pairs, while the left target is in CopySource.
            if (capture) {
                last.CopyImageToBuffer(left, *captureBuffer_, 0);
                last.BufferBarrier(*captureBuffer_, ResourceState::CopyDest,
                                   ResourceState::GenericRead);
            }
            const gfx::Barrier toRead[2] = {
                {&left, ResourceState::CopySource, ResourceState::PixelShaderResource},
                {&right, ResourceState::CopySource, ResourceState::PixelShaderResource}};
            last.ResourceBarrier(toRead);
        }
        // Lists 1 to 3 are absent because ResetEyeLists did not open them.
        for (uint32_t k : {0u, 4u, 5u}) lists[k]->Close();
        // In list order; worker lists the renderer did not record stay out.
        std::array<gfx::CommandList*, FrameContext::kListCount> recorded{};
        // With two worker lists recorded, the submission is lists 0, 1, 2, 4, 5 and `count` is 5.
        uint32_t count = 0;
        recorded[count++] = lists[0];
        for (uint32_t i = 0; i < workersRecorded; ++i) recorded[count++] = lists[1 + i];
        recorded[count++] = lists[4];
        recorded[count++] = lists[5];
        gfx::SubmitDesc submit;
        submit.lists = std::span(recorded.data(), count);
        // Only the later submission carries the fence, so one value stands for the whole frame.
        if (eye == 1) {
            submit.fence = fence_.get();
            submit.fenceValue = ++fenceValue_;
        }
        device.Submit(submit);
    }
    fence_->Wait(fenceValue_);
    return copied;
}

void VrFrame::SaveCapture() {
    // Makes the GPU's writes visible to the CPU; mapped memory that is cached may otherwise still
    // show old bytes.
    captureBuffer_->Invalidate();
    const uint8_t* texels = captureBuffer_->Mapped();
    // The same layout as a desktop capture.
    ImageData image =
        dds::FromTexels(VK_FORMAT_R8G8B8A8_UNORM, width_, height_,
                        std::vector<uint8_t>(texels, texels + captureBuffer_->Size()));
    SaveCaptureFile(image, gpu_.capturePath);
}

}  // namespace render
