#pragma once
// The one interface through which the frame owner (the GPU wrapper, or a test's frame
// driver) drives a scene renderer. Everything the renderer needs of the frame comes down
// in a FrameInput; the renderer never asks its owner for anything.
#include <array>
#include <cstdint>
#include <span>

#include "render/gfx/gfx.h"
#include "render/shader_interface.h"
#include "render/view_frustum.h"

namespace render {

// The size frames are rendered at for the active output: the window's client area times
// the render scale on the desktop, the headset's recommended eye size in VR.
struct OutputSize {
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t eyeCount = 1;  // 2 for a headset
};

// The window as output: its client size times the render scale, at least 1 x 1.
OutputSize WindowOutput(int32_t clientWidth, int32_t clientHeight, int32_t renderScale);

// The frame being recorded, as its owner hands it down.
struct FrameInput {
    uint32_t frameIndex = 0;  // 0 or 1
    uint32_t eye = 0;         // 0 on the desktop; 0 left and 1 right in VR
    // The heap slot of the SceneConstants of this frame and eye.
    gfx::DescriptorHandle sceneConstants;
    // One frustum on the desktop, the left and the right eye's in VR: every eye of a frame
    // culls against all of them, so a part is either drawn to both eyes or to none.
    std::span<const ViewFrustum> cullingFrustums;
    // The eye's viewport and scissor rectangle, for the lists the renderer opens itself.
    gfx::Viewport viewport;
    gfx::Rect scissor;
};

// The culling frustum of the camera in a scene constant block.
ViewFrustum CullingFrustumOf(const SceneConstants& constants);

// The desktop camera of a frame, as the viewer hands it down with the frame; the wrapper
// writes it into the scene constants of the frame it renders.
struct FrameCamera {
    platform::Matrix view = platform::Matrix::Identity();
    platform::Matrix projection = platform::Matrix::Identity();
    std::array<float, 3> position{};   // the eye
    std::array<float, 3> direction{};  // the camera's Z axis in the world
};

// Writes `camera` into a scene constant block; the rest of the block stays as it is.
void WriteCamera(const FrameCamera& camera, SceneConstants& constants);

// Where the composite and forward passes of an eye go.
struct FrameTarget {
    const gfx::Image* color = nullptr;  // handed over in `state`, left in RenderTarget
    gfx::ResourceState state = gfx::ResourceState::Present;
    const gfx::Image* depth = nullptr;  // cleared when given (in DepthWrite)
};

class FrameRenderer {
public:
    // The main root signature, set on every list of the frame before the passes.
    virtual const gfx::PipelineLayout& GetRootSignature() = 0;
    // The geometry pass of one eye: `begin` opens it, worker lists record the geometry
    // lists, `finish` closes it. `begin` and `finish` come open with the root signature set.
    // The worker lists come closed (their last submission finished): the renderer opens,
    // prepares (root signature, viewport, scissor, scene constants), records and closes
    // the first n of them on its own threads and returns n; those n are submitted in
    // order between `begin` and `finish`, the others not at all.
    virtual uint32_t RenderGBuffer(const FrameInput& frame, gfx::CommandList& begin,
                                   std::span<gfx::CommandList* const> workers,
                                   gfx::CommandList& finish) = 0;
    // The composite and forward passes of one eye into `target`.
    virtual void RenderFinal(const FrameInput& frame, gfx::CommandList& list,
                             const FrameTarget& target) = 0;

protected:
    ~FrameRenderer() = default;
};

}  // namespace render
