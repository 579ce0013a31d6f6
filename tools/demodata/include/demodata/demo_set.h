#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace demodata {

// A complete setting.json for the demo data set: both mode sections, presets,
// physics blocks and key bindings.
nlohmann::ordered_json DemoSettings();

// Writes the whole demo working directory into `dir` (created when missing).
// Returns false with `error` set when a file cannot be written.
bool WriteDemoDataSet(const std::string& dir, std::string* error);

// Writes `bytes` to `path`, creating parent folders.
bool WriteFile(const std::string& path, const std::string& bytes, std::string* error);

}  // namespace demodata
