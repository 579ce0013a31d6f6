#pragma once
// Mouse state in client pixels, fed from the window's events like the key table.
#include <cstdint>

namespace platform {

struct MouseState {
    int32_t x = 0;
    int32_t y = 0;
    bool leftButton = false;
    bool middleButton = false;
    bool rightButton = false;
    bool xButton1 = false;
    bool xButton2 = false;
    int32_t scrollWheelValue = 0;  // running sum, 120 per wheel notch
};

class Mouse {
public:
    void MoveTo(int32_t x, int32_t y) {
        state_.x = x;
        state_.y = y;
    }
    // `button` counts from 1: left, middle, right, then the two side buttons.
    void SetButton(int button, bool down);
    void Scroll(int32_t notches) { state_.scrollWheelValue += notches * 120; }
    // Losing the focus releases the buttons, since their release events go elsewhere.
    void ReleaseButtons();
    MouseState GetState() const { return state_; }

private:
    MouseState state_;
};

}  // namespace platform
