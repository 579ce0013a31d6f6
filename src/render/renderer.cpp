/*
 * Records a frame in two stages that share one G-buffer: RenderGBuffer fills a set of targets with
 * the help of worker threads, then RenderFinal composites that set into the output and draws the
 * forward lists on top. The constructor builds every GPU object and starts the threads last, since
 * they use what was built. For each pass the main thread fills the shared frame fields, wakes
 * workers through their start semaphores and waits on their done semaphores before it returns.
 * Within a frame eye 0 comes first, because it renews the culling state that eye 1 and the forward
 * lists reuse.
 */
#include "render/renderer.h"

#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "platform/fatal_error.h"

namespace render {

namespace {

// The order in which the scene pipelines read their shaders.
const char* const kSceneShaders[] = {"VSMain",    "PSMain",   "HSMain",   "DSMain",
                                     "VSStage",   "PSStage",  "PSStage2", "VSSShadow",
                                     "PSSShadow", "VSSLight", "PSSLight"};

// Resource failures end the viewer with status 1 at critical level, shader and pipeline
// failures with status -1 at error level.
[[noreturn]] void FailResource(std::string line) {
    throw platform::FatalError(1, {std::move(line)});
}
[[noreturn]] void FailPipeline(std::string line) {
    throw platform::FatalError(-1, {std::move(line)}, std::nullopt, platform::FatalLevel::Error);
}

// None gives VK_FORMAT_UNDEFINED, the same result as the last return, which catches a value
// outside the enum. Without a default label, compilers can warn when a new enumerator has no case.
VkFormat ToVk(PixelFormat f) {
    switch (f) {
        case PixelFormat::None:
            return VK_FORMAT_UNDEFINED;
        case PixelFormat::R8G8B8A8Unorm:
            return VK_FORMAT_R8G8B8A8_UNORM;
        case PixelFormat::R8G8B8A8Srgb:
            return VK_FORMAT_R8G8B8A8_SRGB;
        case PixelFormat::R32Float:
            return VK_FORMAT_R32_SFLOAT;
        case PixelFormat::D32Float:
            return VK_FORMAT_D32_SFLOAT;
    }
    return VK_FORMAT_UNDEFINED;
}

// The two integer formats are UINT, not UNORM: a byte of 255 reaches the shader as the integer
// 255, not as 1.0, so the shader input must be an integer type.
VkFormat ToVk(VertexElementFormat f) {
    switch (f) {
        case VertexElementFormat::Float2:
            return VK_FORMAT_R32G32_SFLOAT;
        case VertexElementFormat::Float3:
            return VK_FORMAT_R32G32B32_SFLOAT;
        case VertexElementFormat::Float4:
            return VK_FORMAT_R32G32B32A32_SFLOAT;
        case VertexElementFormat::UShort4:
            return VK_FORMAT_R16G16B16A16_UINT;
        case VertexElementFormat::UByte:
            return VK_FORMAT_R8_UINT;
    }
    return VK_FORMAT_UNDEFINED;
}

gfx::Blend ToGfx(BlendFactor f) {
    switch (f) {
        case BlendFactor::Zero:
            return gfx::Blend::Zero;
        case BlendFactor::One:
            return gfx::Blend::One;
        case BlendFactor::SrcAlpha:
            return gfx::Blend::SrcAlpha;
        case BlendFactor::InvSrcAlpha:
            return gfx::Blend::InvSrcAlpha;
        case BlendFactor::SrcColor:
            return gfx::Blend::SrcColor;
    }
    return gfx::Blend::One;
}

// Root tables of one descriptor each: b0 scene, b1 object, b2 material, b3 tone map,
// t0-t2 textures; static samplers s0 (anisotropic, wrap) and s1 (clamp).
gfx::RootSignatureDesc MainRootSignature() {
    using gfx::DescriptorKind;
    gfx::RootSignatureDesc desc;
    // Sized up front because the tables are assigned by slot number, not appended. The two loops
    // below together fill slots 0 to 6.
    desc.tables.resize(kRootTableCount);
    for (uint32_t t : {kRootSceneConstants, kRootObject, kRootMaterial, kRootTonemap})
        desc.tables[t] = {{DescriptorKind::ConstantBuffer}};
    for (uint32_t t : {kRootTexture0, kRootTexture1, kRootTexture2})
        desc.tables[t] = {{DescriptorKind::ShaderResource}};
    gfx::SamplerDesc wrap;
    wrap.filter = gfx::Filter::Anisotropic;
    wrap.maxAnisotropy = 16;
    wrap.border = gfx::BorderColor::OpaqueBlack;
    // Copied from wrap, so the filter and border stay the same and just the address modes and the
    // anisotropy limit differ.
    gfx::SamplerDesc clamp = wrap;
    clamp.addressU = clamp.addressV = clamp.addressW = gfx::AddressMode::Clamp;
    clamp.maxAnisotropy = 1;
    // The position in this list is the sampler's binding: wrap is s0 and clamp is s1. Swapping
    // them would change the sampling of the scene shaders without an error here.
    desc.staticSamplers = {wrap, clamp};
    desc.name = "VYNRenderer root signature";
    return desc;
}

// Table 0: FinalPassConstants and TonemapParams; table 1: the three G-buffer views.
gfx::RootSignatureDesc FinalRootSignature() {
    using gfx::DescriptorKind;
    gfx::RootSignatureDesc desc;
    desc.tables.resize(kFinalRootTableCount);
    desc.tables[kFinalRootConstants] = {
        {DescriptorKind::ConstantBuffer, DescriptorKind::ConstantBuffer}};
    desc.tables[kFinalRootGBuffer] = {{DescriptorKind::ShaderResource,
                                       DescriptorKind::ShaderResource,
                                       DescriptorKind::ShaderResource}};
    gfx::SamplerDesc s;
    s.filter = gfx::Filter::Anisotropic;
    // The composite samples the G-buffer with coordinates from 0 to 1; clamping U and V keeps
    // filtering at one screen edge from fetching texels of the opposite edge.
    s.addressU = s.addressV = gfx::AddressMode::Clamp;
    s.addressW = gfx::AddressMode::Wrap;
    s.maxAnisotropy = 16;
    s.border = gfx::BorderColor::OpaqueWhite;
    desc.staticSamplers = {s};
    desc.name = "VYNRenderer final root signature";
    return desc;
}

}  // namespace

// The worker count is clamped to 1 to kMaxWorkers, so a setup value of 0 gives one worker and 8
// gives three; workers_ has no slot beyond that.
VYNRenderer::VYNRenderer(const RendererSetup& setup)
    : device_(*setup.device),
      vr_(setup.vr),
      width_(setup.width),
      height_(setup.height),
      block_(setup.block),
      formats_(setup.vr ? VrGBufferFormats() : DesktopGBufferFormats()),
      outlineThreshold_(setup.outlineThreshold),
      loadShader_(setup.loadShader),
      workerCount_(std::clamp<uint32_t>(setup.workerCount, 1, kMaxWorkers)),
      parallelThreshold_(setup.parallelThreshold) {
    // The order matters: the scene pipelines are built against this root signature, and the
    // threads start when nothing is left to create.
    CreateRootSignature();
    CreatePipelineStates();
    CreateGBuffer();
    CreateQuad();
    CreateFinalPass();
    CreateFinalConstants();
    CreateTonemapParams();
    StartWorkers();
}

VYNRenderer::~VYNRenderer() {
    // A plain bool is enough here: it is written before release() and read after the matching
    // acquire(), which orders the two accesses.
    stopping_ = true;
    for (Worker& w : workers_) {
        // Slots from workerCount_ up never got a thread, so they are skipped.
        if (!w.thread.joinable()) continue;
        w.start.release();
        w.thread.join();
    }
}

void VYNRenderer::CreateRootSignature() {
    try {
        rootSignature_ = std::make_unique<gfx::PipelineLayout>(device_, MainRootSignature());
    } catch (const gfx::VulkanError& e) {
        FailPipeline(fmt::format("failed to create the root signature: {}", e.what()));
    }
}

// Loads a shader on first use and keeps it for later pipelines. The reference stays valid when
// shaders_ grows, because the vector moves the owning pointers and not the modules.
const gfx::ShaderModule& VYNRenderer::Shader(const std::string& name) {
    for (const auto& [n, module] : shaders_)
        if (n == name) return *module;
    auto module = loadShader_(device_, name);
    if (!module)
        FailPipeline(
            fmt::format("シェーダの読み込みに失敗しました{}", gfx::ShaderPath(name).string()));
    shaders_.emplace_back(name, std::move(module));
    return *shaders_.back().second;
}

// Lets a VulkanError through, so that each caller can name the pipeline that failed. The
// description must name a vertex and a pixel shader; the hull and domain stages may be empty.
std::unique_ptr<gfx::GraphicsPipeline> VYNRenderer::BuildPipeline(const PipelineStateDesc& d,
                                                                  const gfx::PipelineLayout& layout,
                                                                  const std::string& name) {
    gfx::GraphicsPipelineDesc out;
    out.layout = &layout;
    out.vs = &Shader(d.vertexShader);
    if (!d.hullShader.empty()) out.hs = &Shader(d.hullShader);
    if (!d.domainShader.empty()) out.ds = &Shader(d.domainShader);
    out.ps = &Shader(d.pixelShader);
    const VertexLayout vertex = GetVertexLayout(d.layout);
    // The element index is the shader location and the offsets are running sums: a Float3 of 12
    // bytes followed by a Float2 gives offsets 0 and 12. Reordering a layout's elements therefore
    // changes both.
    uint32_t offset = 0;
    for (uint32_t i = 0; i < vertex.elements.size(); ++i) {
        out.inputLayout.push_back({i, ToVk(vertex.elements[i]), offset, 0});
        offset += ElementSize(vertex.elements[i]);
    }
    out.strides[0] = vertex.stride;
    out.topology = d.topology == PrimitiveTopology::Patch ? gfx::TopologyType::Patch
                                                          : gfx::TopologyType::Triangle;
    // Three control points make one patch per triangle. The value has a meaning for the Patch
    // topology alone.
    out.patchControlPoints = 3;
    out.cull = d.cull == CullMode::Back ? gfx::CullMode::Back : gfx::CullMode::None;
    out.alphaToCoverage = d.alphaToCoverage;
    out.independentBlend = d.independentBlend;
    // All eight entries are copied, also those past the number of targets in use. No blend
    // operation is passed on, as the description allows just add.
    for (int t = 0; t < kMaxTargets; ++t) {
        const TargetBlend& b = d.blend[t];
        gfx::BlendTarget& o = out.blend[t];
        o.enable = b.blendEnable;
        o.src = ToGfx(b.color.source);
        o.dst = ToGfx(b.color.destination);
        o.srcAlpha = ToGfx(b.alpha.source);
        o.dstAlpha = ToGfx(b.alpha.destination);
        o.writeMask = b.writeMask;
    }
    out.depthTest = d.depthTest;
    out.depthWrite = d.depthWrite;
    // Equal depth passes, so a surface drawn again at the depth already stored is not rejected,
    // nor is a fragment at exactly the clear value 1.0.
    out.depthFunc = VK_COMPARE_OP_LESS_OR_EQUAL;
    for (PixelFormat f : d.targets) out.colorFormats.push_back(ToVk(f));
    out.depthFormat = ToVk(d.depthFormat);
    out.name = name;
    return std::make_unique<gfx::GraphicsPipeline>(device_, out);
}

void VYNRenderer::CreatePipelineStates() {
    // Loading everything first makes a missing shader fail in the order of this table, before any
    // pipeline is built. BuildPipeline then finds the modules already loaded.
    for (const char* name : kSceneShaders) Shader(name);
    const auto descs = BuildScenePipelineDescs(formats_);
    // Built in the order of their numbers, so a failure names the first broken one.
    for (int number = 1; number <= kPipelineCount; ++number) {
        // Inverts PipelineNumber by search: number 2 stops at list 5. The search ends only if the
        // numbers 1 to kPipelineCount each belong to a list, so a change to the numbering must
        // keep that. The result is stored by list, which is how the draw code indexes it.
        int list = 0;
        while (PipelineNumber(list) != number) ++list;
        try {
            pipelines_[list] = BuildPipeline(descs[list], *rootSignature_,
                                             fmt::format("VYNRenderer No.{}", number));
        } catch (const gfx::VulkanError&) {
            FailPipeline(fmt::format("failed CreateGraphicsPipelineState. No.{}", number));
        }
    }
}

void VYNRenderer::CreateGBuffer() {
    // One set per frame index and eye, numbered as SetOf does: frame index 1 of eye 1 is set 1 + 2
    // = 3. The frame index must therefore be 0 or 1.
    const uint32_t sets = vr_ ? 4 : 2;
    gfx::DescriptorHeap& heap = device_.Descriptors();
    try {
        // Image i is target i % 3 of set i / 3, and its view takes heap slot block_ + i. In VR the
        // last one is 11, just below the constant views at 12 and 13.
        for (uint32_t i = 0; i < 3 * sets; ++i) {
            // The initial state has to match the first barrier in RenderGBuffer, which takes the
            // targets from PixelShaderResource to RenderTarget.
            gfx::ImageDesc desc = gfx::ColorAttachmentDesc(
                width_, height_, ToVk(formats_.targets[i % 3]),
                gfx::ResourceState::PixelShaderResource, fmt::format("gBuffer[{}]", i));
            desc.usage |= gfx::kImageCopyDest;
            targets_.push_back(std::make_unique<gfx::Image>(device_, desc));
            heap.WriteShaderResourceView(block_ + i, *targets_.back());
        }
        for (uint32_t j = 0; j < sets; ++j) {
            // Depth buffers get no shader view: the composite reads the three colour targets. The
            // format is fixed, so pipelines that draw into these buffers must keep D32Float as
            // their depth format.
            depthBuffers_.push_back(std::make_unique<gfx::Image>(
                device_, gfx::DepthAttachmentDesc(width_, height_, VK_FORMAT_D32_SFLOAT,
                                                  fmt::format("gBuffer Depth[{}]", j))));
        }
    } catch (const gfx::VulkanError& e) {
        FailResource(fmt::format("G-bufferの作成に失敗しました: {}", e.what()));
    }
}

void VYNRenderer::CreateQuad() {
    struct QuadVertex {
        float position[3];
        float texcoord[2];
    };
    // In strip order, vertices 0, 1, 2 and 1, 2, 3 form two triangles that cover the whole clip
    // square. The v coordinate runs against y: y = 1 has v = 0.
    static constexpr QuadVertex kQuad[4] = {{{-1, -1, 0.1f}, {0, 1}},
                                            {{-1, 1, 0.1f}, {0, 0}},
                                            {{1, -1, 0.1f}, {1, 1}},
                                            {{1, 1, 0.1f}, {1, 0}}};
    // Four vertices of five floats, 4 * 20 bytes. Padding would break the match with the tightly
    // packed vertex layout.
    static_assert(sizeof(kQuad) == 80);
    try {
        quad_ = std::make_unique<gfx::Buffer>(
            device_, gfx::BufferDesc{sizeof(kQuad), gfx::MemoryUsage::Upload, gfx::kBufferVertices,
                                     "VYNRenderer quad"});
    } catch (const gfx::VulkanError& e) {
        FailResource(fmt::format("CreateCommittedResourceに失敗しました。 {}", e.what()));
    }
    std::memcpy(quad_->Mapped(), kQuad, sizeof(kQuad));
    quad_->Flush();
}

// The signature and the pipeline have separate try blocks so that the message tells which of them
// failed. The shaders of this pass are not in kSceneShaders unless listed there, and are then
// loaded on demand by BuildPipeline.
void VYNRenderer::CreateFinalPass() {
    try {
        finalRootSignature_ = std::make_unique<gfx::PipelineLayout>(device_, FinalRootSignature());
    } catch (const gfx::VulkanError& e) {
        FailPipeline(fmt::format("failed to create the final root signature: {}", e.what()));
    }
    try {
        finalPipeline_ = BuildPipeline(BuildFinalPipelineDesc(formats_), *finalRootSignature_,
                                       "VYNRenderer final");
    } catch (const gfx::VulkanError&) {
        FailPipeline("failed CreateGraphicsPipelineState. final");
    }
}

namespace {
// A 256-byte constant buffer, mapped for its whole life.
std::unique_ptr<gfx::Buffer> ConstantBuffer(gfx::Device& device, const std::string& name) {
    // The size of 256 bytes is that of FinalPassConstants and TonemapParams, as their
    // static_asserts guarantee; a larger block would not fit.
    std::unique_ptr<gfx::Buffer> buffer;
    try {
        buffer = std::make_unique<gfx::Buffer>(
            device, gfx::BufferDesc{256, gfx::MemoryUsage::Upload, gfx::kBufferConstants, name});
    } catch (const gfx::VulkanError& e) {
        FailResource(fmt::format("CreateCommittedResourceに失敗しました。 {}", e.what()));
    }
    // Checked here because both callers write through the mapped pointer at once.
    if (!buffer->Mapped()) FailResource("ID3D12Resource::Mapに失敗しました。");
    return buffer;
}
}  // namespace

void VYNRenderer::CreateFinalConstants() {
    finalConstants_ = ConstantBuffer(device_, "FinalPassConstants");
    // The default initializers zero the reserved bytes, so the copy below writes a fully defined
    // 256-byte block.
    FinalPassConstants constants;
    constants.OutlineThreshold = outlineThreshold_;
    std::memcpy(finalConstants_->Mapped(), &constants, sizeof(constants));
    finalConstants_->Flush();
    // This view and the tone map view must stay in neighbouring slots, 11 and 12 on desktop:
    // RenderFinal binds both through the handle of the first.
    device_.Descriptors().WriteConstantBufferView(block_ + FinalConstantsSlot(vr_),
                                                  *finalConstants_, 0, 256);
}

void VYNRenderer::CreateTonemapParams() {
    // The defaults are constructed directly in the mapped memory. tonemap_ does not own them: it
    // is valid as long as tonemapBuffer_ lives.
    tonemapBuffer_ = ConstantBuffer(device_, "TonemapParams");
    device_.Descriptors().WriteConstantBufferView(block_ + TonemapSlot(vr_), *tonemapBuffer_, 0,
                                                  256);
    // Upload memory is coherent, so writes through this pointer need no flush.
    tonemap_ = new (tonemapBuffer_->Mapped()) TonemapParams();
}

void VYNRenderer::StartWorkers() {
    // The index is captured by value because the loop variable changes while the threads start.
    for (uint32_t i = 0; i < workerCount_; ++i)
        workers_[i].thread = std::thread([this, i] { WorkerLoop(i); });
}

void VYNRenderer::WorkerLoop(uint32_t index) {
    Worker& self = workers_[index];
    for (;;) {
        // Sleeps until the main thread has filled the shared fields; the acquire also makes those
        // writes visible here.
        self.start.acquire();
        if (stopping_) return;
        try {
            // In solo mode just worker 0 is woken, and it records shares 0 to shares_ - 1 on the
            // first list. Otherwise worker i records share i on list i.
            if (solo_)
                RecordWorkerList(*workerLists_[0], 0, shares_);
            else
                RecordWorkerList(*workerLists_[index], index, index + 1);
        } catch (...) {
            // An exception that left the thread function would terminate the process, so it is
            // stored for the main thread.
            self.error = std::current_exception();
        }
        // Released after a failure too; otherwise RenderGBuffer would wait forever.
        self.done.release();
    }
}

void VYNRenderer::RecordWorkerList(gfx::CommandList& list, uint32_t first, uint32_t last) {
    // The state the frame owner gives its other lists.
    list.Reset();
    list.SetGraphicsRootSignature(*rootSignature_);
    list.SetViewport(frame_.viewport);
    list.SetScissor(frame_.scissor);
    list.SetGraphicsRootDescriptorTable(kRootSceneConstants, frame_.sceneConstants);
    list.SetPrimitiveTopology(gfx::Topology::TriangleList);
    // Each worker list renders into the set after the list before it.
    list.ResourceBarrier(chain_);
    list.BeginRendering(load_);
    // Shares form the outer loop so that solo and parallel recording give the same draw order:
    // every geometry list for share 0, then every one for share 1, and so on.
    for (uint32_t share = first; share < last; ++share) {
        for (DrawListIndex k : kGeometryLists) {
            // A new frame: the share's decisions go, here rather than on the main thread
            // before the workers start; no other thread touches these elements meanwhile.
            if (frame_.eye == 0) lists_.ResetCullStates(k, share, shares_);
            list.SetPipelineState(*pipelines_[Index(k)]);
            // shares_ is the stride: with three shares, share 1 visits elements 1, 4, 7 and so on.
            // No element belongs to two shares, so the workers do not meet on one list element.
            lists_.VisitShare(k, share, shares_, culling_,
                              [&](Drawable& d) { d.Draw(list, *this); });
        }
    }
    list.EndRendering();
    list.Close();
}

uint32_t VYNRenderer::RenderGBuffer(const FrameInput& frame, gfx::CommandList& begin,
                                    std::span<gfx::CommandList* const> workers,
                                    gfx::CommandList& finish) {
    using gfx::ResourceState;
    const uint32_t set = SetOf(frame.frameIndex, frame.eye);
    const gfx::Image& depth = GBufferDepth(set);

    // What the workers read; the semaphores publish it to them.
    frame_ = frame;
    // Just a view of the caller's array, which must stay valid until the workers are done; that is
    // before this method returns.
    workerLists_ = workers;
    // Limited by the lists handed in as well: three workers with two lists make two shares, so
    // that no element is left without a list.
    shares_ = std::min<uint32_t>(workerCount_, static_cast<uint32_t>(workers.size()));
    const size_t geometry =
        lists_[DrawListIndex::Character].size() + lists_[DrawListIndex::Stage].size();
    // The comparison is strict: at a threshold of 2000, 1999 drawables are recorded by one worker
    // and 2000 by all.
    solo_ = geometry < parallelThreshold_;
    // With no worker lists this is 0 in either mode: no thread is woken, while the clear and the
    // final barriers are still recorded.
    const uint32_t threads = solo_ ? std::min<uint32_t>(shares_, 1) : shares_;
    for (uint32_t k = 0; k < 3; ++k) {
        // The same state on both sides changes no layout; the barrier just makes one list's writes
        // finish before the next list renders to the same image.
        chain_[k] = {&GBufferTarget(set, k), ResourceState::RenderTarget,
                     ResourceState::RenderTarget};
        loadColors_[k] = {&GBufferTarget(set, k), VK_NULL_HANDLE, gfx::LoadOp::Load, {0, 0, 0, 1}};
    }
    chain_[3] = {&depth, ResourceState::DepthWrite, ResourceState::DepthWrite};
    load_ = {};
    load_.colors = loadColors_;
    load_.depth = {&depth, gfx::LoadOp::Load, 1.0f, false};
    if (frame.eye == 0) {
        // The workers forget the decisions of their shares of the geometry lists; a
        // drawable that is also in a forward list is reset there first.
        for (DrawListIndex k : kForwardLists) lists_.ResetCullStates(k);
        // Built before any worker is woken, since all of them read it. Eye 1 leaves it alone and
        // draws with the planes of eye 0's call.
        culling_ = CullingPlanes(frame.cullingFrustums);
    }

    // From here until the done semaphores are acquired, the workers read the shared fields, so the
    // main thread must not change them.
    for (uint32_t i = 0; i < threads; ++i) workers_[i].start.release();

    // While the workers record: clear the set, and make it readable after them.
    std::array<gfx::Barrier, 4> toTarget;
    for (uint32_t k = 0; k < 3; ++k)
        toTarget[k] = {&GBufferTarget(set, k), ResourceState::PixelShaderResource,
                       ResourceState::RenderTarget};
    toTarget[3] = {&depth, ResourceState::DepthWrite, ResourceState::DepthWrite};
    // This list may be recorded alongside the worker lists because just the submission order
    // counts: begin, then the workers in index order, then finish.
    begin.ResourceBarrier(toTarget);
    std::array<gfx::ColorAttachment, 3> colors;
    for (uint32_t k = 0; k < 3; ++k)
        colors[k] = {&GBufferTarget(set, k), VK_NULL_HANDLE, gfx::LoadOp::Clear, {0, 0, 0, 1}};
    gfx::RenderingDesc clear;
    clear.colors = colors;
    clear.depth = {&depth, gfx::LoadOp::Clear, 1.0f, false};
    // An empty rendering: the Clear load operations do the work, so no draw is needed. The worker
    // lists then load what is left here.
    begin.BeginRendering(clear);
    begin.EndRendering();
    std::array<gfx::Barrier, 3> toRead;
    for (uint32_t k = 0; k < 3; ++k)
        toRead[k] = {&GBufferTarget(set, k), ResourceState::RenderTarget,
                     ResourceState::PixelShaderResource};
    // Depth is left in DepthWrite, because the forward passes go on testing against it.
    finish.ResourceBarrier(toRead);

    // Every woken worker is awaited before any error is thrown, so none still uses the frame's
    // data when the exception leaves this method.
    for (uint32_t i = 0; i < threads; ++i) workers_[i].done.acquire();
    // The exchange empties the slot, so that an error thrown for this pass is not thrown again by
    // the next. The lowest worker index is reported first.
    for (uint32_t i = 0; i < threads; ++i)
        if (std::exception_ptr error = std::exchange(workers_[i].error, nullptr))
            std::rethrow_exception(error);
    return threads;
}

void VYNRenderer::RenderFinal(const FrameInput& frame, gfx::CommandList& list,
                              const FrameTarget& target) {
    const uint32_t set = SetOf(frame.frameIndex, frame.eye);
    list.SetGraphicsRootSignature(*finalRootSignature_);
    // The target stays in the RenderTarget state when this method returns; a later use in another
    // state needs its own transition.
    list.Transition(*target.color, target.state, gfx::ResourceState::RenderTarget);
    // This is the target's own depth image. The forward lists below test against the G-buffer
    // depth instead.
    if (target.depth) list.ClearDepth(*target.depth, 1.0f);
    gfx::ColorAttachment color{target.color, VK_NULL_HANDLE, gfx::LoadOp::Clear, {0, 0, 0, 1}};
    gfx::RenderingDesc rendering;
    rendering.colors = {&color, 1};
    list.BeginRendering(rendering);
    list.SetPipelineState(*finalPipeline_);
    static_assert(kFinalRootGBuffer == kFinalRootConstants + 1);
    // Two consecutive tables are bound from the first slot on, which the assertion above protects.
    // Set 3 starts at block_ + 9 and covers slots 9 to 11.
    list.SetGraphicsRootDescriptorTables(kFinalRootConstants,
                                         {block_ + FinalConstantsSlot(vr_), block_ + 3 * set});
    list.SetPrimitiveTopology(gfx::Topology::TriangleStrip);
    list.SetVertexBuffer(0, *quad_);
    list.Draw(4, 1);
    list.EndRendering();
    // Called after EndRendering because the forward lists need a rendering of their own, with the
    // depth buffer attached.
    RenderForwardLists(frame, list, *target.color);
}

// Relies on RenderGBuffer having run for this frame: at eye 0 it resets the forward lists' cull
// states and builds culling_.
void VYNRenderer::RenderForwardLists(const FrameInput& frame, gfx::CommandList& list,
                                     const gfx::Image& target) {
    using gfx::ResourceState;
    const uint32_t set = SetOf(frame.frameIndex, frame.eye);
    const gfx::Image& depth = GBufferDepth(set);
    // The composite used another root signature, so the tables the forward shaders read are bound
    // anew below.
    list.SetGraphicsRootSignature(*rootSignature_);
    list.SetPrimitiveTopology(gfx::Topology::TriangleList);
    const std::array<gfx::Barrier, 2> chain = {
        gfx::Barrier{&target, ResourceState::RenderTarget, ResourceState::RenderTarget},
        gfx::Barrier{&depth, ResourceState::DepthWrite, ResourceState::DepthWrite}};
    // Makes the composite's colour writes and the geometry pass's depth writes finish before the
    // forward draws read and blend with them.
    list.ResourceBarrier(chain);
    gfx::ColorAttachment color{&target, VK_NULL_HANDLE, gfx::LoadOp::Load, {0, 0, 0, 1}};
    gfx::RenderingDesc rendering;
    rendering.colors = {&color, 1};
    // Depth is loaded, not cleared, so that scene geometry can hide forward drawables behind it.
    rendering.depth = {&depth, gfx::LoadOp::Load, 1.0f, false};
    list.BeginRendering(rendering);
    list.SetGraphicsRootDescriptorTable(kRootSceneConstants, frame.sceneConstants);
    list.SetGraphicsRootDescriptorTable(kRootTonemap, block_ + TonemapSlot(vr_));
    for (DrawListIndex k : kForwardLists) {
        list.SetPipelineState(*pipelines_[Index(k)]);
        lists_.VisitAll(k, culling_, [&](Drawable& d) { d.Draw(list, *this); });
    }
    list.EndRendering();
}

}  // namespace render
