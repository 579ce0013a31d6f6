// Physics bodies of character parts built on real armatures (on the CPU): which bodies a
// glTF, composite, game-data body or hair part gets, how they follow and drive the bones,
// and that show changes leave the girls' worlds empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "characters/body_armature.h"
#include "characters/character_physics.h"
#include "characters/girl_physics.h"
#include "demodata/container_writer.h"
#include "demodata/physics_writer.h"
#include "physics_girl/standing_girl.h"
#include "platform/fatal_error.h"
#include "platform/thread_pool.h"
#include "showdata/costume.h"
#include "skeleton_fixture.h"
#include "testing/log_capture.h"

namespace {

using namespace VYNHostGirl;
using nlohmann::json;
using physics::Vec3;

constexpr float kGravity = -981.0f;  // the bones are in centimetres

physics::PhysicsWorldDesc CentimetreWorld() {
    physics::PhysicsWorldDesc desc;
    desc.gravityY = kGravity;
    return desc;
}

const json kSwing = {{"enable_joint_limit_swing1", true},
                     {"enable_joint_limit_swing2", true},
                     {"limit_angle", 60.0},
                     {"enable_joint_drive", true},
                     {"drive_stiffness", 40.0},
                     {"drive_damping", 4.0}};

CharacterPhysicsSettings Settings() {
    using physics_girl::Block;
    CharacterPhysicsSettings s;
    s.hair = Block(1, 2, 1, kSwing);
    s.skirt = Block(1, 3, 1, kSwing, kSwing);
    s.breast_s = Block(2, 6, 6, {});
    s.breast_m = Block(3, 7, 7, {});
    s.breast_l = Block(4, 8, 8, {});
    s.breast_joint_s = s.breast_joint_m = {physics::ReadJointSettings(kSwing, "j")};
    s.breast_joint_l = {physics::ReadJointSettings(kSwing, "j")};
    s.leg_bone_x = 5;
    s.leg_bone_z = 4;
    return s;
}

// Bones of a CPU armature: rest position and parent (index into the same list).
struct BoneSpec {
    float x, y, z;
    int parent;
};

template <typename ArmatureType>
struct CpuArmature {
    explicit CpuArmature(const std::vector<BoneSpec>& specs) {
        std::vector<vyn_test::RestBone> rest;
        std::vector<std::vector<int>> children(specs.size());
        for (size_t i = 0; i < specs.size(); ++i) {
            rest.push_back({specs[i].x, specs[i].y, specs[i].z});
            if (specs[i].parent >= 0) children[size_t(specs[i].parent)].push_back(int(i));
        }
        vyn_test::FillCpuArmature(armature, rest, children, buffers);
        Pose(platform::Matrix::Identity());
    }
    // The whole figure moved by `root` (a transform of bone 0 in its own space).
    void Pose(const platform::Matrix& root) {
        armature.BeginFrame(0);
        armature.TransformBone(0, root);
        armature.Update();
    }
    ArmatureType armature{nullptr};
    std::array<std::vector<platform::Matrix>, 2> buffers;
};

// A standing figure on the standard skeleton, in centimetres, with the skin joints' names.
struct GltfFigure {
    struct Named {
        std::string name;
        BoneSpec bone;
    };
    // Standard bones, then named joints.
    static std::vector<std::pair<int, BoneSpec>> StandardBones(bool withBody4) {
        std::vector<std::pair<int, BoneSpec>> b = {
            {bone_parent, {0, 0, 0, -1}}, {body1, {0, 100, 0, 0}},      {body2, {0, 110, 0, 1}},
            {body3, {0, 120, 0, 2}},      {body4, {0, 130, 0, 3}},      {neck, {0, 145, 0, 4}},
            {arm1_R, {-15, 140, 0, 4}},   {arm2_R, {-25, 140, 0, 6}},   {arm3_R, {-35, 140, 0, 7}},
            {arm4_R, {-45, 140, 0, 8}},   {wrist1_R, {-55, 140, 0, 9}}, {arm1_L, {15, 140, 0, 4}},
            {arm2_L, {25, 140, 0, 11}},   {arm3_L, {35, 140, 0, 12}},   {arm4_L, {45, 140, 0, 13}},
            {wrist1_L, {55, 140, 0, 14}}, {leg1_R, {-10, 90, 0, 1}},    {leg2_R, {-10, 50, 0, 16}},
            {foot1_R, {-10, 8, 0, 17}},   {leg1_L, {10, 90, 0, 1}},     {leg2_L, {10, 50, 0, 19}},
            {foot1_L, {10, 8, 0, 20}},    {breast_R, {-7, 125, 10, 3}}, {breast_L, {7, 125, 10, 3}},
            {butt_R, {-7, 92, -8, 1}},    {butt_L, {7, 92, -8, 1}},
        };
        // Without body4 its place keeps the hierarchy, under another id.
        if (!withBody4) b[4].first = waist_to_back;
        return b;
    }

