/*
 * Checks values from a settings object and turns them into plain fields, throwing an error that
 * names the full key at the first bad one. Each typed getter fetches its value through At, which
 * also notes the key, so Unknown can afterwards list the keys that were not asked for; it
 * therefore has to run after the reads. ReadPhysxSection makes one reader for the section and
 * ReadBlock another for each nested block, and all of them add to one list of unknown names that
 * is logged at the end.
 */
#include "app/physics_settings_reader.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/json.h"
#include "platform/log.h"

using nlohmann::json;

namespace app {

// Keeps a reference to the JSON, not a copy, so the object must outlive the reader. The check uses
// where_ because the parameter has been moved from.
SettingsObjectReader::SettingsObjectReader(const json& obj, std::string where)
    : obj_(obj), where_(std::move(where)) {
    if (!obj_.is_object())
        throw SettingsRangeError(where_.empty() ? std::string("the settings must be a JSON object")
                                                : "\"" + where_ + "\" must be an object");
}

std::string SettingsObjectReader::Name(const char* key) const {
    return where_.empty() ? std::string(key) : where_ + "." + key;
}

const json& SettingsObjectReader::At(const char* key) {
    // Noted before the lookup can fail. Has does not note a key, so an optional key counts as read
    // only once its value is fetched.
    read_.push_back(key);
    if (!obj_.contains(key)) throw SettingsRangeError("\"" + Name(key) + "\" is missing");
    return obj_.at(key);
}

float SettingsObjectReader::Number(const char* key, double lowest, double highest) {
    const json& v = At(key);
    if (!v.is_number() && !v.is_boolean())
        throw SettingsRangeError("\"" + Name(key) + "\" must be a number");
    const double d = v.is_boolean() ? (v.get<bool>() ? 1.0 : 0.0) : v.get<double>();
    // Compared as a double before narrowing to float; the explicit finite check is needed because
    // NaN passes both comparisons.
    if (!std::isfinite(d) || d < lowest || d > highest)
        throw SettingsRangeError(
            fmt::format("\"{}\" must be from {} to {} (is {})", Name(key), lowest, highest, d));
    return float(d);
}

int32_t SettingsObjectReader::Integer(const char* key, int32_t lowest, int32_t highest) {
    const json& v = At(key);
    if (!v.is_number() && !v.is_boolean())
        throw SettingsRangeError("\"" + Name(key) + "\" must be an integer");
    // An empty result gets the same message as a number out of range, so the message prints the
    // JSON value itself rather than a converted one.
    const std::optional<int32_t> i = platform::JsonInt32(v);
    if (!i || *i < lowest || *i > highest)
        throw SettingsRangeError(fmt::format("\"{}\" must be from {} to {} (is {})", Name(key),
                                             lowest, highest, v.dump()));
    return *i;
}

bool SettingsObjectReader::Boolean(const char* key) {
    const json& v = At(key);
    if (!v.is_boolean()) throw SettingsRangeError("\"" + Name(key) + "\" must be true or false");
    return v.get<bool>();
}

std::string SettingsObjectReader::String(const char* key) {
    const json& v = At(key);
    if (!v.is_string()) throw SettingsRangeError("\"" + Name(key) + "\" must be a string");
    return v.get<std::string>();
}

std::vector<float> SettingsObjectReader::Numbers(const char* key, size_t fewest) {
    const json& v = At(key);
    if (!v.is_array())
        throw SettingsRangeError("\"" + Name(key) + "\" must be an array of numbers");
    std::vector<float> out;
    for (const json& e : v) {
        // Anything that is neither number nor boolean becomes NaN, so the single check below
        // rejects it along with values too large for a float. Elements are appended one by one, so
        // out.size() is the index of the bad one: [1, "a"] reports element 1.
        const double d = e.is_boolean()  ? (e.get<bool>() ? 1.0 : 0.0)
                         : e.is_number() ? e.get<double>()
                                         : std::nan("");
        if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max()))
            throw SettingsRangeError(fmt::format("\"{}\" must hold numbers only (element {} is {})",
                                                 Name(key), out.size(), e.dump()));
        out.push_back(float(d));
    }
    // Only a lower bound: extra numbers are kept and returned.
    if (out.size() < fewest)
        throw SettingsRangeError(fmt::format("\"{}\" needs at least {} numbers (has {})", Name(key),
                                             fewest, out.size()));
    return out;
}

physics::JointSettings SettingsObjectReader::Joint(const char* key,
                                                   std::vector<std::string>& unknown) {
    // Checked turns a JointSettingsError into a SettingsRangeError, so callers have one error type
    // to expect for a bad joint.
    return Checked([&] { return physics::ReadJointSettings(At(key), Name(key), &unknown); });
}

