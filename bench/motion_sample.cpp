// Motion playback for a full show: 23 girls, each with her own looping motion over one
// shared motion record, updated once per frame at 60 frames a second.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "demodata/demo_show.h"
#include "showdata/motion.h"

namespace {

constexpr int kGirls = 23;

std::shared_ptr<gamedata::vyntree::Motion> DanceMotion(int bones) {
    return std::make_shared<gamedata::vyntree::Motion>(demodata::DemoMotion(bones, 3600, 0.5f));
}

// items = poses: one per girl per frame.
void BM_UpdateShowFrame(benchmark::State& state) {
    const auto motion = DanceMotion(static_cast<int>(state.range(0)));
    std::vector<std::unique_ptr<showdata::VYNMotion>> girls;
    for (int g = 0; g < kGirls; ++g) {
        girls.push_back(std::make_unique<showdata::VYNMotion>(motion));
        girls.back()->loop = true;
        girls.back()->startTime = static_cast<uint32_t>(g * 37);  // each girl at her own frame
    }
    uint32_t now = 10000;
    for (auto _ : state) {
        now += 17;
        for (auto& girl : girls) girl->Update(now);
        benchmark::DoNotOptimize(girls.front()->pose.data());
    }
    state.SetItemsProcessed(state.iterations() * kGirls);
}
BENCHMARK(BM_UpdateShowFrame)->Arg(60)->Arg(120);

// One whole-frame sample of every bone.
void BM_SampleFrame(benchmark::State& state) {
    showdata::VYNMotion motion(DanceMotion(static_cast<int>(state.range(0))));
    int64_t frame = 0;
    for (auto _ : state) {
        motion.SampleFrame(frame++ % 3600, motion.poseA);
        benchmark::DoNotOptimize(motion.poseA.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SampleFrame)->Arg(60)->Arg(120);

}  // namespace

BENCHMARK_MAIN();
