/*
 * Feeds hand-made SDL events to the window-event translator and checks both results: the event it
 * returns, and the key and mouse tables it fills on the way. The events are plain structs built in
 * memory, and the window's size comes from a callback passed in with each call. One translator
 * lives through a whole test, so order matters: later checks rely on what earlier events left held
 * or set. The last test checks the scancode mapping by itself.
 */
#include <gtest/gtest.h>

#include "platform/window.h"

namespace {

// The default id 7 is the one the tests hand to Translate as their own window; any other id makes
// the event foreign.
SDL_Event WindowEventOf(Uint8 kind, uint32_t id = 7) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = kind;
    return e;
}

TEST(WindowEventTranslator, MinimisedWindowRecordsNoSize) {
    platform::WindowEventTranslator t;
    int32_t w = 800, h = 600;
    // The size fields inside the events stay 0, so the 800 and 1024 expected below must come from
    // this callback. It reads w and h by reference, so assigning them stands for the window
    // changing size.
    auto size = [&](int32_t* ow, int32_t* oh) { *ow = w, *oh = h; };

    auto ev = t.Translate(WindowEventOf(SDL_WINDOWEVENT_SIZE_CHANGED), 7, nullptr, nullptr, size);
    EXPECT_EQ(ev.type, platform::WindowEventType::Resized);
    EXPECT_EQ(ev.width, 800);

    EXPECT_EQ(t.Translate(WindowEventOf(SDL_WINDOWEVENT_MINIMIZED), 7, nullptr, nullptr, size).type,
              platform::WindowEventType::Minimized);
    w = 0, h = 0;
    EXPECT_EQ(
        t.Translate(WindowEventOf(SDL_WINDOWEVENT_SIZE_CHANGED), 7, nullptr, nullptr, size).type,
        platform::WindowEventType::Other);

    w = 1024, h = 768;
    ev = t.Translate(WindowEventOf(SDL_WINDOWEVENT_RESTORED), 7, nullptr, nullptr, size);
    EXPECT_EQ(ev.type, platform::WindowEventType::Resized);
    EXPECT_EQ(ev.width, 1024);
    EXPECT_EQ(ev.height, 768);

    // Another window's events are not ours.
    EXPECT_EQ(t.Translate(WindowEventOf(SDL_WINDOWEVENT_CLOSE, 8), 7, nullptr, nullptr, size).type,
              platform::WindowEventType::Other);
    EXPECT_EQ(t.Translate(WindowEventOf(SDL_WINDOWEVENT_CLOSE), 7, nullptr, nullptr, size).type,
              platform::WindowEventType::Quit);
}

// The window id stays 0 while the tests translate for window 7, so a key counts without a matching
// id.
SDL_Event KeyEvent(Uint32 type, SDL_Scancode sc) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = sc;
    return e;
}

// Keys and the mouse feed their tables; left and right modifiers stay apart; losing the
// focus releases every key and button, since their release events go elsewhere.
TEST(WindowEventTranslator, KeysAndMouseFeedTheirTablesAndFocusLossReleasesThem) {
    platform::WindowEventTranslator t;
    platform::Keyboard keyboard;
    platform::Mouse mouse;
    auto size = [](int32_t*, int32_t*) {};
    auto feed = [&](const SDL_Event& e) { t.Translate(e, 7, &keyboard, &mouse, size); };
    feed(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_A));
    feed(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_A));  // auto-repeat
    feed(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT));
    feed(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_RCTRL));
    feed(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_MENU));  // no virtual-key code: ignored
    // 160 and 161 are left and right shift, 162 and 163 left and right control. Code 0 is checked
    // because an unmapped key must not mark entry 0 as held.
    const auto held = keyboard.GetState();
    EXPECT_TRUE(held.IsKeyDown('A'));
    EXPECT_TRUE(held.IsKeyDown(160));
    EXPECT_FALSE(held.IsKeyDown(161));
    EXPECT_TRUE(held.IsKeyDown(163));
    EXPECT_FALSE(held.IsKeyDown(162));
    EXPECT_FALSE(held.IsKeyDown(0));

    feed(KeyEvent(SDL_KEYUP, SDL_SCANCODE_LSHIFT));
    EXPECT_FALSE(keyboard.GetState().IsKeyDown(160));
    EXPECT_TRUE(keyboard.GetState().IsKeyDown('A'));

    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = 7;
    e.motion.x = 40;
    e.motion.y = 30;
    feed(e);
    e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = 7;
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.x = 41;
    e.button.y = 31;
    feed(e);
    e = {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = 7;
    e.wheel.y = -2;
    feed(e);
    e.type = SDL_MOUSEMOTION;  // another window's motion is not ours
    e.motion.windowID = 8;
    e.motion.x = 500;
    feed(e);
    auto m = mouse.GetState();
    // The position is the button event's 41, 31 and not the earlier motion's 40, 30: a press moves
    // the pointer too.
    EXPECT_EQ(m.x, 41);
    EXPECT_EQ(m.y, 31);
    EXPECT_TRUE(m.rightButton);
    EXPECT_FALSE(m.leftButton);
    // A wheel step counts 120, so -2 steps give -240.
    EXPECT_EQ(m.scrollWheelValue, -240);

    feed(WindowEventOf(SDL_WINDOWEVENT_FOCUS_LOST));
    EXPECT_FALSE(keyboard.GetState().IsKeyDown('A'));
    EXPECT_FALSE(keyboard.GetState().IsKeyDown(163));
    m = mouse.GetState();
    EXPECT_FALSE(m.rightButton);
    EXPECT_EQ(m.x, 41) << "the pointer stays where it was";
}

// Checks mostly the ends of each run of keys. SDL numbers the digits 1 to 9 and then 0, on the
// keypad too, so 0 cannot be reached by counting up from the start of its run.
TEST(VirtualKeyFromScancode, MapsTheBindableKeys) {
    struct Case {
        int sc;
        uint8_t vk;
    } cases[] = {{SDL_SCANCODE_A, 65},          {SDL_SCANCODE_Z, 90},
                 {SDL_SCANCODE_0, 48},          {SDL_SCANCODE_9, 57},
                 {SDL_SCANCODE_F1, 112},        {SDL_SCANCODE_F24, 135},
                 {SDL_SCANCODE_RETURN, 13},     {SDL_SCANCODE_UP, 38},
                 {SDL_SCANCODE_KP_0, 96},       {SDL_SCANCODE_KP_9, 105},
                 {SDL_SCANCODE_RCTRL, 163},     {SDL_SCANCODE_SPACE, 32},
                 {SDL_SCANCODE_BACKSLASH, 220}, {SDL_SCANCODE_NONUSBACKSLASH, 226}};
    for (const auto& c : cases) EXPECT_EQ(platform::VirtualKeyFromScancode(c.sc), c.vk) << c.sc;
}

}  // namespace
