#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "demodata/demo_set.h"
#include "physics/breast_physics.h"
#include "physics/chain_body_builder.h"
#include "physics/physics_world.h"
#include "physics_girl/standing_girl.h"
#include "testing/log_capture.h"

namespace {

using physics::Vec3;
using platform::Matrix;

physics::PhysicsWorldDesc GirlWorld() {
    physics::PhysicsWorldDesc d;
    d.gravityY = physics_girl::kGravity;
    return d;
}

TEST(PhysicsWorld, ObjectsLeaveTheWorldWhateverOrderTheirOwnersDropThem) {
    auto world = std::make_unique<physics::PhysicsWorld>(physics::PhysicsWorldDesc{});
    physics::RigidActorDesc desc;
    auto a = world->CreateActor(desc);
    desc.pose.p = {0, -2, 0};
    auto b = world->CreateActor(desc);
    auto joint = world->CreateD6Joint(a, {}, b, {{}, {0, 2, 0}}, {});
    ASSERT_TRUE(joint);
    EXPECT_EQ(world->BodyCount(), 2);
    EXPECT_EQ(world->JointCount(), 1);
    // The bodies' owners let go first: the joint keeps them, in the world and alive.
    a.reset();
    b.reset();
    EXPECT_EQ(world->BodyCount(), 2);
    world->Simulate(1.0f / 60);
    joint.reset();
    EXPECT_EQ(world->JointCount(), 0);
    EXPECT_EQ(world->BodyCount(), 0);

    // A world dropped before its bodies lives on until they are gone.
    auto c = world->CreateActor(desc);
    world.reset();
    c->SetGlobalPose({});
    c.reset();
}

TEST(PhysicsWorld, JointsNeedTwoActorsOfTheWorld) {
    physics::PhysicsWorld one({}), other({});
    auto a = one.CreateActor({});
    auto b = other.CreateActor({});
    EXPECT_FALSE(one.CreateD6Joint(a, {}, b, {}, {}));
    EXPECT_FALSE(one.CreateD6Joint(a, {}, a, {}, {}));
    EXPECT_FALSE(one.CreateD6Joint(a, {}, nullptr, {}, {}));
    EXPECT_EQ(one.JointCount(), 0);
}

TEST(PhysicsWorld, KinematicActorsReachTheirTargetsOverTheSubsteps) {
    physics::PhysicsWorld world({});
    physics::RigidActorDesc desc;
    desc.kinematic = true;
    auto k = world.CreateActor(desc);
    k->SetKinematicTarget({physics::AxisAngle({0, 1, 0}, 0.5f), {3, 0, 0}});
    world.Simulate(3.0f / 60);  // three substeps
    EXPECT_NEAR(k->GetGlobalPose().p.x, 3.0f, 1e-5f);
    EXPECT_NEAR(physics::RotationAngle(k->GetGlobalPose().q), 0.5f, 1e-4f);
    EXPECT_NEAR(k->LinearVelocity().x, 60.0f, 1e-2f);  // an even move: 1 per substep
    // Less than a substep waits for the next call; the target holds until then.
    k->SetKinematicTarget({{}, {4, 0, 0}});
    world.Simulate(0.5f / 60);
    EXPECT_NEAR(k->GetGlobalPose().p.x, 3.0f, 1e-5f);
    world.Simulate(0.5f / 60);
    EXPECT_NEAR(k->GetGlobalPose().p.x, 4.0f, 1e-5f);
    // Beyond the substeps allowed (a stall), the actor is put on its target at once.
    k->SetKinematicTarget({{}, {0, 0, 0}});
    world.Simulate(1.0f, 2);
    EXPECT_NEAR(k->GetGlobalPose().p.x, 0.0f, 1e-5f);
    EXPECT_NEAR(k->LinearVelocity().x, 0.0f, 1e-2f);
    EXPECT_EQ(world.Stalls(), 1);
}

// An arm held out from a kinematic shoulder by a joint whose swing is limited to 20 degrees
// each way, under strong gravity (to load the limit): a hard limit holds it at 20 degrees, a
// soft one lets it sag beyond as a spring of its stiffness would, a stiff one barely.
TEST(PhysicsWorld, SoftLimitsYieldAsSpringsOfTheirStiffness) {
    auto droop = [](float stiffness, float damping) {
        physics::PhysicsWorldDesc desc;
        desc.gravityY = physics_girl::kGravity;
        physics::PhysicsWorld world(desc);
        physics::RigidActorDesc shoulder;
        shoulder.kinematic = true;
        auto anchor = world.CreateActor(shoulder);
        physics::RigidActorDesc arm;
        arm.pose.p = {11, 0, 0};
        arm.halfExtents = {10, 1, 1};
        auto actor = world.CreateActor(arm);
        const physics::JointFactory joint(
            &world, physics::ReadJointSettings({{"enable_joint_limit_swing1", true},
                                                {"enable_joint_limit_swing2", true},
                                                {"limit_angle", 40},
                                                {"limit_stiffness", stiffness},
                                                {"limit_damping", damping}},
                                               "j"));
        auto made = joint.CreateJoint(anchor, actor, {1, 0, 0});
        for (int i = 0; i < 240; ++i) world.Simulate(1.0f / 60);
        const Vec3 x = physics::Rotate(actor->GetGlobalPose().q, {1, 0, 0});
        return std::atan2(-x.y, x.x) * 180.0f / 3.1415927f;
    };
    const float hard = droop(0, 0);
    EXPECT_NEAR(hard, 20.0f, 2.0f);
    // Gravity's torque on the arm (mass 80, lever 10) is about 7.8e5: a spring of 1e6 per
    // radian gives way by some 35 degrees more, one of 1e8 by a fraction of a degree.
    const float soft = droop(1e6f, 2e5f);
    EXPECT_GT(soft, 40.0f);
    EXPECT_LT(soft, 80.0f);
    const float firm = droop(1e8f, 2e6f);
    EXPECT_LT(firm, 22.0f);
    EXPECT_GT(firm, hard - 0.5f);
    // Without damping the soft limit is still a spring, not a hard stop.
    EXPECT_GT(droop(1e6f, 0), 30.0f);
}

// A body that loses its values or flies off is put back where it hangs from its anchor,
// with one warning naming the world's girl, however often it happens.
TEST(PhysicsWorld, StrayBodiesArePutBackOnTheirAnchors) {
    physics::PhysicsWorld world({});
    world.SetLabel("girl 5");
    physics::RigidActorDesc shoulder;
    shoulder.kinematic = true;
    auto anchor = world.CreateActor(shoulder);
    physics::RigidActorDesc hanging;
    hanging.pose.p = {0, -3, 0};
    auto body = world.CreateActor(hanging);
    const physics::JointFactory joint(&world, physics::JointSettings{});
    auto made = joint.CreateJoint(anchor, body, {0, -1, 0});
    LogCapture log;
    const float nan = std::nanf("");
    // Not finite, then 100 m away (farther than the 10 m bound), then not finite again.
    const Vec3 strays[] = {{nan, 0, 0}, {0, 0, 0}, {0, 0, nan}};
    for (const Vec3& v : strays) {
        anchor->SetKinematicTarget({{}, {5, 0, 0}});
        if (v.x == 0 && v.z == 0) body->SetGlobalPose({{}, {0, 1e4f, 0}});
        body->SetLinearVelocity(v);
        world.Simulate(1.0f / 60);
        const physics::Transform pose = body->GetGlobalPose();
        EXPECT_TRUE(std::isfinite(pose.p.x) && std::isfinite(pose.p.y) && std::isfinite(pose.p.z));
        EXPECT_LT(physics::Length(pose.p - Vec3{5, -3, 0}), 0.5f);
    }
    EXPECT_EQ(world.Resets(), 3);
    ASSERT_EQ(log.Lines().size(), 1u) << log.Text();
    EXPECT_NE(log.Text().find("girl 5"), std::string::npos);
}

TEST(PhysicsWorld, VelocityLimitsHold) {
    physics::PhysicsWorld world({});
    auto a = world.CreateActor({});
    a->SetMaxLinearVelocity(2.0f);
    a->SetLinearVelocity({0, -50, 0});
    world.Simulate(1.0f / 60);
    EXPECT_LE(physics::Length(a->LinearVelocity()), 2.0f + 1e-4f);
}

TEST(PhysicsWorld, ProjectionPullsADriftedActorBack) {
    // A fixed joint to a kinematic actor, the dynamic one torn 5 away and turned: with
    // projection it comes back within the tolerances in one step; without (and without the
    // world's own hold on locked joints), it does not.
    for (bool projection : {true, false}) {
        physics::PhysicsWorldDesc noHold;
        noHold.lockedJointTolerance = 0;
        physics::PhysicsWorld world(noHold);
        physics::RigidActorDesc desc;
        desc.kinematic = true;
        auto anchor = world.CreateActor(desc);
        desc.kinematic = false;
        desc.pose.p = {0, -2, 0};
        auto hanging = world.CreateActor(desc);
        physics::D6JointDesc joint;
        joint.projection = projection;
        joint.projectionLinearTolerance = 0.1f;
        joint.projectionAngularTolerance = 0.05f;
        auto j = world.CreateD6Joint(anchor, {{}, {0, -1, 0}}, hanging, {{}, {0, 1, 0}}, joint);
        hanging->SetGlobalPose({physics::AxisAngle({0, 0, 1}, 1.0f), {5, -2, 0}});
        world.Simulate(1.0f / 60);
        const physics::Transform pose = hanging->GetGlobalPose();
        const float drift =
            physics::Length(physics::TransformPoint(pose, {0, 1, 0}) - Vec3{0, -1, 0});
        if (projection) {
            EXPECT_LE(drift, 0.1f + 1e-3f);
            EXPECT_LE(physics::RotationAngle(pose.q), 0.05f + 1e-3f);
        } else {
            EXPECT_GT(drift, 0.3f);  // the solver alone closes only part of the gap
        }
    }
}

// A strand of bones from `top`, `step` apart: the first a kinematic anchor, the rest bodies
// made by `f` on joints of `joint`, as the chain builder makes them.
struct Chain {
    Chain(physics::PhysicsWorld& world, int count, Vec3 top, Vec3 step, physics::RigidBodyFactory f,
          const physics::JointSettings& joint) {
        physics::Strand strand;
        for (int j = 0; j < count; ++j) {
            const Vec3 p = top + step * float(j);
            bones.push_back(Matrix::Translation(p.x, p.y, p.z));
            tails.push_back(step);
            strand.push_back(j);
        }
        heads = physics::BoneHeadsFromMatrices(bones);
        tailSource = physics::BoneVectors(tails);
        f.world = &world;
        f.head = &heads;
        f.tail = &tailSource;
        // As a show builds its chains: the strand's bodies do not collide with each other.
        f.aggregate = world.CreateAggregate(uint32_t(count), false);
        const physics::JointFactory along(&world, joint);
        physics::ChainBodyBuilder builder(f, along, along, false, false);
        builder.BuildChains({strand});
        builder.MoveInto(set);
    }
    // A horizontal chain of four boxes, with swing limits of 40 degrees a joint.
    explicit Chain(physics::PhysicsWorld& world)
        : Chain(world, 5, {0, 100, 0}, {10, 0, 0}, SwingFactory(),
                physics::ReadJointSettings({{"enable_joint_limit_swing1", true},
                                            {"enable_joint_limit_swing2", true},
                                            {"limit_angle", 80},
                                            {"enable_joint_drive", true},
                                            {"drive_damping", 500}},
                                           "j")) {}
    static physics::RigidBodyFactory SwingFactory() {
        physics::RigidBodyFactory f;
        f.bone_x = f.bone_z = 1;
        f.mass = 1;
        f.MaxLinearVelocity = 1000;
        f.MaxAngularVelocity = 100;
        return f;
    }
    std::vector<Matrix> bones;
    std::vector<Vec3> tails;
    physics::BoneHeadsFromMatrices heads{{}};
    physics::BoneVectors tailSource{{}};
    physics::BodySet set;
};

TEST(PhysicsWorld, ChainSettlesWithinItsLimitsAndFollowsItsBone) {
    physics::PhysicsWorld world(GirlWorld());
    Chain chain(world);
    ASSERT_EQ(chain.set.dynamicBodies.size(), 4u);
    ASSERT_EQ(world.JointCount(), 4);
    for (int i = 0; i < 480; ++i) {
        physics::FollowBones(chain.set, chain.bones);
        world.Simulate(1.0f / 60);
    }
    // Settled: hanging down, nearly still, and no joint bent past its 40 degrees (a bend in
    // one plane meets the limit of one swing axis) by more than the few degrees that
    // Bullet's limits give under the load of the whole chain.
    std::vector<physics::RigidActor*> actors{chain.set.kinematicBodies[0]->actor.get()};
    for (const auto& b : chain.set.dynamicBodies) actors.push_back(b->actor.get());
    const float limit = 40.0f * 3.1415927f / 180.0f;
    for (size_t k = 1; k < actors.size(); ++k) {
        const physics::Quat a = actors[k - 1]->GetGlobalPose().q, b = actors[k]->GetGlobalPose().q;
        // Both started with the same rotation, so the bend is their relative rotation.
        EXPECT_LE(physics::RotationAngle(physics::Conjugate(a) * b), limit + 0.1f) << k;
        EXPECT_LT(physics::Length(actors[k]->LinearVelocity()), 3.0f) << k;
    }
    const Vec3 tip = actors.back()->GetGlobalPose().p;
    EXPECT_LT(tip.y, 100.0f - 20.0f);  // it fell ...
    EXPECT_GT(tip.x, 13.0f);  // ... but the limits keep it out from under the anchor (x 10)
    // The bone moves 30 along Z over half a second: the chain comes along.
    for (int i = 1; i <= 30; ++i) {
        chain.bones[0] = Matrix::Translation(0, 100, float(i));
        physics::FollowBones(chain.set, chain.bones);
        world.Simulate(1.0f / 60);
    }
    for (int i = 0; i < 120; ++i) {
        physics::FollowBones(chain.set, chain.bones);
        world.Simulate(1.0f / 60);
    }
    EXPECT_NEAR(actors[0]->GetGlobalPose().p.z, 30.0f, 1e-3f);
    for (size_t k = 1; k < actors.size(); ++k)
        EXPECT_NEAR(actors[k]->GetGlobalPose().p.z, 30.0f, 2.0f) << k;
}

// The demo's block of that name, its joints replaced when asked.
physics::PhysicsParams DemoBlock(const char* name, const nlohmann::json* vertical = nullptr) {
    const nlohmann::json s = demodata::DemoSettings()["physx"][name];
    physics::PhysicsParams p;
    p.mass = s["mass"];
    p.MaxLinearVelocity = s["MaxLinearVelocity"];
    p.MaxAngularVelocity = s["MaxAngularVelocity"];
    p.MaxDepenetrationVelocity = s["MaxDepenetrationVelocity"];
    p.bone_x = s["bone_x"];
    p.bone_z = s["bone_z"];
    p.minPositionIters = s["minPositionIters"];
    p.minVelocityIters = s["minVelocityIters"];
    p.materialDynamicFriction = s["materialDynamicFriction"];
    p.materialRestitution = s["materialRestitution"];
    p.joint_vertical = physics::ReadJointSettings(vertical ? *vertical : s["joint_vertical"], name);
    p.enable_yoko_joint = s.value("enable_yoko_joint", false);
    if (p.enable_yoko_joint)
        p.joint_horizontal = physics::ReadJointSettings(s["joint_horizontal"], name);
    return p;
}

// A vertical strand of three bodies below its anchor bone, made with one of the demo's hair,
// skirt or breast blocks: its body settings and its joints, or fixed joints.
Chain DemoStrand(physics::PhysicsWorld& world, const char* block, bool fixedJoints, int bones = 4,
                 float boneLength = 10) {
    const physics::PhysicsParams p = DemoBlock(block);
    physics::RigidBodyFactory f;
    physics::ApplyBodyParams(f, p);
    return Chain(world, bones, {0, 150, 0}, {0, -boneLength, 0}, f,
                 fixedJoints ? physics::JointSettings{} : p.joint_vertical);
}

// The distance between the two frames of a joint, in world space.
float JointGap(const physics::Joint& j) {
    const physics::Transform a = j.Actor0()->GetGlobalPose() * j.LocalFrame0();
    const physics::Transform b = j.Actor1()->GetGlobalPose() * j.LocalFrame1();
    return physics::Length(a.p - b.p);
}

// The anchor bone moves sideways at a steady speed: once the strand has settled into the
// move, every body stays on the joints it hangs from, not a substep behind its anchor.
TEST(PhysicsWorld, StrandsKeepUpWithAnAnchorMovingSteadily) {
    struct Case {
        const char* block;
        bool fixedJoints;
        float speed;   // units/s
        float frameS;  // frame length, s
    } cases[] = {
        {"hair", true, 120, 1.0f / 60},   {"hair", false, 30, 1.0f / 60},
        {"hair", false, 120, 1.0f / 60},  {"hair", false, 240, 1.0f / 60},
        {"skirt", false, 120, 1.0f / 60}, {"breast_m", false, 120, 1.0f / 60},
        {"hair", false, 120, 1.0f / 20},  {"skirt", false, 240, 1.0f / 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.block << (c.fixedJoints ? " fixed" : "") << " at "
                                        << c.speed << " units/s, frames of " << c.frameS << " s");
        physics::PhysicsWorld world({});  // the viewer's gravity
        Chain strand = DemoStrand(world, c.block, c.fixedJoints);
        ASSERT_EQ(strand.set.joints.size(), 3u);
        const std::vector<Matrix> rest = strand.bones;
        float t = 0, largest = 0;
        const int settle = int(2.0f / c.frameS), frames = int(3.0f / c.frameS);
        for (int frame = 0; frame < frames; ++frame) {
            t += c.frameS;
            for (size_t b = 0; b < rest.size(); ++b) {
                strand.bones[b] = rest[b];
                strand.bones[b].m[3][0] += c.speed * t;
            }
            physics::FollowBones(strand.set, strand.bones);
            world.Simulate(c.frameS);
            if (frame < settle) continue;
            for (const auto& j : strand.set.joints) largest = std::max(largest, JointGap(*j));
        }
        EXPECT_NEAR(strand.set.kinematicBodies[0]->actor->GetGlobalPose().p.x, c.speed * t, 1e-2f);
        EXPECT_LT(largest, 0.1f);
    }
}

// The distance between the two frames of a joint as the frame draws them.
float DrawnJointGap(const physics::Joint& j) {
    const physics::Transform a = j.Actor0()->GetFramePose() * j.LocalFrame0();
    const physics::Transform b = j.Actor1()->GetFramePose() * j.LocalFrame1();
    return physics::Length(a.p - b.p);
}

// A strand of six 5 cm boxes under a bone that sways from side to side as a dancer's head or
// hip does, x = A sin(2 pi f t).
struct SwayingStrand {
    SwayingStrand(physics::PhysicsWorld& world, const char* block, float amplitude, float hertz)
        : strand(DemoStrand(world, block, false, 7, 5)),
          rest(strand.bones),
          amplitude(amplitude),
          hertz(hertz) {}
    // Poses the bones for time `t` and lets the kinematic bodies follow; the anchor's x.
    float Pose(double t) {
        const float x = amplitude * float(std::sin(2 * 3.141592653589793 * hertz * t));
        for (size_t b = 0; b < rest.size(); ++b) {
            strand.bones[b] = rest[b];
            strand.bones[b].m[3][0] += x;
        }
        physics::FollowBones(strand.set, strand.bones);
        return x;
    }
    physics::RigidActor& Tip() const { return *strand.set.dynamicBodies.back()->actor; }

