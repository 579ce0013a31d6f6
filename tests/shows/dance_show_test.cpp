#include "shows/dance_show.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "characters/armature.h"
#include "characters/girl_physics.h"
#include "characters/host_girl.h"
#include "demodata/demo_song.h"
#include "render/gfx/resources.h"
#include "showdata/show_selector.h"
#include "shows/lip_sync.h"
#include "testing/log_capture.h"
#include "testing/work_dir.h"

namespace {

using VYN::DanceShow;

// A show without GPU (girls keep their settings, dances and faces, no parts), on the demo
// songs, with a catalogue whose uniform exists.
class DanceShowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(demodata::WriteDemoSongs(".", &error)) << error;
        work_.Write("c/uni01.cos", "x");
        catalog_ = showdata::CostumeCatalog::FromText(
            R"({"g": {"base_dir": "c", "series": "VORL", "costume": {
                  "uni01": {"file_name": "uni01.cos"}, "gone": {"file_name": "gone.cos"}}}})");
        songs_ = showdata::ParseKaraokeList(demodata::DemoSongEntries().dump());
        VYN::DanceShowSetup setup;
        setup.audio = shows::AudioEngine::Create(1.0f);
        setup.catalog = &catalog_;
        setup.faces = &faces_;
        setup.dataSets = {true, false};
        setup.stageHeight = 0.5f;
        setup.workerCount = 4;
        setup_ = setup;
        show_ = std::make_unique<DanceShow>(setup);
    }

    showdata::HgSetting Girl(int32_t hg, float x, const char* costume = "uni01") {
        showdata::HgSetting g;
        g.hg_number = hg;
        g.position[0] = x;
        g.position[2] = -1.0f;
        g.hg_costume = &catalog_.costumes.at(costume);
        return g;
    }
    showdata::HgSetting FreeGirl(int32_t hg, std::vector<int32_t> faceLook = {},
                                 const char* file = "songs/demo/demo_dance.cat",
                                 const char* costume = "uni01") {
        showdata::HgSetting g = Girl(hg, 0.0f, costume);
        g.motion_file = file;
        g.motion_no = 1;
        g.face_look = std::move(faceLook);
        return g;
    }
    std::shared_ptr<showdata::VYNKaraoke> Song(const char* name = "demo_song") {
        return std::make_shared<showdata::VYNKaraoke>(name, songs_);
    }

    ScopedWorkDir work_{"dance_show"};
    showdata::CostumeCatalog catalog_;
    showdata::KaraokeSongMap songs_;
    shows::FaceMotionTable faces_{"GAMEDATA/VORL", "GAMEDATA/TULO"};
    std::unique_ptr<DanceShow> show_;
    VYN::DanceShowSetup setup_;
};

