#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "physics/breast_physics.h"
#include "physics/chain_body_builder.h"
#include "testing/log_capture.h"

namespace {

using nlohmann::json;
using physics::Vec3;

// Strands hanging from a row of roots along X: strand s, place j at (2s, -j, 0), each bone
// with a tail of length 1 down. Bone 0 is the chains' root above them all.
struct Rows {
    Rows(std::vector<int> lengths) {
        Add({0, 5, 0});
        for (size_t s = 0; s < lengths.size(); ++s) {
            physics::Strand strand;
            for (int j = 0; j < lengths[s]; ++j) {
                strand.push_back(int(matrices.size()));
                Add({2.0f * float(s), -float(j), 0});
            }
            group.push_back(strand);
        }
        heads = physics::BoneHeadsFromMatrices(matrices);
        tailSource = physics::BoneVectors(tails);
        factory.world = &world;
        factory.head = &heads;
        factory.tail = &tailSource;
        factory.materials = &materials;
        factory.bone_z = 0.2f;
        factory.scale = 3.0f;
    }
    void Add(Vec3 p) {
        matrices.push_back(platform::Matrix::Translation(p.x, p.y, p.z));
        tails.push_back({0, -1, 0});
    }
    physics::PhysicsWorld world{{}};
    physics::MaterialTable materials;
    std::vector<platform::Matrix> matrices;
    std::vector<Vec3> tails;
    physics::BoneHeadsFromMatrices heads{{}};
    physics::BoneVectors tailSource{{}};
    physics::RigidBodyFactory factory;
    physics::ChainGroup group;
};

TEST(ChainBodyBuilder, FiveStrandsMakePlatesFourMakeSticks) {
    for (int strands : {4, 5}) {
        Rows rows(std::vector<int>(size_t(strands), 3));
        const physics::JointFactory joints(&rows.world, {});
        physics::ChainBodyBuilder builder(rows.factory, joints, joints, false, true);
        builder.BuildChains(rows.group);
        ASSERT_EQ(builder.kinematicBodies.size(), size_t(strands));
        ASSERT_EQ(builder.dynamicBodies.size(), size_t(strands) * 2);
        for (const auto& anchor : builder.kinematicBodies) {
            // The first body of every strand is a kinematic stick, with the run's depth.
            EXPECT_TRUE(anchor->actor->IsKinematic());
            EXPECT_FALSE(anchor->GetWorldPose());
            EXPECT_NEAR(anchor->actor->HalfExtents().z, (strands == 5 ? 0.5f : 0.2f) * 3.0f, 1e-5f);
        }
        for (const auto& body : builder.dynamicBodies) {
            if (strands == 5) {
                EXPECT_TRUE(dynamic_cast<physics::RegisterdBodyPlate*>(body.get()));
                EXPECT_NEAR(body->actor->HalfExtents().z, 0.5f * 3.0f, 1e-5f);
                // Two neighbours 2 apart (one at the edges): full width 2.
                EXPECT_NEAR(body->actor->HalfExtents().x, 1.0f, 1e-5f);
            } else {
                EXPECT_TRUE(dynamic_cast<physics::RegisterdBodyStick*>(body.get()));
            }
        }
        // The last body of a strand spans its bone's tail; in a plate run the plate's second
        // point is head + tail.
        const auto& last = builder.dynamicBodies.back();
        EXPECT_FLOAT_EQ(last->size, 1.0f);
        EXPECT_NEAR(last->actor->GetGlobalPose().p.y, -2.5f, 1e-5f);
        // The depth a plate run sets stays with the factory; the kind returns to sticks
        // at the next run's first body.
        EXPECT_FLOAT_EQ(rows.factory.bone_z, strands == 5 ? 0.5f : 0.2f);
        if (strands == 5) {
            physics::ChainBodyBuilder next(rows.factory, joints, joints, false, true);
            next.BuildChains({rows.group[0]});
            EXPECT_TRUE(dynamic_cast<physics::RegisterdBodyStick*>(next.dynamicBodies[0].get()));
            EXPECT_NEAR(next.dynamicBodies[0]->actor->HalfExtents().z, 0.5f * 3.0f, 1e-5f);
        }
    }
}

TEST(ChainBodyBuilder, HairNeverMakesPlates) {
    Rows rows(std::vector<int>(6, 2));
    const physics::JointFactory joints(&rows.world, {});
    physics::ChainBodyBuilder builder(rows.factory, joints, joints, false, false);
    builder.BuildChains(rows.group);
    for (const auto& body : builder.dynamicBodies)
        EXPECT_TRUE(dynamic_cast<physics::RegisterdBodyStick*>(body.get()));
}

TEST(ChainBodyBuilder, JointCountsAlongAndAcross) {
    struct Case {
        std::vector<int> lengths;
        bool crossLink, reverse;
        int along, across;
    } cases[] = {
        {{1}, true, false, 0, 0},                // one bone: one kinematic body, no joint
        {{4, 4, 2}, true, false, 7, 4 + 2 + 2},  // the ring: (0,1) 4, (1,2) 2, (2,0) 2
        {{3, 3}, true, false, 4, 6},             // two strands are joined twice
        {{3, 3}, false, false, 4, 0},
        {{3, 3}, true, true, 8, 12},  // reverse joints double everything
    };
    for (const Case& c : cases) {
        Rows rows(c.lengths);
        const physics::JointFactory joints(
            &rows.world, physics::ReadJointSettings({{"enable_reverse_joint", c.reverse}}, "j"));
        physics::ChainBodyBuilder builder(rows.factory, joints, joints, c.crossLink, false);
        builder.BuildChains(rows.group);
        EXPECT_EQ(int(builder.joints.size()), c.along + c.across) << c.lengths.size();
        EXPECT_EQ(rows.world.JointCount(), c.along + c.across);
        physics::BodySet set;
        builder.MoveInto(set);
        EXPECT_EQ(int(set.joints.size()), c.along + c.across);
        set.Release();
        EXPECT_EQ(rows.world.JointCount(), 0);
        EXPECT_EQ(rows.world.BodyCount(), 0);
    }
}

TEST(ChainBodyBuilder, ARefusedBodyEndsItsStrandWithAWarning) {
    Rows rows({4, 4});
    rows.group[0][2] = 99;  // a bone the armature does not have
    const physics::JointFactory joints(&rows.world, {});
    LogCapture log;
    physics::ChainBodyBuilder builder(rows.factory, joints, joints, true, false);
    builder.BuildChains(rows.group);
    ASSERT_EQ(builder.strandBodies.size(), 2u);
    // Bone 1 of strand 0 ends at the missing bone's head, so it too is refused.
    EXPECT_EQ(builder.strandBodies[0].size(), 1u);
    EXPECT_EQ(builder.strandBodies[1].size(), 4u);
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("strand 0 stops"), std::string::npos) << lines[1];
    EXPECT_EQ(rows.world.JointCount(), 3 + 2);  // along strand 1; across at place 0 twice
}