    Chain strand;
    std::vector<Matrix> rest;
    float amplitude, hertz;
};

// An anchor that accelerates as a brisk dance moves a head or a hip (up to 4700 cm/s² at
// 30 cm and 2 Hz): the joints keep their bodies together, in the world and as drawn, while
// the strand still swings behind its anchor.
TEST(PhysicsWorld, StrandsKeepTheirLengthWhileTheirAnchorAccelerates) {
    struct Case {
        const char* block;
        float amplitude;  // cm, at 2 Hz
        float largestGap;
    } cases[] = {
        {"hair", 10, 1},
        {"hair", 30, 2},
        {"skirt", 10, 1},
        {"skirt", 30, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.block << " swaying " << c.amplitude << " cm at 2 Hz");
        physics::PhysicsWorld world({});  // the viewer's gravity
        SwayingStrand sway(world, c.block, c.amplitude, 2);
        ASSERT_EQ(sway.strand.set.joints.size(), 6u);
        float gap = 0, drawnGap = 0, lag = 0;
        for (int frame = 1; frame <= 180; ++frame) {
            const float x = sway.Pose(frame / 60.0);
            world.Simulate(1.0f / 60);
            for (const auto& j : sway.strand.set.joints) {
                gap = std::max(gap, JointGap(*j));
                drawnGap = std::max(drawnGap, DrawnJointGap(*j));
            }
            lag = std::max(lag, std::abs(sway.Tip().GetFramePose().p.x - x));
        }
        EXPECT_LT(gap, c.largestGap);
        EXPECT_LT(drawnGap, c.largestGap);
        // A strand that moved as one piece with its anchor would stay under it.
        EXPECT_GT(lag, 0.1f * c.amplitude);
        EXPECT_EQ(world.Resets(), 0);
    }
}

// The show hands the world whole milliseconds, so at 60 Hz some frames are 16 ms and some
// 17 ms, and at 144 Hz more than half of them are shorter than a substep. The strand's tip,
// seen from its anchor, moves as smoothly from frame to frame as with frames of exactly a
// substep: its jitter (the rms of its second difference) stays within 1.5 times that.
TEST(PhysicsWorld, StrandTipsMoveSmoothlyAtAnyFrameRate) {
    auto jitter = [](double hertz, bool wholeMs) {
        physics::PhysicsWorld world({});
        SwayingStrand sway(world, "hair", 10, 1);
        std::vector<physics::Vec3> offsets;
        double last = 0;
        for (int frame = 1; last < 4.0; ++frame) {
            const double t = wholeMs ? std::floor(frame * 1000.0 / hertz) / 1000.0 : frame / hertz;
            const float x = sway.Pose(t);
            world.Simulate(float(t - last));
            last = t;
            if (t >= 1.0) offsets.push_back(sway.Tip().GetFramePose().p - physics::Vec3{x, 0, 0});
        }
        double sum = 0;
        for (size_t i = 2; i < offsets.size(); ++i) {
            const physics::Vec3 d = offsets[i] - offsets[i - 1] * 2 + offsets[i - 2];
            sum += double(physics::Dot(d, d));
        }
        return std::sqrt(sum / double(offsets.size() - 2));
    };
    const double exact = jitter(60, false);
    EXPECT_GT(exact, 0.0);
    for (double hertz : {60.0, 90.0, 120.0, 144.0}) {
        const double j = jitter(hertz, true);
        EXPECT_LE(j, 1.5 * exact) << hertz << " Hz in whole milliseconds: " << j << " against "
                                  << exact << " with exact substeps";
    }
}

// Positions of every dynamic body of a girl.
std::vector<Vec3> Positions(const physics_girl::Girl& g) {
    std::vector<Vec3> out;
    for (const auto* set : {&g.body, &g.hairSet})
        for (const auto& b : set->dynamicBodies) out.push_back(b->actor->GetGlobalPose().p);
    return out;
}

// The girls let go of everything; the worlds must then be empty.
void ReleaseAndCount(std::vector<physics_girl::Girl>& girls,
                     const std::vector<std::unique_ptr<physics::PhysicsWorld>>& worlds) {
    for (auto& g : girls) physics_girl::Release(g);
    for (const auto& w : worlds) {
        EXPECT_EQ(w->BodyCount(), 0);
        EXPECT_EQ(w->JointCount(), 0);
    }
}

// Two girls 2 m apart, swaying from side to side; `perGirl` puts each in a world of her own.
std::vector<std::vector<Vec3>> RunTwoGirls(bool perGirl, const physics::TaskRunner& run, int frames,
                                           bool skirtRing) {
    auto settings = physics_girl::DefaultSettings();
    settings.skirt.enable_yoko_joint = skirtRing;
    std::vector<std::unique_ptr<physics::PhysicsWorld>> worlds;
    worlds.push_back(std::make_unique<physics::PhysicsWorld>(GirlWorld()));
    if (perGirl) worlds.push_back(std::make_unique<physics::PhysicsWorld>(GirlWorld()));
    std::vector<physics_girl::Girl> girls;
    girls.push_back(physics_girl::BuildGirl(*worlds[0], {-100, 0, 0}, settings));
    girls.push_back(physics_girl::BuildGirl(*worlds.back(), {100, 0, 0}, settings));
    std::vector<physics::PhysicsWorld*> step;
    for (auto& w : worlds) step.push_back(w.get());
    std::vector<std::vector<float>> rest(girls.size());
    for (size_t i = 0; i < girls.size(); ++i)
        for (const Matrix& m : girls[i].bones) rest[i].push_back(m.m[3][0]);
    for (int frame = 0; frame < frames; ++frame) {
        for (size_t i = 0; i < girls.size(); ++i) {
            auto& g = girls[i];
            const float sway = 8.0f * std::sin(float(frame) * 0.1f);
            for (size_t b = 0; b < g.bones.size(); ++b) g.bones[b].m[3][0] = rest[i][b] + sway;
            physics_girl::Follow(g);
        }
        physics::StepWorlds(step, 1.0f / 60, run);
    }
    std::vector<std::vector<Vec3>> out;
    for (const auto& g : girls) out.push_back(Positions(g));
    ReleaseAndCount(girls, worlds);
    return out;
}

// One thread per task: the worlds share nothing.
void RunOnThreads(std::size_t count, const std::function<void(std::size_t)>& task) {
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < count; ++i) threads.emplace_back(task, i);
    for (auto& t : threads) t.join();
}