std::vector<physics::JointSettings> SettingsObjectReader::JointList(
    const char* key, std::vector<std::string>& unknown) {
    return Checked([&] { return physics::ReadJointSettingsList(At(key), Name(key), &unknown); });
}

void SettingsObjectReader::Unknown(std::initializer_list<const char*> alsoKnown,
                                   std::vector<std::string>& unknown) const {
    // Looks only at the keys of this object, not inside nested ones, and appends to the list
    // without clearing it.
    for (const auto& item : obj_.items()) {
        bool known = false;
        for (const std::string& k : read_) known = known || k == item.key();
        for (const char* k : alsoKnown) known = known || item.key() == k;
        if (!known) unknown.push_back(Name(item.key().c_str()));
    }
}

namespace {

// Box sizes in model units (about centimetres): far smaller or larger boxes make the
// solver blow up.
constexpr double kSmallestBox = 0.05, kLargestBox = 500;

physics::PhysicsParams ReadBlock(const json& obj, const std::string& where,
                                 std::vector<std::string>& unknown) {
    SettingsObjectReader r(obj, where);
    physics::PhysicsParams p;
    // The density; 0 would make static bodies, huge values break the joints.
    p.mass = r.Number("mass", 1e-6, 1000);
    p.MaxLinearVelocity = r.Number("MaxLinearVelocity", 0, 1e6);
    p.MaxAngularVelocity = r.Number("MaxAngularVelocity", 0, 1e6);
    p.MaxDepenetrationVelocity = r.Number("MaxDepenetrationVelocity", 0, 1e6);
    p.bone_x = r.Number("bone_x", kSmallestBox, kLargestBox);
    p.bone_z = r.Number("bone_z", kSmallestBox, kLargestBox);
    p.minPositionIters = r.Integer("minPositionIters", 1, 255);
    p.minVelocityIters = r.Integer("minVelocityIters", 0, 255);
    p.materialStaticFriction = r.Number("materialStaticFriction", 0, 1000);
    p.materialDynamicFriction = r.Number("materialDynamicFriction", 0, 1000);
    p.materialRestitution = r.Number("materialRestitution", 0, 1);
    p.joint_count = r.Integer("joint_count", 0, 16);
    // Both this key and enable_yoko_joint are optional, and absent ones leave the defaults of
    // PhysicsParams. Once enable_yoko_joint is true, joint_horizontal becomes required, since
    // Joint fetches it through At.
    if (r.Has("joint_vertical")) p.joint_vertical = r.Joint("joint_vertical", unknown);
    if (r.Has("enable_yoko_joint")) {
        p.enable_yoko_joint = r.Boolean("enable_yoko_joint");
        if (p.enable_yoko_joint) p.joint_horizontal = r.Joint("joint_horizontal", unknown);
    }
    // Without cross joints "joint_horizontal" is not read, but it is a known key.
    r.Unknown({"joint_horizontal"}, unknown);
    return p;
}

}  // namespace

void ReadPhysxSection(const json& physx, PhysxSettings& s) {
    // Filled by the blocks, the joint lists and the section itself. A throw on the way leaves s
    // partly filled and these warnings unlogged.
    std::vector<std::string> unknown;
    SettingsObjectReader r(physx, "physx");
    s.num_threads = r.Integer("num_threads", 0, 1024);
    s.leg_bone_x = r.Number("leg_bone_x", kSmallestBox, kLargestBox);
    s.leg_bone_z = r.Number("leg_bone_z", kSmallestBox, kLargestBox);
    s.skirt = ReadBlock(r.At("skirt"), "physx.skirt", unknown);
    s.hair = ReadBlock(r.At("hair"), "physx.hair", unknown);
    s.breast_s = ReadBlock(r.At("breast_s"), "physx.breast_s", unknown);
    s.breast_m = ReadBlock(r.At("breast_m"), "physx.breast_m", unknown);
    s.breast_l = ReadBlock(r.At("breast_l"), "physx.breast_l", unknown);
    s.breast_joint_s = r.JointList("breast_joint_s", unknown);
    s.breast_joint_m = r.JointList("breast_joint_m", unknown);
    s.breast_joint_l = r.JointList("breast_joint_l", unknown);
    // The block names need no mention here, since At noted them above.
    r.Unknown({}, unknown);
    for (const std::string& key : unknown)
        platform::Log()->warn("setting.json: \"{}\" is not a physics setting; it is ignored", key);
}

}  // namespace app
