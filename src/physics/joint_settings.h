#pragma once
// The settings of one kind of joint, as one object of setting.json's "physx" section gives
// them, and their reader. Angles are in degrees. The defaults make a fixed joint.
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace physics {

struct JointSettings {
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

    bool operator==(const JointSettings&) const = default;
};

// A joint value that cannot be used; the message names the key.
class JointSettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads one joint object: every key it holds, a bool or a number as its default (numbers
// also take true and false as 1 and 0). A key of the wrong type or a value outside its
// range throws JointSettingsError naming `where`.key; keys no joint has are added to
// `unknownKeys` (when given). A value that is not an object gives the defaults.
JointSettings ReadJointSettings(const nlohmann::json& value, const std::string& where,
                                std::vector<std::string>* unknownKeys = nullptr);

// A list of joint objects: each element of an array, an object as a list of one, anything
// else none. Elements are named `where`[i].
std::vector<JointSettings> ReadJointSettingsList(const nlohmann::json& value,
                                                 const std::string& where,
                                                 std::vector<std::string>* unknownKeys = nullptr);

}  // namespace physics