TEST(GroupNamedChains, GroupsStrandsAndPlacesInOrder) {
    const std::vector<std::string> names = {
        "skirt.phys_2_0_1_L",    // 0: after other text
        "phys_2_0_0_L",          // 1
        "phys_10_0_0",           // 2: "10" sorts before "2"
        "phys_2_5_0_L",          // 3: strand numbers need not follow each other
        "hips",                  // 4
        "phys_2_0_0",            // 5: no side: a group of its own
        "phys_2_0_0_L",          // 6: the same place twice: by joint index
        "phys_99999999999_0_0",  // 7: too large, left out
        "phys_2_1_0_R_end",      // 8
        // 9: a name far too long to be real, matched without running out of stack
        "phys_5_0_" + std::string(100000, '7'),
        "phys_6_0",  // 10: not a chain joint
    };
    LogCapture log;
    const auto groups = physics::GroupNamedChains(names);
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].key, "10");
    EXPECT_EQ(groups[1].key, "2");
    EXPECT_EQ(groups[2].key, "2_L");
    EXPECT_EQ(groups[3].key, "2_R");
    EXPECT_EQ(groups[0].strands, (physics::ChainGroup{{2}}));
    EXPECT_EQ(groups[1].strands, (physics::ChainGroup{{5}}));
    EXPECT_EQ(groups[2].strands, (physics::ChainGroup{{1, 6, 0}, {3}}));
    EXPECT_EQ(groups[3].strands, (physics::ChainGroup{{8}}));
    ASSERT_EQ(log.Lines().size(), 2u);
    EXPECT_NE(log.Lines()[0].find("phys_99999999999_0_0"), std::string::npos);
}

