/*
 * Checks how the settings document becomes a Settings value for the desktop or for VR. Most tests
 * take a fresh copy of the demo document, change a few keys, pass it to ReadSettings with the mode
 * flag, and then look at the resulting fields, the logged warnings or the text of the exception.
 * Because the demo is accepted unchanged in both modes, a refusal can be put down to the edit. The
 * tables of cases pair an edit with the key that the error has to name, so renaming a key or
 * rewording a message means changing them too. ParseSettingsText, the step from text to document,
 * is tested separately at the end.
 */
#include <functional>

#include <gtest/gtest.h>

#include "app/settings.h"
#include "demodata/demo_set.h"
#include "testing/log_capture.h"

using namespace app;

using nlohmann::json;

namespace {

// Goes through text and returns a new document, so edits made by one test or case do not reach the
// next.
json Demo() {
    return json::parse(demodata::DemoSettings().dump());
}

// Reads the same document twice, changing only the mode flag, so the differences between w and v
// come from the mode.
TEST(Settings, DemoFileLoadsInBothModes) {
    const Settings w = ReadSettings(Demo(), false);
    EXPECT_FALSE(w.isVR);
    EXPECT_EQ(w.window_x, 1280);
    EXPECT_EQ(w.stage_type, 0);
    EXPECT_FLOAT_EQ(w.Gamma, 2.2f);
    // Has to be an ASSERT: the next check indexes the list, which would be undefined behaviour if
    // it were empty.
    ASSERT_EQ(w.switcher_camera_list.size(), 3u);
    // The world is in centimetres: drawn as it is on the desktop, in metres in VR.
    EXPECT_FLOAT_EQ(w.switcher_camera_list[0].position[2], 600.0f);
    EXPECT_FLOAT_EQ(w.scale_down_rate, 1.0f);
    EXPECT_EQ(w.keyConfig.at("Key.N"), "Application.Show.Next");
    // A controller binding shows up only in the VR read below. It is looked up with count because
    // at() would throw on the absent key.
    EXPECT_FALSE(w.keyConfig.count("Controller.Button.Menu"));
    EXPECT_TRUE(w.hair.enable_yoko_joint);
    EXPECT_TRUE(w.hair.joint_horizontal.enable_joint_limit_swing1);
    EXPECT_EQ(w.breast_joint_l.size(), 1u);

    const Settings v = ReadSettings(Demo(), true);
    EXPECT_TRUE(v.isVR);
    // With 0.01 a position of 600 centimetres comes out as 6 metres.
    EXPECT_FLOAT_EQ(v.scale_down_rate, 0.01f);
    EXPECT_EQ(v.keyConfig.at("Controller.Button.Menu"), "Application.Show.Next");
}

// First removes optional keys and checks the values that replace them, then gives values of
// unusual but accepted types. The second read uses the same stripped document, so keys not set
// again still take their defaults.
TEST(Settings, DefaultsAndCoercions) {
    json j = Demo();
    // Erasing a key that is absent does nothing in nlohmann::json, so the list need not match the
    // demo exactly.
    for (const char* k : {"Bleach", "Defog", "FogColor", "tessellation_factor_outside",
                          "tessellation_factor_inside", "specular_val", "specular_rate", "window_x",
                          "window_y", "render_scale"})
        j["window"].erase(k);
    // All three binding objects have to go for the map to end up empty, since the shared one and
    // the mode's own are merged.
    for (const char* k : {"master_volume", "use_simpler_model_numie", "use_simpler_model_gorin",
                          "vr_move_limit", "KeyConfig", "KeyConfig_Window", "KeyConfig_VR"})
        j.erase(k);
    Settings s = ReadSettings(j, false);
    EXPECT_FLOAT_EQ(s.Bleach, 0.0f);
    // The extra parentheses keep the braced list together as one macro argument; the preprocessor
    // would otherwise split it at its commas.
    EXPECT_EQ(s.FogColor, (std::vector<float>{1, 1, 1}));
    EXPECT_FLOAT_EQ(s.tessellation_factor_outside, 1.0f);
    EXPECT_FLOAT_EQ(s.specular_val, 15.0f);
    EXPECT_FLOAT_EQ(s.specular_rate, 0.035f);
    // The demo holds 1280 here, so 1920 can only be the default.
    EXPECT_EQ(s.window_x, 1920);
    EXPECT_EQ(s.window_y, 1080);
    EXPECT_EQ(s.render_scale, 1);
    EXPECT_FLOAT_EQ(s.master_volume, 1.0f);
    EXPECT_FLOAT_EQ(s.vr_move_limit, -1.0f);
    EXPECT_TRUE(s.keyConfig.empty());  // no bindings at all

    j["window"]["specular_val"] = 1;                        // integer read as a number
    // The fraction is cut off, not rounded: 1.9 gives 1, where rounding would give 2.
    j["window"]["render_scale"] = 1.9;                      // integer part of a fraction
    j["window"]["Gamma"] = true;                            // booleans count as 1 and 0
    j["switcher_camera_list"][0]["rotate"] = {1, 2, 3, 4};  // more than three: first three
    s = ReadSettings(j, false);
    EXPECT_FLOAT_EQ(s.specular_val, 1.0f);
    EXPECT_EQ(s.render_scale, 1);
    EXPECT_FLOAT_EQ(s.Gamma, 1.0f);
    EXPECT_EQ(s.switcher_camera_list[0].rotate, (std::array<float, 3>{1, 2, 3}));
}

TEST(Settings, StageTypeMapping) {
    // Any string but the data sets' exact names draws no stage; only "none" says so
    // without a warning naming the valid values.
    struct Case {
        // The name is compared exactly, including case, the final dot and trailing spaces: "Tulo."
        // gives 1, while "tulo." and "TULO" fall through to 2, the same value as "none".
        const char* name;
        int32_t type;
        bool warned;
    } cases[] = {{"VORL", 0, false}, {"Tulo.", 1, false}, {"none", 2, false}, {"tulo.", 2, true},
                 {"VORL ", 2, true}, {"", 2, true},       {"TULO", 2, true}};
    for (const auto& c : cases) {
        // Each name gets its own capture, so a warning caused by an earlier name is not mistaken
        // for one caused by this name.
        LogCapture log;
        json j = Demo();
        j["stage_type"] = c.name;
        EXPECT_EQ(ReadSettings(j, false).stage_type, c.type) << c.name;
        const std::string warning = std::string("warning setting.json: \"stage_type\" \"") +
                                    c.name + "\" is none of \"VORL\", \"Tulo.\"";
        // Comparing the two booleans tests both directions: "tulo." must log the warning, and
        // "none" must not.
        EXPECT_EQ(log.Text().find(warning) != std::string::npos, c.warned) << log.Text();
    }
}

// The section and the bindings of the other mode may be absent or malformed without stopping the
// read. Bindings start from "KeyConfig", and the mode's own object then replaces entries with the
// same key.
TEST(Settings, OnlyTheModesOwnSectionAndBindingsAreRead) {
    json j = Demo();
    // Nlohmann::json turns a braced list into an object when every element is a pair starting with
    // a string, as here.
    j["KeyConfig"] = {{"Key.Up", "Application.Camera.Up"}, {"Key.A", "Application.Camera.Left"}};
    j["KeyConfig_VR"] = {{"Key.Up", "Application.Camera.Down"}};
    j["KeyConfig_Window"] = 5;  // never looked at in VR mode
    json vrOnly = j;
    vrOnly.erase("window");
    const Settings v = ReadSettings(vrOnly, true);
    // Key.Up is in both objects and takes the VR action; Key.A is only in the shared one and is
    // kept.
    EXPECT_EQ(v.keyConfig.at("Key.Up"), "Application.Camera.Down");
    EXPECT_EQ(v.keyConfig.at("Key.A"), "Application.Camera.Left");

    json windowOnly = j;
    windowOnly.erase("vr");
    // The copy still holds the 5 set above, which a desktop read would refuse, so an object has to
    // replace it. Being empty, it overrides nothing, and Key.Up keeps the shared action even
    // though "KeyConfig_VR" names another.
    windowOnly["KeyConfig_Window"] = json::object();
    EXPECT_EQ(ReadSettings(windowOnly, false).keyConfig.at("Key.Up"), "Application.Camera.Up");
}

// While enable_yoko_joint is false, both hair joint blocks may be left out and come back as
// default JointSettings. Turning the flag on in the same document makes the read fail, so the flag
// alone decides.
TEST(Settings, JointBlocks) {
    json j = Demo();
    j["physx"]["hair"]["enable_yoko_joint"] = false;
    j["physx"]["hair"].erase("joint_horizontal");
    j["physx"]["hair"].erase("joint_vertical");
    Settings s = ReadSettings(j, false);
    EXPECT_EQ(s.hair.joint_horizontal, physics::JointSettings{});
    EXPECT_EQ(s.hair.joint_vertical, physics::JointSettings{});

    j["physx"]["hair"]["enable_yoko_joint"] = true;
    EXPECT_THROW(ReadSettings(j, false), SettingsRangeError);
}

// Every defective file is refused with a message naming the offending key by its place.
TEST(Settings, DefectiveContentNamesTheKey) {
    // The key is searched for as a substring of the message, so a row can give a whole phrase or
    // just a fragment such as num_threads.
    struct Case {
        const char* key;
        std::function<void(json&)> edit;
    } cases[] = {
        {"\"window.stage_height\" is missing",
         [](json& j) {
             // Two required keys are gone, and the message must report stage_height even though
             // Gamma is missing as well.
             j["window"].erase("stage_height");
             j["window"].erase("Gamma");
         }},
        {"\"window.specular_val\" must be a number",
         [](json& j) { j["window"]["specular_val"] = "15"; }},
        {"\"window.render_scale\" must be from 1",
         [](json& j) { j["window"]["render_scale"] = 0; }},
        {"\"window.window_x\" must be from 1", [](json& j) { j["window"]["window_x"] = -5; }},
        {"\"window.window_y\"", [](json& j) { j["window"]["window_y"] = 0; }},
        // Past the 32-bit range: refused, not wrapped (4294967297 would become 1).
        {"\"window.window_x\"", [](json& j) { j["window"]["window_x"] = 4294967297LL; }},
        {"\"window.render_scale\"", [](json& j) { j["window"]["render_scale"] = 4294967297.5; }},
        {"num_threads", [](json& j) { j["physx"]["num_threads"] = -2147483649LL; }},
        {"joint_count", [](json& j) { j["physx"]["hair"]["joint_count"] = 1e300; }},
        {"num_threads", [](json& j) { j["physx"]["num_threads"] = -1; }},
        {"\"window.FogColor\" needs at least 3 numbers",
         [](json& j) {
             j["window"]["FogColor"] = {1, 1};
         }},
        {"\"window.RayForShade\"", [](json& j) { j["window"]["RayForShade"] = {1}; }},
        {"\"window.RayForStageAndHair\"",
         [](json& j) { j["window"]["RayForStageAndHair"] = json::array(); }},
        {"\"window.RayForShade\" must hold numbers only",
         [](json& j) {
             // Three elements satisfy the length check, so it is the string among them that causes
             // the refusal.
             j["window"]["RayForShade"] = {1, "2", 3};
         }},
        {"\"vr_hmd_pose_list\" must not be empty",
         [](json& j) { j["vr_hmd_pose_list"] = json::array(); }},
        {"\"switcher_camera_list\" must not be empty",
         [](json& j) { j["switcher_camera_list"] = json::array(); }},
        {"\"vr_hmd_pose_list[1].translate\" needs at least 3 numbers",
         [](json& j) {
             // List elements are named by their index counted from zero, so the second pose
             // appears as [1].
             j["vr_hmd_pose_list"][1]["translate"] = {1, 2};
         }},
        {"\"switcher_camera_list[0].position\" needs at least 3 numbers",
         [](json& j) {
             j["switcher_camera_list"][0]["position"] = {1, 2};
         }},
        {"\"vr_hmd_pose_list[0].rotate\" needs at least 3 numbers",
         [](json& j) {
             j["vr_hmd_pose_list"][0]["rotate"] = {1, 2};
         }},
        {"\"vr_hmd_pose_list[1].rotate\" is missing",
         [](json& j) { j["vr_hmd_pose_list"][1].erase("rotate"); }},
        {"\"vr_hmd_pose_list[0]\" must be an object",
         [](json& j) { j["vr_hmd_pose_list"][0] = 3; }},
        {"\"window\" is missing", [](json& j) { j.erase("window"); }},
        {"\"window\" must be an object", [](json& j) { j["window"] = 1; }},
        {"\"stage_type\" must be a string", [](json& j) { j["stage_type"] = 0; }},
        {"\"KeyConfig.Key.A\" must be an action name",
         [](json& j) { j["KeyConfig"]["Key.A"] = 3; }},
        {"\"KeyConfig_Window\" must be an object",
         [](json& j) { j["KeyConfig_Window"] = json::array(); }},
        {"\"use_simpler_model_gorin\" must be true or false",
         [](json& j) { j["use_simpler_model_gorin"] = 1; }},
        {"breast_joint_m", [](json& j) { j["physx"].erase("breast_joint_m"); }},
        {"minVelocityIters", [](json& j) { j["physx"]["skirt"].erase("minVelocityIters"); }},
    };
    // Any std::exception will do here, as only the message is compared. ADD_FAILURE records an
    // accepted document without throwing, so the remaining rows still run.
    for (const auto& c : cases) {
        json j = Demo();
        c.edit(j);
        try {
            ReadSettings(j, false);
            ADD_FAILURE() << "accepted: " << c.key;
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos)
                << c.key << " not in: " << e.what();
        }
    }
}

