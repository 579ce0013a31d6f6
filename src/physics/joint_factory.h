#pragma once
// The D6 joints made from the settings of one kind of joint.
#include <memory>
#include <vector>

#include "physics/joint_settings.h"
#include "physics/physics_world.h"

namespace physics {

class JointFactory : public JointSettings {
public:
    JointFactory(PhysicsWorld* world, const JointSettings& settings)
        : JointSettings(settings), world(world) {}

    // A D6 joint whose two frames sit at `p` with the world's axes of this moment. None,
    // with a warning, when an actor is missing.
    std::shared_ptr<Joint> CreateJoint(const std::shared_ptr<RigidActor>& actor0,
                                       const std::shared_ptr<RigidActor>& actor1, Vec3 p) const;
    // The joint description CreateJoint hands to the world.
    D6JointDesc Describe() const;

    PhysicsWorld* world = nullptr;
};

// One factory per element of a list of joint settings.
std::vector<std::shared_ptr<JointFactory>> JointFactoryList(PhysicsWorld* world,
                                                            const std::vector<JointSettings>& list);
// One factory from the first element of a list (a fixed joint when it is empty).
JointFactory FirstJointFactory(PhysicsWorld* world, const std::vector<JointSettings>& list);

// CreateJoint, and the same joint with the actors swapped when the factory asks for
// reverse joints; whatever is made is appended to `joints`.
void CreateJointPair(const JointFactory& factory, const std::shared_ptr<RigidActor>& actor0,
                     const std::shared_ptr<RigidActor>& actor1, Vec3 p,
                     std::vector<std::shared_ptr<Joint>>& joints);

}  // namespace physics