TEST(PhysicsWorld, GirlsApartMoveAlikeInOneWorldOrTwo) {
    // A shared world orders the solver's rows differently (Bullet sorts them by island with
    // an unstable sort). Where the solution hangs on that order, in the ring of joints round
    // the skirt, which asks more than a chain can give, the runs part by up to a few mm;
    // elsewhere they part by rounding only.
    struct Case {
        int frames;
        bool skirtRing;
        float same;
    } cases[] = {{10, false, 1e-3f}, {120, false, 0.05f}, {120, true, 1.0f}};
    for (const Case& c : cases) {
        const auto shared = RunTwoGirls(false, physics::RunTasksInOrder, c.frames, c.skirtRing);
        const auto own = RunTwoGirls(true, RunOnThreads, c.frames, c.skirtRing);
        ASSERT_EQ(shared.size(), 2u);
        float largest = 0;
        for (size_t g = 0; g < 2; ++g) {
            ASSERT_EQ(shared[g].size(), 20u);
            ASSERT_EQ(own[g].size(), 20u);
            for (size_t i = 0; i < shared[g].size(); ++i)
                largest = std::max(largest, physics::Length(shared[g][i] - own[g][i]));
        }
        EXPECT_LT(largest, c.same) << c.frames << " frames, ring " << c.skirtRing;
        // Separate worlds stepped in parallel or in turn move exactly alike.
        const auto inTurn = RunTwoGirls(true, physics::RunTasksInOrder, c.frames, c.skirtRing);
        for (size_t g = 0; g < 2; ++g) EXPECT_EQ(inTurn[g], own[g]);
    }
}

