#pragma once
// The "physx" section of setting.json: read and checked once at start-up into plain
// settings, so that nothing below the application sees the file's JSON.
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "physics/joint_settings.h"
#include "physics/physics_params.h"

namespace app {

// A value that parses but cannot be used (out of range, too few numbers).
class SettingsRangeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the keys of one object of setting.json, naming each as where.key ("where" is the
// object's place: "window", "physx.hair", "vr_hmd_pose_list[0]", "" for the root), and
// notes the keys it read. Every failure throws SettingsRangeError naming the key.
class SettingsObjectReader {
public:
    SettingsObjectReader(const nlohmann::json& obj, std::string where);

    bool Has(const char* key) const { return obj_.contains(key); }
    std::string Name(const char* key) const;
    const nlohmann::json& At(const char* key);  // a missing key is an error

    // A number (true and false count as 1 and 0) within [lowest, highest].
    float Number(const char* key, double lowest, double highest);
    int32_t Integer(const char* key, int32_t lowest, int32_t highest);
    bool Boolean(const char* key);
    std::string String(const char* key);
    // An array of finite numbers, at least `fewest` of them.
    std::vector<float> Numbers(const char* key, size_t fewest);
    physics::JointSettings Joint(const char* key, std::vector<std::string>& unknown);
    std::vector<physics::JointSettings> JointList(const char* key,
                                                  std::vector<std::string>& unknown);

    // Keys besides those read and those named as known without being read.
    void Unknown(std::initializer_list<const char*> alsoKnown,
                 std::vector<std::string>& unknown) const;

private:
    template <typename Fn>
    static auto Checked(Fn&& read) -> decltype(read()) {
        try {
            return read();
        } catch (const physics::JointSettingsError& e) {
            throw SettingsRangeError(e.what());
        }
    }

    const nlohmann::json& obj_;
    std::string where_;
    std::vector<std::string> read_;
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
