#pragma once
// A headless frame owner for the renderer's tests: it keeps the scene constants, the
// culling frustums and six command lists per eye, and drives the renderer through its
// FrameRenderer interface the way the GPU wrapper does, into its own targets.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "render/gfx/gfx.h"
#include "render/renderer.h"
#include "render/shader_interface.h"
#include "render/view_frustum.h"
#include "testing/perspective.h"

namespace vyn_test {

class FrameDriver {
public:
    // Heap slots: `sceneSlots` .. +3 for the four scene constant blocks.
    FrameDriver(gfx::Device& device, uint32_t width, uint32_t height, bool vr,
                gfx::DescriptorHandle sceneSlots)
        : device_(device), width_(width), height_(height), vr_(vr), sceneSlots_(sceneSlots) {
        sceneBuffer_ = std::make_unique<gfx::Buffer>(
            device, gfx::BufferDesc{1024, gfx::MemoryUsage::Upload, gfx::kBufferConstants,
                                    "scene constants"});
        for (uint32_t i = 0; i < 4; ++i) {
            device.Descriptors().WriteConstantBufferView(sceneSlots + i, *sceneBuffer_, 256 * i,
                                                         256);
            render::SceneConstants block{};
            std::memcpy(block.view, platform::Matrix::Identity().m, sizeof(block.view));
            std::memcpy(block.projection, platform::Matrix::Identity().m, sizeof(block.projection));
            block.scaleDownRate = 1.0f;
            block.renderWidth = static_cast<float>(width);
            block.renderHeight = static_cast<float>(height);
            block.tessellation_factor_outside = 2.0f;
            block.tessellation_factor_inside = 2.0f;
            std::memcpy(sceneBuffer_->Mapped() + 256 * i, &block, sizeof(block));
        }
        for (uint32_t eye = 0; eye < (vr ? 2u : 1u); ++eye) {
            for (uint32_t k = 0; k < 6; ++k)
                lists_[eye][k] = std::make_unique<gfx::CommandList>(device, "frame list");
            targets_[eye] = std::make_unique<gfx::Image>(
                device,
                gfx::ColorAttachmentDesc(width, height, VK_FORMAT_R8G8B8A8_UNORM,
                                         gfx::ResourceState::PixelShaderResource, "frame target"));
            // One readback buffer per eye for the driver's life, copied into by every frame.
            readbacks_[eye] = std::make_unique<gfx::Buffer>(
                device, gfx::BufferDesc{uint64_t{width} * height * 4, gfx::MemoryUsage::Readback,
                                        gfx::kBufferCopyDest, "frame readback"});
        }
        fence_ = std::make_unique<gfx::TimelineFence>(device, 0, "frame fence");
    }

    // The validation layer does not see waits on timeline fences; an idle wait tells it that
    // memory freed after this driver's frames is no longer in use.
    ~FrameDriver() { device_.WaitIdle(); }

    // What the renderer gets of the current frame for one eye.
    render::FrameInput Input(uint32_t eye) const {
        render::FrameInput input;
        input.frameIndex = frameIndex_;
        input.eye = eye;
        input.sceneConstants = sceneSlots_ + (vr_ ? eye + 2 * frameIndex_ : frameIndex_);
        input.cullingFrustums = {frustums_.data(), vr_ ? 2u : 1u};
        input.viewport = {0, 0, static_cast<float>(width_), static_cast<float>(height_), 0, 1};
        input.scissor = {0, 0, static_cast<int32_t>(width_), static_cast<int32_t>(height_)};
        return input;
    }

    // Writes the camera of one eye into both frames' blocks and rebuilds its frustum.
    void SetCamera(uint32_t eye, const platform::Matrix& view, const platform::Matrix& projection) {
        for (uint32_t frame = 0; frame < 2; ++frame) {
            auto* block = reinterpret_cast<render::SceneConstants*>(
                sceneBuffer_->Mapped() + 256 * (vr_ ? eye + 2 * frame : frame));
            std::memcpy(block->view, view.m, sizeof(block->view));
            std::memcpy(block->projection, projection.m, sizeof(block->projection));
        }
        // As the viewer's camera publisher does: the frustum of the published constants.
        frustums_[eye] = render::CullingFrustumOf(*reinterpret_cast<const render::SceneConstants*>(
            sceneBuffer_->Mapped() + 256 * (vr_ ? eye : 0)));
    }

    // The eye's place in the world, as the shaders read it (highlights, silhouettes), in
    // both frames' blocks.
    void SetCameraPosition(uint32_t eye, const std::array<float, 3>& position) {
        for (uint32_t frame = 0; frame < 2; ++frame) {
            auto* block = reinterpret_cast<render::SceneConstants*>(
                sceneBuffer_->Mapped() + 256 * (vr_ ? eye + 2 * frame : frame));
            std::memcpy(block->cameraPosition, position.data(), sizeof(block->cameraPosition));
        }
    }

