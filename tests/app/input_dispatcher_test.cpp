/*
 * Checks the way from a key name in the settings to the actions fired in a frame. The name table
 * is tested by itself first; the other tests build a Rig, which binds a settings map, keeps the
 * warnings this logged, and then dispatches frames against a keyboard, a clock value and
 * controller flags set by the test. Fired actions come back as the strings recorded by the fake
 * context, so each expectation covers the order and the number of firings as well as their kind. A
 * Rig keeps its firing times between frames, which is why table-driven tests make a new one per
 * case.
 */
#include "app/input_dispatcher.h"

#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/fake_action_context.h"
#include "app/key_name_table.h"
#include "testing/log_capture.h"

using namespace app;

namespace {

// Left and right modifiers have codes of their own, all within the 160 to 165 that the name table
// must not contain.
constexpr uint8_t kLShift = 160, kRShift = 161, kLCtrl = 162, kRCtrl = 163, kLAlt = 164;
constexpr uint8_t kUp = 38;

TEST(KeyNameTable, NamesAliasesAndWhatIsNotThere) {
    const auto& table = VYN::KeyNameTable();
    // The count is of names, not of keys: aliases add entries, so "Key.Enter" and "Enter" are two
    // entries for code 13.
    EXPECT_EQ(table.size(), 247u);
    struct Case {
        const char* name;
        int code;  // -1: not a name
    } cases[] = {
        {"Key.Back", 8},
        {"Key.Enter", 13},
        {"Enter", 13},
        {"Key.D0", 48},
        {"D9", 57},
        {"Key.A", 65},
        {"Z", 90},
        {"NumPad0", 96},
        {"Key.NumPad9", 105},
        {"F1", 112},
        {"Key.F24", 135},
        {"F24", 135},
        {"Key.Scroll", 145},
        {"Key.BrowserBack", 166},
        {"Key.OemSemicolon", 186},
        {"OemBackslash", 226},
        {"Key.Oem8", 223},
        {"Key.Pa1", 253},
        {"Key.OemClear", 254},
        {"Controller.Touch.Up", 226},
        // Aliases exist only for some keys.
        {"Back", -1},
        {"Pause", -1},
        {"Insert", -1},
        {"Oem8", -1},
        {"F25", -1},
        // Exact names only: case, blanks and the modifier keys.
        {"key.A", -1},
        {"Key.a", -1},
        {"a", -1},
        {"Key.A ", -1},
        {"Key.LeftShift", -1},
        {"Key.RightShift", -1},
        {"Key.LeftControl", -1},
        {"Key.RightAlt", -1},
        {"Touch.Up", -1},
    };
    for (const Case& c : cases) {
        const auto it = table.find(c.name);
        if (c.code < 0) {
            EXPECT_EQ(it, table.end()) << c.name;
        } else {
            // This has to be an ASSERT: it leaves the test before the next line would dereference
            // end().
            ASSERT_NE(it, table.end()) << c.name;
            EXPECT_EQ(it->second, c.code) << c.name;
        }
    }
    // Goes over the whole table, so a newly added name is checked too. An unprefixed name must
    // have a "Key." twin with the same code, as "D9" needs "Key.D9"; at() throws, and so fails the
    // test, if the twin is absent. "Controller.Touch.Up" is exempt because it stands without one.
    for (const auto& [name, code] : table) {
        EXPECT_FALSE(code >= 160 && code <= 165) << name << " binds a modifier key";
        if (name.rfind("Key.", 0) != 0 && name != "Controller.Touch.Up") {
            EXPECT_EQ(table.at("Key." + name), code) << name << " is an alias of its key";
        }
    }
}

// Returns a reference to its public flags, so a test sets the device's state by writing to
// `flags`.
class FakeController final : public VYN::ControllerSource {
public:
    const VYN::ControllerFlags& Controllers() const override { return flags; }
    VYN::ControllerFlags flags;
};

// One dispatcher over a keyboard, a mouse and a fake context.
struct Rig {
    // The dispatcher is given pointers to the keyboard and mouse and also the context, so these
    // members must stay declared before it: they are then built first and destroyed last.
    explicit Rig(const KeyConfigMap& config, DisplayMode mode = DisplayMode::Desktop,
                 const VYN::ControllerSource* device = nullptr)
        : dispatcher(&keyboard, &mouse, context, mode, device) {
        dispatcher.BindAll(config);
        // Copied right after binding, so the list holds only what BindAll reported and nothing
        // logged by later frames.
        warnings = log.Lines();
    }
    // Replaces the held keys rather than adding to them: Reset drops earlier presses first, and an
    // empty list lets go of everything.
    void Hold(std::initializer_list<uint8_t> keys) {
        keyboard.Reset();
        for (uint8_t k : keys) keyboard.KeyDown(k);
    }
    // Returns only this frame's calls, since the list is emptied before dispatching. The default
    // clock value lies far beyond the longest repeat interval used here, 1000 ms, so the first
    // firing in a new Rig is not held back by it.
    std::vector<std::string> Frame(uint32_t now = 100000) {
        context.calls.clear();
        dispatcher.Dispatch(now);
        return context.calls;
    }

