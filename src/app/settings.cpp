/*
 * Turns the text of the settings file into one checked Settings value for the chosen mode.
 * LoadSettings reads the bytes, ParseSettingsText parses them, and ReadSettings takes the fields
 * from the mode's section, the root, the two pose lists and the physics section, and merges the
 * key bindings last. Missing required keys and bad values throw, while unknown keys only give a
 * warning. LoadSettings turns the failures of each stage into a FatalError, with status 1 for
 * reading and parsing and -1 for unusable content.
 */
#include "app/settings.h"

#include "app/physics_settings_reader.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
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

// Entries already in the map stay unless this object names the same key, in which case its action
// wins. A value that is not a string throws, possibly after earlier entries have been merged.
void MergeKeyConfig(const json& obj, const char* where, KeyConfigMap& map) {
    if (!obj.is_object())
        throw SettingsRangeError(
            fmt::format("\"{}\" must be an object of key names to action names", where));
    for (const auto& item : obj.items()) {
        if (!item.value().is_string())
            throw SettingsRangeError(
                fmt::format("\"{}.{}\" must be an action name (a string)", where, item.key()));
        map[item.key()] = item.value().get<std::string>();
    }
}

// Places and lengths in model units (about centimetres), and the largest picture side.
constexpr double kLargestPlace = 1e6;
constexpr int32_t kLargestImage = 16384;
constexpr int32_t kLargestRenderScale = 4;

}  // namespace

void WarnUnknownSettingsKeys(const json& obj, const std::string& where,
                             std::initializer_list<const char*> known) {
    // The section of the mode not in use can be of any type, since its values are not read; one
    // that is not an object is passed over here.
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
    // Names both mode sections and all three key tables, so one file can serve both modes without
    // warnings. What is inside physx is reported by ReadPhysxSection.
    WarnUnknownSettingsKeys(
        root, "",
        {"window", "vr", "stage_type", "vr_hmd_pose_list", "switcher_camera_list", "master_volume",
         "use_simpler_model_numie", "use_simpler_model_gorin", "vr_move_limit", "physx",
         "KeyConfig", "KeyConfig_Window", "KeyConfig_VR"});
    // The section of the other mode may be absent; if it is there, only its key names are compared
    // and its values go unchecked.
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

// The comparison is exact, so "vorl" gives 2 with a warning and "none" gives 2 without one.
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
        // Drops a carriage return only directly before a line feed; one standing alone or at the
        // very end is kept. In the four bytes a, CR, LF, b the b moves from offset 3 to offset 2.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        cleaned += text[i];
    }
    return platform::ParseJson(cleaned);
}