    GltfFigure(bool withBody4, const std::vector<Named>& named, bool withButts = true) {
        std::vector<BoneSpec> specs;
        std::vector<int> ids;
        for (const auto& [id, spec] : StandardBones(withBody4)) {
            if (!withButts && (id == butt_L || id == butt_R)) continue;
            ids.push_back(id);
            specs.push_back(spec);
            names.push_back(StandardBoneName(id));
        }
        for (const Named& n : named) {
            ids.push_back(-1);
            specs.push_back(n.bone);
            names.push_back(n.name);
        }
        cpu = std::make_unique<CpuArmature<GLTFArmatureBody>>(specs);
        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i] >= 0) cpu->armature.standardBoneTable[size_t(ids[i])] = int(i);
        // Each joint's translation: towards its first child, else 8 down.
        tails.assign(specs.size(), {0, -8, 0});
        for (size_t i = specs.size(); i-- > 0;)
            if (specs[i].parent >= 0)
                tails[size_t(specs[i].parent)] = {specs[i].x - specs[size_t(specs[i].parent)].x,
                                                  specs[i].y - specs[size_t(specs[i].parent)].y,
                                                  specs[i].z - specs[size_t(specs[i].parent)].z};
    }
    static std::string StandardBoneName(int id) {
        for (const auto& [name, i] : StandardBoneIds())
            if (i == id) return name;
        return {};
    }
    int Bone(int id) { return cpu->armature.GetBoneIndex(uint32_t(id)); }
    int Joint(const std::string& name) const {
        return int(std::find(names.begin(), names.end(), name) - names.begin());
    }
    Armature* armature() { return &cpu->armature; }

    std::unique_ptr<CpuArmature<GLTFArmatureBody>> cpu;
    std::vector<std::string> names;
    std::vector<Vec3> tails;
};

// Skirt strands named as a costume names them: strand s hangs from body1 round the hips.
std::vector<GltfFigure::Named> SkirtJoints(const std::string& group, int strands, int length,
                                           const std::string& prefix = "") {
    std::vector<GltfFigure::Named> out;
    for (int s = 0; s < strands; ++s) {
        const float a = 0.6f * float(s), c = std::cos(a), sn = std::sin(a);
        for (int j = 0; j < length; ++j) {
            const float r = 17.0f + 4.0f * float(j);
            out.push_back(
                {prefix + "phys_" + group + "_" + std::to_string(s) + "_" + std::to_string(j),
                 {r * c, 95.0f - 12.0f * float(j), r * sn, 1}});
        }
    }
    return out;
}

std::vector<int> BoneIds(const std::vector<std::shared_ptr<physics::RegisterdBody>>& bodies) {
    std::vector<int> ids;
    for (const auto& b : bodies) ids.push_back(b->boneId);
    return ids;
}

// A leaf that reads as nothing but data.
demodata::Bytes Filler() {
    return demodata::Bytes(16, 0x55);
}

float Density(const physics::RigidActor& a) {
    const Vec3 h = a.HalfExtents();
    return a.Mass() / (8 * h.x * h.y * h.z);
}

