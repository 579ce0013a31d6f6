#pragma once
// The VR half of the GPU wrapper: each frame is rendered twice, once per eye, into eye
// targets of its own and copied into the headset runtime's images.
//
// Per frame index f and eye e: the frame-context pair f, the scene constants block
// e + 2f, the eye target [e][f] and the renderer's target set f + 2e. Each eye is handed
// to the renderer as a FrameInput that culls against both eyes' frustums, taken from the
// constants the frame published. The left eye's lists are submitted before the right
// eye's are recorded; the right eye's last list copies both eye images out and returns
// both targets to PixelShaderResource, the state they begin every frame in. After a frame
// the wrapper's eye-target slot of each eye views that frame's target, so the next frame
// (the stage monitor) samples the picture just finished.
//
// The composite and forward passes already tone-map and gamma-encode, so the eye targets
// (and the VR G-buffer's first target) are UNORM and their bytes are copied unchanged
// into the runtime's sRGB images, which is how the runtime reads encoded colour.
#include <array>
#include <cstdint>
#include <memory>

#include "render/gpu_wrapper.h"
#include "render/headset.h"
#include "render/view_frustum.h"

namespace render {

struct VrFrameResources {
    uint32_t contextPair;
    uint32_t sceneBlock;
    uint32_t eyeTarget;  // index of the frame within the eye's targets
    uint32_t rendererSet;
};
VrFrameResources VrResourcesFor(uint32_t frame, uint32_t eye);

class VrFrame {
public:
    static constexpr VkFormat kEyeFormat = VK_FORMAT_R8G8B8A8_UNORM;
    // The runtime's image format that takes the eye targets' bytes as they are.
    static constexpr VkFormat kHeadsetFormat = VK_FORMAT_R8G8B8A8_SRGB;

    // Eye targets at the headset's eye size; the scene constants get that size too. The
    // wrapper must have been made for two eyes. A failure throws platform::FatalError.
    VrFrame(GpuWrapper& gpu, HeadsetCompositor& headset);
    ~VrFrame();
    VrFrame(const VrFrame&) = delete;
    VrFrame& operator=(const VrFrame&) = delete;

    // The frame end of VR mode: waits for the headset, renders both eyes, hands them over
    // and serves a pending capture with the left eye's image. The GPU is idle after it.
    void EndFrameVR();

    const gfx::Image& EyeTarget(uint32_t eye, uint32_t frame) const {
        return *targets_[eye][frame].color;
    }
    // The wrapper's shader-resource slot of an eye's target of one frame index; the
    // previous frame's images stay readable while the current ones are drawn.
    gfx::DescriptorHandle EyeTargetView(uint32_t eye, uint32_t frame) const {
        return gpu_.OwnBlockHandle(GpuWrapper::OwnSlot::EyeTarget(frame, eye));
    }
    // The culling frustums of the last frame rendered (left, right).
    const std::array<ViewFrustum, 2>& CullingFrustums() const { return frustums_; }
    uint64_t SubmittedFrames() const { return submittedFrames_; }

private:
    void CreateEyeTarget(uint32_t width, uint32_t height, RenderTargetRecord& target, uint32_t eye,
                         uint32_t frame);
    void ResetEyeLists(FrameContext& context);
    void WriteSceneConstants(const HeadsetFrame& frame);
    FrameInput EyeInput(uint32_t eye) const;
    // Records and submits both eyes; true when the eye images were copied out.
    bool RenderEyes(bool capture);
    uint32_t RenderEyeScene(const FrameInput& input, FrameContext& context);
    // Points each eye's slot at its target of `frame`.
    void WriteEyeTargetViews();
    void SaveCapture();

    GpuWrapper& gpu_;
    HeadsetCompositor& headset_;
    uint32_t width_, height_;
    std::array<std::array<RenderTargetRecord, GpuWrapper::kFrameCount>, 2> targets_;
    std::array<std::array<FrameContext, 2>, GpuWrapper::kFrameCount> contexts_;
    std::array<ViewFrustum, 2> frustums_{};
    std::unique_ptr<gfx::TimelineFence> fence_;
    uint64_t fenceValue_ = 0;
    std::unique_ptr<gfx::Buffer> captureBuffer_;
    uint64_t submittedFrames_ = 0;
};

}  // namespace render