// The demo song (low key: girl 3): girl 0 brings backing track 0 and sings WAV 2, girl 3's
// backing track differs so she stays silent, girl 7 sings WAV 16.
TEST_F(DanceShowTest, SongShowGivesEachGirlHerPlaceVoiceAndFace) {
    auto song = Song();
    show_->Load({Girl(0, -1.5f), Girl(3, 0.0f), Girl(7, 1.5f)}, song);
    ASSERT_EQ(show_->girls.size(), 3u);
    struct Expect {
        uint32_t hg;
        bool hasMic;
        bool muted;
    };
    const Expect expect[] = {{0, true, false}, {3, false, true}, {7, true, false}};
    ASSERT_EQ(show_->lipSyncs.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const auto& g = *show_->girls[i];
        EXPECT_EQ(show_->girls[i], show_->girlPool[i]);
        EXPECT_EQ(g.hg, expect[i].hg);
        EXPECT_EQ(g.hasMic, expect[i].hasMic) << "girl " << g.hg;
        if (g.hasMic) {
            EXPECT_EQ(g.micBoneId, 30);  // the song's microphone is "R"
        }
        EXPECT_EQ(show_->lipSyncs[i]->muted, expect[i].muted) << "girl " << g.hg;
        EXPECT_EQ(g.lipSync, &show_->lipSyncs[i]->results);
        EXPECT_EQ(g.dance, song->dance.get());
        EXPECT_FLOAT_EQ(g.rootMatrix.m[3][0], -1.5f + 1.5f * float(i));
        EXPECT_FLOAT_EQ(g.rootMatrix.m[3][1], 0.5f);  // on the stage's height
        EXPECT_FLOAT_EQ(g.rootMatrix.m[3][2], -1.0f);
        ASSERT_NE(g.costume, nullptr);
    }
    ASSERT_EQ(show_->voices.Count(), 3u);
    EXPECT_FALSE(show_->voices.HasReverb(0));
    EXPECT_TRUE(show_->voices.HasReverb(1));
    EXPECT_TRUE(show_->voices.HasReverb(2));

    // A smaller show takes the first slot; the others keep what they had, idle. Girl 3
    // alone brings her own backing track, the low-key one.
    show_->Load({Girl(3, 0.0f)}, Song());
    ASSERT_EQ(show_->girls.size(), 1u);
    EXPECT_EQ(show_->girls[0], show_->girlPool[0]);
    EXPECT_EQ(show_->girlPool[2]->hg, 7u);
    EXPECT_EQ(show_->voices.Count(), 2u);
    EXPECT_TRUE(show_->girls[0]->hasMic);
}

TEST_F(DanceShowTest, MoreThan23GirlsAreCutWithAWarning) {
    std::vector<showdata::HgSetting> entries;
    for (int i = 0; i < 30; ++i) entries.push_back(FreeGirl(i % 23));
    LogCapture log;
    show_->Load(entries, nullptr);
    EXPECT_EQ(show_->girls.size(), DanceShow::kMaxGirls);
    EXPECT_EQ(show_->freeDances.size(), DanceShow::kMaxGirls);
    EXPECT_NE(log.Text().find("warning the show has 30 girls; the first 23 dance"),
              std::string::npos)
        << log.Text();
}

// Girls who cannot be dressed or whose motion cannot be read stay off the stage, with a
// warning; a voice she brought goes with her.
TEST_F(DanceShowTest, GirlsThatCannotBeBuiltStayOffTheStage) {
    catalog_.costumes.erase("uni01");  // no fallback either
    catalog_.costumes.emplace(
        "dress", showdata::CostumeSelector{
                     showdata::CostumeSelectorKind::Single,
                     std::make_shared<showdata::VYNCostume>(showdata::VYNCostume{"c/uni01.cos"})});
    LogCapture log;
    showdata::HgSetting undressed = Girl(0, 0.0f, "gone");
    show_->Load({undressed, Girl(7, 1.0f, "dress")}, Song());
    ASSERT_EQ(show_->girls.size(), 1u);
    EXPECT_EQ(show_->girls[0]->hg, 7u);
    EXPECT_EQ(show_->girls[0], show_->girlPool[0]);
    EXPECT_EQ(show_->voices.Count(), 2u) << "girl 7 brings the backing track herself";
    EXPECT_NE(log.Text().find("girl 0 has no costume"), std::string::npos) << log.Text();

    log.Clear();
    show_->Load({FreeGirl(7, {}, "songs/missing.cat", "dress"),
                 FreeGirl(3, {}, "songs/demo/demo_lip.cat", "dress"),
                 FreeGirl(0, {}, "songs/demo/demo_dance.cat", "dress")},
                nullptr);
    ASSERT_EQ(show_->girls.size(), 1u);
    EXPECT_EQ(show_->girls[0]->hg, 0u);
    EXPECT_NE(log.Text().find("girl 7 cannot be built"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("girl 3 cannot be built"), std::string::npos) << log.Text();
}

// Without song each girl loops her own dance; only girls with a face track get a lip sync,
// appended in entry order, and each girl's task updates her own.
TEST_F(DanceShowTest, FreeDanceWithOneFaceTrack) {
    show_->Load({FreeGirl(0), FreeGirl(3, {'B', '2'}), FreeGirl(7)}, nullptr);
    ASSERT_EQ(show_->girls.size(), 3u);
    ASSERT_EQ(show_->freeDances.size(), 3u);
    ASSERT_EQ(show_->lipSyncs.size(), 1u);
    EXPECT_EQ(show_->voices.Count(), 0u);
    EXPECT_EQ(show_->girls[0]->lipSync, nullptr);
    EXPECT_EQ(show_->girls[1]->lipSync, &show_->lipSyncs[0]->results);
    EXPECT_EQ(show_->girls[2]->lipSync, nullptr);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(show_->freeDances[i]->loop);
        EXPECT_EQ(show_->girls[i]->dance, show_->freeDances[i].get());
        EXPECT_FALSE(show_->girls[i]->hasMic);
    }
    // The face track: expression B from frame 0 on.
    const auto& keys = show_->lipSyncs[0]->faceKeys;
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.back().pose, shows::FaceExpressionMap().at('B'));
    show_->Start(5000);
    show_->Update(5500);
    EXPECT_FALSE(show_->SongFinished()) << "a free dance never ends the show";
    EXPECT_FALSE(show_->freeDances[0]->finished);
}

