#pragma once
// Breasts: a dynamic cube at each breast bone, hung from the trunk body on parallel chains
// of joints.
#include <memory>

#include "physics/body_set.h"
#include "physics/joint_factory.h"
#include "physics/physics_params.h"

namespace physics {

// Copies a settings block's body values into the factory: density, the three velocity
// limits, the solver iterations, the material and the box sizes.
void ApplyBodyParams(RigidBodyFactory& factory, const PhysicsParams& params);

// A cube of edge `edge` at the bone's head, in `aggregate`, in dominance group 2. A detached
// body drives no bone. None, with a warning, when the bone is missing.
std::shared_ptr<RigidActor> CreateBreastLinkBody(RigidBodyFactory& factory, BodySet& set, int bone,
                                                 const std::shared_ptr<Aggregate>& aggregate,
                                                 bool detached, float edge);

// The breast bodies and joints of one girl, with the settings block and joint list of her
// size class. `jointList` is a list of joint objects (an object counts as a list of one);
// each breast hangs on `joint_count` chains from `trunk`, a chain passing through one
// detached body per joint object but the last. Without a trunk body nothing is made (and a
// warning says so). Afterwards the factory holds the block's values and no aggregate.
void BuildBreastPhysics(RigidBodyFactory& factory, BodySet& set, const PhysicsParams& params,
                        const std::vector<JointSettings>& jointList,
                        const std::shared_ptr<Aggregate>& aggregate,
                        const std::shared_ptr<RigidActor>& trunk, int boneA, int boneB);

}  // namespace physics
