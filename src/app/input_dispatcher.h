#pragma once
// Key and controller bindings: the checkers that decide each frame whether a bound input
// is active, and the dispatch that runs the bound actions with their repeat intervals.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/action_table.h"
#include "app/controller_flags.h"
#include "app/launch.h"
#include "app/settings.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"

namespace app {
class ActionContext;
}  // namespace app

namespace VYN {

using app::ActionContext;
using app::DisplayMode;
using app::KeyConfigMap;

class InputDispatcher {
public:
    class InputChecker {
    public:
        virtual ~InputChecker() = default;
        virtual bool Check(const InputDispatcher& dispatcher) const = 0;
    };

    // A key with Shift and Ctrl exactly as required: an unprefixed binding stays silent
    // while either is held. Alt plays no part.
    template <bool Shift, bool Ctrl>
    class ModifiedKeyChecker final : public InputChecker {
    public:
        explicit ModifiedKeyChecker(uint8_t code) : code_(code) {}
        bool Check(const InputDispatcher& d) const override {
            return code_ <= 254 && d.keyboardState_.IsKeyDown(code_) && d.shift_ == Shift &&
                   d.ctrl_ == Ctrl;
        }

    private:
        uint8_t code_;
    };
    using KeyInputChecker = ModifiedKeyChecker<false, false>;
    using KeyInputCheckerWithShift = ModifiedKeyChecker<true, false>;
    using KeyInputCheckerWithCtrl = ModifiedKeyChecker<false, true>;
    using KeyInputCheckerWithCtrlShift = ModifiedKeyChecker<true, true>;

    // Reads the VR device's controller flags; silent without a device.
    class ControllerInputChecker : public InputChecker {
    public:
        bool Check(const InputDispatcher& d) const final {
            return d.vrDevice_ && Fires(d.vrDevice_->Controllers());
        }

    protected:
        virtual bool Fires(const ControllerFlags& flags) const = 0;
    };
    template <bool ControllerFlags::*Flag>
    class ControllerButtonChecker final : public ControllerInputChecker {
        bool Fires(const ControllerFlags& f) const override { return f.*Flag; }
    };
    // Strictly beyond half the pad: a swipe of exactly 0.5 does not fire.
    template <float ControllerFlags::*Axis, bool Positive>
    class ControllerSwipeChecker final : public ControllerInputChecker {
        bool Fires(const ControllerFlags& f) const override {
            return Positive ? f.*Axis > 0.5f : f.*Axis < -0.5f;
        }
    };
    using ControllerInputCheckerButtonMenu = ControllerButtonChecker<&ControllerFlags::buttonMenu>;
    using ControllerInputCheckerButtonGrip = ControllerButtonChecker<&ControllerFlags::buttonGrip>;
    using ControllerInputCheckerButtonTrigger =
        ControllerButtonChecker<&ControllerFlags::buttonTrigger>;
    using ControllerInputCheckerButtonTouchpadCenter =
        ControllerButtonChecker<&ControllerFlags::buttonTouchpadCenter>;
    using ControllerInputCheckerButtonTouchpadUp =
        ControllerButtonChecker<&ControllerFlags::buttonTouchpadUp>;
    using ControllerInputCheckerButtonTouchpadDown =
        ControllerButtonChecker<&ControllerFlags::buttonTouchpadDown>;
    using ControllerInputCheckerButtonTouchpadLeft =
        ControllerButtonChecker<&ControllerFlags::buttonTouchpadLeft>;
    using ControllerInputCheckerButtonTouchpadRight =
        ControllerButtonChecker<&ControllerFlags::buttonTouchpadRight>;
    using ControllerInputCheckerSwipeTouchpadUp =
        ControllerSwipeChecker<&ControllerFlags::swipeDeltaY, true>;
    using ControllerInputCheckerSwipeTouchpadDown =
        ControllerSwipeChecker<&ControllerFlags::swipeDeltaY, false>;
    using ControllerInputCheckerSwipeTouchpadLeft =
        ControllerSwipeChecker<&ControllerFlags::swipeDeltaX, false>;
    using ControllerInputCheckerSwipeTouchpadRight =
        ControllerSwipeChecker<&ControllerFlags::swipeDeltaX, true>;

    struct InputBinding {
        const InputChecker* checker = nullptr;  // owned by the dispatcher
        ActionHandler handler = nullptr;
        uint32_t interval = 0;
        uint32_t lastFired = 0;
    };

    // The controller names fire from `vrDevice` in VR mode; on the desktop they bind to a
    // checker that never fires. Keyboard, mouse and device must outlive the dispatcher.
    InputDispatcher(platform::Keyboard* keyboard, const platform::Mouse* mouse,
                    ActionContext& context, DisplayMode mode,
                    const ControllerSource* vrDevice = nullptr);
    InputDispatcher(const InputDispatcher&) = delete;
    InputDispatcher& operator=(const InputDispatcher&) = delete;

    // The checker for a binding name with optional "S-" and "C-" prefixes; null when the
    // rest is neither a key name nor a controller name.
    const InputChecker* CreateChecker(std::string name);

    // One binding per entry, in the map's order; a bad key or action name is logged as a
    // warning and binds nothing.
    void BindAll(const KeyConfigMap& keyConfig);

    // Reads the keyboard and the mouse, then runs every binding whose input is active and
    // whose interval has passed since it last fired. `now`: the frame's millisecond clock.
    void Dispatch(uint32_t now);

    const std::vector<InputBinding>& Bindings() const { return bindings_; }
    const platform::MouseState& MouseState() const { return mouseState_; }

private:
    void InitControllerInputNames(DisplayMode mode, const ControllerSource* vrDevice);

    std::vector<InputBinding> bindings_;
    platform::Keyboard* keyboard_;
    const platform::Mouse* mouse_;
    platform::KeyboardState keyboardState_;
    platform::MouseState mouseState_;
    bool shift_ = false;
    bool ctrl_ = false;
    const ControllerSource* vrDevice_ = nullptr;
    ActionContext* context_;
    std::unordered_map<std::string, std::shared_ptr<InputChecker>> controllerCheckers_;
    std::vector<std::unique_ptr<InputChecker>> keyCheckers_;
};

// Never fires: stands for every controller name on the desktop.
class NullInputChecker final : public InputDispatcher::InputChecker {
public:
    bool Check(const InputDispatcher&) const override { return false; }
};

}  // namespace VYN