// Every physics value that would break the simulation is refused while the settings are
// read, naming its key; nothing of the file reaches the physics unchecked.
TEST(Settings, UnsoundPhysicsValuesNameTheKey) {
    // Unlike the table above, these rows must raise SettingsRangeError, even for a wrong type such
    // as a string mass. Another exception type would leave the loop and fail the test.
    struct Case {
        const char* key;
        std::function<void(json&)> edit;
    } cases[] = {
        {"physx.hair.MaxLinearVelocity",
         [](json& j) { j["physx"]["hair"]["MaxLinearVelocity"] = -1; }},
        {"physx.skirt.MaxAngularVelocity",
         [](json& j) { j["physx"]["skirt"]["MaxAngularVelocity"] = -0.5; }},
        {"physx.breast_m.MaxDepenetrationVelocity",
         [](json& j) { j["physx"]["breast_m"]["MaxDepenetrationVelocity"] = -3; }},
        {"physx.hair.bone_x", [](json& j) { j["physx"]["hair"]["bone_x"] = 1e-4; }},
        {"physx.hair.bone_z", [](json& j) { j["physx"]["hair"]["bone_z"] = 1e-6; }},
        {"physx.skirt.bone_x", [](json& j) { j["physx"]["skirt"]["bone_x"] = 1e4; }},
        {"physx.skirt.bone_z", [](json& j) { j["physx"]["skirt"]["bone_z"] = 0; }},
        {"physx.leg_bone_x", [](json& j) { j["physx"]["leg_bone_x"] = -4; }},
        {"physx.leg_bone_z", [](json& j) { j["physx"]["leg_bone_z"] = 1e5; }},
        {"physx.breast_s.mass", [](json& j) { j["physx"]["breast_s"]["mass"] = 0; }},
        {"physx.breast_l.mass", [](json& j) { j["physx"]["breast_l"]["mass"] = 1e6; }},
        {"physx.hair.mass", [](json& j) { j["physx"]["hair"]["mass"] = -1; }},
        {"physx.hair.minPositionIters",
         [](json& j) { j["physx"]["hair"]["minPositionIters"] = 0; }},
        {"physx.hair.minVelocityIters",
         [](json& j) { j["physx"]["hair"]["minVelocityIters"] = 300; }},
        {"physx.hair.materialRestitution",
         [](json& j) { j["physx"]["hair"]["materialRestitution"] = 2; }},
        {"physx.hair.materialDynamicFriction",
         [](json& j) { j["physx"]["hair"]["materialDynamicFriction"] = -1; }},
        {"physx.hair.joint_count", [](json& j) { j["physx"]["hair"]["joint_count"] = -1; }},
        {"physx.hair.mass", [](json& j) { j["physx"]["hair"]["mass"] = "heavy"; }},
        {"physx.hair.enable_yoko_joint",
         [](json& j) { j["physx"]["hair"]["enable_yoko_joint"] = 1; }},
        {"physx.skirt", [](json& j) { j["physx"]["skirt"] = json::array(); }},
        // Joint objects: types and ranges.
        {"physx.hair.joint_vertical.limit_angle",
         [](json& j) { j["physx"]["hair"]["joint_vertical"]["limit_angle"] = "wide"; }},
        {"physx.skirt.joint_horizontal.distance_limit",
         [](json& j) {
             // The limit is switched on together with its bad value, so the row does not depend on
             // whether the demo enables it.
             j["physx"]["skirt"]["joint_horizontal"]["enable_distance_limit"] = true;
             j["physx"]["skirt"]["joint_horizontal"]["distance_limit"] = 0;
         }},
        {"physx.hair.joint_vertical.linear_limit_z_min",
         [](json& j) {
             // The reference matters, since a copy would leave the document unedited. The fault
             // lies in the pair, a minimum of 2 above a maximum of 1, and the error is reported
             // under the minimum's key.
             auto& v = j["physx"]["hair"]["joint_vertical"];
             v["enable_linear_limit_z"] = true;
             v["linear_limit_z_min"] = 2;
             v["linear_limit_z_max"] = 1;
         }},
        {"physx.breast_joint_l[0].limit_stiffness",
         [](json& j) { j["physx"]["breast_joint_l"][0]["limit_stiffness"] = -1; }},
        {"physx.breast_joint_s.enable_joint_drive",
         [](json& j) {
             // The nested braces build an object, so a single joint takes the place of the list;
             // its key therefore has no index, unlike breast_joint_l[0] above.
             j["physx"]["breast_joint_s"] = {{"enable_joint_drive", "on"}};
         }},
    };
    for (const auto& c : cases) {
        json j = Demo();
        c.edit(j);
        try {
            ReadSettings(j, false);
            ADD_FAILURE() << "accepted: " << c.key;
        } catch (const SettingsRangeError& e) {
            // The quotes force a match on the full key: a message about "physx.skirt.bone_x" does
            // not satisfy the row for "physx.skirt".
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + c.key + "\""),
                      std::string::npos)
                << c.key << " not in: " << e.what();
        }
    }
}

