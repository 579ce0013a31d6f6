/*
 * Reads joint settings from JSON through one table that ties each key to a member and, for
 * numbers, a range. ReadJointSettings walks the table rather than the object, then checks values
 * that depend on each other, and last lists the keys that the table lacks. The first bad value
 * ends the read with an exception, so a caller gets complete settings or none. A new setting needs
 * its table entry to be read and to count as known.
 */
#include "physics/joint_settings.h"

#include <cmath>
#include <variant>

#include <fmt/format.h>

namespace physics {

namespace {

// The member pointer's type decides how the value is read: a bool member takes the flag path, a
// float member the number path with its range check.
struct KeyEntry {
    const char* key;
    std::variant<bool JointSettings::*, float JointSettings::*> member;
    float lowest = 0;  // numbers: the sound range
    float highest = 1e9f;
};

// In the order the keys are read.
const KeyEntry kKeys[] = {
    {"enable_joint_limit_swing1", &JointSettings::enable_joint_limit_swing1},
    {"enable_joint_limit_swing2", &JointSettings::enable_joint_limit_swing2},
    {"enable_joint_limit_twist", &JointSettings::enable_joint_limit_twist},
    {"limit_angle", &JointSettings::limit_angle, 0, 360},
    {"limit_stiffness", &JointSettings::limit_stiffness},
    {"limit_damping", &JointSettings::limit_damping},
    {"limit_restitution", &JointSettings::limit_restitution, 0, 1},
    {"limit_bounceThreshold", &JointSettings::limit_bounceThreshold},
    {"limit_contactDistance", &JointSettings::limit_contactDistance},
    {"enable_joint_projection", &JointSettings::enable_joint_projection},
    {"projection_angular", &JointSettings::projection_angular, 0, 360},
    {"projection_linear", &JointSettings::projection_linear},
    {"enable_joint_drive", &JointSettings::enable_joint_drive},
    {"drive_stiffness", &JointSettings::drive_stiffness},
    {"drive_damping", &JointSettings::drive_damping},
    {"enable_distance_limit", &JointSettings::enable_distance_limit},
    {"distance_limit", &JointSettings::distance_limit},
    {"distance_spring_stiffness", &JointSettings::distance_spring_stiffness},
    {"distance_spring_damping", &JointSettings::distance_spring_damping},
    {"enable_linear_limit_x", &JointSettings::enable_linear_limit_x},
    {"enable_linear_limit_y", &JointSettings::enable_linear_limit_y},
    {"enable_linear_limit_z", &JointSettings::enable_linear_limit_z},
    {"linear_limit_x_min", &JointSettings::linear_limit_x_min, -1e9f},
    {"linear_limit_x_max", &JointSettings::linear_limit_x_max, -1e9f},
    {"linear_limit_y_min", &JointSettings::linear_limit_y_min, -1e9f},
    {"linear_limit_y_max", &JointSettings::linear_limit_y_max, -1e9f},
    {"linear_limit_z_min", &JointSettings::linear_limit_z_min, -1e9f},
    {"linear_limit_z_max", &JointSettings::linear_limit_z_max, -1e9f},
    {"enable_reverse_joint", &JointSettings::enable_reverse_joint},
};

// Builds the message from the path and the key: `where` "a[0]" with limit_angle starts it with
// "a[0].limit_angle" in quotes.
[[noreturn]] void Refuse(const std::string& where, const char* key, const std::string& what) {
    throw JointSettingsError(fmt::format("\"{}.{}\" {}", where, key, what));
}

}  // namespace

JointSettings ReadJointSettings(const nlohmann::json& value, const std::string& where,
                                std::vector<std::string>* unknownKeys) {
    JointSettings s;
    // Not an error: the caller gets a fixed joint, and nothing is added to unknownKeys.
    if (!value.is_object()) return s;
    for (const KeyEntry& entry : kKeys) {
        const auto it = value.find(entry.key);
        // An absent key keeps its default, but a key present with null is refused below, since
        // null is neither a boolean nor a number.
        if (it == value.end()) continue;
        if (auto* flag = std::get_if<bool JointSettings::*>(&entry.member)) {
            // Flags are stricter than numbers: 1 or 0 is refused here, while a number takes true
            // and false.
            if (!it->is_boolean()) Refuse(where, entry.key, "must be true or false");
            s.*(*flag) = it->get<bool>();
            continue;
        }
        if (!it->is_number() && !it->is_boolean()) Refuse(where, entry.key, "must be a number");
        // Booleans are converted by hand because the library's get<double>() throws its own type
        // error on them.
        const double v = it->is_boolean() ? (it->get<bool>() ? 1.0 : 0.0) : it->get<double>();
        // Tested as a double before narrowing, so 1e300 is refused instead of becoming infinite as
        // a float. Both ends are allowed: a limit_angle of 360 passes, 360.5 does not. NaN needs
        // the isfinite test, as it compares false with either bound.
        if (!std::isfinite(v) || v < entry.lowest || v > entry.highest)
            Refuse(where, entry.key,
                   fmt::format("must be from {} to {} (is {})", entry.lowest, entry.highest, v));
        s.*std::get<float JointSettings::*>(entry.member) = float(v);
    }
    // Values that only make sense together, checked where they are used.
    if (s.enable_distance_limit && !(s.distance_limit > 0))
        Refuse(where, "distance_limit",
               fmt::format("must be above 0 with a distance limit (is {})", s.distance_limit));
    const struct {
        bool on;
        float lo, hi;
        const char* key;
    } pairs[] = {
        {s.enable_linear_limit_x, s.linear_limit_x_min, s.linear_limit_x_max, "linear_limit_x_min"},
        {s.enable_linear_limit_y, s.linear_limit_y_min, s.linear_limit_y_max, "linear_limit_y_min"},
        {s.enable_linear_limit_z, s.linear_limit_z_min, s.linear_limit_z_max,
         "linear_limit_z_min"}};
    // Needs all keys read first, because a bound left out counts as 0: an enabled axis with only a
    // min of 0.5 is refused, as 0.5 > 0. Equal bounds pass, and a disabled axis may hold bounds in
    // any order.
    for (const auto& p : pairs)
        if (p.on && p.lo > p.hi)
            Refuse(where, p.key, fmt::format("must not be above its max ({} > {})", p.lo, p.hi));
    // Reached only when nothing was refused. Names are appended, so one list can gather the
    // unknown keys of several objects.
    if (unknownKeys)
        for (const auto& item : value.items()) {
            bool known = false;
            for (const KeyEntry& entry : kKeys) known = known || item.key() == entry.key;
            if (!known) unknownKeys->push_back(where + "." + item.key());
        }
    return s;
}

std::vector<JointSettings> ReadJointSettingsList(const nlohmann::json& value,
                                                 const std::string& where,
                                                 std::vector<std::string>* unknownKeys) {
    std::vector<JointSettings> list;
    if (value.is_array()) {
        // Each element gives one entry, even one that is not an object, so list positions match
        // the array: [{}, 5] gives two fixed joints.
        for (size_t i = 0; i < value.size(); ++i)
            list.push_back(
                ReadJointSettings(value[i], fmt::format("{}[{}]", where, i), unknownKeys));
    } else if (value.is_object()) {
        // A lone object is named by `where` without an index, so its messages match the way it was
        // written.
        list.push_back(ReadJointSettings(value, where, unknownKeys));
    }
    return list;
}

}  // namespace physics
