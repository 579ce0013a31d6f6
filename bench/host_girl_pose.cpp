// Posing a full show: 23 girls in game costumes (body, head, hair, microphone hand and the
// built-in accessories of girls 18, 20 and 22), each body driven through the skeleton of
// the other data set's motion and reshaped by morph and scale adjustments, one task per
// girl on the show's worker pool. Reports the main thread's wall time per frame (the
// dances' update, handing out the tasks and waiting for them) and the process CPU time per
// frame, each as min / median / max over the frames.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "characters/girl_fixture.h"
#include "characters/host_girl.h"
#include "platform/thread_pool.h"
#include "render/gpu_wrapper.h"
#include "testing/work_dir.h"

namespace {

using namespace VYNHostGirl;

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Two seconds of motion: every bone turns a little about x and z, frame by frame.
std::shared_ptr<gamedata::vyntree::Motion> SwayMotion(uint32_t bones) {
    std::vector<demodata::MotionTrackDesc> tracks(size_t(bones) * 9);
    for (uint32_t b = 0; b < bones; ++b)
        for (int axis : {3, 5}) {
            auto& keys = tracks[size_t(b) * 9 + size_t(axis)].keys;
            for (uint16_t f = 0; f < 120; ++f)
                keys.push_back({f, 0.1f * std::sin(0.05f * float(f + b + axis))});
        }
    return std::make_shared<gamedata::vyntree::Motion>(demodata::WriteMotion(tracks));
}

// Morph groups that move the breasts and the body of every first-set girl.
demodata::Bytes Morphs() {
    std::vector<demodata::MorphGroupDesc> groups(13);
    for (auto& g : groups)
        g.records = {{80, {0, 0.1f, 0.1f}, {0.9f, 0.9f, 0.9f}},
                     {82, {0, 0.1f, 0.1f}, {0.9f, 0.9f, 0.9f}},
                     {6, {0, 0.05f, 0}, {1, 1, 1}}};
    return demodata::WriteVorlMorph(groups);
}

struct Show {
    std::unique_ptr<TempDir> dir;
    std::filesystem::path oldDir;
    std::unique_ptr<render::GpuWrapper> gpu;
    std::shared_ptr<showdata::VYNKaraoke::Dance> vorlDance, tuloDance;
    std::vector<std::unique_ptr<HostGirl>> girls;
    std::unique_ptr<platform::ThreadPool> workers;

