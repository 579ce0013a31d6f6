#pragma once
// The settings of one kind of joint, read from one JSON object of setting.json's "physx"
// section, and the D6 joints made from them.
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "physics/physics_world.h"

namespace physics {

class JointFactory {
public:
    // Every key the object holds is read (bool or number, as its default); a value that
    // is not an object leaves the defaults, which make fixed joints. A key of the wrong
    // type throws platform::FatalError (status -1) naming the key.
    JointFactory(PhysicsWorld* world, const nlohmann::json& value);

    // A D6 joint whose two frames sit at `p` with the world's axes of this moment. None,
    // with a warning, when an actor is missing.
    std::shared_ptr<Joint> CreateJoint(const std::shared_ptr<RigidActor>& actor0,
                                       const std::shared_ptr<RigidActor>& actor1, Vec3 p) const;
    // The joint description CreateJoint hands to the world.
    D6JointDesc Describe() const;

    PhysicsWorld* world = nullptr;
    bool enable_joint_limit_swing1 = false;
    bool enable_joint_limit_swing2 = false;
    bool enable_joint_limit_twist = false;
    float limit_angle = 0;  // full opening of the swing cone, degrees
    float limit_stiffness = 0;
    float limit_damping = 0;
    float limit_restitution = 0;
    float limit_bounceThreshold = 0;
    float limit_contactDistance = 0;
    bool enable_joint_projection = false;
    float projection_angular = 0;  // degrees
    float projection_linear = 0;
    bool enable_joint_drive = false;
    float drive_stiffness = 0;
    float drive_damping = 0;
    bool enable_distance_limit = false;
    float distance_limit = 1.0f;
    float distance_spring_stiffness = 1.0f;
    float distance_spring_damping = 1.0f;
    bool enable_linear_limit_x = false;
    bool enable_linear_limit_y = false;
    bool enable_linear_limit_z = false;
    float linear_limit_x_min = 0, linear_limit_x_max = 0;
    float linear_limit_y_min = 0, linear_limit_y_max = 0;
    float linear_limit_z_min = 0, linear_limit_z_max = 0;
    bool enable_reverse_joint = false;
};

// One factory per element of a list; an object counts as a list of itself; anything else
// gives none.
std::vector<std::shared_ptr<JointFactory>> JointFactoryList(PhysicsWorld* world,
                                                            const nlohmann::json& value);
// One factory from an object, or from the first element of a list.
JointFactory FirstJointFactory(PhysicsWorld* world, const nlohmann::json& value);

// CreateJoint, and the same joint with the actors swapped when the factory asks for
// reverse joints; whatever is made is appended to `joints`.
void CreateJointPair(const JointFactory& factory, const std::shared_ptr<RigidActor>& actor0,
                     const std::shared_ptr<RigidActor>& actor1, Vec3 p,
                     std::vector<std::shared_ptr<Joint>>& joints);

}  // namespace physics
