#pragma once
// The deferred scene renderer: a geometry pass into a three-target G-buffer recorded by
// worker threads with frustum culling, then a composite with tone mapping and outlines and
// the forward passes into the frame's target.
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <semaphore>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "render/draw_list.h"
#include "render/frame_renderer.h"
#include "render/gfx/gfx.h"
#include "render/pipeline_desc.h"
#include "render/shader_interface.h"
#include "render/view_frustum.h"

namespace render {

// Below this many drawables in the geometry lists one worker records the whole geometry
// pass: waking the others and opening their lists costs more than they save. From
// bench_renderer_cull: three workers are slower at 1000 drawables and faster at 3000.
inline constexpr uint32_t kParallelRecordingThreshold = 2000;

struct RendererSetup {
    gfx::Device* device = nullptr;
    bool vr = false;
    uint32_t width = 0;  // G-buffer size: that of the active output (window or headset)
    uint32_t height = 0;
    // First heap slot of the renderer's block of BlockSize(vr) descriptors.
    gfx::DescriptorHandle block;
    float outlineThreshold = 0;
    uint32_t workerCount = 3;
    uint32_t parallelThreshold = kParallelRecordingThreshold;
    // Reads a shader by name; null when it cannot be read (tests replace it).
    std::function<std::unique_ptr<gfx::ShaderModule>(gfx::Device&, const std::string&)> loadShader =
        gfx::LoadShader;
};

class VYNRenderer final : public FrameRenderer {
public:
    using Drawable = render::Drawable;

    static constexpr uint32_t kMaxWorkers = 3;
    // Desktop: six G-buffer views then, at 11 and 12, the two composite constant views.
    // VR: twelve G-buffer views, then the constant views at 12 and 13.
    static uint32_t BlockSize(bool vr) { return vr ? 14 : 13; }
    static uint32_t FinalConstantsSlot(bool vr) { return vr ? 12 : 11; }
    static uint32_t TonemapSlot(bool vr) { return FinalConstantsSlot(vr) + 1; }

    // Builds everything and starts the workers. A failure throws platform::FatalError:
    // resources at critical level with status 1, shaders and pipelines at error level
    // with status -1.
    explicit VYNRenderer(const RendererSetup& setup);
    // Stops and joins the workers.
    ~VYNRenderer();
    VYNRenderer(const VYNRenderer&) = delete;
    VYNRenderer& operator=(const VYNRenderer&) = delete;

    // Records the geometry pass of one eye: `begin` clears the eye's G-buffer set, the
    // workers open, record (lists 0 and 1, each worker in its own rendering of the set) and
    // close `workers`, `finish` makes the targets readable. Element j of a geometry list
    // belongs to share j mod WorkerCount(), and the shares are drawn in order on the GPU.
    // With fewer drawables than the parallel threshold one worker records every share,
    // one after the other, on the first list: the same draws in the same order. Culling
    // is decided once per frame, at eye 0. Returns the number of worker lists recorded.
    uint32_t RenderGBuffer(const FrameInput& frame, gfx::CommandList& begin,
                           std::span<gfx::CommandList* const> workers,
                           gfx::CommandList& finish) override;
    // Composites the eye's G-buffer into the target and draws the forward lists on top.
    void RenderFinal(const FrameInput& frame, gfx::CommandList& list,
                     const FrameTarget& target) override;
    const gfx::PipelineLayout& GetRootSignature() override { return *rootSignature_; }

    DrawLists& Lists() { return lists_; }
    // Persistently mapped; written between frames.
    TonemapParams* Tonemap() { return tonemap_; }
    float OutlineThreshold() const { return outlineThreshold_; }
    uint32_t WorkerCount() const { return workerCount_; }
    bool IsVR() const { return vr_; }
    const GBufferFormats& Formats() const { return formats_; }

    // Colour target k (0-2) and the depth buffer of a set (SetOf).
    const gfx::Image& GBufferTarget(uint32_t set, uint32_t k) const {
        return *targets_[3 * set + k];
    }
    const gfx::Image& GBufferDepth(uint32_t set) const { return *depthBuffers_[set]; }
    static uint32_t SetOf(uint32_t frameIndex, uint32_t eye) { return frameIndex + 2 * eye; }

    const gfx::GraphicsPipeline& Pipeline(int drawList) const { return *pipelines_[drawList]; }

private:
    void CreateRootSignature();
    void CreatePipelineStates();
    void CreateGBuffer();
    void CreateQuad();
    void CreateFinalPass();
    void CreateFinalConstants();
    void CreateTonemapParams();
    void StartWorkers();
    void WorkerLoop(uint32_t index);
    // Opens a worker list, records shares [first, last) of the geometry lists and closes it.
    void RecordWorkerList(gfx::CommandList& list, uint32_t first, uint32_t last);
    void RenderForwardLists(const FrameInput& frame, gfx::CommandList& list,
                            const gfx::Image& target);
    std::unique_ptr<gfx::GraphicsPipeline> BuildPipeline(const PipelineStateDesc& desc,
                                                         const gfx::PipelineLayout& layout,
                                                         const std::string& name);
    const gfx::ShaderModule& Shader(const std::string& name);

    gfx::Device& device_;
    bool vr_;
    uint32_t width_, height_;
    gfx::DescriptorHandle block_;
    GBufferFormats formats_;
    float outlineThreshold_;
    std::function<std::unique_ptr<gfx::ShaderModule>(gfx::Device&, const std::string&)> loadShader_;

    std::unique_ptr<gfx::PipelineLayout> rootSignature_;
    std::vector<std::pair<std::string, std::unique_ptr<gfx::ShaderModule>>> shaders_;
    std::array<std::unique_ptr<gfx::GraphicsPipeline>, kPipelineCount> pipelines_;
    std::vector<std::unique_ptr<gfx::Image>> targets_;
    std::vector<std::unique_ptr<gfx::Image>> depthBuffers_;
    std::unique_ptr<gfx::Buffer> quad_;
    std::unique_ptr<gfx::PipelineLayout> finalRootSignature_;
    std::unique_ptr<gfx::GraphicsPipeline> finalPipeline_;
    std::unique_ptr<gfx::Buffer> finalConstants_;
    std::unique_ptr<gfx::Buffer> tonemapBuffer_;
    TonemapParams* tonemap_ = nullptr;
    DrawLists lists_;

    // Workers: each waits on its start semaphore, records its share of lists 0 and 1 on
    // its own command list and releases its done semaphore.
    uint32_t workerCount_;
    uint32_t parallelThreshold_;
    struct Worker {
        std::binary_semaphore start{0};
        std::binary_semaphore done{0};
        std::thread thread;
        std::exception_ptr error;  // what ended its recording, rethrown on the main thread
    };
    std::array<Worker, kMaxWorkers> workers_;
    // Written by the main thread before it wakes the workers, read by them.
    std::span<gfx::CommandList* const> workerLists_;
    FrameInput frame_;
    CullingPlanes culling_;  // of the frame, built at eye 0
    uint32_t shares_ = 0;    // the stride of this pass
    bool solo_ = false;      // one worker records every share
    std::array<gfx::Barrier, 4> chain_;
    std::array<gfx::ColorAttachment, 3> loadColors_;
    gfx::RenderingDesc load_;
    bool stopping_ = false;
};

}  // namespace render
