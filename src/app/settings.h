#pragma once
// setting.json: every tunable of the viewer, read once into the process-wide Settings.
#include <array>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/physics_settings_reader.h"

namespace app {

struct VrHmdPose {
    std::array<float, 3> rotate{};  // degrees
    std::vector<float> translate;   // at least three numbers
};

struct CameraPose {
    std::array<float, 3> position{};
    std::array<float, 3> rotate{};  // degrees
};

// Key name -> action name, in byte-wise order of the key names.
using KeyConfigMap = std::map<std::string, std::string>;

// The physics fields come from the "physx" section.
struct Settings : PhysxSettings {
    bool isVR = false;
    float stage_height = 0;
    float scale_down_rate = 0;
    float Gamma = 0, Exposure = 0, Saturation = 0, Bleach = 0, Defog = 0;
    std::vector<float> FogColor, RayForShade, RayForStageAndHair;
    float OutlineThreshold = 0, HairHighlightPosition = 0, HairHighlightSharpness = 0,
          HairHighlightIntensity = 0, DiffuseThreshold = 0;
    float specular_val = 0, specular_rate = 0;
    float CameraHomeingLimitX = 0, CameraHomeingLimitZ = 0;
    float tessellation_factor_outside = 0, tessellation_factor_inside = 0;
    int32_t window_x = 0, window_y = 0;
    int32_t render_scale = 0;
    int32_t stage_type = 0;  // 0 first data set, 1 second, 2 none
    bool use_simpler_model_numie = false, use_simpler_model_gorin = false;
    std::vector<VrHmdPose> vr_hmd_pose_list;
    std::vector<CameraPose> switcher_camera_list;
    KeyConfigMap keyConfig;
    float master_volume = 1.0f;
    float vr_move_limit = -1.0f;

    // The process-wide record; the entry fills it from "setting.json" (LoadSettings) for
    // the display mode of the command line before anything reads it.
    static Settings& Instance();
};

// Reads the values from a parsed document for the mode given. A missing key, a value of the
// wrong type or outside its range (README, "The other settings") throws SettingsRangeError naming
// the first offending value in reading order by its place ("window.Gamma").
Settings ReadSettings(const nlohmann::json& root, bool vrMode);

// Logs a warning naming each key of the object `obj` that is not among `known`; `where` is
// the object's place in setting.json ("" for the root, "window", "physx.hair", ...). A
// key that is misspelt is then never silently left unread.
void WarnUnknownSettingsKeys(const nlohmann::json& obj, const std::string& where,
                             std::initializer_list<const char*> known);

// Parses setting.json text (comments allowed, CRLF line ends as in a text-mode read).
nlohmann::json ParseSettingsText(std::string text);

// Loads `path`; a failure throws platform::FatalError: missing file status 1 (with a
// message box), parse error status 1, defective content status -1.
Settings LoadSettings(const std::string& path, bool vrMode);

// Maps the "stage_type" string: "VORL" 0, "Tulo." 1, anything else 2 (no stage), with a
// warning naming the valid values unless it is "none".
int32_t MapStageType(const std::string& name);

}  // namespace app
