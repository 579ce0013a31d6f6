#include "app/settings.h"

#include "app/physics_settings_reader.h"

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <type_traits>

#include <fmt/format.h>

#include "platform/fatal_error.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/paths.h"

using nlohmann::json;

namespace app {

namespace {

[[noreturn]] void RangeError(const std::string& key, const std::string& what) {
    throw SettingsRangeError("\"" + key + "\" " + what);
}

// Runs `read`, adding the key to the library's message so a wrong type names its value.
template <typename Fn>
auto WithKey(const std::string& key, Fn&& read) -> decltype(read()) {
    try {
        return read();
    } catch (const json::type_error& e) {
        throw SettingsRangeError(std::string(e.what()) + " (\"" + key + "\")");
    }
}

template <typename T>
T Required(const json& obj, const char* key) {
    if constexpr (std::is_same_v<T, int32_t>) {
        // The library's own conversion wraps a number past the 32-bit range.
        const std::optional<int32_t> v =
            WithKey(key, [&] { return platform::JsonInt32(obj.at(key)); });
        if (!v) RangeError(key, "is out of the 32-bit integer range (" + obj.at(key).dump() + ")");
        return *v;
    } else {
        return WithKey(key, [&] { return obj.at(key).get<T>(); });
    }
}

template <typename T>
T Optional(const json& obj, const char* key, T fallback) {
    if (obj.is_object() && obj.contains(key)) return Required<T>(obj, key);
    return fallback;
}

std::vector<float> NumberList(const json& obj, const char* key) {
    return WithKey(key, [&] { return obj.at(key).get<std::vector<float>>(); });
}

std::array<float, 3> FirstThree(const json& obj, const char* key) {
    return WithKey(key, [&]() -> std::array<float, 3> {
        const json& arr = obj.at(key);
        return {arr.at(0).get<float>(), arr.at(1).get<float>(), arr.at(2).get<float>()};
    });
}

void RequireThree(const std::vector<float>& v, const std::string& key) {
    if (v.size() < 3)
        RangeError(key, "needs at least 3 numbers (has " + std::to_string(v.size()) + ")");
}

void RequirePositive(int32_t v, const std::string& key) {
    if (v <= 0) RangeError(key, "must be above 0 (is " + std::to_string(v) + ")");
}

void MergeKeyConfig(const json& obj, KeyConfigMap& map) {
    // Named references rather than structured bindings: clang 14 (the fuzz build) cannot
    // capture a binding in a lambda.
    for (const auto& item : obj.items()) {
        const json& value = item.value();
        map[item.key()] = WithKey(item.key(), [&] { return value.get<std::string>(); });
    }
}

}  // namespace

void WarnUnknownSettingsKeys(const json& obj, const std::string& where,
                             std::initializer_list<const char*> known) {
    if (!obj.is_object()) return;
    for (const auto& item : obj.items()) {
        bool found = false;
        for (const char* k : known) found = found || item.key() == k;
        if (found) continue;
        const std::string name = where.empty() ? item.key() : where + "." + item.key();
        platform::Log()->warn("setting.json: unknown key \"{}\" is not read", name);
    }
}

namespace {
// The keys of each mode's section.
constexpr std::initializer_list<const char*> kSectionKeys = {"stage_height",
                                                             "scale_down_rate",
                                                             "Gamma",
                                                             "Exposure",
                                                             "Saturation",
                                                             "Bleach",
                                                             "Defog",
                                                             "FogColor",
                                                             "RayForShade",
                                                             "RayForStageAndHair",
                                                             "OutlineThreshold",
                                                             "HairHighlightPosition",
                                                             "HairHighlightSharpness",
                                                             "HairHighlightIntensity",
                                                             "DiffuseThreshold",
                                                             "CameraHomeingLimitX",
                                                             "CameraHomeingLimitZ",
                                                             "tessellation_factor_outside",
                                                             "tessellation_factor_inside",
                                                             "specular_val",
                                                             "specular_rate",
                                                             "window_x",
                                                             "window_y",
                                                             "render_scale"};

// Every key outside the physics blocks, once, when the settings are read.
void WarnUnknownKeys(const json& root) {
    WarnUnknownSettingsKeys(
        root, "",
        {"window", "vr", "stage_type", "vr_hmd_pose_list", "switcher_camera_list", "master_volume",
         "use_simpler_model_numie", "use_simpler_model_gorin", "vr_move_limit", "physx",
         "KeyConfig", "KeyConfig_Window", "KeyConfig_VR"});
    for (const char* section : {"window", "vr"})
        if (root.contains(section))
            WarnUnknownSettingsKeys(root.at(section), section, kSectionKeys);
    size_t i = 0;
    for (const auto& entry : root.at("vr_hmd_pose_list"))
        WarnUnknownSettingsKeys(entry, fmt::format("vr_hmd_pose_list[{}]", i++),
                                {"rotate", "translate"});
    i = 0;
    for (const auto& entry : root.at("switcher_camera_list"))
        WarnUnknownSettingsKeys(entry, fmt::format("switcher_camera_list[{}]", i++),
                                {"rotate", "position"});
}
}  // namespace

int32_t MapStageType(const std::string& name) {
    if (name == "VORL") return 0;
    if (name == "Tulo.") return 1;
    // "none" asks for no stage; any other string is most likely a misspelt data set.
    if (name != "none")
        platform::Log()->warn(
            "setting.json: \"stage_type\" \"{}\" is none of \"VORL\", \"Tulo.\" (the data "
            "sets, spelt exactly) or \"none\"; no stage is drawn",
            name);
    return 2;
}

json ParseSettingsText(std::string text) {
    // A text-mode read on Windows turns CRLF into LF; byte positions in parse errors follow it.
    std::string cleaned;
    cleaned.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        cleaned += text[i];
    }
    return platform::ParseJson(cleaned);
}