// Required keys are read straight through the readers and throw when absent; optional ones are
// tested with Has first. The first bad value ends the reading, so one run reports one error.
Settings ReadSettings(const json& root, bool vrMode) {
    Settings s;
    const char* sectionName = vrMode ? "vr" : "window";
    s.isVR = vrMode;
    SettingsObjectReader top(root, "");
    SettingsObjectReader section(top.At(sectionName), sectionName);
    // The fallback serves only an absent key: a value that is present but out of range still
    // throws. The fallback itself is not checked against the range.
    const auto optional = [](SettingsObjectReader& r, const char* key, double lowest,
                             double highest, float fallback) {
        return r.Has(key) ? r.Number(key, lowest, highest) : fallback;
    };

    // The ranges keep every value one the picture can be made with (README, "The other settings").
    s.stage_height = section.Number("stage_height", -kLargestPlace, kLargestPlace);
    // The world is scaled by it: 0 would shrink it to a point.
    s.scale_down_rate = section.Number("scale_down_rate", 1e-4, 100);
    s.Gamma = section.Number("Gamma", 0.1, 10);
    // The tone map scales by 2^Exposure.
    s.Exposure = section.Number("Exposure", -20, 20);
    s.Saturation = section.Number("Saturation", 0, 10);
    s.Bleach = optional(section, "Bleach", 0, 1, 0.0f);
    s.Defog = optional(section, "Defog", 0, 10, 0.0f);
    s.FogColor = section.Has("FogColor") ? section.Numbers("FogColor", 3)
                                         : std::vector<float>{1.0f, 1.0f, 1.0f};
    s.RayForShade = section.Numbers("RayForShade", 3);
    s.RayForStageAndHair = section.Numbers("RayForStageAndHair", 3);
    s.OutlineThreshold = section.Number("OutlineThreshold", 0, kLargestPlace);
    s.HairHighlightPosition =
        section.Number("HairHighlightPosition", -kLargestPlace, kLargestPlace);
    s.HairHighlightSharpness =
        section.Number("HairHighlightSharpness", -kLargestPlace, kLargestPlace);
    s.HairHighlightIntensity =
        section.Number("HairHighlightIntensity", -kLargestPlace, kLargestPlace);
    s.DiffuseThreshold = section.Number("DiffuseThreshold", -kLargestPlace, kLargestPlace);
    s.CameraHomeingLimitX = section.Number("CameraHomeingLimitX", 0, kLargestPlace);
    s.CameraHomeingLimitZ = section.Number("CameraHomeingLimitZ", 0, kLargestPlace);
    // The GPU subdivides a patch at most 64 times.
    s.tessellation_factor_outside = optional(section, "tessellation_factor_outside", 1, 64, 1.0f);
    s.tessellation_factor_inside = optional(section, "tessellation_factor_inside", 1, 64, 1.0f);
    s.specular_val = optional(section, "specular_val", 0, 1000, 15.0f);
    s.specular_rate = optional(section, "specular_rate", 0, 100, 0.035f);
    // Only the desktop window takes its size from here; VR mode uses a fixed small window.
    const int32_t fewest = vrMode ? std::numeric_limits<int32_t>::min() : 1;
    // In VR mode the bounds are the whole int32_t range, so any size that fits the type passes,
    // even a negative one.
    const int32_t most = vrMode ? std::numeric_limits<int32_t>::max() : kLargestImage;
    s.window_x = section.Has("window_x") ? section.Integer("window_x", fewest, most) : 1920;
    s.window_y = section.Has("window_y") ? section.Integer("window_y", fewest, most) : 1080;
    // On the desktop a 5000 pixel side passes at scale 3 (15000) and throws at scale 4 (20000),
    // the limit being 16384.
    s.render_scale =
        section.Has("render_scale") ? section.Integer("render_scale", 1, kLargestRenderScale) : 1;
    // The render targets are the window's size times the scale; the GPU's images have a limit.
    if (!vrMode && int64_t(std::max(s.window_x, s.window_y)) * s.render_scale > kLargestImage)
        throw SettingsRangeError(fmt::format(
            "\"{}.render_scale\" {} makes the picture {}x{}, larger than {} pixels a side",
            sectionName, s.render_scale, int64_t(s.window_x) * s.render_scale,
            int64_t(s.window_y) * s.render_scale, kLargestImage));

    s.stage_type = MapStageType(top.String("stage_type"));

    // The explicit return type hands back a reference into root; without it the lambda would
    // return a copy of the array. Empty arrays throw, so both pose lists have at least one entry
    // when ReadSettings returns.
    const auto list = [&](const char* key) -> const json& {
        const json& v = top.At(key);
        if (!v.is_array()) throw SettingsRangeError(fmt::format("\"{}\" must be an array", key));
        if (v.empty()) throw SettingsRangeError(fmt::format("\"{}\" must not be empty", key));
        return v;
    };
    size_t i = 0;
    for (const auto& entry : list("vr_hmd_pose_list")) {
        SettingsObjectReader r(entry, fmt::format("vr_hmd_pose_list[{}]", i++));
        VrHmdPose pose;
        // Numbers has thrown if there are fewer than three, so the indexes 0 to 2 are in range.
        // Extra angles are dropped here, while translate takes the whole array.
        const std::vector<float> rotate = r.Numbers("rotate", 3);
        pose.rotate = {rotate[0], rotate[1], rotate[2]};
        pose.translate = r.Numbers("translate", 3);
        s.vr_hmd_pose_list.push_back(std::move(pose));
    }
    i = 0;
    for (const auto& entry : list("switcher_camera_list")) {
        SettingsObjectReader r(entry, fmt::format("switcher_camera_list[{}]", i++));
        CameraPose pose;
        const std::vector<float> rotate = r.Numbers("rotate", 3);
        const std::vector<float> position = r.Numbers("position", 3);
        pose.rotate = {rotate[0], rotate[1], rotate[2]};
        pose.position = {position[0], position[1], position[2]};
        s.switcher_camera_list.push_back(pose);
    }

    // A volume above 1 amplifies; past 16 (24 dB) every song clips.
    s.master_volume = optional(top, "master_volume", 0, 16, 1.0f);
    // An absent key means false; a present one must be a real boolean, as 0 or 1 throws.
    s.use_simpler_model_numie =
        top.Has("use_simpler_model_numie") && top.Boolean("use_simpler_model_numie");
    s.use_simpler_model_gorin =
        top.Has("use_simpler_model_gorin") && top.Boolean("use_simpler_model_gorin");
    s.vr_move_limit = optional(top, "vr_move_limit", -kLargestPlace, kLargestPlace, -1.0f);

    ReadPhysxSection(top.At("physx"), s);

    // Comes after the reads because it takes both lists with at() and no check of its own; before
    // them, a missing list would surface as the JSON library's exception instead of the reader's.
    WarnUnknownKeys(root);
    // The shared table goes in first so that the mode's own table overrides it: if KeyConfig and
    // KeyConfig_Window both name "Key.A", desktop mode gets the action from KeyConfig_Window.
    if (root.contains("KeyConfig")) MergeKeyConfig(root.at("KeyConfig"), "KeyConfig", s.keyConfig);
    const char* modeKeys = vrMode ? "KeyConfig_VR" : "KeyConfig_Window";
    if (root.contains(modeKeys)) MergeKeyConfig(root.at(modeKeys), modeKeys, s.keyConfig);
    return s;
}

Settings LoadSettings(const std::string& path, bool vrMode) {
    bool missing = false;
    std::string reason;
    // The missing flag separates a file that is not there, whose message adds where the program
    // looked, from other read failures, whose message adds the reason.
    const auto bytes = platform::ReadWholeFile(path, &missing, &reason);
    if (!bytes) {
        const std::string text =
            missing ? "setting.jsonがありません" : "setting.json cannot be read: " + reason;
        std::vector<std::string> lines = {text};
        if (missing) lines.push_back(platform::WhereLooked());
        throw platform::FatalError(1, std::move(lines), platform::MessageBoxText{text, "エラー"});
    }
    json root;
    // parse_error derives from json::exception, so its handler has to come first or the byte
    // position would be lost. That position counts bytes after CRLF has been shortened to LF.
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
    // Catches std::exception, not just SettingsRangeError, so an exception from the JSON library
    // inside ReadSettings ends with the same heading and status -1.
    try {
        return ReadSettings(root, vrMode);
    } catch (const std::exception& e) {
        throw platform::FatalError(-1, {"設定ファイルに不備があります", e.what()}, std::nullopt,
                                   platform::FatalLevel::Error);
    }
}

// Holds default values until a loaded Settings is assigned to it, as the program's entry does at
// start-up. Assignment replaces the contents of the same object, so references to it taken earlier
// stay valid and see the new values.
Settings& Settings::Instance() {
    static Settings settings;
    return settings;
}

}  // namespace app
