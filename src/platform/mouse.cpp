/*
 * Maps button numbers to flags in the state that GetState copies out; presses and releases take
 * the same path, and neither touches the position or the wheel sum.
 */
#include "platform/mouse.h"

namespace platform {

void Mouse::SetButton(int button, bool down) {
    switch (button) {
        case 1:
            state_.leftButton = down;
            break;
        case 2:
            state_.middleButton = down;
            break;
        case 3:
            state_.rightButton = down;
            break;
        case 4:
            state_.xButton1 = down;
            break;
        case 5:
            state_.xButton2 = down;
            break;
        // Higher button numbers have no flag and are ignored.
        default:
            break;
    }
}

void Mouse::ReleaseButtons() {
    state_.leftButton = state_.middleButton = state_.rightButton = false;
    state_.xButton1 = state_.xButton2 = false;
}

}  // namespace platform
