#pragma once
// The deferred scene renderer: a geometry pass into a three-target G-buffer recorded by
// worker threads with frustum culling, then a composite with tone mapping and outlines and
// the forward passes into the frame's target.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <semaphore>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "render/draw_list.h"
#include "render/gfx/gfx.h"
#include "render/gpu_wrapper.h"
#include "render/pipeline_desc.h"
#include "render/view_frustum.h"

// What the renderer reads of the frame owner while it records.
class RendererHost {
public:
    virtual uint32_t FrameIndex() const = 0;  // 0 or 1
    // Culling frustums: one on the desktop, the left and the right eye in VR.
    virtual std::span<const ViewFrustum> CullingFrustums() const = 0;
    // The heap slot of the scene constants of this frame and eye.
    virtual gfx::DescriptorHandle SceneConstantsView(uint32_t eye) const = 0;

protected:
    ~RendererHost() = default;
};

// Composite pass constants (b0 of the composite).
struct FinalPassConstants {
    float OutlineThreshold = 0;
    uint8_t reserved[252] = {};
};
static_assert(sizeof(FinalPassConstants) == 256);

// Tone-mapping parameters (b1 of the composite, b3 of the forward passes).
struct TonemapParams {
    float Gamma = 1.0f;
    float Exposure = 0.0f;
    float Saturation = 1.0f;
    float Bleach = 0.0f;
    float Defog = 0.0f;
    float FogColor[3] = {0, 0, 0};
    uint8_t reserved[224] = {};
};
static_assert(sizeof(TonemapParams) == 256);

// A construction failure: the message to log, and whether it is a resource failure
// (critical, status 1) or a shader or pipeline failure (error, status -1).
class RendererError : public std::runtime_error {
public:
    RendererError(const std::string& message, int status)
        : std::runtime_error(message), status_(status) {}
    int Status() const { return status_; }

private:
    int status_;
};

struct RendererSetup {
    gfx::Device* device = nullptr;
    const RendererHost* host = nullptr;
    bool vr = false;
    uint32_t width = 0;  // G-buffer size: the render size, or the headset's in VR
    uint32_t height = 0;
    // First heap slot of the renderer's block of BlockSize(vr) descriptors.
    gfx::DescriptorHandle block;
    float outlineThreshold = 0;
    uint32_t workerCount = 3;
    // Reads a shader by name; null when it cannot be read (tests replace it).
    std::function<std::unique_ptr<gfx::ShaderModule>(gfx::Device&, const std::string&)> loadShader =
        gfx::LoadShader;
};

class VYNRenderer : public GpuWrapper::Renderer {
public:
    using Drawable = ::Drawable;

    static constexpr uint32_t kMaxWorkers = 3;
    // Desktop: six G-buffer views then, at 11 and 12, the two composite constant views.
    // VR: twelve G-buffer views, then the constant views at 12 and 13.
    static uint32_t BlockSize(bool vr) { return vr ? 14 : 13; }
    static uint32_t FinalConstantsSlot(bool vr) { return vr ? 12 : 11; }
    static uint32_t TonemapSlot(bool vr) { return FinalConstantsSlot(vr) + 1; }

    // Builds everything and starts the workers; throws RendererError.
    explicit VYNRenderer(const RendererSetup& setup);
    // Logs a construction failure and ends the process with its status.
    static std::unique_ptr<VYNRenderer> CreateOrExit(const RendererSetup& setup);
    // Stops and joins the workers.
    ~VYNRenderer();
    VYNRenderer(const VYNRenderer&) = delete;
    VYNRenderer& operator=(const VYNRenderer&) = delete;

    // Records the geometry pass of one eye: `begin` clears the eye's G-buffer set, the
    // workers record lists 0 and 1 on `workers` (each in its own rendering of the set),
    // `finish` makes the targets readable.
    void RenderGBuffer(uint32_t eye, gfx::CommandList& begin,
                       std::span<gfx::CommandList* const> workers, uint32_t workerCount,
                       gfx::CommandList& finish) override;
    // Composites the eye's G-buffer into `target` (handed over in `targetState`, left in
    // RenderTarget) and draws the forward lists on top. `depth`, when given, is cleared.
    void RenderFinal(uint32_t eye, gfx::CommandList& list, const gfx::Image& target,
                     gfx::ResourceState targetState, const gfx::Image* depth);
    // The wrapper's frame: the desktop back buffer comes in Present, an eye target in
    // PixelShaderResource.
    void RenderFinal(uint32_t eye, gfx::CommandList& list, const gfx::Image& target,
                     const gfx::Image& depth) override {
        RenderFinal(eye, list, target,
                    vr_ ? gfx::ResourceState::PixelShaderResource : gfx::ResourceState::Present,
                    &depth);
    }
    const gfx::PipelineLayout& GetRootSignature() override { return *rootSignature_; }

    DrawLists& Lists() { return lists_; }
    // Persistently mapped; written between frames.
    TonemapParams* Tonemap() { return tonemap_; }
    float OutlineThreshold() const { return outlineThreshold_; }
    uint32_t WorkerCount() const { return workerCount_; }
    bool IsVR() const { return vr_; }
    const GBufferFormats& Formats() const { return formats_; }

    // Colour target k (0-2) and the depth buffer of a set (frame + 2 x eye).
    const gfx::Image& GBufferTarget(uint32_t set, uint32_t k) const {
        return *targets_[3 * set + k];
    }
    const gfx::Image& GBufferDepth(uint32_t set) const { return *depthBuffers_[set]; }
    uint32_t SetOf(uint32_t eye) const;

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
    void RenderForwardLists(uint32_t eye, gfx::CommandList& list, const gfx::Image& target);
    std::unique_ptr<gfx::GraphicsPipeline> BuildPipeline(const PipelineStateDesc& desc,
                                                         const gfx::PipelineLayout& layout,
                                                         const std::string& name);
    const gfx::ShaderModule& Shader(const std::string& name);
    std::span<const ViewFrustum> Frustums() const;

    gfx::Device& device_;
    const RendererHost& host_;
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
    struct Worker {
        std::binary_semaphore start{0};
        std::binary_semaphore done{0};
        std::thread thread;
    };
    std::array<Worker, kMaxWorkers> workers_;
    std::span<gfx::CommandList* const> workerLists_;
    uint32_t activeWorkers_ = 0;
    bool stopping_ = false;
};
