// Physics of a full show: 23 girls with hair, skirts and breasts (20 moving bodies each,
// 460 in all, beside their kinematic colliders), with the demo's setting.json and the
// viewer's gravity, stepped at 60 Hz while they dance: a brisk sway of 10 cm at 2 Hz from
// side to side (up to 1600 cm/s²) and 5 cm at 1 Hz back and forth. Either
// one world holds every girl and steps on one thread, or each girl has a world of her own
// and the worlds step on the show's worker pool. Also: how still the girls are after five
// seconds of a still pose.
//
// A stepping benchmark is timed frame by frame as the show runs them: the girls' poses and
// their kinematic bodies to the bones (on the pool, as the show's update batch, when each
// girl has a world of her own), then the step; and the rest of each 60 Hz frame passes untimed, so
// the workers fall asleep between frames as they do in the viewer.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/settings.h"
#include "demodata/demo_set.h"
#include "physics_girl/standing_girl.h"
#include "platform/thread_pool.h"

using namespace app;

namespace {

constexpr int kGirls = 23;
constexpr float kStep = 1.0f / 60.0f;

// The physics blocks of the demo's setting.json, read as the viewer reads them.
physics_girl::GirlSettings DemoGirlSettings() {
    const Settings s = ReadSettings(nlohmann::json::parse(demodata::DemoSettings().dump()), false);
    physics_girl::GirlSettings g;
    g.hair = s.hair;
    g.skirt = s.skirt;
    g.breast = s.breast_m;
    g.breastJoints = s.breast_joint_m;
    return g;
}

struct Show {
    explicit Show(bool perGirl) {
        const physics::PhysicsWorldDesc desc;  // the viewer's: gravity 9.81 units/s²
        const auto settings = DemoGirlSettings();
        for (int g = 0; g < kGirls; ++g) {
            if (perGirl || worlds.empty())
                worlds.push_back(std::make_unique<physics::PhysicsWorld>(desc));
            // Five rows, 1.2 m apart.
            const physics::Vec3 at{120.0f * float(g % 5), 0, 120.0f * float(g / 5)};
            girls.push_back(physics_girl::BuildGirl(*worlds.back(), at, settings));
        }
        for (auto& w : worlds) step.push_back(w.get());
        for (const auto& g : girls) rest.push_back(g.bones);
        // The show's warm-up: ten half-second passes.
        for (int i = 0; i < 10; ++i) {
            for (auto& g : girls) physics_girl::Follow(g);
            for (auto* w : step) w->Simulate(0.5f, 30);
        }
    }
    ~Show() {
        for (auto& g : girls) physics_girl::Release(g);
    }
    // Every girl dances, each at her own phase: `amplitude` cm at 2 Hz from side to side
    // and half that at 1 Hz back and forth.
    void Pose(int frame, float amplitude) {
        for (size_t i = 0; i < girls.size(); ++i) PoseGirl(i, frame, amplitude);
        Follow();
    }
    void PoseGirl(size_t i, int frame, float amplitude) {
        constexpr float kTurn = 2.0f * 3.1415927f;
        const float t = float(frame) * kStep;
        const float x = amplitude * std::sin(kTurn * 2.0f * t + float(i));
        const float z = 0.5f * amplitude * std::sin(kTurn * t + 2.0f * float(i));
        for (size_t b = 0; b < girls[i].bones.size(); ++b) {
            girls[i].bones[b].m[3][0] = rest[i][b].m[3][0] + x;
            girls[i].bones[b].m[3][2] = rest[i][b].m[3][2] + z;
        }
    }
    // The kinematic bodies to the bones, one girl after another (they may share a world).
    void Follow() {
        for (const auto& g : girls) physics_girl::Follow(g);
    }
    int Bodies() const {
        int n = 0;
        for (const auto* w : step) n += w->BodyCount();
        return n;
    }
    int Joints() const {
        int n = 0;
        for (const auto* w : step) n += w->JointCount();
        return n;
    }
    int Moving() const {
        int n = 0;
        for (const auto& g : girls) n += g.DynamicCount();
        return n;
    }
    float FastestBody() const {  // cm/s
        float fastest = 0;
        for (const auto& g : girls)
            for (const auto* set : {&g.body, &g.hairSet})
                for (const auto& b : set->dynamicBodies)
                    fastest = std::max(fastest, physics::Length(b->actor->LinearVelocity()));
        return fastest;
    }

