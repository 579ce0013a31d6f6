/*
 * Turns configured input names into checkers and runs the bound actions once per frame. The
 * constructor fills the controller names first, because BindAll resolves names through
 * CreateChecker and stores raw pointers to the checkers found. Dispatch then takes one snapshot of
 * keyboard, mouse and modifiers, which the key checkers read back through the dispatcher, and
 * calls the handlers in binding order.
 */
#include "app/input_dispatcher.h"

#include <functional>
#include <utility>

#include "app/key_name_table.h"
#include "platform/log.h"

namespace VYN {

namespace {

// Removes the first occurrence of `prefix` wherever it stands; true when there was one.
bool TakeModifier(std::string& name, const std::string& prefix) {
    const size_t at = name.find(prefix);
    if (at == std::string::npos) return false;
    name.erase(at, prefix.size());
    return true;
}

// Gives every checker type the same function signature, so the table below can hold constructors
// and build nothing until VR mode asks for them.
template <typename Checker>
std::shared_ptr<InputDispatcher::InputChecker> Make() {
    return std::make_shared<Checker>();
}

using D = InputDispatcher;
const std::pair<const char*, std::shared_ptr<D::InputChecker> (*)()> kControllerNames[] = {
    {"Controller.Button.Menu", &Make<D::ControllerInputCheckerButtonMenu>},
    {"Controller.Button.Grip", &Make<D::ControllerInputCheckerButtonGrip>},
    {"Controller.Button.Trigger", &Make<D::ControllerInputCheckerButtonTrigger>},
    {"Controller.Button.Touchpad.Center", &Make<D::ControllerInputCheckerButtonTouchpadCenter>},
    {"Controller.Button.Touchpad.Up", &Make<D::ControllerInputCheckerButtonTouchpadUp>},
    {"Controller.Button.Touchpad.Down", &Make<D::ControllerInputCheckerButtonTouchpadDown>},
    {"Controller.Button.Touchpad.Left", &Make<D::ControllerInputCheckerButtonTouchpadLeft>},
    {"Controller.Button.Touchpad.Right", &Make<D::ControllerInputCheckerButtonTouchpadRight>},
    {"Controller.Swipe.Touchpad.Up", &Make<D::ControllerInputCheckerSwipeTouchpadUp>},
    {"Controller.Swipe.Touchpad.Down", &Make<D::ControllerInputCheckerSwipeTouchpadDown>},
    {"Controller.Swipe.Touchpad.Left", &Make<D::ControllerInputCheckerSwipeTouchpadLeft>},
    {"Controller.Swipe.Touchpad.Right", &Make<D::ControllerInputCheckerSwipeTouchpadRight>},
};

}  // namespace

InputDispatcher::InputDispatcher(platform::Keyboard* keyboard, const platform::Mouse* mouse,
                                 ActionContext& context, DisplayMode mode,
                                 const ControllerSource* vrDevice)
    : keyboard_(keyboard), mouse_(mouse), context_(&context) {
    InitControllerInputNames(mode, vrDevice);
}

void InputDispatcher::InitControllerInputNames(DisplayMode mode, const ControllerSource* vrDevice) {
    // Bindings point at the checkers held in this map, so it must not be refilled once BindAll has
    // run.
    controllerCheckers_.clear();
    if (mode == DisplayMode::Desktop) {
        // Controller names stay valid on the desktop; they just never fire.
        vrDevice_ = nullptr;
        const auto silent = std::make_shared<NullInputChecker>();
        // All names share the one silent checker, so a configuration with controller bindings
        // loads on the desktop without warnings.
        for (const auto& [name, make] : kControllerNames) controllerCheckers_.emplace(name, silent);
        return;
    }
    vrDevice_ = vrDevice;
    for (const auto& [name, make] : kControllerNames) controllerCheckers_.emplace(name, make());
}

const InputDispatcher::InputChecker* InputDispatcher::CreateChecker(std::string name) {
    // The prefixes may come in either order: "S-C-" and "C-S-" before a key name both leave the
    // bare name and set both flags.
    const bool shift = TakeModifier(name, "S-");
    const bool ctrl = TakeModifier(name, "C-");
    const auto& keys = KeyNameTable();
    if (const auto key = keys.find(name); key != keys.end()) {
        std::unique_ptr<InputChecker> checker;
        if (shift && ctrl)
            checker = std::make_unique<KeyInputCheckerWithCtrlShift>(key->second);
        else if (shift)
            checker = std::make_unique<KeyInputCheckerWithShift>(key->second);
        else if (ctrl)
            checker = std::make_unique<KeyInputCheckerWithCtrl>(key->second);
        else
            checker = std::make_unique<KeyInputChecker>(key->second);
        // The vector owns the checker through a pointer, so the raw pointer returned here stays
        // valid when the vector grows.
        keyCheckers_.push_back(std::move(checker));
        return keyCheckers_.back().get();
    }
    // Controllers have no modifiers; a prefix on a controller name is ignored.
    if (const auto c = controllerCheckers_.find(name); c != controllerCheckers_.end())
        return c->second.get();
    return nullptr;
}

void InputDispatcher::BindAll(const KeyConfigMap& keyConfig) {
    const auto& actions = ActionTable();
    auto log = platform::Log();
    for (const auto& [keyName, actionName] : keyConfig) {
        const InputChecker* checker = CreateChecker(keyName);
        // In English too: the valid names are listed in README.md.
        if (!checker)
            log->warn(
                "不正なキー定義です。{} (setting.json: no such key name; see README.md, "
                "\"Key and action names\")",
                keyName);
        const auto action = actions.find(actionName);
        if (action == actions.end())
            log->warn(
                "存在しないアクション名です。{} (setting.json: no such action name; see "
                "README.md, \"Key and action names\")",
                actionName);
        // Skipping only after both lookups gives an entry with two wrong names both warnings.
        if (!checker || action == actions.end()) continue;
        // Appends, so a second call adds to the earlier bindings. With lastFired at 0, an action
        // with interval 200 fires on its first press once the clock is past 200.
        bindings_.push_back({checker, action->second.handler, action->second.interval, 0});
    }
}

void InputDispatcher::Dispatch(uint32_t now) {
    // The snapshot is taken before any checker runs, so all bindings of a frame see the same
    // input. A missing keyboard or mouse gives a default state.
    keyboardState_ = keyboard_ ? keyboard_->TakeFrameState() : platform::KeyboardState{};
    mouseState_ = mouse_ ? mouse_->GetState() : platform::MouseState{};
    // Each modifier has two key codes, and either one held sets its flag.
    shift_ = keyboardState_.IsKeyDown(160) || keyboardState_.IsKeyDown(161);
    ctrl_ = keyboardState_.IsKeyDown(162) || keyboardState_.IsKeyDown(163);
    // Handlers must not add bindings: growing the vector would invalidate this loop.
    for (InputBinding& b : bindings_) {
        if (!b.checker->Check(*this)) continue;
        // An interval of 0 means the action runs in every frame while its input is active.
        if (b.interval == 0) {
            b.handler(*this, *context_);
            continue;
        }
        // The unsigned difference keeps a held key's rhythm when the millisecond clock
        // wraps; comparing against the sum would fire in every frame just before the wrap
        // and then stall for a whole turn of the clock.
        if (now - b.lastFired > b.interval) {
            // Stores the actual firing time, so a late frame is not made up for. The comparison is
            // strict: with interval 200 and a last firing at 1000, 1200 stays silent and 1201
            // fires. Releasing the key does not reset it, so a quick second press waits too.
            b.lastFired = now;
            b.handler(*this, *context_);
        }
    }
}

}  // namespace VYN