// The start: ten warm-up steps of half a second, the dances blended from the rest pose into
// their first frame, the cues of time 0 taken, lastTime at the start.
TEST_F(DanceShowTest, StartWarmsUpIntoTheFirstFrame) {
    auto song = Song();
    show_->Load({Girl(0, 0.0f)}, song);
    physics::PhysicsWorld& world = *show_->girls[0]->physics;
    physics::RigidActorDesc ball;
    ball.shape = physics::ActorShape::Sphere;
    ball.pose.p = {0.0f, 100.0f, 0.0f};
    auto actor = world.CreateActor(ball);
    physics::PhysicsWorld reference(world.Desc());
    auto referenceActor = reference.CreateActor(ball);
    // Each pass simulates its whole half second.
    for (int i = 0; i < DanceShow::kWarmUpSteps; ++i)
        reference.Simulate(0.5f, VYNHostGirl::kWarmUpSubSteps);

    song->events.insert(song->events.begin(), {{0, 3, 1}, {0, 3, 0}, {0, 3, 1}});
    song->stageEffectOn = false;
    show_->Start(7000);
    EXPECT_NEAR(actor->LinearVelocity().y, referenceActor->LinearVelocity().y, 1e-4f);
    EXPECT_NEAR(actor->LinearVelocity().y, -9.81f * 5.0f, 1e-2f);
    std::vector<platform::Matrix> frame0(song->dance->pose.size());
    song->dance->SampleFrame(0, frame0);
    for (size_t b = 0; b < frame0.size(); ++b)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(song->dance->pose[b].m[r][c], frame0[b].m[r][c], 1e-5f) << b;
    EXPECT_EQ(song->dance->startTime, 7000u);
    EXPECT_EQ(song->startTime, 7000u);
    EXPECT_EQ(song->cursor, 3u) << "the three cues at time 0, no further";
    EXPECT_TRUE(song->stageEffectOn);
    EXPECT_EQ(show_->lastTime, 7000u);
    EXPECT_EQ(show_->lipSyncs[0]->startTime, 7000u);
    EXPECT_EQ(show_->lipSyncs[0]->results.size(), size_t(shows::VYNLipSync::kBoneCount));
}