TEST(CharacterPhysics, GltfCostumeBodies) {
    // Girl 2 is of size class S. Joints of a named chain follow standard bones in the skin.
    std::vector<GltfFigure::Named> named = SkirtJoints("2", 5, 3, "skirt.");
    for (auto& n : named) n.name += "_L";
    for (auto& n : SkirtJoints("10", 1, 3)) named.push_back(n);
    GltfFigure fig(true, named);
    physics::PhysicsWorld world(CentimetreWorld());
    const auto settings = Settings();
    auto body = BuildGltfPhysicsBody(&world, fig.armature(), 2, fig.tails, fig.names, settings);
    ASSERT_TRUE(body);
    const float scale = FigureScale(2);

    // Collision boxes: trunk, arms, legs in the standard order, then the strands' anchors
    // (group "10" sorts before "2_L").
    std::vector<int> want;
    for (int id : {body1, body2, body3, body4, arm1_R, arm2_R, arm3_R, arm4_R, arm1_L, arm2_L,
                   arm3_L, arm4_L, leg1_L, leg2_L, leg1_R, leg2_R})
        want.push_back(fig.Bone(id));
    want.push_back(fig.Joint("phys_10_0_0"));
    for (int s = 0; s < 5; ++s)
        want.push_back(fig.Joint("skirt.phys_2_" + std::to_string(s) + "_0_L"));
    EXPECT_EQ(BoneIds(body->bodies.kinematicBodies), want);
    const auto& trunk = body->bodies.kinematicBodies[3]->actor;
    EXPECT_NEAR(trunk->HalfExtents().x, 8.0f * scale, 1e-4f);
    EXPECT_NEAR(trunk->HalfExtents().z, 2.0f * scale, 1e-4f);
    EXPECT_NEAR(trunk->HalfExtents().y, 7.5f, 1e-4f);  // body4 to the neck
    EXPECT_NEAR(body->bodies.kinematicBodies[12]->actor->HalfExtents().x, 5.0f * scale, 1e-4f);

    // Dynamic: the breasts (L, then R), the butt bodies (L, then R), then the chains.
    const auto& dyn = body->bodies.dynamicBodies;
    ASSERT_EQ(dyn.size(), 4u + 2 + 10);
    EXPECT_EQ(BoneIds(dyn).at(0), fig.Bone(breast_L));
    EXPECT_EQ(BoneIds(dyn).at(1), fig.Bone(breast_R));
    EXPECT_EQ(BoneIds(dyn).at(2), fig.Bone(butt_L));
    EXPECT_EQ(BoneIds(dyn).at(3), fig.Bone(butt_R));
    for (int k : {2, 3}) {
        // Butt bodies have the S class's values and no aggregate.
        EXPECT_EQ(dyn[size_t(k)]->actor->GetAggregate(), nullptr);
        EXPECT_NEAR(Density(*dyn[size_t(k)]->actor), 2.0f, 1e-3f);
        EXPECT_NEAR(dyn[size_t(k)]->actor->HalfExtents().x, 6.0f * scale, 1e-4f);
    }
    EXPECT_EQ(dyn[0]->actor->GetAggregate(), trunk->GetAggregate());
    EXPECT_EQ(BoneIds(dyn).at(4), fig.Joint("phys_10_0_1"));
    EXPECT_EQ(BoneIds(dyn).at(5), fig.Joint("phys_10_0_2"));
    for (size_t k = 4; k < 6; ++k)
        EXPECT_TRUE(dynamic_cast<physics::RegisterdBodyStick*>(dyn[k].get())) << k;
    // Five strands: plates, in strand order.
    for (int s = 0; s < 5; ++s)
        for (int j = 1; j < 3; ++j) {
            const auto& b = dyn[size_t(6 + s * 2 + j - 1)];
            EXPECT_EQ(b->boneId, fig.Joint("skirt.phys_2_" + std::to_string(s) + "_" +
                                           std::to_string(j) + "_L"));
            EXPECT_TRUE(dynamic_cast<physics::RegisterdBodyPlate*>(b.get()));
            EXPECT_NEAR(b->actor->HalfExtents().z, 0.5f, 1e-5f);
        }
    // Joints: breasts 1 each, butts 1 each, chain "10" 2 along and its ring of one strand
    // none, skirt 5 x 2 along and a ring of 5 x 3 across.
    EXPECT_EQ(world.JointCount(), 2 + 2 + 2 + 10 + 15);
    EXPECT_EQ(body->bodies.aggregates.size(), 2u);
    body.reset();
    EXPECT_EQ(world.BodyCount(), 0);
    EXPECT_EQ(world.JointCount(), 0);
}

