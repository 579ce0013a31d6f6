#pragma once
// The hand controllers as the input bindings see them: button flags and touchpad swipes,
// set once per frame by the VR device's controller poll.
namespace VYN {

struct ControllerFlags {
    bool buttonMenu = false;
    bool buttonGrip = false;
    bool buttonTrigger = false;
    bool buttonTouchpadCenter = false;
    bool buttonTouchpadUp = false;
    bool buttonTouchpadDown = false;
    bool buttonTouchpadLeft = false;
    bool buttonTouchpadRight = false;
    float swipeDeltaX = 0;  // touchpad displacement since the touch began
    float swipeDeltaY = 0;
};

// What the VR device offers the controller bindings.
class ControllerSource {
public:
    virtual const ControllerFlags& Controllers() const = 0;

protected:
    ~ControllerSource() = default;
};

}  // namespace VYN
