#pragma once
// The application window on SDL2, with a pump that takes the waiting events each frame.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <SDL_events.h>

#include "platform/keyboard.h"
#include "platform/mouse.h"

struct SDL_Window;

namespace platform {

enum class WindowEventType : uint8_t {
    None,       // no event was waiting
    Quit,       // window closed, SIGINT or SIGTERM
    Resized,    // restored or maximised to width x height (client size in pixels)
    Minimized,  // minimised: no size is recorded
    Other,
};

struct WindowEvent {
    WindowEventType type = WindowEventType::None;
    int32_t width = 0;
    int32_t height = 0;
};

// What every event waiting at the start of a frame amounts to.
struct PumpResult {
    bool quit = false;
    bool resized = false;  // width x height is the latest client size reported
    int32_t width = 0;
    int32_t height = 0;
    uint32_t events = 0;  // how many were taken
};

// Turns SDL events into window events, remembering whether the window is minimised:
// a minimised window records no size, restoring or maximising it does.
class WindowEventTranslator {
public:
    // Key, mouse and focus events go to `keyboard` and `mouse` when given. `clientSize`
    // is asked for the current client size when a resize is reported.
    template <typename SizeFn>
    WindowEvent Translate(const SDL_Event& e, uint32_t windowId, Keyboard* keyboard, Mouse* mouse,
                          SizeFn clientSize);

private:
    bool minimized_ = false;
};

class Window {
public:
    // A hidden window with a client area of width x height; resizable adds the sizing frame
    // and maximise box. Returns null with `error` set when SDL cannot make it.
    static std::unique_ptr<Window> Create(const std::string& title, int32_t width, int32_t height,
                                          bool resizable, std::string* error);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void Show();
    SDL_Window* Handle() const { return window_; }
    // What Vulkan needs to present into this window. The handles are passed as plain
    // values so that neither side of the window includes the other's headers.
    bool VulkanInstanceExtensions(std::vector<std::string>* names, std::string* error) const;
    // `instance` is a VkInstance; `surface` receives the new VkSurfaceKHR, owned by the caller.
    bool CreateVulkanSurface(void* instance, uint64_t* surface, std::string* error) const;
    uint32_t Id() const;
    void ClientSize(int32_t* width, int32_t* height) const;
    void SetClientSize(int32_t width, int32_t height);

    // Takes at most one event. Key, mouse and focus events go to `keyboard` and `mouse`
    // when given.
    WindowEvent PumpOne(Keyboard* keyboard, Mouse* mouse = nullptr);
    // Takes every waiting event, in order, so that a close, a resize or a key release is
    // seen in the next frame however many mouse moves queued up before it.
    PumpResult PumpAll(Keyboard* keyboard, Mouse* mouse = nullptr);

private:
    explicit Window(SDL_Window* window) : window_(window) {}
    SDL_Window* window_ = nullptr;
    WindowEventTranslator translator_;
};

// Ends the window system once every window is gone (the end of the process).
void ShutdownWindowSystem();

// True when the viewer has been asked to end (its window closed, SIGINT or SIGTERM) and the
// frame loop has not yet taken the request. Main thread only: it pumps the window system's
// events, leaving them queued for the loop.
bool QuitRequested();

}  // namespace platform

namespace platform {

template <typename SizeFn>
WindowEvent WindowEventTranslator::Translate(const SDL_Event& e, uint32_t windowId,
                                             Keyboard* keyboard, Mouse* mouse, SizeFn clientSize) {
    WindowEvent out{WindowEventType::Other};
    switch (e.type) {
        case SDL_QUIT:
            out.type = WindowEventType::Quit;
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (keyboard) {
                const uint8_t vk = VirtualKeyFromScancode(e.key.keysym.scancode);
                if (e.type == SDL_KEYDOWN)
                    keyboard->KeyDown(vk);
                else
                    keyboard->KeyUp(vk);
            }
            break;
        case SDL_MOUSEMOTION:
            if (mouse && e.motion.windowID == windowId) mouse->MoveTo(e.motion.x, e.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (mouse && e.button.windowID == windowId) {
                mouse->MoveTo(e.button.x, e.button.y);
                mouse->SetButton(e.button.button, e.type == SDL_MOUSEBUTTONDOWN);
            }
            break;
        case SDL_MOUSEWHEEL:
            if (mouse && e.wheel.windowID == windowId) {
                const int32_t notches = e.wheel.y;
                mouse->Scroll(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -notches : notches);
            }
            break;
        case SDL_WINDOWEVENT:
            if (e.window.windowID != windowId) break;
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    out.type = WindowEventType::Quit;
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                    minimized_ = true;
                    out.type = WindowEventType::Minimized;
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                    minimized_ = false;
                    out.type = WindowEventType::Resized;
                    clientSize(&out.width, &out.height);
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    if (!minimized_) {
                        out.type = WindowEventType::Resized;
                        clientSize(&out.width, &out.height);
                    }
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    if (keyboard) keyboard->Reset();
                    if (mouse) mouse->ReleaseButtons();
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
    return out;
}

}  // namespace platform
