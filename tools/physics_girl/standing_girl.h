#pragma once
// A girl standing still, made of plain bone positions, with the moving parts a show gives
// her: kinematic boxes on the trunk, arms and legs, a head sphere, two breasts, four hair
// strands and a skirt of five strands (a plate run). Lengths are in centimetres, the
// scale of the game's own box sizes; worlds for her use kGravity. For the physics tests and
// benchmark.
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "physics/body_set.h"
#include "physics/breast_physics.h"
#include "physics/chain_body_builder.h"
#include "physics/physics_params.h"

namespace physics_girl {

using physics::Vec3;

// Earth's gravity in centimetres per second squared.
inline constexpr float kGravity = -981.0f;

struct GirlSettings {
    physics::PhysicsParams hair, skirt, breast;
    std::vector<physics::JointSettings> breastJoints;
    float scale = 1.0f;
};

inline physics::PhysicsParams Block(float mass, float boneX, float boneZ, nlohmann::json vertical,
                                    nlohmann::json horizontal = {}) {
    physics::PhysicsParams p;
    p.mass = mass;
    p.MaxLinearVelocity = 500;
    p.MaxAngularVelocity = 20;
    p.MaxDepenetrationVelocity = 5;
    p.bone_x = boneX;
    p.bone_z = boneZ;
    p.minPositionIters = 4;
    p.minVelocityIters = 1;
    p.materialStaticFriction = 0.5f;
    p.materialDynamicFriction = 0.5f;
    p.materialRestitution = 0.0f;
    p.joint_count = 1;
    p.joint_vertical = physics::ReadJointSettings(vertical, "joint_vertical");
    p.enable_yoko_joint = !horizontal.is_null();
    p.joint_horizontal = physics::ReadJointSettings(horizontal, "joint_horizontal");
    return p;
}

inline GirlSettings DefaultSettings() {
    using nlohmann::json;
    GirlSettings s;
    const json swing = {{"enable_joint_limit_swing1", true},
                        {"enable_joint_limit_swing2", true},
                        {"enable_joint_limit_twist", true},
                        {"limit_angle", 60.0},
                        {"enable_joint_drive", true},
                        {"drive_stiffness", 40.0},
                        {"drive_damping", 4.0}};
    json across = swing;
    across["enable_linear_limit_x"] = true;
    across["linear_limit_x_min"] = -2.0;
    across["linear_limit_x_max"] = 2.0;
    s.hair = Block(1, 2, 1, swing);
    s.skirt = Block(1, 3, 0.5f, swing, across);
    s.breast = Block(1, 6, 6, {});
    s.breastJoints =
        physics::ReadJointSettingsList(json::array({{{"enable_joint_limit_swing1", true},
                                                     {"enable_joint_limit_swing2", true},
                                                     {"limit_angle", 20.0},
                                                     {"enable_joint_drive", true},
                                                     {"drive_stiffness", 300.0},
                                                     {"drive_damping", 20.0}}}),
                                       "breast");
    return s;
}

// Bone numbers of the skeleton below.
enum Bone : int {
    kRoot = 0,
    kHead = 1,
    kHips = 2,
    kSpine = 3,
    kChest = 4,
    kNeck = 5,
    kLegL = 6,
    kKneeL = 7,
    kFootL = 8,
    kLegR = 9,
    kKneeR = 10,
    kFootR = 11,
    kArmL = 12,
    kElbowL = 13,
    kWristL = 14,
    kArmR = 15,
    kElbowR = 16,
    kWristR = 17,
    kBreastL = 18,
    kBreastR = 19,
    kFirstChainBone = 20,
};

struct Girl {
    std::vector<platform::Matrix> bones;  // model space: identity rotation, the head's position
    std::vector<Vec3> tails;
    std::vector<physics::ChainGroup> hair, skirt;
    physics::BodySet body;  // trunk, legs, arms, breasts, skirt
    physics::BodySet hairSet;
    std::shared_ptr<physics::RigidActor> trunk;
    int DynamicCount() const {
        return int(body.dynamicBodies.size() + hairSet.dynamicBodies.size());
    }
    int KinematicCount() const {
        return int(body.kinematicBodies.size() + hairSet.kinematicBodies.size());
    }
};

inline void AddBone(Girl& g, Vec3 origin, Vec3 p, Vec3 tail = {0, -0.1f, 0}) {
    const Vec3 at = origin + p * 100.0f;
    tail = tail * 100.0f;
    g.bones.push_back(platform::Matrix::Translation(at.x, at.y, at.z));
    g.tails.push_back(tail);
}

// The skeleton, standing at `origin`.
inline void MakeSkeleton(Girl& g, Vec3 origin) {
    const Vec3 skeleton[] = {
        {0, 0, 0},          {0, 1.5f, 0},      {0, 0.95f, 0},         {0, 1.15f, 0},
        {0, 1.3f, 0},       {0, 1.45f, 0},     {-0.1f, 0.9f, 0},      {-0.1f, 0.5f, 0},
        {-0.1f, 0.08f, 0},  {0.1f, 0.9f, 0},   {0.1f, 0.5f, 0},       {0.1f, 0.08f, 0},
        {-0.18f, 1.38f, 0}, {-0.2f, 1.1f, 0},  {-0.22f, 0.85f, 0},    {0.18f, 1.38f, 0},
        {0.2f, 1.1f, 0},    {0.22f, 0.85f, 0}, {-0.07f, 1.25f, 0.1f}, {0.07f, 1.25f, 0.1f},
    };
    for (const Vec3& p : skeleton) AddBone(g, origin, p);
    // Hair: four strands of three bones behind the head.
    for (int s = 0; s < 4; ++s) {
        physics::Strand strand;
        for (int j = 0; j < 3; ++j) {
            strand.push_back(int(g.bones.size()));
            AddBone(g, origin, {-0.09f + 0.06f * float(s), 1.5f - 0.12f * float(j), -0.13f},
                    {0, -0.12f, 0});
        }
        g.hair.push_back({strand});
    }
    // Skirt: five strands round the hips, flaring out.
    physics::ChainGroup skirt;
    for (int s = 0; s < 5; ++s) {
        const float a = 0.5f + 0.55f * float(s);  // round the front
        const float c = std::cos(a), sn = std::sin(a);
        physics::Strand strand;
        for (int j = 0; j < 3; ++j) {
            const float r = 0.17f + 0.05f * float(j);
            strand.push_back(int(g.bones.size()));
            AddBone(g, origin, {r * c, 0.95f - 0.13f * float(j), r * sn},
                    {0.02f * c, -0.13f, 0.02f * sn});
        }
        skirt.push_back(strand);
    }
    g.skirt.push_back(skirt);
}

inline Girl BuildGirl(physics::PhysicsWorld& world, Vec3 origin, const GirlSettings& s) {
    using namespace physics;
    Girl g;
    MakeSkeleton(g, origin);
    const BoneHeadsFromMatrices heads(g.bones);
    const BoneVectors tails(g.tails);

    auto trunkAggregate = world.CreateAggregate(30, false);
    g.body.aggregates.push_back(trunkAggregate);
    RigidBodyFactory f;
    f.world = &world;
    f.head = &heads;
    f.tail = &tails;
    f.scale = s.scale;
    f.aggregate = trunkAggregate;
    auto kinematic = [&](int a, int b, float x, float z) {
        f.bone_x = x;
        f.bone_z = z;
        auto body = f.CreateKinematicBody(a, b);
        if (body) g.body.kinematicBodies.push_back(body);
        return body ? body->actor : nullptr;
    };
    kinematic(kHips, kSpine, 12, 8);
    kinematic(kSpine, kChest, 10, 7);
    g.trunk = kinematic(kChest, kNeck, 11, 6);
    for (int arm : {kArmL, kArmR}) {
        kinematic(arm, arm + 1, 3, 3);
        kinematic(arm + 1, arm + 2, 3, 3);
    }
    for (int leg : {kLegL, kLegR}) {
        kinematic(leg, leg + 1, 5, 5);
        kinematic(leg + 1, leg + 2, 4, 4);
    }
    BuildBreastPhysics(f, g.body, s.breast, s.breastJoints, trunkAggregate, g.trunk, kBreastL,
                       kBreastR);

    // Chains: one aggregate and one factory per kind, built as a show builds them.
    auto chains = [&](const std::vector<ChainGroup>& groups, const physics::PhysicsParams& block,
                      uint8_t dominance, bool plates, BodySet& into) {
        auto aggregate = world.CreateAggregate(16, false);
        into.aggregates.push_back(aggregate);
        RigidBodyFactory cf;
        cf.world = &world;
        cf.head = &heads;
        cf.tail = &tails;
        cf.aggregate = aggregate;
        cf.setDominance = dominance != 0;
        cf.dominanceGroup = dominance;
        ApplyBodyParams(cf, block);
        const JointFactory along(&world, block.joint_vertical);
        const JointFactory across(&world, block.joint_horizontal);
        for (const ChainGroup& group : groups) {
            ChainBodyBuilder builder(cf, along, across, block.enable_yoko_joint, plates);
            builder.BuildChains(group);
            builder.MoveInto(into);
        }
    };
    chains(g.skirt, s.skirt, 0, true, g.body);

    // Hair, with the head sphere it collides with.
    RigidBodyFactory sphere;
    sphere.world = &world;
    sphere.head = &heads;
    g.hairSet.kinematicBodies.push_back(sphere.CreateHeadSphere(kHead, 11 * s.scale));
    chains(g.hair, s.hair, 3, false, g.hairSet);
    return g;
}

// The show changes: every part lets go of its bodies, joints first.
inline void Release(Girl& g) {
    g.body.Release();
    g.hairSet.Release();
    g.trunk.reset();
}

// Kinematic bodies to the bones as they are now.
inline void Follow(const Girl& g) {
    physics::FollowBones(g.body, g.bones);
    physics::FollowBones(g.hairSet, g.bones);
}

}  // namespace physics_girl
