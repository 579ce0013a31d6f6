/*
 * Turns one set of joint settings into a D6 joint between two actors. Describe converts the
 * settings to the world's terms, and CreateJoint adds a frame on each actor and passes the result
 * to the world. The other functions build factories from lists of settings or collect the joints
 * made. A factory holds a plain pointer to its world, so the world must outlive the factory's use.
 */
#include "physics/joint_factory.h"

#include <algorithm>

#include "platform/log.h"

namespace physics {

namespace {

constexpr float kPi = 3.1415927f;

LinearLimitPair LimitPair(float lower, float upper) {
    LinearLimitPair pair;
    pair.set = true;
    pair.lower = lower;
    pair.upper = upper;
    // The pair's values for a tolerance length of 1.
    pair.params.bounceThreshold = 2.0f;
    // Kept below half the range, so the zones at the two ends cannot overlap. A range from -0.005
    // to 0.005 gives 0.0049, one 0.1 wide is capped at 0.01, and equal bounds give 0.
    pair.params.contactDistance = std::min(0.01f, 0.49f * upper - 0.49f * lower);
    return pair;
}

}  // namespace

// Starts from a default description and only opens axes: an axis that no enabled setting names
// keeps its default motion.
D6JointDesc JointFactory::Describe() const {
    D6JointDesc d;
    auto set = [&d](D6Axis axis, D6Motion motion) { d.motion[size_t(axis)] = motion; };
    if (enable_joint_limit_swing1 || enable_joint_limit_swing2 || enable_joint_limit_twist) {
        d.coneParams = {limit_restitution, limit_bounceThreshold, limit_stiffness, limit_damping,
                        limit_contactDistance};
        // limit_angle is the full opening in degrees, the cone wants half of it in radians, hence
        // 360 and not 180: 90 gives about 0.785, which is 45 degrees to each side.
        d.coneYAngle = d.coneZAngle = limit_angle * kPi / 360.0f;
        if (enable_joint_limit_swing1) set(D6Axis::Swing1, D6Motion::Limited);
        if (enable_joint_limit_swing2) set(D6Axis::Swing2, D6Motion::Limited);
        if (enable_joint_limit_twist) set(D6Axis::Twist, D6Motion::Limited);
    }
    if (enable_distance_limit) {
        d.hasDistanceLimit = true;
        d.distanceLimit = distance_limit;
        // Same field order as coneParams above: only stiffness and damping are given, which makes
        // the distance limit a spring when the stiffness is above 0.
        d.distanceParams = {0, 0, distance_spring_stiffness, distance_spring_damping, 0};
        set(D6Axis::X, D6Motion::Limited);
        set(D6Axis::Y, D6Motion::Limited);
        set(D6Axis::Z, D6Motion::Limited);
    }
    const bool linearOn[3] = {enable_linear_limit_x, enable_linear_limit_y, enable_linear_limit_z};
    const float lower[3] = {linear_limit_x_min, linear_limit_y_min, linear_limit_z_min};
    const float upper[3] = {linear_limit_x_max, linear_limit_y_max, linear_limit_z_max};
    // Comes after the distance limit and shares its axes. The world looks at an axis's own pair
    // first, so a linear limit on X replaces the distance there while Y and Z keep it.
    for (size_t axis = 0; axis < 3; ++axis) {
        if (!linearOn[axis]) continue;
        d.linear[axis] = LimitPair(lower[axis], upper[axis]);
        d.motion[axis] = D6Motion::Limited;
    }
    if (enable_joint_projection) {
        d.projection = true;
        d.projectionAngularTolerance = projection_angular * kPi / 360.0f;
        d.projectionLinearTolerance = projection_linear;
    }
    // All drives get the same spring, but the world skips locked axes, so a drive acts only where
    // a limit has opened the axis.
    if (enable_joint_drive)
        for (DriveDesc& drive : d.drives) drive = {true, drive_stiffness, drive_damping};
    return d;
}

std::shared_ptr<Joint> JointFactory::CreateJoint(const std::shared_ptr<RigidActor>& actor0,
                                                 const std::shared_ptr<RigidActor>& actor1,
                                                 Vec3 p) const {
    // A missing actor or world is logged and answered with null, so callers must test the result.
    // The world can also return null, for instance when both actors are the same.
    if (!world || !actor0 || !actor1) {
        platform::Log()->warn("physics: a joint at ({}, {}, {}) lacks an actor; none made", p.x,
                              p.y, p.z);
        return nullptr;
    }
    // Both frames at p, with the world's axes as they are now.
    auto frame = [p](const RigidActor& actor) {
        const Transform pose = actor.GetGlobalPose();
        const Quat c = Conjugate(pose.q);
        // The inverse of the actor's pose applied to p, which needs a unit rotation. An unrotated
        // actor at (0, 2, 0) with p at (0, 3, 0) gets the local point (0, 1, 0). As both frames
        // coincide in the world, the joint starts without error.
        return Transform{c, Rotate(c, p - pose.p)};
    };
    return world->CreateD6Joint(actor0, frame(*actor0), actor1, frame(*actor1), Describe());
}

std::vector<std::shared_ptr<JointFactory>> JointFactoryList(
    PhysicsWorld* world, const std::vector<JointSettings>& list) {
    std::vector<std::shared_ptr<JointFactory>> factories;
    for (const JointSettings& settings : list)
        factories.push_back(std::make_shared<JointFactory>(world, settings));
    return factories;
}

JointFactory FirstJointFactory(PhysicsWorld* world, const std::vector<JointSettings>& list) {
    return JointFactory(world, list.empty() ? JointSettings{} : list.front());
}

void CreateJointPair(const JointFactory& factory, const std::shared_ptr<RigidActor>& actor0,
                     const std::shared_ptr<RigidActor>& actor1, Vec3 p,
                     std::vector<std::shared_ptr<Joint>>& joints) {
    // Null results are dropped, so no empty entry is appended; the forward joint comes before the
    // reverse one.
    if (auto joint = factory.CreateJoint(actor0, actor1, p)) joints.push_back(std::move(joint));
    if (factory.enable_reverse_joint)
        if (auto joint = factory.CreateJoint(actor1, actor0, p)) joints.push_back(std::move(joint));
}

}  // namespace physics