// A key that no physics object defines is a warning naming it, once; the rest is read.
TEST(Settings, UnknownPhysicsKeysAreWarnedOnce) {
    json j = Demo();
    // The four unknown keys sit at different depths: in a joint block, in a body's object, in a
    // list element and directly under physx.
    j["physx"]["hair"]["joint_vertical"]["swing_limit_y"] = 20;
    j["physx"]["skirt"]["bone_y"] = 1;
    j["physx"]["breast_joint_m"][0]["twist_limit"] = 5;
    j["physx"]["gravity"] = -981;
    LogCapture log;
    const Settings s = ReadSettings(j, false);
    EXPECT_TRUE(s.hair.joint_vertical.enable_joint_limit_swing1);
    const std::string text = log.Text();
    for (const char* key : {"physx.hair.joint_vertical.swing_limit_y", "physx.skirt.bone_y",
                            "physx.breast_joint_m[0].twist_limit", "physx.gravity"}) {
        // The second search starts one character past the first hit, so it finds only a repeat. If
        // the first search fails, npos + 1 wraps to 0 and the second finds nothing either, leaving
        // one failure per key.
        const auto at = text.find(std::string("\"") + key + "\"");
        EXPECT_NE(at, std::string::npos) << key << " not in: " << text;
        EXPECT_EQ(text.find(std::string("\"") + key + "\"", at + 1), std::string::npos) << key;
    }
    // Exactly four lines also rules out warnings about keys the test did not add.
    EXPECT_EQ(log.Lines().size(), 4u) << text;

    // The demo's own file holds none.
    LogCapture quiet;
    ReadSettings(Demo(), false);
    EXPECT_TRUE(quiet.Lines().empty()) << quiet.Text();
}

