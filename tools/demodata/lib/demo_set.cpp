#include "demodata/demo_set.h"

#include <filesystem>
#include <fstream>

#include "demodata/demo_character.h"
#include "demodata/demo_girls.h"
#include "demodata/demo_show.h"
#include "demodata/demo_stage.h"
#include "demodata/gltf_writer.h"

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace demodata {

namespace {
// Joints along a strand swing within a cone of 60 degrees (30 each way) and are pulled
// back to their rest pose by a soft drive: the strands lag behind the dance and settle in
// about a second.
ordered_json SwingJoint(double coneDegrees, double stiffness, double damping) {
    return {{"enable_joint_limit_swing1", true}, {"enable_joint_limit_swing2", true},
            {"limit_angle", coneDegrees},        {"enable_joint_drive", true},
            {"drive_stiffness", stiffness},      {"drive_damping", damping}};
}

// Neighbouring strands keep their distance within a centimetre each way along every axis
// and turn against each other within a quarter turn, so that a skirt or a fringe can swing
// and flare as a whole.
ordered_json AcrossJoint() {
    return {{"enable_joint_limit_swing1", true}, {"enable_joint_limit_swing2", true},
            {"enable_joint_limit_twist", true},  {"limit_angle", 90.0},
            {"enable_linear_limit_x", true},     {"linear_limit_x_min", -1.0},
            {"linear_limit_x_max", 1.0},         {"enable_linear_limit_y", true},
            {"linear_limit_y_min", -1.0},        {"linear_limit_y_max", 1.0},
            {"enable_linear_limit_z", true},     {"linear_limit_z_min", -1.0},
            {"linear_limit_z_max", 1.0}};
}

ordered_json PhysicsBlock(float mass, int jointCount, bool yoko, const ordered_json& joint) {
    const ordered_json across = AcrossJoint();
    ordered_json block = {
        {"mass", mass},
        // Lengths and speeds in centimetres, like the figures.
        {"MaxLinearVelocity", 1000.0},
        {"MaxAngularVelocity", 10.0},
        {"MaxDepenetrationVelocity", 100.0},
        {"bone_x", 2.0},
        {"bone_z", 2.0},
        {"minPositionIters", 8},
        {"minVelocityIters", 2},
        {"materialStaticFriction", 0.5},
        {"materialDynamicFriction", 0.5},
        {"materialRestitution", 0.1},
        {"enable_yoko_joint", yoko},
        {"joint_count", jointCount},
        {"joint_vertical", joint},
    };
    if (yoko) block["joint_horizontal"] = across;
    return block;
}

// The world is written in the game's centimetres: the desktop draws it as it is, VR in metres.
// The outline threshold is a jump in view depth, in the units drawn: half a metre in both.
ordered_json Section(int width, int height, double scaleDownRate) {
    return {
        {"stage_height", 0.0},
        {"scale_down_rate", scaleDownRate},
        {"Gamma", 2.2},
        {"Exposure", 0.0},  // the tone map scales by 2^Exposure: 0 keeps the colours
        {"Saturation", 1.0},
        {"Bleach", 0.0},
        {"Defog", 0.0},
        {"FogColor", {1.0, 1.0, 1.0}},
        {"RayForShade", {-0.3, -1.0, -0.5}},
        {"RayForStageAndHair", {-0.3, -1.0, -0.5}},
        {"OutlineThreshold", 50.0 * scaleDownRate},
        {"HairHighlightPosition", 0.5},
        {"HairHighlightSharpness", 20.0},
        {"HairHighlightIntensity", 0.3},
        {"DiffuseThreshold", 0.5},
        {"CameraHomeingLimitX", 200.0},
        {"CameraHomeingLimitZ", 200.0},
        {"tessellation_factor_outside", 1.0},
        {"tessellation_factor_inside", 1.0},
        {"specular_val", 15.0},
        {"specular_rate", 0.035},
        {"window_x", width},
        {"window_y", height},
        {"render_scale", 1},
    };
}
}  // namespace

ordered_json DemoSettings() {
    ordered_json root;
    root["window"] = Section(1280, 720, 1.0);
    root["vr"] = Section(1280, 720, 0.01);
    root["stage_type"] = "VORL";
    // The headset's tracking space puts the eyes at standing height over its origin: the
    // presets move it into the audience, 6 m in front of the stage, and off to the right
    // turned towards the middle, as the desktop's first and third presets look.
    root["vr_hmd_pose_list"] =
        ordered_json::array({{{"rotate", {0.0, 0.0, 0.0}}, {"translate", {0.0, 0.0, 6.0}}},
                             {{"rotate", {0.0, 30.0, 0.0}}, {"translate", {3.0, 0.0, 5.0}}}});
    root["switcher_camera_list"] =
        ordered_json::array({{{"rotate", {0.0, 0.0, 0.0}}, {"position", {0.0, 150.0, 600.0}}},
                             {{"rotate", {-20.0, 0.0, 0.0}}, {"position", {0.0, 300.0, 800.0}}},
                             {{"rotate", {0.0, 30.0, 0.0}}, {"position", {300.0, 150.0, 500.0}}}});
    root["master_volume"] = 1.0;
    root["use_simpler_model_numie"] = false;
    root["use_simpler_model_gorin"] = false;
    root["vr_move_limit"] = -1.0;
    const ordered_json breastJoint = ordered_json::array({SwingJoint(20.0, 300.0, 20.0)});
    root["physx"] = {
        // Up to 8 workers step the girls' physics beside the main thread (fewer where there
        // are fewer processors).
        {"num_threads", 8},
        // The leg boxes stay clear of the skirts in the rest pose.
        {"leg_bone_x", 4.0},
        {"leg_bone_z", 4.0},
        {"hair", PhysicsBlock(0.1f, 4, true, SwingJoint(60.0, 10.0, 1.5))},
        // Skirts are softer: they trail the hips.
        {"skirt", PhysicsBlock(0.1f, 3, true, SwingJoint(60.0, 2.0, 0.5))},
        {"breast_s", PhysicsBlock(0.2f, 1, false, SwingJoint(60.0, 40.0, 4.0))},
        {"breast_m", PhysicsBlock(0.3f, 1, false, SwingJoint(60.0, 40.0, 4.0))},
        {"breast_l", PhysicsBlock(0.4f, 1, false, SwingJoint(60.0, 40.0, 4.0))},
        {"breast_joint_s", breastJoint},
        {"breast_joint_m", breastJoint},
        {"breast_joint_l", breastJoint},
    };
    // Shift with a number key turns its value down again.
    root["KeyConfig"] = {
        {"Key.W", "Application.Camera.Forward"},
        {"Key.S", "Application.Camera.Backward"},
        {"Key.A", "Application.Camera.Left"},
        {"Key.D", "Application.Camera.Right"},
        {"Key.Q", "Application.Camera.Up"},
        {"Key.E", "Application.Camera.Down"},
        {"Key.Up", "Application.Camera.Rotate.Up"},
        {"Key.Down", "Application.Camera.Rotate.Down"},
        {"Key.Left", "Application.Camera.Rotate.Left"},
        {"Key.Right", "Application.Camera.Rotate.Right"},
        {"Key.PageUp", "Application.Camera.Prev"},
        {"Key.PageDown", "Application.Camera.Next"},
        {"Key.G", "Application.Camera.Homeing.Enable"},
        {"Key.H", "Application.Camera.Homeing.Toggle"},
        {"Key.N", "Application.Show.Next"},
        {"Key.B", "Application.Show.Prev"},
        {"Key.R", "Application.Show.Reset"},
        {"Key.Space", "Application.Show.Pause"},
        {"Key.OemPeriod", "Application.Show.NextFrame"},
        {"Key.OemComma", "Application.Show.PrevFrame"},
        {"Key.F1", "Application.Render.DebugPrint"},
        {"Key.D1", "Application.Render.Tonemap.Gamma.Up"},
        {"S-Key.D1", "Application.Render.Tonemap.Gamma.Down"},
        {"Key.D2", "Application.Render.Tonemap.Exposure.Up"},
        {"S-Key.D2", "Application.Render.Tonemap.Exposure.Down"},
        {"Key.D3", "Application.Render.Tonemap.Saturation.Up"},
        {"S-Key.D3", "Application.Render.Tonemap.Saturation.Down"},
        {"Key.D4", "Application.Render.Tonemap.Bleach.Up"},
        {"S-Key.D4", "Application.Render.Tonemap.Bleach.Down"},
        {"Key.D5", "Application.Render.Tonemap.Defog.Up"},
        {"S-Key.D5", "Application.Render.Tonemap.Defog.Down"},
        {"Key.D6", "Application.Render.Ambient.HostGirl.Up"},
        {"S-Key.D6", "Application.Render.Ambient.HostGirl.Down"},
        {"Key.D7", "Application.Render.Specular.Val.Up"},
        {"S-Key.D7", "Application.Render.Specular.Val.Down"},
        {"Key.D8", "Application.Render.Specular.Rate.Up"},
        {"S-Key.D8", "Application.Render.Specular.Rate.Down"},
    };
    // The capture saves the desktop picture only.
    root["KeyConfig_Window"] = {{"Key.F12", "Application.Test.CaptureImage"}};
    root["KeyConfig_VR"] = {
        {"Controller.Button.Menu", "Application.Show.Next"},
        {"Controller.Button.Grip", "Application.Show.Pause"},
        {"Controller.Button.Trigger", "Application.Camera.Homeing.Enable"},
        {"Controller.Button.Touchpad.Left", "Application.Camera.VR.Rotate.Left"},
        {"Controller.Button.Touchpad.Right", "Application.Camera.VR.Rotate.Right"},
        {"Controller.Swipe.Touchpad.Left", "Application.Camera.Prev"},
        {"Controller.Swipe.Touchpad.Right", "Application.Camera.Next"},
    };
    return root;
}

bool WriteFile(const std::string& path, const std::string& bytes, std::string* error) {
    std::error_code ec;
    const fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

bool WriteDemoDataSet(const std::string& dir, std::string* error) {
    const fs::path root(dir);
    if (!WriteFile((root / "setting.json").string(), DemoSettings().dump(2) + "\n", error))
        return false;
    if (!WriteDemoShow(dir, error)) return false;
    if (!WriteDemoStages(dir, error)) return false;
    if (!WriteDemoGirls(dir, error)) return false;
    if (!WriteDemoGltfCostumes(dir, error)) return false;
    return true;
}

}  // namespace demodata