// More worlds than processors, and a gap in the list: every world steps exactly once per
// call, on no more tasks than the processors (a larger pool wakes no more threads).
TEST(PhysicsWorld, StepWorldsStepsEachWorldOnceOnAtMostOneTaskPerProcessor) {
    std::vector<std::unique_ptr<physics::PhysicsWorld>> owned;
    std::vector<physics::PhysicsWorld*> worlds;
    const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    for (std::size_t i = 0; i < 3 * processors + 1; ++i) {
        owned.push_back(std::make_unique<physics::PhysicsWorld>(physics::PhysicsWorldDesc{}));
        worlds.push_back(owned.back().get());
        if (i == 2) worlds.push_back(nullptr);
    }
    std::size_t asked = 0;
    const physics::TaskRunner run = [&](std::size_t count,
                                        const std::function<void(std::size_t)>& task) {
        asked = std::max(asked, count);
        RunOnThreads(count, task);
    };
    for (int call = 1; call <= 3; ++call) {
        physics::StepWorlds(worlds, 1.0f / 60, run);
        for (const auto& w : owned) EXPECT_NEAR(w->SimulatedSeconds(), call / 60.0, 1e-6);
    }
    EXPECT_GE(asked, 1u);
    EXPECT_LE(asked, processors);
    // The settings' worker count caps the threads: one steps every world in turn.
    for (int most : {1, 2}) {
        asked = 0;
        physics::StepWorlds(worlds, 1.0f / 60, run, 0, most);
        EXPECT_EQ(asked, std::min(std::size_t(most), processors));
    }
    for (const auto& w : owned) EXPECT_NEAR(w->SimulatedSeconds(), 5 / 60.0, 1e-6);
}