// The rendering and sound values outside the range a picture can be made with are refused
// at start-up, naming the key and its range; the values at the ends of a range are taken.
TEST(Settings, WindowValuesOutOfRangeNameTheKeyAndRange) {
    // The value is a json so that integers and floating-point numbers fit in one table, and it is
    // written back with dump() to label a failure.
    struct Case {
        const char* key;
        json value;
        const char* message;  // empty: accepted
    } cases[] = {
        {"render_scale", 100, "\"window.render_scale\" must be from 1 to 4 (is 100)"},
        {"render_scale", 4, ""},
        {"scale_down_rate", 0, "\"window.scale_down_rate\" must be from 0.0001 to 100 (is 0)"},
        {"Gamma", 0, "\"window.Gamma\" must be from 0.1 to 10 (is 0)"},
        {"Gamma", 10, ""},
        {"Exposure", 1e38, "\"window.Exposure\" must be from -20 to 20"},
        {"Exposure", -20, ""},
        {"tessellation_factor_outside", 1e30,
         "\"window.tessellation_factor_outside\" must be from 1 to 64"},
        {"tessellation_factor_inside", -64,
         "\"window.tessellation_factor_inside\" must be from 1 to 64 (is -64)"},
        {"tessellation_factor_inside", 64, ""},
        {"Bleach", 2, "\"window.Bleach\" must be from 0 to 1 (is 2)"},
        {"Saturation", -1, "\"window.Saturation\" must be from 0 to 10"},
        {"CameraHomeingLimitX", -1, "\"window.CameraHomeingLimitX\" must be from 0"},
        {"window_x", 20000, "\"window.window_x\" must be from 1 to 16384 (is 20000)"},
    };
    for (const Case& c : cases) {
        json j = Demo();
        j["window"][c.key] = c.value;
        const std::string what = std::string(c.key) + " = " + c.value.dump();
        try {
            ReadSettings(j, false);
            // Reaching this line means the value was accepted, which is right only for a row
            // without a message.
            EXPECT_STREQ(c.message, "") << what << " accepted";
        } catch (const SettingsRangeError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << what << ": " << e.what();
            // The search above succeeds for an empty message, because an empty string is found in
            // any text. This check is what catches a refusal of a value that should have been
            // accepted.
            EXPECT_NE(std::string(c.message), "") << what << ": " << e.what();
        }
    }
    // The picture's size is the window's times the scale: 8192 x 4 passes no GPU.
    json big = Demo();
    // Each value is within its own range, up to 16384 and up to 4, but the product of 32768 is
    // refused, so the two have to be checked together.
    big["window"]["window_x"] = 8192;
    big["window"]["render_scale"] = 4;
    EXPECT_THROW(ReadSettings(big, false), SettingsRangeError);
    json volume = Demo();
    // This key is at the top level of the document, so the message names it without the "window."
    // prefix.
    volume["master_volume"] = -5;
    try {
        ReadSettings(volume, false);
        ADD_FAILURE() << "master_volume -5 accepted";
    } catch (const SettingsRangeError& e) {
        EXPECT_NE(std::string(e.what()).find("\"master_volume\" must be from 0 to 16 (is -5)"),
                  std::string::npos)
            << e.what();
    }
}

