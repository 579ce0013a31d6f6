#pragma once
// The VR half of the GPU wrapper: each frame is rendered twice, once per eye, into eye
// targets of its own and copied into the headset runtime's images.
//
// Per frame index f and eye e: the frame-context pair f, the scene constants block
// e + 2f, the eye target [e][f] and the renderer's target set f + 2e. The left eye's
// lists are submitted before the right eye's are recorded; the right eye's last list
// copies both eye images out and returns both targets to PixelShaderResource, the state
// they begin every frame in (the stage monitor samples the other frame's left target).
#include <array>
#include <cstdint>
#include <memory>

#include "render/descriptor_heap.h"
#include "render/gpu_wrapper.h"
#include "render/headset.h"

class FrameCulling;

struct VrFrameResources {
    uint32_t contextPair;
    uint32_t sceneBlock;
    uint32_t eyeTarget;  // index of the frame within the eye's targets
    uint32_t rendererSet;
};
VrFrameResources VrResourcesFor(uint32_t frame, uint32_t eye);

class VrFrame {
public:
    static constexpr VkFormat kEyeFormat = VK_FORMAT_R8G8B8A8_SRGB;

    // Eye targets at the headset's eye size; the scene constants get that size too.
    VrFrame(GpuWrapper& gpu, FrameCulling& culling, HeadsetCompositor& headset);
    ~VrFrame();
    VrFrame(const VrFrame&) = delete;
    VrFrame& operator=(const VrFrame&) = delete;

    // The frame end of VR mode: waits for the headset, renders both eyes, hands them over
    // and serves a pending capture with the left eye's image. The GPU is idle after it.
    void EndFrameVR();

    const gfx::Image& EyeTarget(uint32_t eye, uint32_t frame) const {
        return *targets_[eye][frame].color;
    }
    // Shader-resource view of an eye target (slot eye + 2 x frame of the VR block).
    gfx::DescriptorHandle EyeTargetView(uint32_t eye, uint32_t frame) const {
        return block_.At(eye + 2 * frame);
    }
    uint64_t SubmittedFrames() const { return submittedFrames_; }

private:
    void CreateEyeTarget(uint32_t width, uint32_t height, RenderTargetRecord& target, uint32_t eye,
                         uint32_t frame);
    void ResetEyeLists(FrameContext& context);
    void WriteSceneConstants(const HeadsetFrame& frame);
    // Records and submits both eyes; true when the eye images were copied out.
    bool RenderEyes(bool capture);
    void RenderEyeScene(uint32_t eye, FrameContext& context);
    void SaveCapture();

    GpuWrapper& gpu_;
    FrameCulling& culling_;
    HeadsetCompositor& headset_;
    uint32_t width_, height_;
    std::array<std::array<RenderTargetRecord, GpuWrapper::kFrameCount>, 2> targets_;
    std::array<std::array<FrameContext, 2>, GpuWrapper::kFrameCount> contexts_;
    DescriptorBlock block_;
    std::unique_ptr<gfx::TimelineFence> fence_;
    uint64_t fenceValue_ = 0;
    std::unique_ptr<gfx::Buffer> captureBuffer_;
    uint64_t submittedFrames_ = 0;
};