    LogCapture log;  // before the dispatcher, so its warnings are caught
    platform::Keyboard keyboard;
    platform::Mouse mouse;
    FakeActionContext context;
    VYN::InputDispatcher dispatcher;
    std::vector<std::string> warnings;
};

using Calls = std::vector<std::string>;

// Name parsing, binding order and modifier exactness, from the settings' map to the
// actions fired in one frame.
TEST(InputDispatcher, BindingsFireByNameModifiersAndOrder) {
    // The order in which entries are written in `config` does not matter; `fired` follows the
    // byte-wise order of the names. For example "C-S-A" sorts before "S-C-Key.A", so its "move 0
    // -1 0" is expected first although it is written second.
    struct Case {
        const char* what;
        KeyConfigMap config;
        std::vector<uint8_t> held;
        Calls fired;
    } cases[] = {
        {"alias and full name both fire, alias first (byte-wise order)",
         {{"Key.A", "Application.Camera.Down"}, {"A", "Application.Camera.Up"}},
         {'A'},
         {"move 0 1 0", "move 0 -1 0"}},
        {"unprefixed key is silent while Shift is held",
         {{"Key.Up", "Application.Camera.Rotate.Up"}},
         {kUp, kLShift},
         {}},
        {"unprefixed key is silent while Ctrl is held",
         {{"Up", "Application.Camera.Rotate.Up"}},
         {kUp, kRCtrl},
         {}},
        {"Alt plays no part",
         {{"Up", "Application.Camera.Rotate.Up"}},
         {kUp, kLAlt},
         {"turn 1 0 0"}},
        {"S- fires with either Shift",
         {{"S-Key.Up", "Application.Camera.Rotate.Up"}, {"S-Key.A", "Application.Camera.Up"}},
         {kUp, 'A', kRShift},
         {"move 0 1 0", "turn 1 0 0"}},
        {"S- is silent without Shift", {{"S-Key.Up", "Application.Camera.Rotate.Up"}}, {kUp}, {}},
        {"S- is silent with Ctrl too",
         {{"S-Key.Up", "Application.Camera.Rotate.Up"}},
         {kUp, kLShift, kLCtrl},
         {}},
        {"C- fires with Ctrl alone",
         {{"C-Up", "Application.Camera.Rotate.Down"}},
         {kUp, kRCtrl},
         {"turn -1 0 0"}},
        {"S-C- and C-S- both mean Ctrl+Shift",
         {{"S-C-Key.A", "Application.Camera.Up"}, {"C-S-A", "Application.Camera.Down"}},
         {'A', kLShift, kRCtrl},
         {"move 0 -1 0", "move 0 1 0"}},
        {"a prefix is taken wherever it stands",
         {{"Key.AS-", "Application.Camera.Up"}},
         {'A', kLShift},
         {"move 0 1 0"}},
        {"Controller.Touch.Up is the key with code 226",
         {{"Controller.Touch.Up", "Application.Camera.Next"}},
         {226},
         {"next preset"}},
    };
    for (const Case& c : cases) {
        Rig rig(c.config);
        // Every name in these cases is valid, so a case expecting no calls is silent because of
        // its modifiers and not because its binding was dropped.
        EXPECT_TRUE(rig.warnings.empty()) << c.what;
        rig.keyboard.Reset();
        for (uint8_t k : c.held) rig.keyboard.KeyDown(k);
        EXPECT_EQ(rig.Frame(), c.fired) << c.what;
    }
}

// Each bad name is reported once, as written, and binds nothing; good entries still bind.
TEST(InputDispatcher, BadNamesAreReportedAndSkipped) {
    // Six of the seven entries are bad, yet seven warnings follow, because "Key.Nope" has both a
    // bad key and a bad action. Only "Key.C" is left to bind.
    Rig rig(KeyConfigMap{{"key.A", "Application.Camera.Up"},
                         {"a", "Application.Camera.Up"},
                         {"Key.LeftShift", "Application.Camera.Up"},
                         {"S-S-A", "Application.Camera.Up"},
                         {"Key.B", "Application.Camera.Jump"},
                         {"Key.Nope", "application.camera.up"},
                         {"Key.C", "Application.Camera.Down"}});
    // In Japanese as the game has it, and in English with where the names are listed.
    const auto key = [](const std::string& name) {
        // The text is compared whole, including the level word in front, so a change to the logged
        // wording must be made here too.
        return "warning 不正なキー定義です。" + name +
               " (setting.json: no such key name; see README.md, \"Key and action names\")";
    };
    const auto action = [](const std::string& name) {
        return "warning 存在しないアクション名です。" + name +
               " (setting.json: no such action name; see README.md, \"Key and action names\")";
    };
    // Warnings come in the byte-wise order of the key names, where capitals sort before small
    // letters: Key.B, Key.LeftShift, Key.Nope, S-S-A, a, key.A. For Key.Nope the key is reported
    // before the action.
    EXPECT_EQ(rig.warnings, (std::vector<std::string>{
                                action("Application.Camera.Jump"),
                                key("Key.LeftShift"),
                                key("Key.Nope"),
                                action("application.camera.up"),
                                key("S-S-A"),
                                key("a"),
                                key("key.A"),
                            }));
    EXPECT_EQ(rig.dispatcher.Bindings().size(), 1u);
    // With Shift held, "S-S-A" would show if it had been bound as Shift+A, while the good "Key.C"
    // is silent because it has no prefix. Without Shift, the second frame shows that "Key.C" alone
    // fires.
    rig.Hold({'A', 'B', 'C', kLShift});
    EXPECT_EQ(rig.Frame(), Calls{});
    rig.Hold({'A', 'B', 'C'});
    EXPECT_EQ(rig.Frame(), Calls{"move 0 -1 0"});
}

// Repeat intervals against a controllable clock: 0 fires every frame; otherwise the first
// firing needs `now` beyond the interval, and later ones more than the interval since the
// last; letting go does not reset it; the rhythm survives the wrap of the clock.
TEST(InputDispatcher, RepeatIntervalsFollowTheClockAcrossItsWrap) {
    // One frame of the script: the clock value it is dispatched with and whether the key is down
    // in it.
    struct Frame {
        uint32_t now;
        bool held;
    };
    // The wrap cases need the elapsed time taken as an unsigned 32-bit difference. From 0xFFFFFF50
    // to 0x10 it is 192 ms, which fires; from 0x10 to 0xA6 it is exactly 150, which does not, and
    // 0xA7 makes it 151. Comparing `now` with last + 150 would go wrong in the final case:
    // 0xFFFFFFC0 + 150 wraps to 0x56, and 0xFFFFFFD0 is above that, so it would fire at once.
    struct Case {
        const char* what;
        const char* action;
        std::vector<Frame> frames;
        std::vector<uint32_t> firedAt;
    } cases[] = {
        {"interval 0 fires in every frame held",
         "Application.Camera.Up",
         {{0, true}, {1, true}, {1, true}, {2, false}, {3, true}},
         {0, 1, 1, 3}},
        {"interval 150: first when now > 150, then after more than 150 ms",
         "Application.Camera.Next",
         {{100, true}, {150, true}, {151, true}, {300, true}, {301, true}, {302, true}},
         {151, 302}},
        {"interval 150: letting go does not reset the last firing",
         "Application.Camera.Next",
         {{1000, true}, {1010, false}, {1100, true}, {1151, true}},
         {1000, 1151}},
        {"interval 1000: two presses within a second fire once",
         "Application.Show.Pause",
         {{5000, true}, {5100, false}, {5500, true}, {6000, true}, {6001, true}},
         {5000, 6001}},
        {"interval 150 across the wrap: held, the rhythm goes on",
         "Application.Camera.Next",
         {{0xFFFFFF50u, true}, {0xFFFFFFE0u, true}, {0x10u, true}, {0xA6u, true}, {0xA7u, true}},
         {0xFFFFFF50u, 0x10u, 0xA7u}},
        {"interval 150 just before the wrap: no firing every frame",
         "Application.Camera.Next",
         {{0xFFFFFFC0u, true},
          {0xFFFFFFD0u, true},
          {0xFFFFFFF0u, true},
          {0x20u, true},
          {0x57u, true}},
         {0xFFFFFFC0u, 0x57u}},
    };
    for (const Case& c : cases) {
        // A new Rig for each case, since a firing time left over from the case before would shift
        // the expected ones.
        Rig rig(KeyConfigMap{{"Key.A", c.action}});
        std::vector<uint32_t> firedAt;
        for (const Frame& f : c.frames) {
            rig.Hold({});
            if (f.held) rig.keyboard.KeyDown('A');
            // Dispatches once, then notes the clock value once per recorded call, so an action
            // firing twice in one frame would appear as a duplicate and fail the comparison.
            for (size_t i = rig.Frame(f.now).size(); i > 0; --i) firedAt.push_back(f.now);
        }
        EXPECT_EQ(firedAt, c.firedAt) << c.what;
    }
}

// The controller names read the device's flags in VR mode, with strict swipe thresholds;
// on the desktop (or without a device) they bind silently and never fire.
TEST(InputDispatcher, ControllerNamesFollowTheDeviceFlags) {
    // `set` is a plain function pointer, so the lambdas below cannot capture anything. Up and
    // right are the positive swipe directions, and a swipe has to pass 0.5: 0.51 fires, 0.5 does
    // not. The cases expected to be silent set another button, the opposite direction, the other
    // axis or the exact threshold.
    struct Case {
        const char* name;
        void (*set)(VYN::ControllerFlags&);
        bool fires;
    } cases[] = {
        {"Controller.Button.Menu", [](VYN::ControllerFlags& f) { f.buttonMenu = true; }, true},
        {"Controller.Button.Grip", [](VYN::ControllerFlags& f) { f.buttonGrip = true; }, true},
        {"Controller.Button.Trigger", [](VYN::ControllerFlags& f) { f.buttonTrigger = true; },
         true},
        {"Controller.Button.Touchpad.Center",
         [](VYN::ControllerFlags& f) { f.buttonTouchpadCenter = true; }, true},
        {"Controller.Button.Touchpad.Up",
         [](VYN::ControllerFlags& f) { f.buttonTouchpadUp = true; }, true},
        {"Controller.Button.Touchpad.Down",
         [](VYN::ControllerFlags& f) { f.buttonTouchpadDown = true; }, true},
        {"Controller.Button.Touchpad.Left",
         [](VYN::ControllerFlags& f) { f.buttonTouchpadLeft = true; }, true},
        {"Controller.Button.Touchpad.Right",
         [](VYN::ControllerFlags& f) { f.buttonTouchpadRight = true; }, true},
        {"Controller.Button.Menu", [](VYN::ControllerFlags& f) { f.buttonGrip = true; }, false},
        {"Controller.Swipe.Touchpad.Up", [](VYN::ControllerFlags& f) { f.swipeDeltaY = 0.51f; },
         true},
        {"Controller.Swipe.Touchpad.Up", [](VYN::ControllerFlags& f) { f.swipeDeltaY = 0.5f; },
         false},
        {"Controller.Swipe.Touchpad.Down", [](VYN::ControllerFlags& f) { f.swipeDeltaY = -0.51f; },
         true},
        {"Controller.Swipe.Touchpad.Down", [](VYN::ControllerFlags& f) { f.swipeDeltaY = -0.5f; },
         false},
        {"Controller.Swipe.Touchpad.Left", [](VYN::ControllerFlags& f) { f.swipeDeltaX = -0.6f; },
         true},
        {"Controller.Swipe.Touchpad.Left", [](VYN::ControllerFlags& f) { f.swipeDeltaX = 0.6f; },
         false},
        {"Controller.Swipe.Touchpad.Right", [](VYN::ControllerFlags& f) { f.swipeDeltaX = 0.6f; },
         true},
        {"Controller.Swipe.Touchpad.Right", [](VYN::ControllerFlags& f) { f.swipeDeltaY = 0.6f; },
         false},
    };
    for (const Case& c : cases) {
        // Declared before the rigs that are given its address, so it outlives them.
        FakeController device;
        c.set(device.flags);
        // Modifiers are ignored for controller names, and Shift held changes nothing.
        const KeyConfigMap config{{c.name, "Application.Camera.Up"},
                                  {std::string("S-") + c.name, "Application.Camera.Down"}};
        // Shift is held, which would silence an unprefixed key, yet both bindings are expected to
        // fire. The bare name sorts before the one with "S-", so Up comes before Down.
        Rig vr(config, DisplayMode::VR, &device);
        EXPECT_TRUE(vr.warnings.empty()) << c.name;
        vr.Hold({kLShift});
        const Calls expected = c.fires ? Calls{"move 0 1 0", "move 0 -1 0"} : Calls{};
        EXPECT_EQ(vr.Frame(), expected) << c.name;

        // The same device with the same flag set: both names are still bound without a warning,
        // and only the display mode keeps them from firing.
        Rig desktop(config, DisplayMode::Desktop, &device);
        EXPECT_TRUE(desktop.warnings.empty()) << c.name;
        EXPECT_EQ(desktop.dispatcher.Bindings().size(), 2u) << c.name;
        EXPECT_EQ(desktop.Frame(), Calls{}) << c.name;

        // VR mode with a null device must get through a frame and fire nothing.
        Rig noDevice(config, DisplayMode::VR, nullptr);
        EXPECT_EQ(noDevice.Frame(), Calls{}) << c.name;
    }
}

// A tap whose press and release both arrive before the frame reads the keys counts once;
// focus loss in between drops it.
TEST(InputDispatcher, TapWithinOneFrameFiresOnce) {
    // The bindings need opposite Shift states, so the first frame can fire only one of them.
    Rig rig(
        KeyConfigMap{{"Key.A", "Application.Camera.Up"}, {"S-Key.B", "Application.Camera.Down"}});
    // A is tapped before Shift goes down, but the frame takes all taps together: Shift counts as
    // held for A as well, which silences the unprefixed binding and leaves only S-Key.B.
    rig.keyboard.KeyDown('A');
    rig.keyboard.KeyUp('A');
    rig.keyboard.KeyDown(kLShift);
    rig.keyboard.KeyDown('B');
    rig.keyboard.KeyUp('B');
    rig.keyboard.KeyUp(kLShift);
    EXPECT_EQ(rig.Frame(), (Calls{"move 0 -1 0"})) << "Shift was tapped with B";
    rig.keyboard.KeyDown('A');
    rig.keyboard.KeyUp('A');
    EXPECT_EQ(rig.Frame(), (Calls{"move 0 1 0"}));
    // Dispatching used up the tap, so a second frame without new input fires nothing.
    EXPECT_EQ(rig.Frame(), Calls{});
    rig.keyboard.KeyDown('A');
    // Reset stands for the loss of focus here and discards a press no frame has read yet.
    rig.keyboard.Reset();
    EXPECT_EQ(rig.Frame(), Calls{});
}

// "Controller.Touch.Up" is a key in VR mode too, never a controller input.
TEST(InputDispatcher, TouchUpIsAKeyInVrMode) {
    FakeController device;
    // Every button is on and both swipes are well past their threshold, so if the name were read
    // from the device, the first frame would fire. The values are positional and depend on the
    // order of the fields in ControllerFlags.
    device.flags = {true, true, true, true, true, true, true, true, 1.0f, 1.0f};
    Rig rig(KeyConfigMap{{"Controller.Touch.Up", "Application.Camera.Up"}}, DisplayMode::VR,
            &device);
    EXPECT_EQ(rig.Frame(), Calls{});
    // Code 226 is what the name table gives for "Controller.Touch.Up", so holding that key is what
    // fires the action.
    rig.Hold({226});
    EXPECT_EQ(rig.Frame(), Calls{"move 0 1 0"});
}

}  // namespace
