// Three girls of the demo data set in the demo uniform dance the demo song over and over
// for ten minutes of show time, stepped as the viewer steps them (the show's update, then
// its physics step) with the demo's own setting.json, in frames of 16, 100 and 200 ms and
// one stall of 2 s. Hair and skirts must swing against their bones, stay together and near
// their girl, and the physics must keep the show's time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/settings.h"
#include "characters/girl_physics.h"
#include "characters/host_girl.h"
#include "characters/physics_settings.h"
#include "demodata/demo_set.h"
#include "demodata/demo_song.h"
#include "platform/data_roots.h"
#include "render/gpu_wrapper.h"
#include "showdata/costume.h"
#include "showdata/karaoke.h"
#include "showdata/show_selector.h"
#include "shows/dance_show.h"
#include "shows/lip_sync.h"
#include "testing/gpu_fixture.h"
#include "testing/log_capture.h"
#include "testing/work_dir.h"

using namespace app;

namespace {

std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Finite(const physics::Transform& t) {
    for (float v : {t.p.x, t.p.y, t.p.z, t.q.x, t.q.y, t.q.z, t.q.w})
        if (!std::isfinite(v)) return false;
    return true;
}

// How far the joint's two frames have parted beyond what its linear limits allow.
float Gap(const physics::Joint& j, const physics::Transform& a, const physics::Transform& b) {
    const physics::Vec3 r = physics::Rotate(physics::Conjugate(a.q), b.p - a.p);
    const physics::D6JointDesc& d = j.Desc();
    const float along[3] = {r.x, r.y, r.z};
    float squared = 0;
    for (size_t axis = 0; axis < 3; ++axis) {
        float lo = 0, hi = 0;
        if (d.motion[axis] == physics::D6Motion::Free) continue;
        if (d.motion[axis] == physics::D6Motion::Limited) {
            if (d.linear[axis].set)
                lo = d.linear[axis].lower, hi = d.linear[axis].upper;
            else
                lo = -d.distanceLimit, hi = d.distanceLimit;
        }
        const float out = std::max({lo - along[axis], along[axis] - hi, 0.0f});
        squared += out * out;
    }
    return std::sqrt(squared);
}

// The largest turn the joint's angular limits allow (a bound: the sum of its limited axes).
float AllowedTurn(const physics::D6JointDesc& d) {
    float allowed = 0;
    const float range[3] = {d.twistUpper, d.coneYAngle, d.coneZAngle};
    for (size_t axis = 3; axis < 6; ++axis) {
        if (d.motion[axis] == physics::D6Motion::Free) return 3.1415927f;
        if (d.motion[axis] == physics::D6Motion::Limited) allowed += range[axis - 3];
    }
    return allowed;
}

// What one part (body or hair) of the girls did over the run.
struct PartRecord {
    size_t joints = 0, bodies = 0;
    float largestGap = 0;            // between the two frames of a joint, cm
    float farthest = 0;              // of a dynamic body from its part's anchors, cm
    float largestSwing = 0;          // of a joint, radians
    float beyondLimit = -1;          // the most a joint turned beyond its limits, radians
    std::vector<float> least, most;  // per joint its swing's range over the run
    bool finite = true;

    void Sample(const VYNHostGirl::PhysicsBody* part) {
        if (!part) return;
        const auto& set = part->bodies;
        joints = set.joints.size();
        bodies = set.dynamicBodies.size();
        physics::Vec3 centre{0, 0, 0};
        for (const auto& k : set.kinematicBodies) centre = centre + k->actor->GetGlobalPose().p;
        if (!set.kinematicBodies.empty())
            centre = centre * (1.0f / float(set.kinematicBodies.size()));
        for (const auto& b : set.dynamicBodies) {
            const physics::Transform pose = b->actor->GetGlobalPose();
            finite = finite && Finite(pose);
            farthest = std::max(farthest, physics::Length(pose.p - centre));
            if (b->boneId >= 0) {
                platform::Matrix m;
                part->armature->GetBoneMatrix(b->boneId, m);
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c) finite = finite && std::isfinite(m.m[r][c]);
            }
        }
        least.resize(set.joints.size(), 1e9f);
        most.resize(set.joints.size(), 0.0f);
        for (size_t i = 0; i < set.joints.size(); ++i) {
            const auto& j = set.joints[i];
            const physics::Transform a = j->Actor0()->GetGlobalPose() * j->LocalFrame0();
            const physics::Transform b = j->Actor1()->GetGlobalPose() * j->LocalFrame1();
            largestGap = std::max(largestGap, Gap(*j, a, b));
            // The frames had the same axes when the joint was made: the angle between them
            // is how far the joint swings out of its rest.
            const float swing = physics::RotationAngle(physics::Conjugate(a.q) * b.q);
            largestSwing = std::max(largestSwing, swing);
            beyondLimit = std::max(beyondLimit, swing - AllowedTurn(j->Desc()));
            least[i] = std::min(least[i], swing);
            most[i] = std::max(most[i], swing);
        }
    }
    // The share of joints whose swing ranged over more than `angle` during the run.
    float Swinging(float angle) const {
        size_t n = 0;
        for (size_t i = 0; i < most.size(); ++i) n += most[i] - least[i] > angle;
        return most.empty() ? 0.0f : float(n) / float(most.size());
    }
};

class DemoPhysicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(demodata::WriteDemoDataSet(".", &error)) << error;
        settings = LoadSettings("setting.json", false);
        catalog = showdata::CostumeCatalog::FromText(ReadFile("costume_list.json"));
        songs = showdata::ParseKaraokeList(ReadFile("karaoke_list.json"));
        gpu = std::make_unique<render::GpuWrapper>(
            vyn_test::ValidatedWrapperDesc(validation, 320, 180));
        VYN::DanceShowSetup setup;
        setup.gpu = gpu.get();
        setup.catalog = &catalog;
        setup.faces = &faces;
        setup.dataSets = platform::ProbeDataSets();
        setup.stageHeight = settings.stage_height;
        setup.characterSettings.physics = VYNHostGirl::CharacterPhysicsSettingsOf(settings);
        setup.characterSettings.tuloPresent = setup.dataSets.tulo;
        setup.workerCount = 4;
        show = std::make_unique<VYN::DanceShow>(setup);
    }
    void TearDown() override {
        if (gpu) gpu->GetDevice().WaitIdle();
        show.reset();
        gpu.reset();
    }

    ScopedWorkDir work{"demo_physics"};
    vyn_test::ValidationLog validation;
    Settings settings;
    showdata::CostumeCatalog catalog;
    showdata::KaraokeSongMap songs;
    shows::FaceMotionTable faces{"GAMEDATA/VORL", "GAMEDATA/TULO"};
    std::unique_ptr<render::GpuWrapper> gpu;
    std::unique_ptr<VYN::DanceShow> show;
};

TEST_F(DemoPhysicsTest, TenMinutesOfDanceInFramesOfAnyLength) {
    std::vector<showdata::HgSetting> girls;
    for (size_t i = 0; i < std::size(demodata::kDemoSongGirls); ++i) {
        showdata::HgSetting g;
        g.hg_number = demodata::kDemoSongGirls[i];
        g.position[0] = (float(i) - 1.0f) * 120.0f;
        g.hg_costume = &catalog.costumes.at("uniform");
        girls.push_back(g);
    }
    LogCapture log;
    show->Load(girls, std::make_shared<showdata::VYNKaraoke>("demo_song", songs));
    ASSERT_EQ(show->girls.size(), 3u);
    ASSERT_TRUE(show->karaoke && show->karaoke->dance);
    show->karaoke->dance->loop = true;  // the ten-second song over and over
    uint32_t now = 1000;
    show->Start(now);

    std::vector<physics::PhysicsWorld*> worlds;
    for (const auto& g : show->girls) {
        ASSERT_TRUE(g->physics);
        worlds.push_back(g->physics);
    }
    auto simulated = [&] {
        double s = 0;
        for (auto* w : worlds) s += w->SimulatedSeconds();
        return s / double(worlds.size());
    };

    std::vector<PartRecord> bodies(show->girls.size()), hairs(show->girls.size());
    // Each stretch: frames of one length for a number of seconds of show time.
    struct Stretch {
        uint32_t frameMs;
        uint32_t seconds;
    } stretches[] = {{16, 150}, {100, 120}, {200, 120}, {2000, 2}, {16, 90}, {100, 60}, {200, 58}};
    double frameSeconds = 0, stepSeconds = 0;
    const double before = simulated();
    for (const Stretch& s : stretches) {
        const uint32_t frames = s.seconds * 1000 / s.frameMs;
        for (uint32_t f = 0; f < frames; ++f) {
            now += s.frameMs;
            const double start = simulated();
            show->Update(now);
            show->StepPhysics(now);
            show->lastTime = now;
            if (s.frameMs < 1000) {  // the stall carries; it is not simulated
                frameSeconds += s.frameMs / 1000.0;
                stepSeconds += simulated() - start;
            }
            // Sampled every 100 ms of show time.
            if (s.frameMs >= 100 || f % 6 == 0)
                for (size_t i = 0; i < show->girls.size(); ++i) {
                    const auto p = VYNHostGirl::PhysicsOf(*show->girls[i]);
                    bodies[i].Sample(p.body);
                    hairs[i].Sample(p.hair);
                }
        }
    }
    EXPECT_GE(simulated() - before, 0.0);
    constexpr float kDegree = 3.1415927f / 180.0f;
    for (size_t i = 0; i < show->girls.size(); ++i)
        for (const auto& [name, part] :
             {std::pair{"body", &bodies[i]}, std::pair{"hair", &hairs[i]}}) {
            SCOPED_TRACE(std::string(name) + " of girl " + std::to_string(i));
            ASSERT_GT(part->joints, 0u);
            EXPECT_TRUE(part->finite);
            EXPECT_LT(part->farthest, 200.0f) << "cm from the girl's anchors";
            EXPECT_LT(part->largestGap, 2.0f) << "cm beyond a joint's linear limits";
            // Most joints swing visibly during the dance ...
            EXPECT_GT(part->Swinging(5.0f * kDegree), 0.5f);
            // ... within the limits of the settings, with a little give.
            EXPECT_LT(part->beyondLimit, 5.0f * kDegree) << part->beyondLimit / kDegree;
            std::printf(
                "girl %zu %s: %zu joints, gap %.3f cm, farthest %.1f cm, swing over 5 "
                "degrees %.0f%%, largest %.1f degrees, %.1f beyond a limit\n",
                i, name, part->joints, part->largestGap, part->farthest,
                100.0f * part->Swinging(5.0f * kDegree), part->largestSwing / kDegree,
                part->beyondLimit / kDegree);
        }
    // The physics keeps the show's time down to 5 frames a second.
    EXPECT_NEAR(stepSeconds, frameSeconds, frameSeconds * 0.01);
    for (auto* w : worlds) EXPECT_EQ(w->Stalls(), 1);
    EXPECT_EQ(log.Text().find("put back"), std::string::npos) << log.Text();
}

}  // namespace
