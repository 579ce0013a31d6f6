/*
 * Turns the view and projection floats of the current frame's scene constants into culling
 * frustums, and gathers what a scene renderer needs into a RendererSetup.
 */
#include "render/frame_culling.h"

#include <cstring>

#include "render/descriptor_heap.h"

namespace {
Matrix FromFloats(const float* m) {
    Matrix out;
    std::memcpy(out.m, m, sizeof(out.m));
    return out;
}
}  // namespace

void FrameCulling::UpdateFrustums() {
    // With VR in frame 1 this reads blocks 2 and 3. Without VR it reads block 1, and the second
    // frustum keeps its default.
    for (uint32_t eye = 0; eye < (vr_ ? 2u : 1u); ++eye) {
        const SceneConstants& c = *gpu_.GetSceneConstants(SceneBlock(eye));
        frustums_[eye] = CullingFrustum(FromFloats(c.view), FromFloats(c.projection));
    }
}

std::unique_ptr<VYNRenderer> CreateRenderer(GpuWrapper& gpu, const RendererHost& host, bool vr,
                                            uint32_t width, uint32_t height,
                                            float outlineThreshold) {
    RendererSetup setup;
    setup.device = &gpu.GetDevice();
    setup.host = &host;
    setup.vr = vr;
    setup.width = width;
    setup.height = height;
    setup.block = AllocateDescriptorBlock(VYNRenderer::BlockSize(vr)).At(0);
    setup.outlineThreshold = outlineThreshold;
    return VYNRenderer::CreateOrExit(setup);
}
