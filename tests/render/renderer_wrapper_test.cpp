// The renderer inside the GPU wrapper's own frame: the wrapper records, submits and keeps
// the picture; the renderer culls against the frustum of the published scene constants,
// handed down with the frame.
#include <cstring>

#include "render/descriptor_heap.h"
#include "render/gpu_wrapper.h"
#include "render/renderer.h"
#include "test_scene.h"
#include "testing/gpu_fixture.h"
#include "testing/perspective.h"
#include "testing/test_renderer.h"

using namespace render;

namespace {

using vyn_test::QuadDesc;
using vyn_test::QuadKind;

TEST(RendererInWrapper, FramesShowWhatTheCameraSees) {
    vyn_test::ValidationLog log;
    GpuWrapperDesc desc = vyn_test::ValidatedWrapperDesc(log, 32, 32);
    desc.renderScale = 1;
    desc.scaleDownRate = 1.0f;
    desc.tessellationFactorOutside = desc.tessellationFactorInside = 2;
    auto gpu = std::make_unique<GpuWrapper>(desc);
    {
        // The renderer lives in this inner scope so that it is destroyed before the wrapper whose
        // device it was built on.
        auto renderer =
            vyn_test::MakeTestRenderer(gpu->GetDevice(), gpu->RenderWidth(), gpu->RenderHeight(),
                                       {.outlineThreshold = 1000.0f, .neutralTonemap = false});
        gpu->renderer = renderer.get();
        const platform::Matrix view = platform::Matrix::Identity(),
                               projection = vyn_test::Perspective(1.0f);
        // The frame index advances below, so each frame slot gets the same camera; a slot left out
        // would be drawn with other matrices.
        for (uint32_t frame = 0; frame < GpuWrapper::kFrameCount; ++frame) {
            SceneConstants& c = *gpu->GetSceneConstants(frame, 0);
            std::memcpy(c.view, view.m, sizeof(c.view));
            std::memcpy(c.projection, projection.m, sizeof(c.projection));
        }
        // Taken after the loop, because the frustum is computed from the matrices just written to
        // slot 0.
        const ViewFrustum frustum = CullingFrustumOf(*gpu->GetSceneConstants(0, 0));
        EXPECT_EQ(FrustumContainsBox(frustum, {{0, 0, -5}, {1, 1, 1}}), ContainmentType::Contains);

        vyn_test::TestScene scene(gpu->GetDevice(), AllocateDescriptorBlock(64).At(0));
        QuadDesc red{QuadKind::Stage, -0.9f, -0.9f, -0.1f, 0.9f, -5, {1, 0, 0, 1}};
        red.box = AxisAlignedBox{{0, 0, -5}, {1, 1, 1}};
        QuadDesc hidden{QuadKind::Stage, 0.1f, -0.9f, 0.9f, 0.9f, -5, {0, 1, 0, 1}};
        // The quad itself sits at z -5 like the red one, but its box spans z 4 to 6, behind a
        // camera that looks along -z. Culling by the box is thus what keeps green out of the
        // picture.
        hidden.box = AxisAlignedBox{{0, 0, 5}, {1, 1, 1}};
        renderer->Lists()[DrawListIndex::Stage] = {&scene.Add(red), &scene.Add(hidden)};

        for (int frame = 0; frame < 2; ++frame) {
            gpu->WaitForNextFrame();
            gpu->AdvanceFrameIndex();
            gpu->EndFrame({&frustum, 1});
        }
        const auto texels =
            gfx::ReadbackImage(gpu->GetDevice(), gpu->BackBuffer(gpu->GetBackBufferIndex()),
                               gfx::ResourceState::Present);
        const auto left = vyn_test::PixelAt(texels, 32, 8, 16);
        const auto right = vyn_test::PixelAt(texels, 32, 24, 16);
        EXPECT_EQ(left[0], 255);
        EXPECT_EQ(left[1], 0);
        EXPECT_EQ(right[1], 0) << "the part behind the camera is culled";
        // The wrapper holds a plain pointer and outlives the renderer, so the pointer is cleared
        // before the scope ends.
        gpu->renderer = nullptr;
    }
    // The wrapper goes first so that messages raised while it is torn down are in the log when it
    // is checked.
    gpu.reset();
    vyn_test::ExpectNoValidationMessages(log);
}

}  // namespace