TEST(PhysicsWorld, ManyShowsLeaveNothingBehind) {
    const auto settings = physics_girl::DefaultSettings();
    for (int show = 0; show < 25; ++show) {
        std::vector<std::unique_ptr<physics::PhysicsWorld>> worlds;
        std::vector<physics_girl::Girl> girls;
        for (int i = 0; i < 3; ++i) {
            worlds.push_back(std::make_unique<physics::PhysicsWorld>(GirlWorld()));
            girls.push_back(physics_girl::BuildGirl(*worlds.back(), {0, 0, 0}, settings));
            ASSERT_GT(worlds.back()->JointCount(), 0);
        }
        std::vector<physics::PhysicsWorld*> step;
        for (auto& w : worlds) step.push_back(w.get());
        for (int frame = 0; frame < 3; ++frame) {
            for (auto& g : girls) physics_girl::Follow(g);
            physics::StepWorlds(step, 1.0f / 60, RunOnThreads);
        }
        ReleaseAndCount(girls, worlds);
    }
}

// --- What the hold after the solver keeps of the solver's promises -------------------------

// Strands side by side from one block's settings, hanging from kinematic roots: a strand, or
// a ring of strands joined across (a skirt), built as the show builds them.
struct Rig {
    Rig(physics::PhysicsWorld& world, const physics::PhysicsParams& block,
        const std::vector<std::vector<Vec3>>& strands, bool ring) {
        physics::ChainGroup group;
        for (const auto& points : strands) {
            physics::Strand strand;
            for (size_t j = 0; j < points.size(); ++j) {
                strand.push_back(int(bones.size()));
                bones.push_back(Matrix::Translation(points[j].x, points[j].y, points[j].z));
                tails.push_back(j + 1 < points.size() ? points[j + 1] - points[j]
                                                      : points[j] - points[j - 1]);
            }
            group.push_back(strand);
        }
        rest = bones;
        heads = physics::BoneHeadsFromMatrices(bones);
        tailSource = physics::BoneVectors(tails);
        physics::RigidBodyFactory f;
        physics::ApplyBodyParams(f, block);
        f.world = &world;
        f.head = &heads;
        f.tail = &tailSource;
        f.aggregate = world.CreateAggregate(uint32_t(bones.size()), false);
        const physics::JointFactory along(&world, block.joint_vertical);
        const physics::JointFactory across(&world, block.joint_horizontal);
        physics::ChainBodyBuilder builder(f, along, across, ring, ring);
        builder.BuildChains(group);
        builder.MoveInto(set);
    }
    // Every bone moved by `offset` from where it was made.
    void Move(Vec3 offset) {
        for (size_t b = 0; b < bones.size(); ++b) {
            bones[b] = rest[b];
            bones[b].m[3][0] += offset.x;
            bones[b].m[3][1] += offset.y;
            bones[b].m[3][2] += offset.z;
        }
        physics::FollowBones(set, bones);
    }
    std::vector<Matrix> bones, rest;
    std::vector<Vec3> tails;
    physics::BoneHeadsFromMatrices heads{{}};
    physics::BoneVectors tailSource{{}};
    physics::BodySet set;
};

// Kinetic energy and gravity's energy of the dynamic bodies.
double Energy(const physics::BodySet& set, float gravityY) {
    double e = 0;
    for (const auto& b : set.dynamicBodies) {
        const physics::RigidActor& a = *b->actor;
        const double m = a.Mass();
        const Vec3 h = a.HalfExtents();
        const Vec3 w =
            physics::Rotate(physics::Conjugate(a.GetGlobalPose().q), a.AngularVelocity());
        const Vec3 v = a.LinearVelocity();
        const double ix = m * (h.y * h.y + h.z * h.z) / 3, iy = m * (h.x * h.x + h.z * h.z) / 3,
                     iz = m * (h.x * h.x + h.y * h.y) / 3;
        e += 0.5 * m * double(physics::Dot(v, v)) +
             0.5 * (ix * w.x * w.x + iy * w.y * w.y + iz * w.z * w.z) -
             m * double(gravityY) * double(a.GetGlobalPose().p.y);
    }
    return e;
}

// How far b's joint point lies outside the joint's linear range, in a's joint frame.
float OutOfRange(const physics::Joint& j) {
    const physics::Transform a = j.Actor0()->GetGlobalPose() * j.LocalFrame0();
    const Vec3 p = physics::TransformPoint(j.Actor1()->GetGlobalPose(), j.LocalFrame1().p);
    Vec3 local = physics::Rotate(physics::Conjugate(a.q), p - a.p);
    const physics::D6JointDesc& d = j.Desc();
    float* c[3] = {&local.x, &local.y, &local.z};
    Vec3 error{};
    float* e[3] = {&error.x, &error.y, &error.z};
    for (int axis = 0; axis < 3; ++axis) {
        float lo = -1e30f, hi = 1e30f;
        if (d.motion[axis] == physics::D6Motion::Locked) lo = hi = 0;
        if (d.motion[axis] == physics::D6Motion::Limited && d.linear[axis].set)
            lo = d.linear[axis].lower, hi = d.linear[axis].upper;
        *e[axis] = *c[axis] - std::clamp(*c[axis], lo, hi);
    }
    float out = physics::Length(error);
    if (d.hasDistanceLimit) out = std::max(out, physics::Length(local) - d.distanceLimit);
    return out;
}

// How far (radians) the joint's frames have turned outside its angular range: each of its
// twist, swing 1 and swing 2, taken as the Euler angles X, Y, Z of b's frame in a's (the
// swing cone as the pyramid of its half-angles).
float TurnedOutOfRange(const physics::Joint& j) {
    const physics::Quat qa = (j.Actor0()->GetGlobalPose() * j.LocalFrame0()).q;
    const physics::Quat qb = (j.Actor1()->GetGlobalPose() * j.LocalFrame1()).q;
    const physics::Quat rel = physics::Conjugate(qa) * qb;
    const Vec3 x = physics::Rotate(rel, {1, 0, 0}), y = physics::Rotate(rel, {0, 1, 0}),
               z = physics::Rotate(rel, {0, 0, 1});
    const float euler[3] = {std::atan2(-z.y, z.z), std::asin(std::clamp(z.x, -1.0f, 1.0f)),
                            std::atan2(-y.x, x.x)};
    const physics::D6JointDesc& d = j.Desc();
    float out = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const physics::D6Motion m = d.motion[size_t(axis) + 3];
        if (m == physics::D6Motion::Free) continue;
        float lo = 0, hi = 0;
        if (m == physics::D6Motion::Limited) {
            const float half =
                axis == 1 ? std::min(d.coneYAngle, 0.49f * 3.1415927f) : d.coneZAngle;
            lo = axis == 0 ? d.twistLower : -half;
            hi = axis == 0 ? d.twistUpper : half;
        }
        out = std::max(out, euler[axis] - std::clamp(euler[axis], lo, hi));
        out = std::max(out, std::clamp(euler[axis], lo, hi) - euler[axis]);
    }
    return out;
}

