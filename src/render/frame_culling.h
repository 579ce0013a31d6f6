#pragma once
// The frame owner's side of the scene renderer: the frame index and scene constants of the
// GPU wrapper, and the culling frustums rebuilt from those constants whenever a camera
// changes them.
#include <array>
#include <memory>

#include "render/gpu_wrapper.h"
#include "render/renderer.h"
#include "render/view_frustum.h"

class FrameCulling : public RendererHost {
public:
    FrameCulling(GpuWrapper& gpu, bool vr) : gpu_(gpu), vr_(vr) {}

    uint32_t FrameIndex() const override { return gpu_.GetFrameIndex(); }
    std::span<const ViewFrustum> CullingFrustums() const override {
        return {frustums_.data(), vr_ ? 2u : 1u};
    }
    gfx::DescriptorHandle SceneConstantsView(uint32_t eye) const override {
        return gpu_.OwnBlockHandle(SceneBlock(eye));
    }
    uint32_t SceneBlock(uint32_t eye) const {
        return vr_ ? eye + 2 * gpu_.GetFrameIndex() : gpu_.GetFrameIndex();
    }

    // Rebuilds the frustum of each eye from the view and projection of its scene
    // constants in the current frame.
    void UpdateFrustums();

private:
    GpuWrapper& gpu_;
    bool vr_;
    std::array<ViewFrustum, 2> frustums_{};  // the default frustum until the first update
};

// Carves the renderer's descriptor block and builds the renderer at the wrapper's render
// size (VR: the headset's size); a failure is logged and ends the process.
std::unique_ptr<VYNRenderer> CreateRenderer(GpuWrapper& gpu, const RendererHost& host, bool vr,
                                            uint32_t width, uint32_t height,
                                            float outlineThreshold);
