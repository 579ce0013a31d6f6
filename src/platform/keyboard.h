#pragma once
// Key-state table in Windows virtual-key codes, the codes the key bindings are written in.
#include <bitset>
#include <cstdint>

namespace platform {

struct KeyboardState {
    std::bitset<256> keys;
    bool IsKeyDown(uint8_t vk) const { return keys.test(vk); }
};

class Keyboard {
public:
    void KeyDown(uint8_t vk) {
        if (!vk) return;
        state_.keys.set(vk);
        pressed_.set(vk);
    }
    void KeyUp(uint8_t vk) {
        if (vk) state_.keys.reset(vk);
    }
    // Losing the focus releases every key, since the key-up events go elsewhere.
    void Reset() {
        state_.keys.reset();
        pressed_.reset();
    }
    // The keys down now.
    KeyboardState GetState() const { return state_; }
    // Once per frame: the keys down now and those pressed since the last call, so that a
    // tap whose press and release arrive in the same frame still counts once.
    KeyboardState TakeFrameState() {
        KeyboardState frame = state_;
        frame.keys |= pressed_;
        pressed_.reset();
        return frame;
    }

private:
    KeyboardState state_;
    std::bitset<256> pressed_;
};

// Windows virtual-key code for an SDL scancode; 0 for keys without one.
uint8_t VirtualKeyFromScancode(int sdlScancode);

}  // namespace platform