Settings ReadSettings(const json& root, bool vrMode) {
    Settings s;
    const char* sectionName = vrMode ? "vr" : "window";
    s.isVR = vrMode;
    const json& section = root.at(sectionName);
    if (!section.is_object())
        throw json::type_error::create(
            302, std::string("\"") + sectionName + "\" must be an object", &section);

    s.stage_height = Required<float>(section, "stage_height");
    s.scale_down_rate = Required<float>(section, "scale_down_rate");
    s.Gamma = Required<float>(section, "Gamma");
    s.Exposure = Required<float>(section, "Exposure");
    s.Saturation = Required<float>(section, "Saturation");
    s.Bleach = Optional<float>(section, "Bleach", 0.0f);
    s.Defog = Optional<float>(section, "Defog", 0.0f);
    s.FogColor = section.contains("FogColor") ? NumberList(section, "FogColor")
                                              : std::vector<float>{1.0f, 1.0f, 1.0f};
    RequireThree(s.FogColor, "FogColor");
    s.RayForShade = NumberList(section, "RayForShade");
    RequireThree(s.RayForShade, "RayForShade");
    s.RayForStageAndHair = NumberList(section, "RayForStageAndHair");
    RequireThree(s.RayForStageAndHair, "RayForStageAndHair");
    s.OutlineThreshold = Required<float>(section, "OutlineThreshold");
    s.HairHighlightPosition = Required<float>(section, "HairHighlightPosition");
    s.HairHighlightSharpness = Required<float>(section, "HairHighlightSharpness");
    s.HairHighlightIntensity = Required<float>(section, "HairHighlightIntensity");
    s.DiffuseThreshold = Required<float>(section, "DiffuseThreshold");
    s.CameraHomeingLimitX = Required<float>(section, "CameraHomeingLimitX");
    s.CameraHomeingLimitZ = Required<float>(section, "CameraHomeingLimitZ");
    s.tessellation_factor_outside = Optional<float>(section, "tessellation_factor_outside", 1.0f);
    s.tessellation_factor_inside = Optional<float>(section, "tessellation_factor_inside", 1.0f);
    s.specular_val = Optional<float>(section, "specular_val", 15.0f);
    s.specular_rate = Optional<float>(section, "specular_rate", 0.035f);
    s.window_x = Optional<int32_t>(section, "window_x", 1920);
    s.window_y = Optional<int32_t>(section, "window_y", 1080);
    // Only the desktop window takes its size from here; VR mode uses a fixed small window.
    if (!vrMode) {
        RequirePositive(s.window_x, "window_x");
        RequirePositive(s.window_y, "window_y");
    }
    s.render_scale = Optional<int32_t>(section, "render_scale", 1);
    RequirePositive(s.render_scale, "render_scale");

    s.stage_type = MapStageType(Required<std::string>(root, "stage_type"));

    for (const auto& entry : root.at("vr_hmd_pose_list")) {
        VrHmdPose pose;
        pose.rotate = FirstThree(entry, "rotate");
        pose.translate = NumberList(entry, "translate");
        RequireThree(pose.translate, "translate");
        s.vr_hmd_pose_list.push_back(std::move(pose));
    }
    if (s.vr_hmd_pose_list.empty()) RangeError("vr_hmd_pose_list", "must not be empty");
    for (const auto& entry : root.at("switcher_camera_list")) {
        CameraPose pose;
        pose.rotate = FirstThree(entry, "rotate");
        pose.position = FirstThree(entry, "position");
        s.switcher_camera_list.push_back(pose);
    }
    if (s.switcher_camera_list.empty()) RangeError("switcher_camera_list", "must not be empty");

    s.master_volume = Optional<float>(root, "master_volume", 1.0f);
    s.use_simpler_model_numie = Optional<bool>(root, "use_simpler_model_numie", false);
    s.use_simpler_model_gorin = Optional<bool>(root, "use_simpler_model_gorin", false);
    s.vr_move_limit = Optional<float>(root, "vr_move_limit", -1.0f);

    ReadPhysxSection(root.at("physx"), s);

    WarnUnknownKeys(root);
    if (root.contains("KeyConfig")) MergeKeyConfig(root.at("KeyConfig"), s.keyConfig);
    const char* modeKeys = vrMode ? "KeyConfig_VR" : "KeyConfig_Window";
    if (root.contains(modeKeys)) MergeKeyConfig(root.at(modeKeys), s.keyConfig);
    return s;
}