struct Sway {
    Vec3 direction;
    float amplitude, hertz, phase;
};

struct HoldCase {
    const char* name;
    physics::PhysicsParams block;
    bool ring;
    int strands;
    float most = 2;  // out of range, cm
    // The solver alone lets a soft distance limit part, so its tip is no measure there.
    bool sameSnap = true;
    // A ring is held to its angular ranges too (a strand's turns are the solver's).
    bool turnsHeld = false;
};

struct HoldRun {
    float fastest = 0, fastestTurn = 0;  // relative to the caps
    float outOfRange = 0, snap = 0;
    float turnedOut = 0;  // radians
    double energyAtStop = 0, energyAtEnd = 0;
    double energyRise = -1e30;  // the most the energy stood above its value at the stop
    double weight = 0;          // the bodies' weight: energy per cm of height
};

HoldRun RunHoldCase(const HoldCase& c, const Sway& sway, float tolerance) {
    physics::PhysicsWorldDesc desc;  // the viewer's gravity
    desc.lockedJointTolerance = tolerance;
    physics::PhysicsWorld world(desc);
    std::vector<std::vector<Vec3>> strands;
    for (int s = 0; s < c.strands; ++s) {
        const float a = 2 * 3.1415927f * float(s) / float(c.strands);
        const float r = c.ring ? 15.0f : 0.0f;
        std::vector<Vec3> points;
        for (int j = 0; j < 7; ++j)
            points.push_back({(r + 1.5f * float(j)) * std::cos(a), 150.0f - 5.0f * float(j),
                              (r + 1.5f * float(j)) * std::sin(a)});
        strands.push_back(points);
    }
    Rig rig(world, c.block, strands, c.ring);
    HoldRun run;
    const int moving = 120, frames = 300;
    std::vector<Vec3> tips;
    for (const auto& b : rig.set.dynamicBodies)
        run.weight += b->actor->Mass() * std::abs(desc.gravityY);
    for (int frame = 1; frame <= frames; ++frame) {
        const double t = std::min(frame, moving) / 60.0;
        const float x =
            sway.amplitude * float(std::sin(2 * 3.141592653589793 * sway.hertz * t + sway.phase));
        rig.Move(sway.direction * x);
        world.Simulate(1.0f / 60);
        for (const auto& b : rig.set.dynamicBodies) {
            const physics::RigidActor& body = *b->actor;
            run.fastest = std::max(
                run.fastest, physics::Length(body.LinearVelocity()) / body.MaxLinearVelocity());
            run.fastestTurn = std::max(run.fastestTurn, physics::Length(body.AngularVelocity()) /
                                                            body.MaxAngularVelocity());
        }
        for (const auto& j : rig.set.joints) {
            run.outOfRange = std::max(run.outOfRange, OutOfRange(*j));
            run.turnedOut = std::max(run.turnedOut, TurnedOutOfRange(*j));
        }
        if (frame <= moving + 30)
            tips.push_back(rig.set.dynamicBodies.back()->actor->GetFramePose().p -
                           sway.direction * x);
        const double e = Energy(rig.set, desc.gravityY);
        if (frame == moving) run.energyAtStop = e;
        if (frame > moving) run.energyRise = std::max(run.energyRise, e - run.energyAtStop);
        if (frame == frames) run.energyAtEnd = e;
    }
    for (size_t i = 2; i < tips.size(); ++i)
        run.snap = std::max(run.snap, physics::Length(tips[i] - tips[i - 1] * 2 + tips[i - 2]));
    if (tolerance > 0) EXPECT_EQ(world.Resets(), 0);  // without the hold a distance limit parts
    return run;
}

std::vector<HoldCase> HoldCases() {
    auto limited = [](float range) {
        nlohmann::json j = {{"enable_joint_limit_swing1", true},
                            {"enable_joint_limit_swing2", true},
                            {"limit_angle", 60.0}};
        for (const char* axis : {"x", "y", "z"}) {
            j[std::string("enable_linear_limit_") + axis] = true;
            j[std::string("linear_limit_") + axis + "_min"] = -range;
            j[std::string("linear_limit_") + axis + "_max"] = range;
        }
        return j;
    };
    const nlohmann::json distance = {{"enable_joint_limit_swing1", true},
                                     {"enable_joint_limit_swing2", true},
                                     {"limit_angle", 60.0},
                                     {"enable_distance_limit", true},
                                     {"distance_limit", 0.5}};
    const nlohmann::json fixed = nlohmann::json::object();
    const nlohmann::json l01 = limited(0.1f), l05 = limited(0.5f);
    return {
        {"hair", DemoBlock("hair"), false, 1},
        {"skirt ring", DemoBlock("skirt"), true, 6, 0.3f, true, true},
        {"fixed joints", DemoBlock("hair", &fixed), false, 1},
        {"linear limits 0.1", DemoBlock("hair", &l01), false, 1},
        {"linear limits 0.5", DemoBlock("hair", &l05), false, 1},
        // The distance spring of stiffness 1 barely pulls: without the hold the strand parts.
        {"distance limit", DemoBlock("hair", &distance), false, 1, 5, false},
    };
}

// A table of strands and limited joints under a brisk sway (10 to 30 cm at 2 Hz, seeded
// directions, sizes and phases) that then stops: the hold after the solver keeps every body
// within its speed limits and the linear limits within range, lets the chain settle (its
// energy, kinetic and gravity's, never stands above what it had when the anchor stopped,
// frame after frame, by more than the weight of the bodies lifted by 1 cm: what the hold
// may lift them by when it puts a stretched joint back), and puts no snap into the drawn
// tip that the solver alone does not make. A skirt's ring is held within its linear and
// angular ranges.
TEST(PhysicsWorld, TheHoldKeepsTheSolversPromises) {
    const std::vector<HoldCase> cases = HoldCases();
    for (const HoldCase& c : cases) {
        for (int seed = 0; seed < 3; ++seed) {
            SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed);
            std::mt19937 rng(unsigned(seed) * 7919u + 1);
            std::uniform_real_distribution<float> u(0, 1);
            const float a = 6.2831853f * u(rng);
            const Sway sway{
                {std::cos(a), 0, std::sin(a)}, 10 + 20 * u(rng), 2, 6.2831853f * u(rng)};
            const HoldRun held =
                RunHoldCase(c, sway, physics::PhysicsWorldDesc{}.lockedJointTolerance);
            const HoldRun solver = RunHoldCase(c, sway, 0);
            EXPECT_LE(held.fastest, 1.0f + 1e-4f);
            EXPECT_LE(held.fastestTurn, 1.0f + 1e-4f);
            EXPECT_LE(held.energyAtEnd, held.energyAtStop);
            EXPECT_LE(held.energyRise, held.weight * 1.0);
            EXPECT_LT(held.outOfRange, c.most);
            if (c.turnsHeld) EXPECT_LT(held.turnedOut, 0.03f);
            if (c.sameSnap) EXPECT_LE(held.snap, solver.snap + 0.5f);
        }
    }
}

