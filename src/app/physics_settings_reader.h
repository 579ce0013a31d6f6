#pragma once
// The "physx" section of setting.json: read and checked once at start-up into plain
// settings, so that nothing below the application sees the file's JSON.
#include <nlohmann/json.hpp>

struct Settings;

// Fills the physics fields of `s` from the "physx" object. A missing key, a value of the
// wrong type or outside its range (README, "Physics settings") throws SettingsRangeError
// naming the key; a key that no physics object defines is logged as a warning, once.
void ReadPhysxSection(const nlohmann::json& physx, Settings& s);
