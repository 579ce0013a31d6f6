#pragma once
// The application window on SDL2, with a pump that takes one event per frame.
#include <cstdint>
#include <memory>
#include <string>

struct SDL_Window;

namespace platform {

class Keyboard;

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
    uint32_t Id() const;
    void ClientSize(int32_t* width, int32_t* height) const;
    void SetClientSize(int32_t width, int32_t height);

    // Takes at most one event. Key and focus events go to `keyboard` when given.
    WindowEvent PumpOne(Keyboard* keyboard);

private:
    explicit Window(SDL_Window* window) : window_(window) {}
    SDL_Window* window_ = nullptr;
    bool minimized_ = false;
};

}  // namespace platform