// A skirt's ring of six strands joined across (±1 cm, ±45°) swayed hard, 10, 30 and 60 cm at
// 2 Hz (up to almost 10 g) in seeded directions: every joint of it stays within its linear
// range (0.25 cm over, the hold's tolerance) and its angular ranges, where the solver alone
// leaves the cross-links tens of centimetres apart; no body goes past its caps, and the
// energy never rises after the hips stop.
TEST(PhysicsWorld, ASkirtRingStaysWithinItsRangesInHardSways) {
    const HoldCase ring = HoldCases()[1];
    ASSERT_TRUE(ring.ring);
    for (const float amplitude : {10.0f, 30.0f, 60.0f}) {
        for (int seed = 0; seed < 2; ++seed) {
            SCOPED_TRACE(testing::Message() << amplitude << " cm, seed " << seed);
            std::mt19937 rng(unsigned(seed) * 104729u + 3);
            std::uniform_real_distribution<float> u(0, 1);
            const float a = 6.2831853f * u(rng);
            const Sway sway{{std::cos(a), 0, std::sin(a)}, amplitude, 2, 6.2831853f * u(rng)};
            const HoldRun held =
                RunHoldCase(ring, sway, physics::PhysicsWorldDesc{}.lockedJointTolerance);
            const HoldRun solver = RunHoldCase(ring, sway, 0);
            EXPECT_GT(solver.outOfRange, 5.0f);  // the case asks something of the hold
            EXPECT_LT(held.outOfRange, 0.3f);
            EXPECT_LT(held.turnedOut, 0.03f);
            EXPECT_LE(held.fastest, 1.0f + 1e-4f);
            EXPECT_LE(held.fastestTurn, 1.0f + 1e-4f);
            EXPECT_LE(held.energyRise, held.weight * 1.0);
        }
    }
}

// The largest second difference, frame to frame, of a drawn strand's tip seen from the body
// it hangs from: a snap of the tip that its neighbour does not make.
float TipSnap(float tolerance, const Sway& sway) {
    physics::PhysicsWorldDesc desc;  // the viewer's gravity
    desc.lockedJointTolerance = tolerance;
    physics::PhysicsWorld world(desc);
    Chain strand = DemoStrand(world, "hair", false, 7, 5);
    const std::vector<Matrix> rest = strand.bones;
    std::vector<Vec3> tip;
    float snap = 0;
    for (int frame = 1; frame <= 240; ++frame) {
        const float x =
            sway.amplitude * std::sin(6.2831853f * sway.hertz * float(frame) / 60.0f + sway.phase);
        for (size_t b = 0; b < rest.size(); ++b) {
            strand.bones[b] = rest[b];
            strand.bones[b].m[3][0] += x * sway.direction.x;
            strand.bones[b].m[3][2] += x * sway.direction.z;
        }
        physics::FollowBones(strand.set, strand.bones);
        world.Simulate(1.0f / 60);
        const auto& bodies = strand.set.dynamicBodies;
        tip.push_back(bodies.back()->actor->GetFramePose().p -
                      bodies[bodies.size() - 2]->actor->GetFramePose().p);
        if (tip.size() >= 3)
            snap = std::max(
                snap, physics::Length(tip.back() - tip[tip.size() - 2] * 2 + tip[tip.size() - 3]));
    }
    return snap;
}

// Forty seeded sways of a hair strand (10 to 30 cm at 1 to 4 Hz, any direction, at the
// viewer's gravity): in none does the hold make the drawn tip snap against its neighbour by
// more than 1 cm beyond what the solver alone makes it.
TEST(PhysicsWorld, TheHoldPutsNoSnapIntoStrandTips) {
    for (int seed = 0; seed < 40; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(unsigned(seed) * 104729u + 17);
        std::uniform_real_distribution<float> u(0, 1);
        const float amplitude = 10 + 20 * u(rng), hertz = 1 + 3 * u(rng);
        const float a = 6.2831853f * u(rng), phase = 6.2831853f * u(rng);
        const Sway sway{{std::cos(a), 0, std::sin(a)}, amplitude, hertz, phase};
        EXPECT_LE(TipSnap(physics::PhysicsWorldDesc{}.lockedJointTolerance, sway),
                  TipSnap(0, sway) + 1.0f);
    }
}

// How deep a box (half extents h, pose p) lies inside a sphere.
float SphereDepth(const physics::Transform& box, Vec3 h, Vec3 centre, float radius) {
    const Vec3 local = physics::Rotate(physics::Conjugate(box.q), centre - box.p);
    const Vec3 nearest{std::clamp(local.x, -h.x, h.x), std::clamp(local.y, -h.y, h.y),
                       std::clamp(local.z, -h.z, h.z)};
    return radius - physics::Length(local - nearest);
}

// How deep the deepest corner of box a lies inside box b.
float BoxDepth(const physics::RigidActor& a, const physics::RigidActor& b) {
    const physics::Transform pa = a.GetGlobalPose(), pb = b.GetGlobalPose();
    const Vec3 ha = a.HalfExtents(), hb = b.HalfExtents();
    float deepest = 0;
    for (int c = 0; c < 8; ++c) {
        const Vec3 corner{c & 1 ? ha.x : -ha.x, c & 2 ? ha.y : -ha.y, c & 4 ? ha.z : -ha.z};
        const Vec3 l =
            physics::Rotate(physics::Conjugate(pb.q), physics::TransformPoint(pa, corner) - pb.p);
        deepest = std::max(
            deepest, std::min({hb.x - std::abs(l.x), hb.y - std::abs(l.y), hb.z - std::abs(l.z)}));
    }
    return deepest;
}

// A girl put 100 cm back in one frame (a new place, not a step) while she sways: her hair
// and skirt come along at once, and no body ends inside her head sphere or her body boxes.
TEST(PhysicsWorld, AGirlPutElsewhereTakesHerStrandsAlongOutsideHerBody) {
    physics::PhysicsWorld world(GirlWorld());
    physics_girl::Girl g =
        physics_girl::BuildGirl(world, {0, 0, 0}, physics_girl::DefaultSettings());
    const std::vector<Matrix> rest = g.bones;
    const physics::RigidActor& head = *g.hairSet.kinematicBodies[0]->actor;
    const physics::Aggregate* trunk = g.body.aggregates[0].get();
    const float radius = head.HalfExtents().x;
    float hairDepth = 0, skirtDepth = 0, carried = 0;
    for (int frame = 0; frame < 180; ++frame) {
        const float back = frame >= 120 ? -100.0f : 0.0f;
        const float sway = 5.0f * std::sin(float(frame) * 0.2f);
        for (size_t b = 0; b < g.bones.size(); ++b) {
            g.bones[b] = rest[b];
            g.bones[b].m[3][0] += sway;
            g.bones[b].m[3][2] += back;
        }
        physics_girl::Follow(g);
        const std::vector<Vec3> before = Positions(g);
        world.Simulate(1.0f / 60);
        if (frame == 120) {
            const std::vector<Vec3> now = Positions(g);
            for (size_t i = 0; i < now.size(); ++i)
                carried = std::max(carried, physics::Length(now[i] - before[i] - Vec3{0, 0, back}));
        }
        const Vec3 centre = head.GetGlobalPose().p;
        for (const auto& b : g.hairSet.dynamicBodies)
            hairDepth = std::max(hairDepth, SphereDepth(b->actor->GetGlobalPose(),
                                                        b->actor->HalfExtents(), centre, radius));
        for (const auto& s : g.body.dynamicBodies) {
            if (s->actor->GetAggregate() == trunk) continue;  // the breasts, which pass through
            for (const auto& k : g.body.kinematicBodies)
                skirtDepth = std::max(skirtDepth, BoxDepth(*s->actor, *k->actor));
        }
    }
    EXPECT_LT(carried, 2.0f);  // a frame's sway, not the jump
    EXPECT_LT(hairDepth, 0.5f);
    EXPECT_LT(skirtDepth, 0.5f);
    EXPECT_EQ(world.Resets(), 0);
}