    Show() {
        dir = std::make_unique<TempDir>("bench_girls");
        oldDir = std::filesystem::current_path();
        std::filesystem::current_path(dir->Path());
        render::GpuWrapperDesc desc;
        desc.clientWidth = desc.clientHeight = 64;
        gpu = std::make_unique<render::GpuWrapper>(desc);
        vorlDance = std::make_shared<showdata::VYNKaraoke::VORLDance>(SwayMotion(88));
        tuloDance = std::make_shared<showdata::VYNKaraoke::TULODance>(SwayMotion(69));
        for (auto* d : {vorlDance.get(), tuloDance.get()}) d->loop = true;
        const std::string root = ".";
        for (int hg = 0; hg < showdata::kHostGirlCount; ++hg) vyn_test::WriteGirlFiles(root, hg);
        // First-set costumes carry morphs for every girl; accessories for 18, 20, 22.
        demodata::GameBodyDesc body;
        body.mesh = demodata::FigureMesh(demodata::FirstSetBodySkeleton(), 0.03f);
        body.textures = vyn_test::FlatTextures(2, 0xFFC08060);
        body.morph = Morphs();
        body.scale = demodata::WriteVorlScale(std::vector<float>(13, 1.02f));
        vyn_test::WriteUnder(root, vyn_test::CostumePath(true), demodata::WriteGameBody(body));
        demodata::AccessoryDesc acce;
        acce.modelCountText = "<Num_Model>2;";
        acce.motionCountText = "2;";
        acce.entryTexts = {"<Model>0;<Connect>8;", "<Model>0;<Connect>30;"};
        const std::array<float, 12> still{0, 0.1f, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0};
        acce.offsetRecords = {demodata::WriteAccessoryOffsets(0, 1, {still, still})};
        acce.models = {demodata::FigureMesh(demodata::ChainSkeleton(8, {0, 0, 0}, 0.02f), 0.01f)};
        acce.motions = {demodata::WriteMotion(std::vector<demodata::MotionTrackDesc>(72)),
                        demodata::WriteMotion(std::vector<demodata::MotionTrackDesc>(72))};
        for (const char* file : {"fac00014ac.cat", "hed00018ac.cat", "hed00019ac.cat"})
            vyn_test::WriteUnder(root, platform::GetTuloDataRoot() + "/acce/" + file,
                                 demodata::WriteAccessory(acce));

        for (uint32_t hg = 0; hg < uint32_t(showdata::kHostGirlCount); ++hg) {
            auto g = std::make_unique<HostGirl>(
                gpu.get(), nullptr, render::AllocateDescriptorBlock(HostGirl::kDescriptorCount));
            const bool firstSet = hg < 13;
            auto costume = std::make_shared<showdata::VYNCostume>();
            costume->file_path = vyn_test::CostumePath(firstSet);
            costume->kind =
                firstSet ? showdata::CostumeKind::SeriesFirst : showdata::CostumeKind::SeriesSecond;
            costume->orig_hg_num = firstSet ? int32_t((hg + 5) % 13) : -1;  // someone else's
            g->hg = hg;
            g->SetCostume(costume);
            g->hasMic = true;
            g->rootMatrix = platform::Matrix::Translation(float(hg) - 11.0f, 0, 0);
            if (g->BuildParts() != BuildStatus::Built) throw std::runtime_error("parts");
            // The other data set's motion: every body is retargeted.
            g->dance = firstSet ? tuloDance.get() : vorlDance.get();
            if (g->BuildArmatures() != BuildStatus::Built) throw std::runtime_error("armatures");
            for (AccessoryPart& a : g->accessories)
                if (a.motion) a.motion->startTime = 0;
            girls.push_back(std::move(g));
        }
        workers = std::make_unique<platform::ThreadPool>(32);
    }
    ~Show() {
        workers.reset();
        girls.clear();
        gpu.reset();
        std::filesystem::current_path(oldDir);
    }

    // One frame of the show at `now` for frame index `frame`.
    void Frame(uint32_t now, int frame, std::vector<std::future<void>>& futures) {
        vorlDance->Update(now);
        tuloDance->Update(now);
        futures.clear();
        for (auto& g : girls)
            futures.push_back(workers->Enqueue([girl = g.get(), now, frame] {
                for (AccessoryPart& a : girl->accessories)
                    if (a.motion) a.motion->Update(now);
                girl->UpdateAttachments(frame);
            }));
        for (auto& f : futures) f.wait();
    }
};

void BM_ShowPose(benchmark::State& state) {
    Show show;
    std::vector<std::future<void>> futures;
    futures.reserve(show.girls.size());
    std::vector<double> wall, cpu;
    uint32_t now = 0;
    int frame = 0;
    for (int warm = 0; warm < 10; ++warm, now += 16, frame ^= 1) show.Frame(now, frame, futures);
    for (auto _ : state) {
        const double c0 = CpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        show.Frame(now, frame, futures);
        const auto t1 = std::chrono::steady_clock::now();
        const double c1 = CpuSeconds();
        wall.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        cpu.push_back((c1 - c0) * 1e6);
        now += 16;
        frame ^= 1;
    }
    auto report = [&](std::vector<double>& v, const char* name) {
        std::sort(v.begin(), v.end());
        state.counters[std::string(name) + "_min_us"] = v.front();
        state.counters[std::string(name) + "_median_us"] = v[v.size() / 2];
        state.counters[std::string(name) + "_max_us"] = v.back();
    };
    report(wall, "wall");
    report(cpu, "cpu");
    state.counters["girls"] = double(show.girls.size());
}
BENCHMARK(BM_ShowPose)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