    std::vector<std::unique_ptr<physics::PhysicsWorld>> worlds;
    std::vector<physics::PhysicsWorld*> step;
    std::vector<physics_girl::Girl> girls;
    std::vector<std::vector<platform::Matrix>> rest;
};

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// The tasks StepWorlds asks for, run as the show runs its batches (the last on this thread)
// and waited for. `taskCpuMs` adds up the processor time of the tasks, which a loaded
// machine inflates less than the wall-clock time.
physics::TaskRunner PoolRunner(platform::ThreadPool& pool,
                               std::atomic<double>* taskCpuMs = nullptr) {
    return [&pool, taskCpuMs](std::size_t count, const std::function<void(std::size_t)>& task) {
        std::vector<std::future<void>> done;
        platform::RunOnPoolAndCaller(
            pool, count,
            [&task, taskCpuMs](std::size_t i) {
                const double start = ThreadCpuMs();
                task(i);
                if (taskCpuMs) *taskCpuMs = *taskCpuMs + (ThreadCpuMs() - start);
            },
            done);
        for (auto& f : done) f.get();
    };
}

void Report(benchmark::State& state, const Show& show) {
    state.counters["bodies"] = show.Bodies();
    state.counters["moving"] = show.Moving();
    state.counters["joints"] = show.Joints();
    state.counters["worlds"] = double(show.worlds.size());
}

// One 60 Hz frame of a dancing show: `physics` runs while timed, then the rest of the frame
// passes.
template <class Physics>
void TimeFrames(benchmark::State& state, Physics physics) {
    using Clock = std::chrono::steady_clock;
    const auto frame =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(kStep)));
    int index = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        physics(index++);
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        std::this_thread::sleep_until(start + frame);
    }
}

// Time per 60 Hz frame's physics while the girls dance, everything on one thread.
void BM_StepOneWorldOneThread(benchmark::State& state) {
    Show show(false);
    TimeFrames(state, [&](int frame) {
        show.Pose(frame, 10.0f);
        physics::StepWorlds(show.step, kStep, physics::RunTasksInOrder);
    });
    Report(state, show);
}
BENCHMARK(BM_StepOneWorldOneThread)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(240)
    ->UseManualTime();

void BM_StepWorldPerGirlOnPool(benchmark::State& state) {
    Show show(true);
    // The show's pool: one worker per processor the process may use but one, since the
    // stepping thread runs a task itself.
    platform::ThreadPool pool(state.range(0) ? uint32_t(state.range(0))
                                             : std::max(1u, platform::UsableProcessors() - 1));
    std::atomic<double> taskCpuMs{0};
    const physics::TaskRunner run = PoolRunner(pool, &taskCpuMs);
    const physics::TaskRunner update = PoolRunner(pool);
    TimeFrames(state, [&](int frame) {
        pool.FrameBegins();
        // Each girl is posed and her kinematic bodies follow, in her own world.
        update(show.girls.size(), [&](std::size_t i) {
            show.PoseGirl(i, frame, 10.0f);
            physics_girl::Follow(show.girls[i]);
        });
        physics::StepWorlds(show.step, kStep, run);
    });
    Report(state, show);
    state.counters["threads"] = pool.ThreadCount();
    // Processor time of all 23 world steps of one frame.
    state.counters["task_cpu_ms"] = taskCpuMs / double(state.iterations());
}
BENCHMARK(BM_StepWorldPerGirlOnPool)
    ->Arg(0)  // the show's pool
    ->Unit(benchmark::kMillisecond)
    ->Iterations(240)
    ->UseManualTime();

// After the warm-up and five seconds of a still pose: the fastest body, in m/s (the goal is
// at most 0.01), and the time of one step at rest.
void BM_RestAfterFiveSeconds(benchmark::State& state) {
    Show show(true);
    platform::ThreadPool pool(0);
    const physics::TaskRunner run = PoolRunner(pool);
    for (int frame = 0; frame < 300; ++frame) {
        show.Pose(0, 0.0f);
        physics::StepWorlds(show.step, kStep, run);
    }
    state.counters["fastest_m_per_s"] = show.FastestBody() / 100.0f;
    for (auto _ : state) {
        show.Pose(0, 0.0f);
        physics::StepWorlds(show.step, kStep, run);
    }
    Report(state, show);
}
BENCHMARK(BM_RestAfterFiveSeconds)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