TEST(CharacterPhysics, MissingTrunkOrButtBones) {
    // breast_joint_l as a list and as an object: the butt joints take the first element or
    // the whole object (reverse joints: two joints a butt).
    const json reverse = {{"enable_reverse_joint", true}};
    struct Case {
        bool body4;
        json buttJoints;
        int buttBodies, joints;
        bool warned;
    } cases[] = {
        {true, json::array({reverse, json::object()}), 2, 2 + 4, false},
        {true, reverse, 2, 2 + 4, false},
        {true, json::object(), 2, 2 + 2, false},
        {false, reverse, 0, 0, true},
    };
    for (const Case& c : cases) {
        LogCapture log;
        GltfFigure fig(c.body4, {});
        physics::PhysicsWorld world(CentimetreWorld());
        auto settings = Settings();
        settings.breast_joint_l = physics::ReadJointSettingsList(c.buttJoints, "j");
        // Girl 0 is of class M: her breasts use the M list, the butts the L value.
        auto body = BuildGltfPhysicsBody(&world, fig.armature(), 0, fig.tails, fig.names, settings);
        ASSERT_TRUE(body);
        EXPECT_EQ(world.JointCount(), c.joints) << c.buttJoints.dump();
        int butts = 0;
        for (const auto& b : body->bodies.dynamicBodies)
            butts += b->boneId == fig.Bone(butt_L) || b->boneId == fig.Bone(butt_R);
        EXPECT_EQ(butts, c.buttBodies);
        const bool warned = log.Text().find("trunk") != std::string::npos;
        EXPECT_EQ(warned, c.warned) << log.Text();
        if (!c.body4) {
            // Without body4 the boxes of the other bones stand, and nothing moves.
            EXPECT_TRUE(body->bodies.dynamicBodies.empty());
            EXPECT_NE(log.Text().find("body4"), std::string::npos);
        }
    }
}

TEST(CharacterPhysics, CompositeChainsAtScaleOneWithoutButts) {
    GltfFigure fig(true, {});
    physics::PhysicsWorld world(CentimetreWorld());
    // Strands of the description, by bone index: two of two bones.
    const std::vector<physics::ChainGroup> chains = {
        {{fig.Bone(leg1_R), fig.Bone(leg2_R)}, {fig.Bone(leg1_L), fig.Bone(leg2_L)}}};
    auto body = BuildCompositePhysicsBody(&world, fig.armature(), 2, fig.tails, chains, Settings());
    ASSERT_TRUE(body);
    EXPECT_NEAR(body->bodies.kinematicBodies[3]->actor->HalfExtents().x, 8.0f, 1e-4f);
    // Breasts and the two chain ends; no butt bodies.
    ASSERT_EQ(body->bodies.dynamicBodies.size(), 4u);
    for (size_t k = 2; k < 4; ++k) {
        EXPECT_NEAR(body->bodies.dynamicBodies[k]->actor->HalfExtents().x, 0.5f, 1e-5f);
        EXPECT_NEAR(body->bodies.dynamicBodies[k]->actor->HalfExtents().z, 0.5f, 1e-5f);
    }
}

