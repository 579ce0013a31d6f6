#pragma once
// The key names of the bindings in setting.json: "Key." and a key name, a short alias
// without the prefix, or "Controller.Touch.Up", each mapped to a Windows virtual-key code.
#include <cstdint>
#include <string>
#include <unordered_map>

namespace VYN {

// The 247 names, built on first use and read only afterwards. Names compare exactly.
const std::unordered_map<std::string, uint8_t>& KeyNameTable();

}  // namespace VYN
