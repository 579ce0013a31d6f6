// The per-frame armature work of a full show: 23 girls x 5 parts (a body of 88 bones,
// head 24, hair 32, microphone hand 20, accessory 8), each started, posed bone by bone,
// moved by its root and written into its mapped bone buffer. Reports the time of one
// frame and the heap allocations made per frame (expected 0).
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>

#include "characters/armature.h"
#include "render/gpu_wrapper.h"

namespace {

std::atomic<uint64_t> gAllocations{0};

render::GpuWrapper& Gpu() {
    static std::unique_ptr<render::GpuWrapper> gpu = [] {
        render::GpuWrapperDesc desc;
        desc.clientWidth = desc.clientHeight = 64;
        return std::make_unique<render::GpuWrapper>(desc);
    }();
    return *gpu;
}

// A chain of bones one unit apart along +y, with a branch every eighth bone.
std::unique_ptr<VYNHostGirl::TMDArmature> MakeArmature(uint32_t bones,
                                                       render::DescriptorBlock& block) {
    auto a = std::make_unique<VYNHostGirl::TMDArmature>(&Gpu());
    a->children.resize(bones);
    for (uint32_t i = 0; i < bones; ++i) {
        a->inverseBind.push_back(platform::Matrix::Translation(0, -float(i), 0));
        a->bind.push_back(platform::Matrix::Translation(0, float(i), 0));
        const int parent = i == 0 ? -1 : (i % 8 == 0 ? int(i) - 8 : int(i) - 1);
        a->parents.push_back(parent);
        if (parent >= 0) a->children[parent].push_back(int(i));
    }
    a->SetBoneAdjustments({{3, platform::Matrix::Scaling(1.1f, 1.1f, 1.1f)},
                           {17, platform::Matrix::Scaling(0.9f, 1, 1)}});
    a->CreateBoneBuffers(block);
    return a;
}

void BM_ShowArmatureUpdate(benchmark::State& state) {
    constexpr int kGirls = 23;
    const uint32_t partBones[] = {88, 24, 32, 20, 8};
    Gpu();  // the descriptor heap exists from here on
    render::DescriptorBlock block = render::AllocateDescriptorBlock(kGirls * 5 * 2);
    std::vector<std::unique_ptr<VYNHostGirl::TMDArmature>> armatures;
    std::vector<std::vector<platform::Matrix>> poses;
    for (int g = 0; g < kGirls; ++g)
        for (uint32_t bones : partBones) {
            armatures.push_back(MakeArmature(bones, block));
            std::vector<platform::Matrix> pose;
            for (uint32_t b = 0; b < bones; ++b)
                pose.push_back(platform::Matrix::RotationZ(0.01f * float(b % 7)) *
                               platform::Matrix::RotationX(0.02f * float(b % 5)));
            poses.push_back(std::move(pose));
        }
    int frame = 0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = gAllocations.load(std::memory_order_relaxed);
        const platform::Matrix root =
            platform::Matrix::Translation(0.001f * float(frame % 100), 0, 0);
        for (size_t i = 0; i < armatures.size(); ++i) {
            VYNHostGirl::TMDArmature& a = *armatures[i];
            a.BeginFrame(frame);
            a.ApplyPose(poses[i]);
            a.TransformBone(0, root);
            a.Update();
        }
        allocations += gAllocations.load(std::memory_order_relaxed) - before;
        frame ^= 1;
        benchmark::ClobberMemory();
    }
    state.counters["allocations_per_frame"] =
        benchmark::Counter(double(allocations) / double(state.iterations()));
    state.counters["bones"] = double(kGirls * (88 + 24 + 32 + 20 + 8));
}
BENCHMARK(BM_ShowArmatureUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

// Not inlined: gcc would otherwise see malloc and free where new and delete are paired and
// warn of a mismatch that is not one.
[[gnu::noinline]] void* operator new(size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

BENCHMARK_MAIN();