// VR mode sizes its own small window, so the "vr" section's window size is not checked.
TEST(Settings, WindowSizeIsCheckedForTheDesktopOnly) {
    json j = Demo();
    j["vr"]["window_x"] = -1;
    j["vr"]["window_y"] = 0;
    // The zero comes back as read, neither refused nor replaced by a default.
    EXPECT_EQ(ReadSettings(j, true).window_y, 0);
    j["window"]["window_y"] = 0;
    EXPECT_THROW(ReadSettings(j, false), SettingsRangeError);
    // The range of the number itself still counts in both modes.
    j["vr"]["window_x"] = 4294967297LL;
    // The -1 above fitted in 32 bits and passed; 4294967297 is 2^32 + 1 and cannot be stored, so
    // it is refused even where the window size is ignored.
    EXPECT_THROW(ReadSettings(j, true), SettingsRangeError);
}

TEST(SettingsText, CommentsAndCrlf) {
    const json j = ParseSettingsText("// head\r\n{\r\n  /* block */ \"a\": 1 // tail\r\n}\r\n");
    EXPECT_EQ(j.at("a"), 1);
    try {
        ParseSettingsText("{\r\n\"a\": }");
        FAIL();
    } catch (const json::parse_error& e) {
        // The closing brace is the eighth byte when the line end counts as one: brace, line end,
        // three for the quoted a, colon, space, brace. Counting CR and LF separately would give 9.
        EXPECT_EQ(e.byte, 8u);  // counted with CR LF read as one line end
    }
    EXPECT_THROW(ParseSettingsText(""), json::parse_error);
}

}  // namespace
