/*
 * Pins down how JSON settings become physics joints. Settings are first read from an object or a
 * list, which is where defective values are refused; a factory built from them then describes a
 * joint as motions, limits and drives, and given a world it also creates the joint between two
 * actors. The describing tests pass a null world, since reading and describing need none, so they
 * check plain numbers without simulating. Only the last test builds a world and looks at real
 * joints, their frames and their lifetime.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "physics/joint_factory.h"
#include "testing/log_capture.h"

namespace {

using nlohmann::json;
using physics::D6Axis;
using physics::D6Motion;

physics::JointSettings J(const json& value) {
    return physics::ReadJointSettings(value, "joint");
}
std::vector<physics::JointSettings> JList(const json& value) {
    return physics::ReadJointSettingsList(value, "joints");
}

// The enumerators double as indices into the motion array, so the order of D6Axis must match the
// order of that array.
D6Motion Motion(const physics::D6JointDesc& d, D6Axis axis) {
    return d.motion[size_t(axis)];
}

// A null, a number or an array in place of the settings object is not an error: it reads like an
// object without keys.
TEST(JointFactory, NoKeysGiveTheDefaultsAndAFixedJoint) {
    for (const json& value : {json::object(), json(), json(3), json::array()}) {
        const physics::JointFactory f(nullptr, J(value));
        EXPECT_FALSE(f.enable_joint_limit_swing1 || f.enable_joint_limit_swing2 ||
                     f.enable_joint_limit_twist || f.enable_joint_projection ||
                     f.enable_joint_drive || f.enable_distance_limit || f.enable_linear_limit_x ||
                     f.enable_linear_limit_y || f.enable_linear_limit_z || f.enable_reverse_joint);
        EXPECT_EQ(f.limit_angle, 0.0f);
        // Unlike the other limits, the distance limit defaults to 1, not 0. An enabled distance
        // limit of 0 is refused, so the default lets a block switch the limit on without giving a
        // length.
        EXPECT_EQ(f.distance_limit, 1.0f);
        EXPECT_EQ(f.distance_spring_stiffness, 1.0f);
        EXPECT_EQ(f.distance_spring_damping, 1.0f);
        EXPECT_EQ(f.linear_limit_z_max, 0.0f);
        const physics::D6JointDesc d = f.Describe();
        for (D6Motion m : d.motion) EXPECT_EQ(m, D6Motion::Locked);
        for (const auto& drive : d.drives) EXPECT_FALSE(drive.set);
        EXPECT_FALSE(d.projection);
        EXPECT_FALSE(d.hasDistanceLimit);
    }
}

TEST(JointFactory, EveryKeyReachesTheJoint) {
    const json value = {
        {"enable_joint_limit_swing1", true},
        {"enable_joint_limit_twist", true},
        {"limit_angle", 90},
        {"limit_stiffness", 5},
        {"limit_damping", 6},
        {"limit_restitution", 0.25},
        {"limit_bounceThreshold", 0.5},
        {"limit_contactDistance", 0.125},
        {"enable_joint_projection", true},
        {"projection_angular", 180},
        {"projection_linear", 0.75},
        {"enable_joint_drive", true},
        {"drive_stiffness", 11},
        {"drive_damping", 12},
        {"enable_distance_limit", true},
        {"distance_limit", 3},
        {"distance_spring_stiffness", 4},
        {"distance_spring_damping", 7},
        {"enable_linear_limit_y", true},
        {"linear_limit_y_min", -0.5},
        {"linear_limit_y_max", 0.5},
        {"enable_reverse_joint", true},
    };
    const physics::JointFactory f(nullptr, J(value));
    EXPECT_TRUE(f.enable_reverse_joint);
    const physics::D6JointDesc d = f.Describe();
    EXPECT_EQ(Motion(d, D6Axis::Swing1), D6Motion::Limited);
    EXPECT_EQ(Motion(d, D6Axis::Swing2), D6Motion::Locked);
    EXPECT_EQ(Motion(d, D6Axis::Twist), D6Motion::Limited);
    EXPECT_FLOAT_EQ(d.coneYAngle, 3.1415927f / 4);  // limit_angle 90: half-angles of pi/4
    EXPECT_FLOAT_EQ(d.coneZAngle, 3.1415927f / 4);
    // The order in JointLimitParams is restitution, bounce threshold, stiffness, damping, contact
    // distance, so the distinct inputs 0.25, 0.5, 5, 6 and 0.125 would expose two swapped fields.
    EXPECT_EQ(d.coneParams, (physics::JointLimitParams{0.25f, 0.5f, 5, 6, 0.125f}));
    EXPECT_TRUE(d.projection);
    // Like limit_angle, projection_angular is a full angle that gets halved: 180 degrees becomes
    // 90, which is pi/2.
    EXPECT_FLOAT_EQ(d.projectionAngularTolerance, 3.1415927f / 2);
    EXPECT_FLOAT_EQ(d.projectionLinearTolerance, 0.75f);
    for (const auto& drive : d.drives) {
        EXPECT_TRUE(drive.set);
        EXPECT_EQ(drive.stiffness, 11);
        EXPECT_EQ(drive.damping, 12);
        // This is the largest finite float, so the drive's force is in effect uncapped.
        EXPECT_EQ(drive.forceLimit, 3.4028235e38f);
        EXPECT_TRUE(drive.acceleration);
    }
    EXPECT_TRUE(d.hasDistanceLimit);
    EXPECT_EQ(d.distanceLimit, 3);
    // The distance limit takes only its own spring, 4 and 7; the limit_* values stay with the
    // cone.
    EXPECT_EQ(d.distanceParams, (physics::JointLimitParams{0, 0, 4, 7, 0}));
    // Only Y has a linear limit of its own. X and Z are Limited because of the distance limit: a
    // Locked axis would leave the joint point no room to move within that distance.
    for (D6Axis a : {D6Axis::X, D6Axis::Y, D6Axis::Z}) EXPECT_EQ(Motion(d, a), D6Motion::Limited);
    // The set flag, not the motion, tells whether an axis has a range of its own.
    EXPECT_FALSE(d.linear[0].set);
    EXPECT_TRUE(d.linear[1].set);
    EXPECT_EQ(d.linear[1].lower, -0.5f);
    EXPECT_EQ(d.linear[1].upper, 0.5f);
    // Linear limits do not take limit_bounceThreshold, which is 0.5 in this input.
    EXPECT_EQ(d.linear[1].params.bounceThreshold, 2.0f);
}

TEST(JointFactory, LinearLimitContactDistanceFollowsTheRange) {
    struct Case {
        // The expected values fit 0.49 times the range, capped at 0.01. A range of 0.01 gives
        // 0.0049, a range of 2 would give 0.98 and is capped, and an empty range gives 0. Equal
        // ends are accepted and leave the axis Limited, not Locked.
        float min, max, contact;
    } cases[] = {{0.0f, 0.01f, 0.0049f}, {-1.0f, 1.0f, 0.01f}, {0.2f, 0.2f, 0.0f}};
    for (const Case& c : cases) {
        const physics::JointFactory f(nullptr, J({{"enable_linear_limit_z", true},
                                                  {"linear_limit_z_min", c.min},
                                                  {"linear_limit_z_max", c.max}}));
        const auto d = f.Describe();
        EXPECT_EQ(Motion(d, D6Axis::Z), D6Motion::Limited);
        EXPECT_EQ(Motion(d, D6Axis::X), D6Motion::Locked);
        EXPECT_NEAR(d.linear[2].params.contactDistance, c.contact, 1e-7f) << c.min << " " << c.max;
    }
}

// A value of the wrong type or outside its range is refused, naming the key, when the
// settings are read; keys no joint has are reported.
TEST(JointSettings, DefectiveValuesNameTheKey) {
    // Wrong types and plain bounds are refused even where no enable key is present. Two checks
    // depend on the enable key and so set it: a distance limit must be above 0, and a linear
    // minimum must not exceed its maximum, an error reported under the minimum's key. The 1e300 is
    // a valid double but too large for a float.
    struct Case {
        const char* key;
        json value;
    } cases[] = {
        {"enable_joint_drive", {{"enable_joint_drive", 1}}},
        {"enable_reverse_joint", {{"enable_reverse_joint", "yes"}}},
        {"limit_angle", {{"limit_angle", "wide"}}},
        {"drive_damping", {{"drive_damping", json::array({1})}}},
        {"distance_limit", {{"distance_limit", nullptr}}},
        {"linear_limit_x_max", {{"linear_limit_x_max", json::object()}}},
        {"limit_angle", {{"limit_angle", -1}}},
        {"limit_angle", {{"limit_angle", 361}}},
        {"limit_stiffness", {{"limit_stiffness", -0.5}}},
        {"limit_damping", {{"limit_damping", -1}}},
        {"limit_restitution", {{"limit_restitution", 1.5}}},
        {"drive_stiffness", {{"drive_stiffness", 1e300}}},
        {"projection_linear", {{"projection_linear", -1}}},
        {"distance_limit", {{"enable_distance_limit", true}, {"distance_limit", 0}}},
        {"distance_limit", {{"enable_distance_limit", true}, {"distance_limit", -2}}},
        {"linear_limit_y_min",
         {{"enable_linear_limit_y", true}, {"linear_limit_y_min", 1}, {"linear_limit_y_max", 0}}},
    };
    for (const Case& c : cases) {
        // Caught by hand because the message matters too: it must hold the caller's path followed
        // by the key.
        try {
            physics::ReadJointSettings(c.value, "physx.hair.joint_vertical");
            ADD_FAILURE() << c.value.dump() << " was accepted";
        } catch (const physics::JointSettingsError& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("physx.hair.joint_vertical.") + c.key),
                      std::string::npos)
                << e.what();
        }
    }
    // Unused values are not checked; numbers take true and false as 1 and 0.
    EXPECT_NO_THROW(J({{"distance_limit", 0}, {"linear_limit_x_min", 2}}));
    // The reverse does not hold: a flag given as the number 1 is refused, as the first case above
    // shows.
    EXPECT_EQ(J({{"limit_angle", true}}).limit_angle, 1.0f);

    // Unknown keys do not throw. They are collected in list order, each with its element's index
    // in the path, while the known limit_angle beside one of them is left out.
    std::vector<std::string> unknown;
    physics::ReadJointSettingsList(
        json::array({{{"swing_limit_y", 20}, {"limit_angle", 10}}, {{"twist_limit", 5}}}), "list",
        &unknown);
    EXPECT_EQ(unknown, (std::vector<std::string>{"list[0].swing_limit_y", "list[1].twist_limit"}));
}

TEST(JointFactory, ListsAndObjects) {
    const json a = {{"limit_angle", 10}}, b = {{"limit_angle", 20}};
    const auto fromList = physics::JointFactoryList(nullptr, JList(json::array({a, b})));
    ASSERT_EQ(fromList.size(), 2u);
    EXPECT_EQ(fromList[1]->limit_angle, 20);
    const auto fromObject = physics::JointFactoryList(nullptr, JList(a));
    ASSERT_EQ(fromObject.size(), 1u);
    EXPECT_EQ(fromObject[0]->limit_angle, 10);
    EXPECT_TRUE(physics::JointFactoryList(nullptr, JList(json(5))).empty());

    // The larger angle comes first here, so the result shows that position decides. An empty list
    // gives the defaults instead of failing.
    EXPECT_EQ(physics::FirstJointFactory(nullptr, JList(json::array({b, a}))).limit_angle, 20);
    EXPECT_EQ(physics::FirstJointFactory(nullptr, JList(a)).limit_angle, 10);
    EXPECT_EQ(physics::FirstJointFactory(nullptr, JList(json::array())).limit_angle, 0);
}

TEST(JointFactory, JointsAtThePointWithReverseJoints) {
    physics::PhysicsWorld world({});
    physics::RigidActorDesc desc;
    // The two actors are turned about different axes, so the joint's local frames must undo each
    // actor's rotation as well as its offset to agree at p.
    desc.pose = {physics::AxisAngle({0, 0, 1}, 0.5f), {1, 2, 3}};
    auto a = world.CreateActor(desc);
    desc.pose = {physics::AxisAngle({1, 0, 0}, -0.3f), {1, 0, 3}};
    auto b = world.CreateActor(desc);
    const physics::Vec3 p{1, 1, 3};
    std::vector<std::shared_ptr<physics::Joint>> joints;
    physics::CreateJointPair(physics::JointFactory(&world, J({{"enable_reverse_joint", true}})), a,
                             b, p, joints);
    ASSERT_EQ(joints.size(), 2u);
    EXPECT_EQ(world.JointCount(), 2);
    // The reverse joint is the second one and has its actors swapped, so b comes first.
    EXPECT_EQ(joints[1]->Actor0(), b);
    for (const auto& joint : joints) {
        for (const auto& [actor, frame] : {std::pair{joint->Actor0(), joint->LocalFrame0()},
                                           std::pair{joint->Actor1(), joint->LocalFrame1()}}) {
            // Both frames sit at p with the world's axes.
            const physics::Transform w = actor->GetGlobalPose() * frame;
            EXPECT_NEAR(w.p.x, p.x, 1e-5f);
            EXPECT_NEAR(w.p.y, p.y, 1e-5f);
            EXPECT_NEAR(w.p.z, p.z, 1e-5f);
            EXPECT_NEAR(physics::RotationAngle(w.q), 0.0f, 1e-3f);
        }
    }
    // The capture starts just before the call, so the single line counted is the one logged for
    // the null actor, where no joint is made.
    LogCapture log;
    EXPECT_EQ(physics::JointFactory(&world, {}).CreateJoint(nullptr, b, p), nullptr);
    EXPECT_EQ(log.Lines().size(), 1u);
    // The vector holds the last references to both joints; dropping them takes the joints out of
    // the world while a and b are still alive.
    joints.clear();
    EXPECT_EQ(world.JointCount(), 0);
}

}  // namespace
