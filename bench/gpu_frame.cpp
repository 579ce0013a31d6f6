// GPU wrapper costs on the headless target (lavapipe here): the CPU time of an empty frame
// (record, submit, wait, no renderer), the main thread's share of a frame of the demo stage,
// and the throughput of texture uploads through staging.
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/camera_rig.h"
#include "app/settings.h"
#include "app/stage_host.h"
#include "demodata/demo_set.h"
#include "render/dds.h"
#include "render/descriptor_heap.h"
#include "render/gpu_wrapper.h"
#include "render/renderer.h"
#include "render/texture_animation.h"
#include "render/texture_loader.h"

using namespace app;

namespace {

render::GpuWrapper& Gpu() {
    static std::unique_ptr<render::GpuWrapper> gpu = [] {
        render::GpuWrapperDesc desc;
        desc.clientWidth = 1280;
        desc.clientHeight = 720;
        return std::make_unique<render::GpuWrapper>(desc);
    }();
    return *gpu;
}

void BM_EmptyFrame(benchmark::State& state) {
    render::GpuWrapper& gpu = Gpu();
    for (auto _ : state) {
        gpu.WaitForNextFrame(1000);
        gpu.AdvanceFrameIndex();
        gpu.EndFrame();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

double ThreadCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

// The viewer's frame on the demo data set's first stage set, seen from the first camera
// preset: the reported time is the main thread's CPU time while it records the frame
// (the workers' recording and lavapipe's execution of the lists are not in it); the
// counters add the recording's wall time and the whole frame's wall time. A fixed number
// of frames: the manual time is far below the frame time lavapipe takes.
void BM_DemoStageFrame(benchmark::State& state) {
    const std::filesystem::path before = std::filesystem::current_path();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vyn-bench-demo-" + std::to_string(getpid()));
    std::string error;
    if (!demodata::WriteDemoDataSet(dir.string(), &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::filesystem::current_path(dir);
    Settings& settings = Settings::Instance();
    settings = LoadSettings("setting.json", false);
    {
        render::GpuWrapper& gpu = Gpu();
        render::RendererSetup setup;
        setup.device = &gpu.GetDevice();
        setup.width = gpu.RenderWidth();
        setup.height = gpu.RenderHeight();
        setup.block = render::AllocateDescriptorBlock(render::VYNRenderer::BlockSize(false)).At(0);
        setup.outlineThreshold = settings.OutlineThreshold;
        render::VYNRenderer renderer(setup);
        gpu.renderer = &renderer;
        StageHost stages;
        // The stage's animations play as in the viewer; the monitors show the last picture.
        GpuStageAnimationFactory factory(gpu, std::make_shared<VYN::WrapperMonitorSource>(gpu));
        stages.Build(VorlStageSet(), gpu, settings.scale_down_rate, factory);
        stages.RegisterDrawables(renderer.Lists());
        std::array<render::ViewFrustum, 1> frustums{};
        CameraRig rig(DisplayMode::Desktop, int32_t(gpu.RenderWidth()), int32_t(gpu.RenderHeight()),
                      [&](const PublishedCamera& camera) {
                          for (uint32_t f = 0; f < render::GpuWrapper::kFrameCount; ++f) {
                              render::SceneConstants& c = *gpu.GetSceneConstants(f, 0);
                              std::memcpy(c.view, camera.view.m, sizeof(c.view));
                              std::memcpy(c.projection, camera.projection.m, sizeof(c.projection));
                          }
                          frustums[0] = render::CullingFrustumOf(*gpu.GetSceneConstants(0, 0));
                      });
        rig.ApplyPreset(settings);
        stages.StartAnimations(0);
        double recordWall = 0, frameWall = 0;
        uint32_t now = 0;
        for (auto _ : state) {
            gpu.WaitForNextFrame(1000);
            gpu.AdvanceFrameIndex();
            stages.UpdateAnimations(now += 16);
            const auto start = std::chrono::steady_clock::now();
            const double cpu = ThreadCpuMicros();
            gpu.RecordFrame(frustums);
            const double recordCpu = ThreadCpuMicros() - cpu;
            const auto recorded = std::chrono::steady_clock::now();
            gpu.SubmitFrame();
            const auto end = std::chrono::steady_clock::now();
            state.SetIterationTime(recordCpu / 1e6);
            recordWall += std::chrono::duration<double, std::micro>(recorded - start).count();
            frameWall += std::chrono::duration<double, std::micro>(end - start).count();
        }
        const double n = double(state.iterations());
        state.counters["record_wall_us"] = recordWall / n;
        state.counters["frame_wall_us"] = frameWall / n;
        size_t drawables = 0;
        for (int k = 0; k < render::kDrawListCount; ++k)
            drawables += renderer.Lists()[render::DrawListIndex(k)].size();
        state.counters["drawables"] = double(drawables);
        gpu.GetDevice().WaitIdle();
        gpu.renderer = nullptr;
    }
    std::filesystem::current_path(before);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DemoStageFrame)->Iterations(60)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_TextureUpload(benchmark::State& state) {
    const auto side = static_cast<uint32_t>(state.range(0));
    const bool bc1 = state.range(1) != 0;
    render::ImageData image;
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
        render::TextureLoader::Texture texture;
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