Settings LoadSettings(const std::string& path, bool vrMode) {
    bool missing = false;
    std::string reason;
    const auto bytes = platform::ReadWholeFile(path, &missing, &reason);
    if (!bytes) {
        const std::string text =
            missing ? "setting.jsonがありません" : "setting.json cannot be read: " + reason;
        std::vector<std::string> lines = {text};
        if (missing) lines.push_back(platform::WhereLooked());
        throw platform::FatalError(1, std::move(lines), platform::MessageBoxText{text, "エラー"});
    }
    json root;
    try {
        root = ParseSettingsText(std::string(bytes->begin(), bytes->end()));
    } catch (const json::parse_error& e) {
        throw platform::FatalError(1,
                                   {"setting.json parse error",
                                    fmt::format("parse error at byte {}  {}", e.byte, e.what())});
    } catch (const json::exception& e) {
        // A number too large for a double is refused while parsing, like any other syntax fault.
        throw platform::FatalError(1, {"setting.json parse error", e.what()});
    }
    try {
        return ReadSettings(root, vrMode);
    } catch (const std::exception& e) {
        throw platform::FatalError(-1, {"設定ファイルに不備があります", e.what()}, std::nullopt,
                                   platform::FatalLevel::Error);
    }
}

Settings& Settings::Instance() {
    static Settings settings;
    return settings;
}

}  // namespace app
