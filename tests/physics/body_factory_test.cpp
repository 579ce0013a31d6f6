#include <gtest/gtest.h>

#include <vector>

#include "physics/body_set.h"
#include "physics/rigid_body_factory.h"
#include "testing/log_capture.h"

namespace {

using physics::Vec3;

void ExpectNear(Vec3 a, Vec3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Bones at the given heads (identity rotations) with the given tails.
struct Bones {
    explicit Bones(std::vector<Vec3> headsIn, std::vector<Vec3> tailsIn = {})
        : tails(std::move(tailsIn)), headSource(matrices), tailSource(tails) {
        for (Vec3 h : headsIn) matrices.push_back(platform::Matrix::Translation(h.x, h.y, h.z));
        headSource = physics::BoneHeadsFromMatrices(matrices);
        tailSource = physics::BoneVectors(tails);
    }
    std::vector<platform::Matrix> matrices;
    std::vector<Vec3> tails;
    physics::BoneHeadsFromMatrices headSource;
    physics::BoneVectors tailSource;
};

struct FactoryFixture : ::testing::Test {
    physics::PhysicsWorld world{{}};
    physics::MaterialTable materials;
    Bones bones{{{0, 10, -5}, {0, 10, 0}, {0, 6, 0}, {0, 6, 0}}, {{}, {}, {0, -2, 0}, {3, 0, 0}}};
    physics::RigidBodyFactory f = [this] {
        physics::RigidBodyFactory factory;
        factory.world = &world;
        factory.head = &bones.headSource;
        factory.tail = &bones.tailSource;
        factory.materials = &materials;
        factory.bone_x = 1.5f;
        factory.bone_z = 0.5f;
        factory.scale = 2.0f;
        return factory;
    }();
};

TEST_F(FactoryFixture, StickBoxesRunAlongTheBoneOrItsTail) {
    // Head to the next bone's head.
    auto toNext = f.CreateBoneBox(1, 2, 0);
    ASSERT_TRUE(toNext.actor);
    EXPECT_FLOAT_EQ(toNext.length, 4.0f);
    const physics::Transform pose = toNext.actor->GetGlobalPose();
    ExpectNear(pose.p, {0, 8, 0});
    ExpectNear(physics::Rotate(pose.q, {0, 1, 0}), {0, -1, 0});        // local +Y along the bone
    ExpectNear(toNext.actor->HalfExtents(), {1.5f * 2, 2, 0.5f * 2});  // bone_x and bone_z scaled
    // Along the tail vector, with a given width.
    auto alongTail = f.CreateBoneBox(3, -1, 0.8f);
    ASSERT_TRUE(alongTail.actor);
    EXPECT_FLOAT_EQ(alongTail.length, 3.0f);
    ExpectNear(alongTail.actor->GetGlobalPose().p, {1.5f, 6, 0});
    EXPECT_NEAR(alongTail.actor->HalfExtents().x, 0.4f, 1e-5f);
    EXPECT_NEAR(alongTail.actor->Mass(), 10.0f * 0.8f * 3.0f * 2.0f, 1e-3f);  // density x volume
}

TEST_F(FactoryFixture, RefusedBodiesAreLoggedNotMade) {
    LogCapture log;
    struct Case {
        int bone, next;
        const char* why;
    } cases[] = {
        {9, 1, "the bone is missing"},
        {1, 9, "the next bone is missing"},
        {2, 3, "too short"},   // two heads at one point
        {1, -1, "too short"},  // a tail of no length
        {-1, 0, "the bone is missing"},
    };
    for (const Case& c : cases) {
        log.Clear();
        EXPECT_FALSE(f.CreateBoneBox(c.bone, c.next, 0).actor);
        EXPECT_EQ(f.CreateDynamicBody(c.bone, c.next, 0), nullptr);
        EXPECT_EQ(f.CreateKinematicBody(c.bone, c.next), nullptr);
        const auto lines = log.Lines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_NE(lines[0].find(c.why), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].rfind("warning", 0), 0u) << lines[0];
    }
    EXPECT_EQ(world.BodyCount(), 0);
}

TEST_F(FactoryFixture, KinematicAndDynamicRecords) {
    f.setDominance = true;
    f.dominanceGroup = 3;
    f.MaxLinearVelocity = 7;
    f.minPositionIters = 12;
    f.minVelocityIters = 3;
    auto kinematic = f.CreateKinematicBody(1, 2);
    ASSERT_TRUE(kinematic);
    EXPECT_TRUE(kinematic->actor->IsKinematic());
    EXPECT_FALSE(kinematic->GetWorldPose());  // plain record
    EXPECT_EQ(kinematic->actor->DominanceGroup(), 3);
    auto stick = f.CreateDynamicBody(1, 2, 0);
    ASSERT_TRUE(stick);
    EXPECT_FALSE(stick->actor->IsKinematic());
    EXPECT_TRUE(dynamic_cast<physics::RegisterdBodyStick*>(stick.get()));
    EXPECT_EQ(stick->actor->MaxLinearVelocity(), 7);
    EXPECT_EQ(world.SolverIterations(), 15);  // the most any body asks for
    f.kind = 1;
    auto plate = f.CreateDynamicBody(1, 2, 0);
    EXPECT_TRUE(dynamic_cast<physics::RegisterdBodyPlate*>(plate.get()));
    EXPECT_EQ(world.BodyCount(), 3);
}

TEST_F(FactoryFixture, StickAndPlateWorldPoses) {
    auto stick = f.CreateDynamicBody(1, 2, 0);
    f.kind = 1;
    auto plate = f.CreateDynamicBody(1, 2, 0);
    // At creation: the identity rotation, the stick at the bone's head, the plate at the
    // head too (its +Y points back up the hanging bone).
    for (const auto& body : {stick, plate}) {
        const auto pose = body->GetWorldPose();
        ASSERT_TRUE(pose);
        EXPECT_NEAR(physics::RotationAngle(pose->q), 0.0f, 1e-3f);
        ExpectNear(pose->p, {0, 10, 0});
    }
    // Swing both a quarter turn about Z round the bone's head.
    const physics::Quat turn = physics::AxisAngle({0, 0, 1}, 1.5707964f);
    for (const auto& body : {stick, plate}) {
        physics::Transform now = body->actor->GetGlobalPose();
        now.q = turn * now.q;
        now.p = Vec3{0, 10, 0} + physics::Rotate(turn, now.p - Vec3{0, 10, 0});
        body->actor->SetGlobalPose(now);
        const auto pose = body->GetWorldPose();
        ASSERT_TRUE(pose);
        EXPECT_NEAR(physics::RotationAngle(pose->q * physics::Conjugate(turn)), 0.0f, 1e-3f);
    }
    ExpectNear(stick->GetWorldPose()->p, {0, 10, 0});
    // The plate's own +Y is its rotated (0, 1, 0) of the three-point basis.
    const physics::Transform platePose = plate->actor->GetGlobalPose();
    ExpectNear(plate->GetWorldPose()->p,
               platePose.p + physics::Rotate(platePose.q, {0, plate->size * 0.5f, 0}));
}

TEST_F(FactoryFixture, HeadSphereFollowsItsBoneOutsideAnyAggregate) {
    f.aggregate = world.CreateAggregate(4, false);
    auto sphere = f.CreateHeadSphere(1, 5.5f * 2);
    ASSERT_TRUE(sphere);
    EXPECT_TRUE(sphere->actor->IsKinematic());
    EXPECT_FALSE(sphere->actor->GetAggregate());
    EXPECT_EQ(sphere->size, 0.0f);
    EXPECT_FALSE(sphere->GetWorldPose());
    ExpectNear(sphere->actor->HalfExtents(), {11, 11, 11});
    // It follows the bone's head: a size of 0 puts it at the head itself.
    physics::BodySet set;
    set.kinematicBodies.push_back(sphere);
    bones.matrices[1] = platform::Matrix::Translation(1, 12, 3);
    physics::FollowBones(set, bones.matrices);
    world.Simulate(1.0f / 60);
    ExpectNear(sphere->actor->GetGlobalPose().p, {1, 12, 3});
    LogCapture log;
    EXPECT_FALSE(f.CreateHeadSphere(7, 1));
    EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(FactoryFixture, SharedMaterialsKeepTheFirstValues) {
    f.materialDynamicFriction = 0.9f;
    auto first = f.CreateBody(0, {0, 0, 0}, {1, 1, 1});
    f.materialDynamicFriction = 0.1f;
    auto second = f.CreateBody(0, {5, 0, 0}, {1, 2, 1});
    EXPECT_EQ(second->actor->Material().dynamicFriction, 0.9f);
    EXPECT_EQ(second->size, 2.0f);
    // The bone boxes have a material of their own, fixed by their first caller.
    auto box = f.CreateBoneBox(1, 2, 0);
    EXPECT_EQ(box.actor->Material().dynamicFriction, 0.1f);
}

TEST(Aggregate, MembersWithoutSelfCollisionPassThroughEachOther) {
    // Two boxes dropped onto a third: one shares the floor's aggregate, one does not.
    physics::PhysicsWorld world({});
    auto aggregate = world.CreateAggregate(2, false);
    physics::RigidActorDesc floor;
    floor.material.restitution = 0;
    floor.halfExtents = {10, 0.5f, 10};
    floor.kinematic = true;
    auto ground = world.CreateActor(floor);
    physics::RigidActorDesc box;
    box.material.restitution = 0;
    box.halfExtents = {0.5f, 0.5f, 0.5f};
    box.pose.p = {-3, 0.2f, 0};  // overlapping the floor's top, so both are in contact
    auto inside = world.CreateActor(box, aggregate);
    box.pose.p = {3, 0.2f, 0};
    auto outside = world.CreateActor(box);
    box.pose.p = {-3, 3, 0};
    auto above = world.CreateActor(box, aggregate);  // falls onto `inside`, same aggregate
    EXPECT_EQ(aggregate->ActorCount(), 2u);
    for (int i = 0; i < 120; ++i) world.Simulate(1.0f / 60);
    // The kinematic floor stops both; aggregate members fall through each other.
    EXPECT_GT(inside->GetGlobalPose().p.y, 0.5f);
    EXPECT_GT(outside->GetGlobalPose().p.y, 0.5f);
    EXPECT_LT(above->GetGlobalPose().p.y, inside->GetGlobalPose().p.y + 0.5f);
}

}  // namespace
