#pragma once
// The physics settings of the characters: the "physx" blocks of setting.json that shape
// hair, skirts, breasts and the collision boxes of the legs.
#include <vector>

#include "physics/physics_params.h"

namespace VYNHostGirl {

// The character physics settings of setting.json's "physx" section.
struct CharacterPhysicsSettings {
    physics::PhysicsParams hair, skirt, breast_s, breast_m, breast_l;
    std::vector<physics::JointSettings> breast_joint_s, breast_joint_m, breast_joint_l;
    float leg_bone_x = 0, leg_bone_z = 0;

    // The breast block and joint list of girl `hg`'s size class.
    const physics::PhysicsParams& BreastParams(int hg) const;
    const std::vector<physics::JointSettings>& BreastJoints(int hg) const;
};

// Copies the character physics settings out of a record that holds them under the same
// names (the viewer's Settings).
template <typename SettingsRecord>
CharacterPhysicsSettings CharacterPhysicsSettingsOf(const SettingsRecord& s) {
    return {s.hair,           s.skirt,          s.breast_s,       s.breast_m,   s.breast_l,
            s.breast_joint_s, s.breast_joint_m, s.breast_joint_l, s.leg_bone_x, s.leg_bone_z};
}

}  // namespace VYNHostGirl