// A game-data body of the first data set: 88 bones in a line of hips, legs and trunk.
struct VorlBody {
    VorlBody() {
        std::vector<BoneSpec> specs(88, BoneSpec{0, 100, 0, 0});
        specs[0] = {0, 0, 0, -1};
        auto put = [&](int b, float x, float y, float z, int parent) {
            specs[size_t(b)] = {x, y, z, parent};
        };
        put(2, 0, 95, 0, 0);
        put(3, 0, 100, 0, 2);
        put(4, 0, 112, 0, 3);
        put(5, 0, 124, 0, 4);
        put(6, 0, 140, 0, 5);
        put(55, 7, 125, 10, 4);
        put(56, -7, 125, 10, 4);
        put(77, 10, 90, 0, 2);
        put(78, 10, 50, 0, 77);
        put(84, -10, 90, 0, 2);
        put(85, -10, 50, 0, 84);
        // Cloth strands: 20-22 and 23-25 under bone 2 (no box), 26-28 under bone 3 (a box).
        for (int s = 0; s < 3; ++s)
            for (int j = 0; j < 3; ++j)
                put(20 + 3 * s + j, -6.0f + 6.0f * float(s), 92.0f - 10.0f * float(j), 15,
                    j == 0 ? (s < 2 ? 2 : 3) : 20 + 3 * s + j - 1);
        cpu = std::make_unique<CpuArmature<TMDArmatureBody>>(specs);
        cpu->armature.bodyIsVorl = true;
        tails.assign(88, {0, -15, 0});
        using demodata::ContainerNode;
        std::vector<ContainerNode> costume;
        for (int i = 0; i < 6; ++i) costume.push_back(ContainerNode::Leaf(Filler()));
        costume.push_back(ContainerNode::Leaf(demodata::WriteBodyPhysicsNestedA({{{20, 21, 22}}})));
        costume.push_back(ContainerNode::Leaf(
            demodata::WriteBodyPhysicsNestedB({{{23, 24, 25}}, {{26, 27, 28}}})));
        tree.emplace(gamedata::vyntree::VYNTree::FromBytes(
            demodata::WriteContainer(ContainerNode::Table({ContainerNode::Table(costume)}))));
    }
    std::unique_ptr<CpuArmature<TMDArmatureBody>> cpu;
    std::vector<Vec3> tails;
    std::optional<gamedata::vyntree::VYNTree> tree;
};

TEST(CharacterPhysics, GameBodyTrunkBreastsAndCloth) {
    VorlBody v;
    physics::PhysicsWorld world(CentimetreWorld());
    EXPECT_EQ(ClothGroups(*v.tree, showdata::CostumeKind::SeriesFirst),
              (std::vector<physics::ChainGroup>{{{20, 21, 22}}, {{23, 24, 25}}, {{26, 27, 28}}}));
    auto body =
        BuildTmdBodyPhysicsBody(&world, &v.cpu->armature, 1, showdata::CostumeKind::SeriesFirst,
                                *v.tree, v.tails, Settings());
    ASSERT_TRUE(body);
    // Legs, trunk, the body boxes; one anchor box for the two groups under bone 2, none for
    // bone 3, which has a box; then each strand's kinematic first body.
    EXPECT_EQ(BoneIds(body->bodies.kinematicBodies),
              (std::vector<int>{77, 78, 84, 85, 5, 3, 4, 6, 2, 20, 23, 26}));
    const auto& trunk = body->bodies.kinematicBodies[4];
    EXPECT_FLOAT_EQ(trunk->size, 15.0f);  // along bone 5's tail
    EXPECT_NEAR(trunk->actor->HalfExtents().x, 8.0f * FigureScale(1), 1e-4f);
    const auto& anchor = body->bodies.kinematicBodies[8];
    EXPECT_EQ(anchor->actor->GetAggregate(), nullptr);
    EXPECT_NEAR(anchor->actor->HalfExtents().x, 0.1f, 1e-6f);
    // Breasts at 55 and 56 (class L), then the cloth.
    EXPECT_EQ(BoneIds(body->bodies.dynamicBodies),
              (std::vector<int>{55, 56, 21, 22, 24, 25, 27, 28}));
    EXPECT_NEAR(Density(*body->bodies.dynamicBodies[0]->actor), 4.0f, 1e-3f);
    EXPECT_EQ(world.JointCount(), 2 + 6);
}