// A strand between two anchors pulled 3 cm longer than it is: the hold shares the stretch
// out along the strand instead of leaving it at the joint where the walks from the two
// anchors meet.
TEST(PhysicsWorld, AStrandBetweenTwoAnchorsSharesItsStretch) {
    physics::PhysicsWorld world({});
    physics::RigidActorDesc d;
    d.halfExtents = {2.5f, 1, 1};
    d.density = 0.1f;
    std::vector<std::shared_ptr<physics::RigidActor>> actors;
    for (int i = 0; i < 8; ++i) {
        d.kinematic = i == 0 || i == 7;
        d.pose.p = {5.0f * float(i), 100, 0};
        actors.push_back(world.CreateActor(d));
    }
    physics::D6JointDesc ball;
    for (size_t a = 3; a < 6; ++a) ball.motion[a] = physics::D6Motion::Free;
    std::vector<std::shared_ptr<physics::Joint>> joints;
    for (size_t i = 0; i < 7; ++i)
        joints.push_back(world.CreateD6Joint(actors[i], {{}, {2.5f, 0, 0}}, actors[i + 1],
                                             {{}, {-2.5f, 0, 0}}, ball));
    for (int frame = 1; frame <= 120; ++frame) {
        actors[7]->SetKinematicTarget({{}, {35.0f + 3.0f * std::min(1.0f, frame / 30.0f), 100, 0}});
        world.Simulate(1.0f / 60);
    }
    float largest = 0, total = 0;
    for (const auto& j : joints) {
        largest = std::max(largest, JointGap(*j));
        total += JointGap(*j);
    }
    EXPECT_GT(total, 2.5f);                // the stretch is there ...
    EXPECT_LT(largest, 1.6f * total / 7);  // ... shared out (the meeting joint held twice the mean)
}

// A chain resting on its limits under a heavy load, held to a tight tolerance: it rests as
// still as the solver leaves it (the jitter of its tip, the rms of its second difference,
// stays that of the solver alone).
TEST(PhysicsWorld, TightTolerancesLeaveAChainAtRestStill) {
    auto jitter = [](float tolerance) {
        physics::PhysicsWorldDesc desc = GirlWorld();
        desc.lockedJointTolerance = tolerance;
        physics::PhysicsWorld world(desc);
        Chain chain(world);
        const physics::RigidActor& tip = *chain.set.dynamicBodies.back()->actor;
        std::vector<Vec3> late;
        for (int i = 0; i < 480; ++i) {
            physics::FollowBones(chain.set, chain.bones);
            world.Simulate(1.0f / 60);
            if (i >= 360) late.push_back(tip.GetFramePose().p);
        }
        double sum = 0;
        for (size_t i = 2; i < late.size(); ++i) {
            const Vec3 d = late[i] - late[i - 1] * 2 + late[i - 2];
            sum += double(physics::Dot(d, d));
        }
        return std::sqrt(sum / double(late.size() - 2));
    };
    const double solver = jitter(0);
    for (float tolerance : {0.05f, 0.01f})
        EXPECT_LE(jitter(tolerance), 1.5 * solver + 0.01) << "tolerance " << tolerance;
}

}  // namespace

// A chain of fixed joints (what a strand gets without "joint_vertical") swung hard in twelve
// seeded ways, then left still for a minute: frame after frame its energy (kinetic and
// gravity's) only falls, and it ends at rest, unbent at every joint. The solver's error
// correction at the locked rows would otherwise turn what they leave bent into speed.
TEST(PhysicsWorld, AStillChainOfFixedJointsOnlyLosesEnergyAndComesToRest) {
    const nlohmann::json fixed = nlohmann::json::object();
    const physics::PhysicsParams block = DemoBlock("hair", &fixed);
    for (int seed = 0; seed < 12; ++seed) {
        std::mt19937 rng(unsigned(seed) * 31337u + 5);
        std::uniform_real_distribution<float> u(0, 1);
        const float a = 6.2831853f * u(rng);
        const Sway sway{
            {std::cos(a), 0, std::sin(a)}, 10 + 50 * u(rng), 1 + 3 * u(rng), 6.2831853f * u(rng)};
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << sway.amplitude << " cm at "
                                        << sway.hertz << " Hz");
        physics::PhysicsWorldDesc desc;  // the viewer's gravity
        physics::PhysicsWorld world(desc);
        std::vector<Vec3> points;
        for (int j = 0; j < 7; ++j)
            points.push_back({1.5f * float(j), 150.0f - 5.0f * float(j), 0});
        Rig rig(world, block, {points}, false);
        double weight = 0;
        for (const auto& b : rig.set.dynamicBodies) weight += b->actor->Mass() * -desc.gravityY;
        const int moving = 120, still = 3600;
        double previous = 0, rise = 0;
        for (int frame = 1; frame <= moving + still; ++frame) {
            const double t = std::min(frame, moving) / 60.0;
            const float x = sway.amplitude *
                            float(std::sin(2 * 3.141592653589793 * sway.hertz * t + sway.phase));
            rig.Move(sway.direction * x);
            world.Simulate(1.0f / 60);
            const double e = Energy(rig.set, desc.gravityY);
            if (frame > moving + 1) rise = std::max(rise, e - previous);
            previous = e;
        }
        // Frame to frame, within the weight of the chain lifted by a tenth of a millimetre
        // (the test's box inertia leaves out the solver's collision margin).
        EXPECT_LE(rise, weight * 0.01);
        for (const auto& b : rig.set.dynamicBodies) {
            EXPECT_LT(physics::Length(b->actor->LinearVelocity()), 0.1f);
            EXPECT_LT(physics::Length(b->actor->AngularVelocity()), 0.01f);
        }
        for (const auto& j : rig.set.joints) {
            const physics::Quat q0 = (j->Actor0()->GetGlobalPose() * j->LocalFrame0()).q;
            const physics::Quat q1 = (j->Actor1()->GetGlobalPose() * j->LocalFrame1()).q;
            const physics::Quat rel = physics::Conjugate(q0) * q1;
            const float bend = 2 * std::acos(std::min(1.0f, std::abs(rel.w)));
            EXPECT_LT(bend, 1.0f * 3.1415927f / 180);
            EXPECT_LT(OutOfRange(*j), 0.25f);
        }
    }
}
