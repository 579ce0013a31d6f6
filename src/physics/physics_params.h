#pragma once
// The body and joint settings of one kind of physics chain (hair, skirt, breasts), as
// setting.json gives them.
#include <cstdint>

#include "physics/joint_settings.h"

namespace physics {

struct PhysicsParams {
    float mass = 0;
    float MaxLinearVelocity = 0;
    float MaxAngularVelocity = 0;
    float MaxDepenetrationVelocity = 0;
    float bone_x = 0;
    float bone_z = 0;
    int32_t minPositionIters = 0;
    int32_t minVelocityIters = 0;
    float materialStaticFriction = 0;
    float materialDynamicFriction = 0;
    float materialRestitution = 0;
    bool enable_yoko_joint = false;
    int32_t joint_count = 0;
    physics::JointSettings joint_vertical;    // a fixed joint when absent
    physics::JointSettings joint_horizontal;  // read only when enable_yoko_joint is true
};

}  // namespace physics