struct BreastFixture : ::testing::Test {
    Rows rows{{1, 1, 1}};  // bones 1, 2, 3 at x = 0, 2, 4
    physics::BodySet set;
    std::shared_ptr<physics::RigidActor> trunk = [this] {
        physics::RigidActorDesc d;
        d.kinematic = true;
        return rows.world.CreateActor(d);
    }();
    physics::PhysicsParams breast = [] {
        physics::PhysicsParams p;
        p.mass = 3;
        p.bone_x = 0.4f;
        p.bone_z = 0.3f;
        p.MaxLinearVelocity = 9;
        p.minPositionIters = 6;
        p.minVelocityIters = 2;
        p.joint_count = 2;
        return p;
    }();
};

TEST_F(BreastFixture, ChainsThroughDetachedBodies) {
    const json limits = {{"limit_angle", 20}};
    struct Case {
        json joints;
        int jointCount;
        size_t bodies, jointsMade;
    } cases[] = {
        // Two joint objects, two chains a breast: one detached body per chain.
        {json::array({limits, limits}), 2, 2 + 2 * 2, 2 * 2 * 2},
        {json::array({limits, limits, {{"enable_reverse_joint", true}}}), 1, 2 + 2 * 2,
         2 * (2 + 2)},
        {limits, 2, 2, 2 * 2},  // an object is a list of one
        {json::array(), 2, 2, 0},
        {json::array({limits}), 0, 2, 0},
    };
    for (const Case& c : cases) {
        physics::BodySet out;
        breast.joint_count = c.jointCount;
        auto aggregate = rows.world.CreateAggregate(30, false);
        rows.factory.aggregate = aggregate;
        physics::BuildBreastPhysics(rows.factory, out, breast,
                                    physics::ReadJointSettingsList(c.joints, "j"), aggregate, trunk,
                                    1, 2);
        ASSERT_EQ(out.dynamicBodies.size(), c.bodies) << c.joints.dump();
        EXPECT_EQ(out.joints.size(), c.jointsMade) << c.joints.dump();
        EXPECT_EQ(out.dynamicBodies[0]->boneId, 1);
        EXPECT_EQ(out.dynamicBodies[1]->boneId, 2);
        EXPECT_EQ(aggregate->ActorCount(), c.bodies);
        for (size_t i = 2; i < out.dynamicBodies.size(); ++i)
            EXPECT_EQ(out.dynamicBodies[i]->boneId, -1);
        for (const auto& body : out.dynamicBodies) {
            EXPECT_EQ(body->actor->DominanceGroup(), 2);
            EXPECT_NEAR(body->actor->HalfExtents().x, 0.2f, 1e-5f);  // edge bone_x, unscaled
            EXPECT_EQ(body->actor->MaxLinearVelocity(), 9);
        }
        // The factory keeps the block's values and no aggregate.
        EXPECT_EQ(rows.factory.mass, 3);
        EXPECT_EQ(rows.factory.bone_z, 0.3f);
        EXPECT_FALSE(rows.factory.aggregate);
        // Only the two breast bodies write back to bones.
        int written = 0;
        physics::ApplyToBones(out, [&](int bone, const platform::Matrix&) {
            EXPECT_TRUE(bone == 1 || bone == 2);
            ++written;
        });
        EXPECT_EQ(written, 2);
    }
}

TEST_F(BreastFixture, WithoutATrunkNothingHangsFromNowhere) {
    LogCapture log;
    physics::BuildBreastPhysics(rows.factory, set, breast, {physics::JointSettings{}}, nullptr,
                                nullptr, 1, 2);
    EXPECT_TRUE(set.dynamicBodies.empty());
    EXPECT_TRUE(set.joints.empty());
    EXPECT_EQ(rows.world.JointCount(), 0);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("no trunk"), std::string::npos);
    EXPECT_EQ(rows.factory.mass, 3);  // the caller still gets the block's values
}

}  // namespace