TEST(CharacterPhysics, HairFromEitherDataSet) {
    // Girl 12 reads the nested record, girl 13 the flat one; five strands never make plates.
    std::vector<BoneSpec> specs = {{0, 0, 0, -1}, {0, 150, 0, 0}};
    std::vector<std::vector<uint32_t>> strands;
    for (int s = 0; s < 5; ++s) {
        strands.emplace_back();
        for (int j = 0; j < 3; ++j) {
            strands.back().push_back(uint32_t(specs.size()));
            specs.push_back({-8.0f + 4.0f * float(s), 150.0f - 6.0f * float(j), -12,
                             j ? int(specs.size()) - 1 : 1});
        }
    }
    for (int hg : {12, 13}) {
        CpuArmature<TMDArmature> hair(specs);
        const std::vector<Vec3> tails(specs.size(), {0, -6, 0});
        demodata::Bytes chunk;
        if (hg == 12) {
            demodata::NestedPhysicsDesc nested(1);
            for (const auto& s : strands) nested[0].emplace_back(s.begin(), s.end());
            chunk = demodata::WriteHairPhysicsNested(nested);
        } else {
            chunk = demodata::WriteHairPhysicsFlat(demodata::FlatFromGroups({strands}));
        }
        using demodata::ContainerNode;
        std::vector<ContainerNode> nodes(4, ContainerNode::Leaf(Filler()));
        nodes.push_back(ContainerNode::Leaf(chunk));
        const auto tree = gamedata::vyntree::VYNTree::FromBytes(
            demodata::WriteContainer(ContainerNode::Table(nodes)));
        physics::PhysicsWorld world(CentimetreWorld());
        auto body = BuildTmdHairPhysicsBody(&world, &hair.armature, hg, tree, tails, Settings());
        ASSERT_TRUE(body);
        ASSERT_EQ(body->bodies.kinematicBodies.size(), 6u) << hg;
        // The head sphere on bone 1, outside any aggregate.
        const auto& sphere = body->bodies.kinematicBodies[0];
        EXPECT_EQ(sphere->boneId, 1);
        EXPECT_EQ(sphere->actor->GetAggregate(), nullptr);
        ASSERT_EQ(body->bodies.dynamicBodies.size(), 10u);
        for (const auto& b : body->bodies.dynamicBodies) {
            EXPECT_TRUE(dynamic_cast<physics::RegisterdBodyStick*>(b.get()));
            EXPECT_EQ(b->actor->DominanceGroup(), 3);
            EXPECT_NEAR(b->actor->HalfExtents().z, 1.0f, 1e-5f);
        }
    }
}

demodata::Bytes SecondSetCostume(const demodata::FlatPhysicsDesc& flat) {
    using demodata::ContainerNode;
    std::vector<ContainerNode> costume(7, ContainerNode::Leaf(Filler()));
    costume.push_back(ContainerNode::Leaf(demodata::WriteBodyPhysicsFlat(flat)));
    return demodata::WriteContainer(ContainerNode::Table({ContainerNode::Table(costume)}));
}

TEST(CharacterPhysics, BadChainDefinitionsAreLoggedAndBounded) {
    LogCapture log;
    // A group that wants more strands than stored: the record is refused.
    auto tree =
        gamedata::vyntree::VYNTree::FromBytes(SecondSetCostume({{3}, {2, 2}, {2, 3, 400, 401}}));
    EXPECT_TRUE(ClothGroups(tree, showdata::CostumeKind::SeriesSecond).empty());
    EXPECT_NE(log.Text().find("physics groups need 3 strands"), std::string::npos) << log.Text();
    // A container without the node: no groups, and a warning.
    log.Clear();
    EXPECT_TRUE(HairGroups(tree, 3).empty());
    EXPECT_NE(log.Text().find("no hair definitions"), std::string::npos);
    // Bones the armature lacks: the strand that has them makes nothing, with a warning.
    log.Clear();
    tree =
        gamedata::vyntree::VYNTree::FromBytes(SecondSetCostume({{2}, {2, 2}, {20, 21, 400, 401}}));
    const auto groups = ClothGroups(tree, showdata::CostumeKind::SeriesSecond);
    EXPECT_EQ(groups, (std::vector<physics::ChainGroup>{{{20, 21}, {400, 401}}}));
    VorlBody v;
    physics::PhysicsWorld world(CentimetreWorld());
    PhysicsBody body(&world, &v.cpu->armature);
    const GetBoneHead heads(v.cpu->armature);
    const physics::BoneVectors tails(v.tails);
    BuildClothPhysics(body, heads, tails, groups, Settings());
    EXPECT_EQ(BoneIds(body.bodies.kinematicBodies), (std::vector<int>{2, 20}));
    EXPECT_EQ(BoneIds(body.bodies.dynamicBodies), (std::vector<int>{21}));
    EXPECT_NE(log.Text().find("no body for bone 400"), std::string::npos) << log.Text();
}