    // Records and runs one frame; the frame index flips afterwards.
    void RenderFrame(render::FrameRenderer& renderer) {
        for (uint32_t eye = 0; eye < (vr_ ? 2u : 1u); ++eye) {
            auto& lists = lists_[eye];
            Prepare(renderer, eye, {0, 4, 5});
            gfx::CommandList* workers[] = {lists[1].get(), lists[2].get(), lists[3].get()};
            const uint32_t recorded =
                renderer.RenderGBuffer(Input(eye), *lists[0], workers, *lists[4]);
            std::vector<gfx::CommandList*> submitted = {lists[0].get()};
            for (uint32_t i = 0; i < recorded; ++i) submitted.push_back(workers[i]);
            submitted.push_back(lists[4].get());
            submitted.push_back(lists[5].get());
            Finish(renderer, eye, submitted);
        }
        frameIndex_ = (frameIndex_ + 1) % 2;
    }

    // Only the composite and forward passes of eye 0, over the G-buffer as it stands.
    void CompositeOnly(render::FrameRenderer& renderer) {
        Prepare(renderer, 0, {5});
        Finish(renderer, 0, {lists_[0][5].get()});
    }

    // The target of the last frame, as tightly packed RGBA rows.
    std::vector<uint8_t> ReadTarget(uint32_t eye = 0) {
        const gfx::Buffer& b = *readbacks_[eye];
        b.Invalidate();
        return {b.Mapped(), b.Mapped() + b.Size()};
    }
    const gfx::Image& Target(uint32_t eye = 0) const { return *targets_[eye]; }

private:
    // Opens the lists of an eye that the frame owner opens, with the state it sets; the
    // worker lists are the renderer's to open.
    void Prepare(render::FrameRenderer& renderer, uint32_t eye,
                 std::initializer_list<uint32_t> which) {
        for (uint32_t k : which) {
            gfx::CommandList& l = *lists_[eye][k];
            l.Reset();
            l.SetGraphicsRootSignature(renderer.GetRootSignature());
            if (k == 0) continue;
            l.SetViewport(Input(eye).viewport);
            l.SetScissor(Input(eye).scissor);
            l.SetGraphicsRootDescriptorTable(render::kRootSceneConstants,
                                             Input(eye).sceneConstants);
            l.SetPrimitiveTopology(gfx::Topology::TriangleList);
        }
    }

    // Records the composite, closes the lists the frame owner opened, submits `submitted`
    // (list 5 last) and waits for them.
    void Finish(render::FrameRenderer& renderer, uint32_t eye,
                std::vector<gfx::CommandList*> submitted) {
        auto& lists = lists_[eye];
        renderer.RenderFinal(Input(eye), *lists[5],
                             {targets_[eye].get(), gfx::ResourceState::PixelShaderResource});
        using gfx::ResourceState;
        gfx::CommandList& last = *lists[5];
        last.Transition(*targets_[eye], ResourceState::RenderTarget, ResourceState::CopySource);
        last.BufferBarrier(*readbacks_[eye], ResourceState::CopyDest, ResourceState::CopyDest);
        last.CopyImageToBuffer(*targets_[eye], *readbacks_[eye], 0);
        last.BufferBarrier(*readbacks_[eye], ResourceState::CopyDest, ResourceState::GenericRead);
        last.Transition(*targets_[eye], ResourceState::CopySource,
                        ResourceState::PixelShaderResource);
        for (uint32_t k : {0u, 4u, 5u})
            if (std::find(submitted.begin(), submitted.end(), lists[k].get()) != submitted.end())
                lists[k]->Close();
        gfx::SubmitDesc submit;
        submit.lists = submitted;
        submit.fence = fence_.get();
        submit.fenceValue = ++fenceValue_;
        device_.Submit(submit);
        fence_->Wait(fenceValue_);
    }

    gfx::Device& device_;
    uint32_t width_, height_;
    bool vr_;
    gfx::DescriptorHandle sceneSlots_;
    uint32_t frameIndex_ = 0;
    std::array<render::ViewFrustum, 2> frustums_{};
    std::unique_ptr<gfx::Buffer> sceneBuffer_;
    std::array<std::array<std::unique_ptr<gfx::CommandList>, 6>, 2> lists_;
    std::array<std::unique_ptr<gfx::Image>, 2> targets_;
    std::array<std::unique_ptr<gfx::Buffer>, 2> readbacks_;
    std::unique_ptr<gfx::TimelineFence> fence_;
    uint64_t fenceValue_ = 0;
};

}  // namespace vyn_test
