// CPU cost of one geometry pass and the forward passes: culling and recording N simple
// drawables (half of them outside the view) with one recording worker or three. The lists
// are recorded but not submitted, so only the CPU side is measured; wall time is the
// frame's latency, process CPU time the work of all threads.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "render/renderer.h"
#include "render/shader_interface.h"

namespace {

// A quad sharing its buffers and views with every other one; only the box differs.
struct BenchDrawable final : render::Drawable {
    void Draw(gfx::CommandList& list, render::VYNRenderer&) override {
        list.SetPrimitiveTopology(topology);
        list.SetGraphicsRootDescriptorTables(render::kRootObject, {constants, constants});
        list.SetGraphicsRootDescriptorTables(render::kRootTexture0, {texture, texture, texture});
        list.SetVertexBuffer(0, *vertices);
        list.Draw(6, 1);
    }
    const render::AxisAlignedBox* GetBoundingBox() override { return &box; }
    render::AxisAlignedBox box;
    gfx::Topology topology = gfx::Topology::TriangleList;
    const gfx::Buffer* vertices = nullptr;
    gfx::DescriptorHandle constants, texture;
};

void CullAndRecord(benchmark::State& state) {
    const auto count = static_cast<uint32_t>(state.range(0));
    const auto workers = static_cast<uint32_t>(state.range(1));
    gfx::Device device(gfx::DeviceDesc{});
    gfx::DescriptorHeap& heap = device.Descriptors();

    platform::Matrix projection;
    const float cot = 2.4142137f;  // 45 degrees vertical
    projection.m[0][0] = cot;
    projection.m[1][1] = cot;
    projection.m[2][2] = -1.0002251f;
    projection.m[2][3] = -1.0f;
    projection.m[3][2] = -0.45010126f;
    const render::ViewFrustum frustum =
        render::CullingFrustum(platform::Matrix::Identity(), projection);

    gfx::Buffer constants(
        device, {4096, gfx::MemoryUsage::Upload, gfx::kBufferConstants, "bench constants"});
    std::memset(constants.Mapped(), 0, 4096);
    gfx::Buffer vertices(
        device, {6 * 88, gfx::MemoryUsage::Upload, gfx::kBufferVertices, "bench vertices"});
    std::memset(vertices.Mapped(), 0, 6 * 88);
    gfx::ImageDesc texDesc;
    texDesc.initialState = gfx::ResourceState::ShaderResource;
    gfx::Image texture(device, texDesc);
    const gfx::DescriptorHandle rendererBlock{1}, sceneSlot{20}, constantsSlot{21}, textureSlot{22};
    heap.WriteConstantBufferView(sceneSlot, constants, 0, 256);
    heap.WriteConstantBufferView(constantsSlot, constants, 0, 4096);
    heap.WriteShaderResourceView(textureSlot, texture);
    render::FrameInput frame;
    frame.sceneConstants = sceneSlot;
    frame.cullingFrustums = {&frustum, 1};
    frame.viewport = {0, 0, 64, 64, 0, 1};
    frame.scissor = {0, 0, 64, 64};

    render::RendererSetup setup;
    setup.device = &device;
    setup.width = setup.height = 64;
    setup.block = rendererBlock;
    setup.workerCount = workers;
    // Every pass on `workers` threads, however small: what kParallelRecordingThreshold is
    // chosen from.
    setup.parallelThreshold = 0;
    render::VYNRenderer renderer(setup);

    // Characters and stage parts alternate; every other pair lies behind the camera.
    std::vector<BenchDrawable> drawables(count);
    for (uint32_t i = 0; i < count; ++i) {
        BenchDrawable& d = drawables[i];
        const bool character = i % 2 == 0;
        const bool inView = (i / 2) % 2 == 0;
        d.box = {{static_cast<float>(i % 7) - 3.0f, 0, inView ? -10.0f : 10.0f}, {1, 1, 1}};
        d.topology = character ? gfx::Topology::PatchList : gfx::Topology::TriangleList;
        d.vertices = &vertices;
        d.constants = constantsSlot;
        d.texture = textureSlot;
        renderer
            .Lists()[character ? render::DrawListIndex::Character : render::DrawListIndex::Stage]
            .push_back(&d);
    }

    std::array<std::unique_ptr<gfx::CommandList>, 6> lists;
    for (auto& l : lists) l = std::make_unique<gfx::CommandList>(device, "bench list");
    gfx::ImageDesc targetDesc;
    targetDesc.width = targetDesc.height = 64;
    targetDesc.usage = gfx::kImageRenderTarget | gfx::kImageSampled;
    gfx::Image target(device, targetDesc);
    gfx::Image depth(device, {64, 64, 1, 1, VK_FORMAT_D32_SFLOAT, gfx::kImageDepth,
                              gfx::ResourceState::Undefined, "bench depth"});

    // As the frame owner does: it opens lists 0, 4 and 5, the renderer's workers the others.
    for (auto _ : state) {
        for (uint32_t k : {0, 4, 5}) {
            lists[k]->Reset();
            lists[k]->SetGraphicsRootSignature(renderer.GetRootSignature());
        }
        for (uint32_t k : {4, 5}) {
            lists[k]->SetViewport(frame.viewport);
            lists[k]->SetScissor(frame.scissor);
            lists[k]->SetGraphicsRootDescriptorTable(render::kRootSceneConstants, sceneSlot);
        }
        gfx::CommandList* workerLists[] = {lists[1].get(), lists[2].get(), lists[3].get()};
        benchmark::DoNotOptimize(renderer.RenderGBuffer(frame, *lists[0], workerLists, *lists[4]));
        renderer.RenderFinal(frame, *lists[5],
                             {&target, gfx::ResourceState::PixelShaderResource, &depth});
        for (uint32_t k : {0, 4, 5}) lists[k]->Close();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["workers"] = workers;
}

BENCHMARK(CullAndRecord)
    ->ArgsProduct({{30, 100, 300, 1000, 3000, 10000, 100000}, {1, 3}})
    ->ArgNames({"drawables", "workers"})
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