TEST(CharacterPhysics, ChainsFollowAndDriveTheirBones) {
    // One strand of four joints out from the hips; its bodies drive the joints' bones.
    GltfFigure fig(true, SkirtJoints("1", 1, 4), false);
    physics::PhysicsWorld world(CentimetreWorld());
    auto settings = Settings();
    settings.skirt.enable_yoko_joint = false;
    settings.skirt.joint_vertical.drive_damping = 300.0f;  // a well damped strand
    auto body = BuildGltfPhysicsBody(&world, fig.armature(), 0, fig.tails, fig.names, settings);
    ASSERT_TRUE(body);
    const GirlPhysics girl{&world, body.get(), nullptr};
    const std::vector<GirlPhysics> girls{girl};
    for (int i = 0; i < 10; ++i) WarmUpGirlPhysics(girls, physics::RunTasksInOrder);
    // The whole figure walks 40 cm along Z over a second; the kinematic boxes follow it at
    // once, the strand swings after it and comes to rest beside it.
    for (int frame = 1; frame <= 480; ++frame) {
        fig.cpu->Pose(
            platform::Matrix::Translation(0, 0, 40.0f * float(std::min(frame, 60)) / 60.0f));
        girl.FollowBones();
        StepGirlPhysics(girls, 1.0f / 60, physics::RunTasksInOrder);
    }
    const auto& trunk = body->bodies.kinematicBodies[3]->actor;
    EXPECT_NEAR(trunk->GetGlobalPose().p.z, 40.0f, 1e-3f);
    EXPECT_NEAR(trunk->GetGlobalPose().p.y, 137.5f, 1e-3f);
    // The strand: its anchor, then three bodies. Each has sagged under gravity no further
    // than its joint's 30 degrees (and the few degrees Bullet's limits give under load),
    // has come along, and is nearly still.
    std::vector<const physics::RegisterdBody*> strand;
    for (const auto& k : body->bodies.kinematicBodies)
        if (k->boneId == fig.Joint("phys_1_0_0")) strand.push_back(k.get());
    for (const auto& d : body->bodies.dynamicBodies)
        if (d->boneId > fig.Joint("phys_1_0_0")) strand.push_back(d.get());
    ASSERT_EQ(strand.size(), 4u);
    const float limit = 30.0f * 3.1415927f / 180.0f;
    for (size_t k = 1; k < strand.size(); ++k) {
        const physics::Transform a = strand[k - 1]->actor->GetGlobalPose();
        const physics::Transform b = strand[k]->actor->GetGlobalPose();
        const float bend = physics::RotationAngle(
            physics::Conjugate(a.q * Conjugate(strand[k - 1]->initialPose.q)) * b.q *
            Conjugate(strand[k]->initialPose.q));
        EXPECT_LE(bend, limit + 0.1f) << k;
        EXPECT_NEAR(b.p.z, 40.0f, 1.0f) << k;
        EXPECT_LT(physics::Length(strand[k]->actor->LinearVelocity()), 1.0f) << k;
        // Each bone holds its body's pose: rotation since creation, at the bone's end.
        const platform::Matrix written =
            static_cast<TMDArmature*>(fig.armature())->SkinningMatrix(uint32_t(strand[k]->boneId));
        const platform::Matrix want = platform::MatrixMultiply(
            static_cast<TMDArmature*>(fig.armature())->inverseBind[size_t(strand[k]->boneId)],
            physics::ToMatrix(*strand[k]->GetWorldPose()));
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(written.m[r][c], want.m[r][c], 1e-4f) << k;
    }
}