// With a clock, the show begins when the warm-up is done and its voices start: every start
// time is the clock's time then, not the time Start was given.
TEST_F(DanceShowTest, StartTimeTakenAfterTheWarmUp) {
    VYN::DanceShowSetup setup = setup_;
    std::vector<platform::Matrix> poseAtClock;
    DanceShow* started = nullptr;
    setup.clock = [&] {
        poseAtClock = started->karaoke->dance->pose;
        return 9400u;
    };
    DanceShow show(setup);
    started = &show;
    auto song = Song();
    show.Load({Girl(0, 0.0f), FreeGirl(3)}, song);
    show.Start(7000);
    std::vector<platform::Matrix> frame0(song->dance->pose.size());
    song->dance->SampleFrame(0, frame0);
    ASSERT_EQ(poseAtClock.size(), frame0.size());
    EXPECT_NEAR(poseAtClock[0].m[3][1], frame0[0].m[3][1], 1e-5f) << "the warm-up was done";
    EXPECT_EQ(show.startTime, 9400u);
    EXPECT_EQ(show.lastTime, 9400u);
    EXPECT_EQ(song->startTime, 9400u);
    EXPECT_EQ(song->dance->startTime, 9400u);
    for (const auto& lip : show.lipSyncs) EXPECT_EQ(lip->startTime, 9400u);
}

// A song is over when its dance has ended and its backing track has played out; a show with
// neither girl nor sound gives way after a short pause; a free dance never ends.
TEST_F(DanceShowTest, WhenTheShowIsOver) {
    auto song = Song();
    show_->Load({Girl(0, 0.0f)}, song);
    ASSERT_GE(show_->voices.Count(), 1u);
    show_->Start(1000);
    song->dance->finished = true;
    EXPECT_TRUE(show_->BackingTrackMs().has_value()) << "the 10 s backing track plays";
    EXPECT_FALSE(show_->SongFinished()) << "the music still plays";
    EXPECT_FALSE(show_->Over());
    show_->voices.Clear();
    EXPECT_FALSE(show_->BackingTrackMs().has_value());
    EXPECT_TRUE(show_->SongFinished());

    show_->Load({}, nullptr);
    show_->Start(1000);
    show_->lastTime = 1000 + DanceShow::kEmptyShowMs - 1;
    EXPECT_FALSE(show_->Over());
    show_->lastTime = 1000 + DanceShow::kEmptyShowMs;
    EXPECT_TRUE(show_->Over());

    show_->Load({FreeGirl(0)}, nullptr);
    show_->Start(1000);
    show_->lastTime = 1000 + 100 * DanceShow::kEmptyShowMs;
    EXPECT_FALSE(show_->Over());
}

TEST(TakeCues, EventsDueByTheSongTime) {
    struct Case {
        uint32_t start, now;
        size_t cursor;
        bool on;
    };
    // Cues at 1000 on, 3000 off, 4000 on; the start may sit just before the clock wraps.
    const Case cases[] = {
        {100, 1099, 0, false}, {100, 1100, 1, true},           {100, 3100, 2, false},
        {100, 9000, 3, true},  {0xFFFFFF00u, 0x2E8u, 1, true},
    };
    for (const Case& c : cases) {
        showdata::VYNKaraoke song;
        song.events = {{1000, 3, 1}, {3000, 3, 0}, {4000, 3, 1}};
        song.startTime = c.start;
        VYN::TakeCues(song, c.now);
        EXPECT_EQ(song.cursor, c.cursor) << c.now;
        EXPECT_EQ(song.stageEffectOn, c.on) << c.now;
        EXPECT_EQ(song.now, c.now);
    }
}

