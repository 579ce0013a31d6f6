#include <gtest/gtest.h>

#include "platform/window.h"

namespace {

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
    auto size = [&](int32_t* ow, int32_t* oh) { *ow = w, *oh = h; };

    auto ev = t.Translate(WindowEventOf(SDL_WINDOWEVENT_SIZE_CHANGED), 7, nullptr, size);
    EXPECT_EQ(ev.type, platform::WindowEventType::Resized);
    EXPECT_EQ(ev.width, 800);

    EXPECT_EQ(t.Translate(WindowEventOf(SDL_WINDOWEVENT_MINIMIZED), 7, nullptr, size).type,
              platform::WindowEventType::Minimized);
    w = 0, h = 0;
    EXPECT_EQ(t.Translate(WindowEventOf(SDL_WINDOWEVENT_SIZE_CHANGED), 7, nullptr, size).type,
              platform::WindowEventType::Other);

    w = 1024, h = 768;
    ev = t.Translate(WindowEventOf(SDL_WINDOWEVENT_RESTORED), 7, nullptr, size);
    EXPECT_EQ(ev.type, platform::WindowEventType::Resized);
    EXPECT_EQ(ev.width, 1024);
    EXPECT_EQ(ev.height, 768);

    // Another window's events are not ours.
    EXPECT_EQ(t.Translate(WindowEventOf(SDL_WINDOWEVENT_CLOSE, 8), 7, nullptr, size).type,
              platform::WindowEventType::Other);
    EXPECT_EQ(t.Translate(WindowEventOf(SDL_WINDOWEVENT_CLOSE), 7, nullptr, size).type,
              platform::WindowEventType::Quit);
}

TEST(WindowEventTranslator, KeysFeedTheTableAndFocusLossReleasesThem) {
    platform::WindowEventTranslator t;
    platform::Keyboard keyboard;
    auto size = [](int32_t*, int32_t*) {};
    SDL_Event down{};
    down.type = SDL_KEYDOWN;
    down.key.keysym.scancode = SDL_SCANCODE_A;
    t.Translate(down, 7, &keyboard, size);
    down.key.keysym.scancode = SDL_SCANCODE_LSHIFT;
    t.Translate(down, 7, &keyboard, size);
    EXPECT_TRUE(keyboard.GetState().IsKeyDown('A'));
    EXPECT_TRUE(keyboard.GetState().IsKeyDown(160));

    SDL_Event up = down;
    up.type = SDL_KEYUP;
    t.Translate(up, 7, &keyboard, size);
    EXPECT_FALSE(keyboard.GetState().IsKeyDown(160));
    EXPECT_TRUE(keyboard.GetState().IsKeyDown('A'));

    t.Translate(WindowEventOf(SDL_WINDOWEVENT_FOCUS_LOST), 7, &keyboard, size);
    EXPECT_FALSE(keyboard.GetState().IsKeyDown('A'));
}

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
