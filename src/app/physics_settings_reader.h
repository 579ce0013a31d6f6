#pragma once
// The "physx" section of setting.json: read and checked once at start-up into plain
// settings, so that nothing below the application sees the file's JSON.
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "physics/physics_params.h"

namespace app {

// A value that parses but cannot be used (out of range, too few numbers).
class SettingsRangeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The physics fields of the settings.
struct PhysxSettings {
    std::vector<physics::JointSettings> breast_joint_s, breast_joint_m, breast_joint_l;
    physics::PhysicsParams hair, skirt, breast_s, breast_m, breast_l;
    int32_t num_threads = 0;
    float leg_bone_x = 0, leg_bone_z = 0;
};

// Fills `s` from the "physx" object. A missing key, a value of the wrong type or outside
// its range (README, "Physics settings") throws SettingsRangeError naming the key; a key
// that no physics object defines is logged as a warning, once.
void ReadPhysxSection(const nlohmann::json& physx, PhysxSettings& s);

}  // namespace app