// Pausing at T and stepping three frames forward shows T + 48 ms; steps while running only
// move the cursor.
TEST_F(DanceShowTest, PauseAndFrameSteps) {
    auto song = Song();
    show_->Load({Girl(0, 0.0f)}, song);
    show_->Start(1000);
    show_->Update(2000);
    show_->lastTime = 2000;
    show_->TogglePause();
    ASSERT_TRUE(show_->paused);
    EXPECT_EQ(show_->pauseCursor, 2000u);
    for (int i = 0; i < 3; ++i) show_->StepFrame(DanceShow::kFrameStepMs);
    EXPECT_EQ(show_->pauseCursor, 2048u);
    EXPECT_EQ(song->dance->frameA, 62) << "1048 ms into the dance";
    show_->StepFrame(-DanceShow::kFrameStepMs);
    EXPECT_EQ(song->dance->frameA, 61);
    show_->TogglePause();
    EXPECT_FALSE(show_->paused);
    show_->StepFrame(DanceShow::kFrameStepMs * 100);
    EXPECT_EQ(song->dance->frameA, 61) << "no update while running";
    show_->pauseCursor = 10;
    show_->StepFrame(-DanceShow::kFrameStepMs);
    EXPECT_EQ(show_->pauseCursor, 0xFFFFFFFAu);
}

class ThrowingMotion final : public showdata::VYNMotion {
public:
    ThrowingMotion() : showdata::VYNMotion(nullptr) {}
    void Update(uint32_t) override { throw std::runtime_error("boom"); }
};

// A task that throws is reported with its girl; the other girls are still updated. The last
// girl's task runs on the calling thread, the others on the pool: both ways are reported.
TEST_F(DanceShowTest, ThrowingTaskIsLogged) {
    show_->Load({FreeGirl(0, {'A'}), FreeGirl(3, {'B'})}, nullptr);
    show_->Start(0);
    for (const size_t thrower : {size_t{0}, size_t{1}}) {
        const size_t other = 1 - thrower;
        VYNHostGirl::AccessoryPart part;
        part.motion = std::make_unique<ThrowingMotion>();
        show_->girls[thrower]->accessories.push_back(std::move(part));
        show_->lipSyncs[other]->faceCursor = 99;
        const size_t failedBefore = show_->failedTasks;
        LogCapture log;
        show_->RunGirlUpdateTasks(100);
        EXPECT_EQ(show_->failedTasks, failedBefore + 1);
        EXPECT_NE(log.Text().find("error the update of girl " + std::to_string(thrower) +
                                  " failed: boom"),
                  std::string::npos)
            << log.Text();
        EXPECT_LT(show_->lipSyncs[other]->faceCursor, 99u) << "girl " << other << "'s task ran";
        show_->girls[thrower]->accessories.clear();
    }
}

class NumberedArmature final : public VYNHostGirl::Armature {
public:
    void BindBones(gfx::CommandList&) override {}
    void BeginFrame(int) override {}
    void TransformBone(uint32_t, const platform::Matrix&) override {}
    void ApplyPose(const std::vector<platform::Matrix>&) override {}
    void SetBoneWorldMatrix(uint32_t, const platform::Matrix&) override {}
    void Update() override {}
    void GetBoneMatrix(int, platform::Matrix& out) override { out = platform::Matrix::Identity(); }
    int GetParentBone(int) override { return -1; }
    int GetBoneIndex(uint32_t id) override { return id == 66 ? -1 : int(id) + 100; }
};

TEST(ShadowBones, ByCostumeKind) {
    NumberedArmature body;
    using Bones = std::array<int32_t, 2>;
    EXPECT_EQ(VYN::ShadowBoneIndices(showdata::CostumeKind::SeriesFirst, &body), (Bones{78, 85}));
    EXPECT_EQ(VYN::ShadowBoneIndices(showdata::CostumeKind::SeriesSecond, &body), (Bones{162, -1}));
    EXPECT_EQ(VYN::ShadowBoneIndices(showdata::CostumeKind::Gltf, &body), (Bones{158, 162}));
    EXPECT_EQ(VYN::ShadowBoneIndices(showdata::CostumeKind::CompositeGltf, &body),
              (Bones{158, 162}));
    EXPECT_EQ(VYN::ShadowBoneIndices(showdata::CostumeKind::SeriesSecond, nullptr),
              (Bones{-1, -1}));
}

}  // namespace
