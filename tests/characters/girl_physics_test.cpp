// A girl in a game costume on lavapipe with her physics: the bodies her body and hair get
// when a show starts, a frame of follow, step and write-back, and the show change that
// leaves her world empty.
#include <gtest/gtest.h>

#include "character_fixture.h"
#include "characters/girl_physics.h"
#include "characters/gltf_model.h"
#include "characters/host_girl.h"
#include "demodata/gltf_writer.h"
#include "girl_fixture.h"
#include "physics_girl/standing_girl.h"

namespace {

using namespace VYNHostGirl;

class GirlPhysicsTest : public vyn_test::CharacterGpuTest {
protected:
    void TearDown() override {
        girl.reset();
        CharacterGpuTest::TearDown();
    }

    // Girl `hg` in a costume of the first or second data set, posed by a still dance of the
    // costume's own set, with the settings of the standing test girl at a tenth (the demo
    // figures are in metres).
    HostGirl& Girl(uint32_t hg, bool firstSet) {
        vyn_test::WriteGirlFiles(dir.Path().string(), int(hg));
        girl = vyn_test::MakeCostumeGirl(gpu.get(), &world, hg, firstSet);
        const auto s = physics_girl::DefaultSettings();
        girl->settings.physics = {s.hair,   s.skirt,        s.breast,       s.breast,
                                  s.breast, s.breastJoints, s.breastJoints, s.breastJoints,
                                  0.05f,    0.04f};
        EXPECT_EQ(girl->BuildParts(), BuildStatus::Built);
        dance = vyn_test::StillDance(firstSet);
        girl->dance = dance.get();
        EXPECT_EQ(girl->BuildArmatures(), BuildStatus::Built);
        girl->UpdateAttachments(0);
        return *girl;
    }

    static CharacterPhysicsSettings Settings() {
        const auto s = physics_girl::DefaultSettings();
        return {s.hair,         s.skirt,        s.breast,       s.breast, s.breast,
                s.breastJoints, s.breastJoints, s.breastJoints, 0.05f,    0.04f};
    }

    physics::PhysicsWorld world{{}};
    std::unique_ptr<HostGirl> girl;
    std::shared_ptr<showdata::VYNKaraoke::Dance> dance;
};

std::vector<int> BoneIds(const std::vector<std::shared_ptr<physics::RegisterdBody>>& bodies,
                         size_t count) {
    std::vector<int> ids;
    for (size_t k = 0; k < std::min(count, bodies.size()); ++k) ids.push_back(bodies[k]->boneId);
    return ids;
}

TEST_F(GirlPhysicsTest, BodyAndHairOfEitherDataSet) {
    for (bool firstSet : {true, false}) {
        HostGirl& g = Girl(firstSet ? 1 : 14, firstSet);
        Armature& a = *g.BodyArmature();
        BuildGirlPhysics(g);
        ASSERT_TRUE(g.body.physicsBody);
        ASSERT_TRUE(g.hair.physicsBody);
        // Legs (two boxes a leg), the trunk, then the body boxes; the second set's legs and
        // breasts by their ids.
        auto id = [&](uint32_t i) { return firstSet ? int(i) : a.GetBoneIndex(i); };
        const std::vector<int> boxes =
            firstSet ? std::vector<int>{77, 78, 84, 85, 5, 3, 4, 6}
                     : std::vector<int>{id(61), id(62), id(65), id(66), 5, 3, 4, 6};
        EXPECT_EQ(BoneIds(g.body.physicsBody->bodies.kinematicBodies, 8), boxes) << firstSet;
        const std::vector<int> breasts =
            firstSet ? std::vector<int>{55, 56} : std::vector<int>{id(60), id(59)};
        EXPECT_EQ(BoneIds(g.body.physicsBody->bodies.dynamicBodies, 2), breasts) << firstSet;
        // The hair's head sphere on hair bone 1.
        EXPECT_EQ(BoneIds(g.hair.physicsBody->bodies.kinematicBodies, 1), std::vector<int>{1});

        // A frame: the kinematic bodies follow, the world steps, the breasts write back.
        const GirlPhysics p = PhysicsOf(g);
        EXPECT_EQ(p.world, &world);
        for (int i = 0; i < 3; ++i) {
            g.UpdateAttachments(0);
            p.FollowBones();
            StepGirlPhysics(std::span(&p, 1), 1.0f / 60, physics::RunTasksInOrder);
        }
        const auto& breast = g.body.physicsBody->bodies.dynamicBodies[0];
        const platform::Matrix written =
            static_cast<TMDArmature&>(a).SkinningMatrix(uint32_t(breast->boneId));
        const platform::Matrix want = platform::MatrixMultiply(
            static_cast<TMDArmature&>(a).inverseBind[size_t(breast->boneId)],
            physics::ToMatrix(*breast->GetWorldPose()));
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(written.m[r][c], want.m[r][c], 1e-4f);

        // The show changes: the world is empty again.
        EXPECT_GT(world.BodyCount(), 0);
        g.ReleaseParts();
        EXPECT_EQ(world.BodyCount(), 0);
        EXPECT_EQ(world.JointCount(), 0);
        girl.reset();
    }
}

TEST_F(GirlPhysicsTest, GltfCostumeWithItsNamedChain) {
    // The demo costume: a standard skeleton with a ponytail of three joints phys_0_0_0-2.
    const demodata::GltfFiles f = demodata::WriteGltf(demodata::DemoGltfCostume("", "dress.bin"));
    dir.Write("dress.gltf", f.Text());
    dir.WriteBytes("dress.bin", f.buffer);
    auto costume = std::make_shared<showdata::VYNCostume>();
    costume->kind = showdata::CostumeKind::Gltf;
    costume->gltf_path = "dress.gltf";
    GLTFExtractor e(gpu.get(), &world, costume, 2, 0);
    e.descriptorBlock = &block;
    e.settings.physics = Settings();
    auto armature = e.CreateArmature(true);
    ASSERT_TRUE(armature);
    armature->BeginFrame(0);
    armature->Update();
    auto body = e.GetPhysicsBody(armature.get());
    ASSERT_TRUE(body);
    const auto& names = demodata::DemoGltfJointNames();
    auto joint = [&](const std::string& n) {
        return int(std::find(names.begin(), names.end(), n) - names.begin());
    };
    // The trunk box (body4 to the neck) stands, the ponytail's root follows its bone and
    // its other two joints are driven.
    std::vector<int> kinematic, dynamic;
    for (const auto& b : body->bodies.kinematicBodies) kinematic.push_back(b->boneId);
    for (const auto& b : body->bodies.dynamicBodies) dynamic.push_back(b->boneId);
    EXPECT_EQ(kinematic.at(3), armature->GetBoneIndex(body4));
    EXPECT_EQ(kinematic.back(), joint("phys_0_0_0"));
    ASSERT_GE(dynamic.size(), 2u);
    EXPECT_EQ(std::vector<int>(dynamic.end() - 2, dynamic.end()),
              (std::vector<int>{joint("phys_0_0_1"), joint("phys_0_0_2")}));
    EXPECT_GE(world.JointCount(), 2);
    body.reset();
    EXPECT_EQ(world.BodyCount(), 0);
    EXPECT_EQ(world.JointCount(), 0);
}

}  // namespace