TEST(CharacterPhysics, GirlsSharingAWorldStepItOnce) {
    GltfFigure a(true, SkirtJoints("1", 1, 3)), b(true, SkirtJoints("1", 1, 3));
    physics::PhysicsWorld world(CentimetreWorld());
    auto settings = Settings();
    settings.skirt.enable_yoko_joint = false;
    // Joints free along Y: the strand's bodies fall freely.
    settings.skirt.joint_vertical = physics::ReadJointSettings({{"enable_linear_limit_y", true},
                                                                {"linear_limit_y_min", -1000},
                                                                {"linear_limit_y_max", 1000}},
                                                               "j");
    b.cpu->Pose(platform::Matrix::Translation(300, 0, 0));  // apart
    auto bodyA = BuildGltfPhysicsBody(&world, a.armature(), 0, a.tails, a.names, settings);
    auto bodyB = BuildGltfPhysicsBody(&world, b.armature(), 0, b.tails, b.names, settings);
    const std::vector<GirlPhysics> girls{{&world, bodyA.get(), nullptr},
                                         {&world, bodyB.get(), nullptr}};
    StepGirlPhysics(girls, 1.0f / 60, physics::RunTasksInOrder);
    const float vy = bodyA->bodies.dynamicBodies.back()->actor->LinearVelocity().y;
    EXPECT_NEAR(vy, kGravity / 60.0f, 1.0f);
}

TEST(CharacterPhysics, ShowChangesLeaveTheWorldsEmpty) {
    // 200 show changes of two girls, each in a world of her own: a glTF costume and a game
    // body with hair. Counted through the worlds after each.
    platform::ThreadPool pool(4);
    const auto run = PoolTaskRunner(pool);
    const auto settings = Settings();
    std::vector<std::unique_ptr<physics::PhysicsWorld>> worlds;
    for (int g = 0; g < 2; ++g)
        worlds.push_back(std::make_unique<physics::PhysicsWorld>(CentimetreWorld()));
    GltfFigure fig(true, SkirtJoints("1", 5, 3));
    VorlBody vorl;
    for (int show = 0; show < 200; ++show) {
        std::vector<std::unique_ptr<PhysicsBody>> parts;
        parts.push_back(BuildGltfPhysicsBody(worlds[0].get(), fig.armature(), show % 23, fig.tails,
                                             fig.names, settings));
        parts.push_back(BuildTmdBodyPhysicsBody(worlds[1].get(), &vorl.cpu->armature, 5,
                                                showdata::CostumeKind::SeriesFirst, *vorl.tree,
                                                vorl.tails, settings));
        ASSERT_GT(worlds[0]->JointCount(), 0);
        ASSERT_GT(worlds[1]->BodyCount(), 0);
        const std::vector<GirlPhysics> girls{{worlds[0].get(), parts[0].get(), nullptr},
                                             {worlds[1].get(), parts[1].get(), nullptr}};
        if (show % 50 == 0) WarmUpGirlPhysics(girls, run);
        for (const auto& g : girls) g.FollowBones();
        StepGirlPhysics(girls, 1.0f / 60, run);
        // The parts go in either order, or are released before they go.
        if (show % 2) std::reverse(parts.begin(), parts.end());
        if (show % 3 == 0) parts.front()->Release();
        parts.clear();
        for (const auto& w : worlds) {
            ASSERT_EQ(w->BodyCount(), 0) << show;
            ASSERT_EQ(w->JointCount(), 0) << show;
        }
    }
}

TEST(CharacterPhysics, PoolRunnerRunsEveryTaskAndPassesOnAFailure) {
    platform::ThreadPool pool(3);
    const auto run = PoolTaskRunner(pool);
    std::vector<int> done(8, 0);
    run(done.size(), [&](std::size_t i) { done[i] = 1; });
    EXPECT_EQ(done, std::vector<int>(8, 1));
    std::fill(done.begin(), done.end(), 0);
    EXPECT_THROW(run(done.size(),
                     [&](std::size_t i) {
                         done[i] = 1;
                         if (i == 2) throw std::runtime_error("task");
                     }),
                 std::runtime_error);
    EXPECT_EQ(done, std::vector<int>(8, 1));
}

}  // namespace
