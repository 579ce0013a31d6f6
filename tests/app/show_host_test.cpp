#include "app/show_host.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <semaphore>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "app/action_context.h"
#include "app/settings.h"
#include "app/stage_host.h"
#include "app/stage_set.h"
#include "characters/host_girl.h"
#include "demodata/demo_set.h"
#include "demodata/demo_show.h"
#include "platform/data_roots.h"
#include "platform/thread_priority.h"
#include "render/gpu_wrapper.h"
#include "render/stage_shadow.h"
#include "render/texture_animation.h"
#include "shows/dance_show.h"
#include "testing/gpu_fixture.h"
#include "testing/log_capture.h"
#include "testing/work_dir.h"

using namespace app;

namespace {

// A generous deadline: a loaded machine (or a sanitizer) may hold a thread back for long.
constexpr auto kDeadline = std::chrono::seconds(30);
// A show of three girls built on lavapipe, under a sanitizer on a loaded machine.
constexpr auto kLoadDeadline = std::chrono::seconds(240);

void WaitUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The hand-over of a show load: loading from the start until the main thread takes the
// finished load over, exactly once, and a second load is refused meanwhile.
TEST(ShowHost, LoadIsTakenOverOnceByTheMainThread) {
    ShowHost host;
    std::binary_semaphore release{0};
    std::atomic<bool> loaded{false};
    ASSERT_TRUE(host.StartLoader([&] {
        release.acquire();
        loaded = true;
    }));
    EXPECT_TRUE(host.IsLoading());
    EXPECT_FALSE(host.StartLoader([] {})) << "one load at a time";
    int handOvers = 0;
    EXPECT_FALSE(host.TakeOverFinishedLoad([&] { ++handOvers; })) << "still running";
    release.release();
    WaitUntil([&] { return loaded.load(); });
    // The loader has finished, but the frame still sees a load until it takes it over.
    EXPECT_TRUE(host.IsLoading());
    bool loadingDuringHandOver = false;
    bool tookOver = false;
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!tookOver && std::chrono::steady_clock::now() < end) {
        tookOver = host.TakeOverFinishedLoad([&] {
            ++handOvers;
            loadingDuringHandOver = host.IsLoading();
        });
        if (!tookOver) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(tookOver);
    EXPECT_TRUE(loadingDuringHandOver);
    EXPECT_FALSE(host.IsLoading());
    EXPECT_FALSE(host.TakeOverFinishedLoad([&] { ++handOvers; }));
    EXPECT_EQ(handOvers, 1);
    // The next load may start.
    EXPECT_TRUE(host.StartLoader([] {}));
    host.Join();
}

// The load runs at background priority, so that the frames drawn meanwhile keep the cores;
// the main thread's priority stays.
TEST(ShowHost, LoadYieldsTheCoresToTheFrames) {
    const int mainNice = platform::ThisThreadNiceValue();
    ShowHost host;
    std::atomic<int> loaderNice{-100};
    ASSERT_TRUE(host.StartLoader([&] { loaderNice = platform::ThisThreadNiceValue(); }));
    WaitUntil([&] { return loaderNice.load() != -100; });
    host.Join();
    constexpr int kLeastPriority = 19;
    EXPECT_EQ(loaderNice.load(),
              std::min(mainNice + platform::kBackgroundNiceIncrement, kLeastPriority));
    EXPECT_EQ(platform::ThisThreadNiceValue(), mainNice);
}

// A loader thread that cannot start: logged, nothing loading, and the next request may
// try again.
TEST(ShowHost, LoaderThatCannotStartLeavesTheOldShow) {
    LogCapture log;
    ShowHost host;
    host.startThread = [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    bool ran = false;
    EXPECT_FALSE(host.StartLoader([&] { ran = true; }));
    EXPECT_FALSE(host.IsLoading());
    EXPECT_FALSE(host.TakeOverFinishedLoad([] {}));
    EXPECT_FALSE(ran);
    EXPECT_NE(log.Text().find("error show loader thread cannot start"), std::string::npos)
        << log.Text();
    host.startThread = [](std::function<void()> body) { return std::thread(std::move(body)); };
    EXPECT_TRUE(host.StartLoader([&] { ran = true; }));
    host.Join();
    EXPECT_TRUE(ran);
}

// At a quit the loader is waited for only so long: a load blocked where it cannot see the
// quit is left behind (the caller then ends the process without it).
TEST(ShowHostQuit, JoinGivesUpOnABlockedLoad) {
    ShowHost host;
    EXPECT_TRUE(host.JoinFor(0)) << "no loader";
    std::binary_semaphore release{0};
    ASSERT_TRUE(host.StartLoader([&] { release.acquire(); }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(host.JoinFor(100));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    release.release();
    EXPECT_TRUE(host.JoinFor(60000));
    EXPECT_TRUE(host.JoinFor(0));
}

// The show host with a real show of the demo data set on lavapipe: the first show is built
// on the loader thread and handed over into the frame's draw lists with the rendering
// parameters; the next show follows the selector script; the first girl's place is read from
// her body.
class ShowHostShowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(demodata::WriteDemoDataSet(".", &error)) << error;
        settings = LoadSettings("setting.json", false);
        gpu = std::make_unique<render::GpuWrapper>(
            vyn_test::ValidatedWrapperDesc(validation, 320, 180));
        GpuStageAnimationFactory factory(*gpu, std::make_shared<VYN::WrapperMonitorSource>(*gpu));
        stage.Build(VorlStageSet(), *gpu, settings.scale_down_rate, factory);
        params[3] = 0.375f;
        params[13] = 7.5f;
        params[14] = 0.25f;
        host.links = {&lists, &stage, &params, 0};
    }
    void TearDown() override {
        EXPECT_TRUE(host.JoinFor(120000));
        if (gpu) gpu->GetDevice().WaitIdle();
        host.show.reset();
        stage.Release();
        gpu.reset();
        vyn_test::ExpectNoValidationMessages(validation);
    }

    // Waits for the running load and takes it over as the frame loop does.
    void TakeOver() {
        ASSERT_TRUE(host.IsLoading());
        bool tookOver = false;
        const auto end = std::chrono::steady_clock::now() + kLoadDeadline;
        while (!(tookOver = host.TakeOverFinishedLoad()) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(tookOver) << "the load did not finish";
        EXPECT_FALSE(host.IsLoading());
    }

    // The draw lists of the stage alone, as they stand now (the stage effects change them).
    render::DrawLists StageAlone() const {
        render::DrawLists alone;
        stage.RegisterDrawables(alone);
        return alone;
    }

    std::vector<uint32_t> GirlNumbers() const {
        std::vector<uint32_t> hg;
        for (const auto& g : host.show->girls) hg.push_back(g->hg);
        return hg;
    }

    // Every material of every girl's parts holds `p`'s ambient and specular values.
    void ExpectParamsOnEveryGirl(const render::RendererParam& p) {
        size_t seen = 0;
        for (const auto& girl : host.show->girls)
            for (const auto* part : {&girl->body, &girl->head, &girl->hair}) {
                if (!part->model) continue;
                for (const VYNHostGirl::ModelMaterial& m : part->model->materials) {
                    if (!m.constants) continue;
                    ++seen;
                    EXPECT_EQ(m.constants[render::kMaterialAmbient], p[3]);
                    EXPECT_EQ(m.constants[render::kMaterialSpecularValue], p[13]);
                    EXPECT_EQ(m.constants[render::kMaterialSpecularRate], p[14]);
                }
            }
        EXPECT_GT(seen, 0u);
    }

    ScopedWorkDir work{"show_host"};
    vyn_test::ValidationLog validation;
    Settings settings;
    std::unique_ptr<render::GpuWrapper> gpu;
    StageHost stage;
    render::DrawLists lists;
    render::RendererParam params;
    ShowHost host;
};

TEST_F(ShowHostShowTest, LoadedShowIsHandedOverIntoTheFrame) {
    LogCapture log;
    host.CreateShow(settings, platform::ProbeDataSets(), gpu.get());
    // Until the take-over the frame sees nothing of the new show.
    EXPECT_TRUE(lists[render::DrawListIndex::Character].empty());
    const render::DrawLists stageOnly = StageAlone();
    TakeOver();
    ASSERT_EQ(GirlNumbers(), (std::vector<uint32_t>{0, 13, 3})) << "the script's first show";
    ASSERT_TRUE(host.show->karaoke);
    EXPECT_FALSE(lists[render::DrawListIndex::Character].empty());
    EXPECT_EQ(lists[render::DrawListIndex::Shadow],
              render::DrawList{static_cast<render::Drawable*>(host.show->shadow.get())});
    for (render::DrawListIndex list :
         {render::DrawListIndex::Stage, render::DrawListIndex::StageForward,
          render::DrawListIndex::StageLight})
        EXPECT_EQ(lists[list], stageOnly[list]) << "list " << Index(list);
    ExpectParamsOnEveryGirl(params);
    EXPECT_NE(log.Text().find("show loaded: 3 girls, a song"), std::string::npos) << log.Text();

    // Later changes reach the running girls.
    render::RendererParam changed = params;
    changed[3] = 0.125f;
    changed[13] = 3.0f;
    host.PushRenderParams(changed);
    ExpectParamsOnEveryGirl(changed);
}

TEST_F(ShowHostShowTest, NextShowsFollowTheSelector) {
    host.CreateShow(settings, platform::ProbeDataSets(), gpu.get());
    TakeOver();
    // The script's next show: while it loads, the stage is drawn alone and the actions
    // on the show wait.
    host.ChangeShow(ShowChange::Next);
    EXPECT_TRUE(host.IsLoading());
    EXPECT_TRUE(lists[render::DrawListIndex::Character].empty());
    EXPECT_TRUE(lists[render::DrawListIndex::Shadow].empty());
    EXPECT_EQ(lists[render::DrawListIndex::Stage], StageAlone()[render::DrawListIndex::Stage]);
    host.ChangeShow(ShowChange::Next);  // ignored: one load at a time
    TakeOver();
    EXPECT_EQ(GirlNumbers(), (std::vector<uint32_t>{14, 0, 7}));
    EXPECT_FALSE(host.show->karaoke) << "a free dance";
    ExpectParamsOnEveryGirl(params);
    // The end of a show selects the next one without a script function.
    host.SelectNextShow(nullptr);
    TakeOver();
    EXPECT_EQ(GirlNumbers(), (std::vector<uint32_t>{0, 13, 3}));
}

// The demo song's cue at one second switches the stage effects on: the stage's draw lists
// are refilled with them beside the girls; the next show's hand-over switches them off.
TEST_F(ShowHostShowTest, SongCueSwitchesTheStageEffects) {
    host.CreateShow(settings, platform::ProbeDataSets(), gpu.get());
    TakeOver();
    // The song again after the free dance, its lists filled with the effects off.
    for (int i = 0; i < 2; ++i) {
        host.ChangeShow(ShowChange::Next);
        TakeOver();
    }
    ASSERT_TRUE(host.show->karaoke);
    ASSERT_EQ(stage.EffectState(), 0u);
    const render::DrawLists before = StageAlone();
    ASSERT_EQ(lists[render::DrawListIndex::Stage], before[render::DrawListIndex::Stage]);
    const size_t girlDrawables = lists[render::DrawListIndex::Character].size();
    host.AdvanceShow(host.show->startTime + 500);
    EXPECT_EQ(stage.EffectState(), 0u) << "before the cue";
    host.AdvanceShow(host.show->startTime + 1500);
    EXPECT_EQ(stage.EffectState(), 1u);
    const render::DrawLists after = StageAlone();
    EXPECT_NE(after[render::DrawListIndex::Stage], before[render::DrawListIndex::Stage])
        << "the effects change the stage's lists";
    for (render::DrawListIndex list :
         {render::DrawListIndex::Stage, render::DrawListIndex::StageForward,
          render::DrawListIndex::StageLight})
        EXPECT_EQ(lists[list], after[list]) << "list " << Index(list);
    EXPECT_EQ(lists[render::DrawListIndex::Character].size(), girlDrawables);
    host.ChangeShow(ShowChange::Next);
    TakeOver();
    EXPECT_EQ(stage.EffectState(), 0u);
}

TEST_F(ShowHostShowTest, FirstGirlPositionIsWhereHerBodyStands) {
    EXPECT_FALSE(host.FirstGirlPosition()) << "no show";
    // The script places its girls 40 to the right of and 60 behind the demo's places: the
    // first one stands at x -110, z -60, her hips 87 above the floor.
    std::string script = demodata::DemoSelectorScript();
    const std::string place = "return {(i - (count + 1) / 2) * 150, 0.0, 0.0}";
    ASSERT_NE(script.find(place), std::string::npos);
    script.replace(script.find(place), place.size(),
                   "return {(i - (count + 1) / 2) * 150 + 40, 0.0, -60.0}");
    std::string error;
    ASSERT_TRUE(demodata::WriteFile("selector.lua", script, &error)) << error;
    host.CreateShow(settings, platform::ProbeDataSets(), gpu.get());
    TakeOver();
    ASSERT_FALSE(host.show->girls.empty());
    for (uint32_t t : {0u, 500u, 3000u}) {
        host.AdvanceShow(host.show->startTime + t);
        const auto p = host.FirstGirlPosition();
        ASSERT_TRUE(p) << "at " << t << " ms";
        EXPECT_NEAR(p->first, -110.0f, 0.01f) << "at " << t << " ms";
        EXPECT_NEAR(p->second, -60.0f, 0.01f) << "at " << t << " ms";
    }
}

}  // namespace
