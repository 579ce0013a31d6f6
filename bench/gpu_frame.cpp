// GPU wrapper costs on the headless target (lavapipe here): the CPU time of an empty frame
// (record, submit, wait, no renderer) and the throughput of texture uploads through staging.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "render/dds.h"
#include "render/gpu_wrapper.h"
#include "render/texture_loader.h"

namespace {

GpuWrapper& Gpu() {
    static std::unique_ptr<GpuWrapper> gpu = [] {
        GpuWrapperDesc desc;
        desc.clientWidth = 1280;
        desc.clientHeight = 720;
        return std::make_unique<GpuWrapper>(desc);
    }();
    return *gpu;
}

void BM_EmptyFrame(benchmark::State& state) {
    GpuWrapper& gpu = Gpu();
    for (auto _ : state) {
        gpu.WaitForNextFrame(1000);
        gpu.AdvanceFrameIndex();
        gpu.EndFrame();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

void BM_TextureUpload(benchmark::State& state) {
    const auto side = static_cast<uint32_t>(state.range(0));
    const bool bc1 = state.range(1) != 0;
    ImageData image;
    if (bc1) {
        image.metadata = {side, side, 1, 1, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, false};
        image.pixels.assign(size_t(side / 4) * (side / 4) * 8, 0x5A);
    } else {
        image = dds::FromTexels(VK_FORMAT_R8G8B8A8_UNORM, side, side,
                                std::vector<uint8_t>(size_t(side) * side * 4, 0x5A));
    }
    const std::vector<uint8_t> file = dds::Write(image);
    auto loader = Gpu().GetTextureLoader();
    for (auto _ : state) {
        TextureLoader::Texture texture;
        loader->CreateTextureFromDDSMemory(texture, file.data(), file.size());
        benchmark::DoNotOptimize(texture.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.pixels.size()));
}
BENCHMARK(BM_TextureUpload)
    ->ArgsProduct({{256, 1024, 2048}, {0, 1}})
    ->ArgNames({"side", "bc1"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
