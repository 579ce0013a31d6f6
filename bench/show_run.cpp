// The show with 23 girls of the demo data set on the headless GPU: the main thread's CPU
// time of a frame's show work (update with its per-girl tasks, physics step, cue taking),
// the time to load and start a show from warm files, and the stage's frame times while
// the loader thread builds a show beside it.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/settings.h"
#include "app/show_host.h"
#include "app/stage_host.h"
#include "demodata/demo_set.h"
#include "demodata/demo_song.h"
#include "platform/data_roots.h"
#include "render/descriptor_heap.h"
#include "render/gpu_wrapper.h"
#include "render/renderer.h"
#include "render/texture_animation.h"
#include "showdata/costume.h"
#include "showdata/show_selector.h"
#include "shows/dance_show.h"

using namespace app;

namespace {

double ThreadCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

double Micros(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// Min, median and max of `values` as counters named `name`_min and so on.
void Report(benchmark::State& state, const char* name, std::vector<double> values) {
    if (values.empty()) return;
    std::sort(values.begin(), values.end());
    state.counters[std::string(name) + "_min"] = values.front();
    state.counters[std::string(name) + "_median"] = values[values.size() / 2];
    state.counters[std::string(name) + "_max"] = values.back();
}

// The demo working directory, the GPU and a show of the process, made once.
struct ShowBench {
    ShowBench() {
        dir =
            std::filesystem::temp_directory_path() / ("vyn-bench-show-" + std::to_string(getpid()));
        std::string error;
        if (!demodata::WriteDemoDataSet(dir.string(), &error)) throw std::runtime_error(error);
        std::filesystem::current_path(dir);
        Settings::Instance() = LoadSettings("setting.json", false);
        render::GpuWrapperDesc desc;
        desc.clientWidth = 1280;
        desc.clientHeight = 720;
        gpu = std::make_unique<render::GpuWrapper>(desc);
        VYN::DanceShowSetup setup;
        setup.gpu = gpu.get();
        setup.audio = shows::AudioEngine::Create(0.0f);
        setup.dataSets = platform::ProbeDataSets();
        setup.stageHeight = Settings::Instance().stage_height;
        show = std::make_unique<VYN::DanceShow>(setup);
        const showdata::CostumeSelector* uniform =
            &showdata::CostumeCatalog::Instance().costumes.at("uniform");
        for (size_t i = 0; i < VYN::DanceShow::kMaxGirls; ++i) {
            showdata::HgSetting g;
            g.hg_number = demodata::kDemoSongGirls[i % std::size(demodata::kDemoSongGirls)];
            g.position[0] = (float(i % 8) - 3.5f) * 1.2f;
            g.position[2] = -float(i / 8) * 1.5f;
            g.hg_costume = uniform;
            girls.push_back(g);
        }
    }
    ~ShowBench() {
        gpu->GetDevice().WaitIdle();
        show.reset();
        gpu.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void Load(uint32_t now) {
        show->Load(girls, std::make_shared<showdata::VYNKaraoke>("demo_song",
                                                                 showdata::GetKaraokeSongMap()));
        show->SetReverb(shows::ReverbParameters{});
        show->Start(now);
    }

    std::filesystem::path dir;
    std::unique_ptr<render::GpuWrapper> gpu;
    std::unique_ptr<VYN::DanceShow> show;
    std::vector<showdata::HgSetting> girls;
};

ShowBench& Bench() {
    static ShowBench bench;
    return bench;
}

// One frame's show work of the main loop; the reported time is the main thread's CPU time
// (the per-girl tasks run on the pool, whose waits are in it); the counters give the wall
// time per frame.
void BM_ShowFrame23(benchmark::State& state) {
    ShowBench& b = Bench();
    b.Load(0);
    state.counters["girls"] = double(b.show->girls.size());
    std::vector<double> cpu, wall;
    uint32_t now = 0;
    for (auto _ : state) {
        now += 16;
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ThreadCpuMicros();
        b.show->Update(now);
        b.show->StepPhysics(now);
        VYN::TakeCues(*b.show->karaoke, now);
        b.show->lastTime = now;
        const double used = ThreadCpuMicros() - cpuStart;
        wall.push_back(Micros(std::chrono::steady_clock::now() - start));
        cpu.push_back(used);
        state.SetIterationTime(used / 1e6);
    }
    Report(state, "cpu_us", cpu);
    Report(state, "wall_us", wall);
}
BENCHMARK(BM_ShowFrame23)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Load and start of 23 girls from files read before (warm).
void BM_ShowLoad23(benchmark::State& state) {
    ShowBench& b = Bench();
    b.Load(0);  // the files are warm from here on
    std::vector<double> wall;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        b.Load(0);
        wall.push_back(Micros(std::chrono::steady_clock::now() - start) / 1000.0);
    }
    state.counters["girls"] = double(b.show->girls.size());
    Report(state, "load_ms", wall);
}
BENCHMARK(BM_ShowLoad23)->Iterations(5)->Unit(benchmark::kMillisecond);

// The demo stage's frames on this thread while the viewer's loader thread (ShowHost) loads
// and starts the 23-girl show, as in the viewer while its loader runs: the longest frame
// while loading against the median frame. The same ratio of the frames without a load is
// the machine's own spread (a CPU renderer shares the cores with everything else).
void BM_FramesWhileLoading(benchmark::State& state) {
    ShowBench& b = Bench();
    render::GpuWrapper& gpu = *b.gpu;
    render::RendererSetup setup;
    setup.device = &gpu.GetDevice();
    setup.width = gpu.RenderWidth();
    setup.height = gpu.RenderHeight();
    setup.block = render::AllocateDescriptorBlock(render::VYNRenderer::BlockSize(false)).At(0);
    render::VYNRenderer renderer(setup);
    gpu.renderer = &renderer;
    StageHost stages;
    GpuStageAnimationFactory factory(gpu, std::make_shared<VYN::WrapperMonitorSource>(gpu));
    stages.Build(VorlStageSet(), gpu, Settings::Instance().scale_down_rate, factory);
    stages.RegisterDrawables(renderer.Lists());
    stages.StartAnimations(0);
    ShowHost host;
    std::vector<double> first, idle, loading;
    uint32_t now = 0;
    const auto frame = [&](std::vector<double>& into) {
        const auto start = std::chrono::steady_clock::now();
        gpu.WaitForNextFrame(1000);
        gpu.AdvanceFrameIndex();
        stages.UpdateAnimations(now += 16);
        gpu.EndFrame();
        into.push_back(Micros(std::chrono::steady_clock::now() - start) / 1000.0);
    };
    // The first frames compile the stage's pipelines: they are no one's stall.
    for (int i = 0; i < 30; ++i) frame(first);
    for (auto _ : state) {
        for (int i = 0; i < 30; ++i) frame(idle);
        const uint32_t loadStart = now;
        if (!host.StartLoader([&b, loadStart] { b.Load(loadStart); })) {
            state.SkipWithError("the loader thread cannot start");
            break;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!host.TakeOverFinishedLoad(nullptr)) {
            if (std::chrono::steady_clock::now() > deadline) {
                state.SkipWithError("the load did not finish in two minutes");
                break;
            }
            frame(loading);
        }
    }
    host.Join();
    gpu.GetDevice().WaitIdle();
    gpu.renderer = nullptr;
    Report(state, "idle_frame_ms", idle);
    Report(state, "loading_frame_ms", loading);
    std::vector<double> all = idle;
    all.insert(all.end(), loading.begin(), loading.end());
    std::sort(all.begin(), all.end());
    if (all.empty()) return;
    const double median = all[all.size() / 2];
    state.counters["longest_over_median"] = all.back() / median;
    if (!loading.empty())
        state.counters["longest_loading_over_median"] =
            *std::max_element(loading.begin(), loading.end()) / median;
    if (!idle.empty())
        state.counters["longest_idle_over_median"] =
            *std::max_element(idle.begin(), idle.end()) / median;
}
BENCHMARK(BM_FramesWhileLoading)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
