#include "platform/window.h"

#include <algorithm>
#include <mutex>

#include <SDL.h>
#include <SDL_vulkan.h>

#include "platform/keyboard.h"

namespace platform {

namespace {
bool InitVideo(std::string* error) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        if (error) *error = SDL_GetError();
        return false;
    }
    return true;
}
}  // namespace

std::unique_ptr<Window> Window::Create(const std::string& title, int32_t width, int32_t height,
                                       bool resizable, std::string* error) {
    if (!InitVideo(error)) return nullptr;
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_VULKAN | SDL_WINDOW_ALLOW_HIGHDPI;
    if (resizable) flags |= SDL_WINDOW_RESIZABLE;
    // A zero client height (the headset's companion window) is not allowed by every
    // window system; one pixel keeps the caption bar alone visible.
    SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED,
                                          SDL_WINDOWPOS_UNDEFINED, std::max(width, 1),
                                          std::max(height, 1), flags);
    if (!window) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    return std::unique_ptr<Window>(new Window(window));
}

Window::~Window() {
    if (window_) SDL_DestroyWindow(window_);
}

void Window::Show() { SDL_ShowWindow(window_); }

uint32_t Window::Id() const { return SDL_GetWindowID(window_); }

void Window::ClientSize(int32_t* width, int32_t* height) const {
    int w = 0, h = 0;
    SDL_Vulkan_GetDrawableSize(window_, &w, &h);
    *width = w;
    *height = h;
}

void Window::SetClientSize(int32_t width, int32_t height) { SDL_SetWindowSize(window_, width, height); }

WindowEvent Window::PumpOne(Keyboard* keyboard) {
    SDL_Event e;
    if (!SDL_PollEvent(&e)) return {};
    WindowEvent out{WindowEventType::Other};
    switch (e.type) {
        case SDL_QUIT:
            out.type = WindowEventType::Quit;
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (keyboard) {
                const uint8_t vk = VirtualKeyFromScancode(e.key.keysym.scancode);
                if (e.type == SDL_KEYDOWN) keyboard->KeyDown(vk);
                else keyboard->KeyUp(vk);
            }
            break;
        case SDL_WINDOWEVENT:
            if (e.window.windowID != Id()) break;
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
                    ClientSize(&out.width, &out.height);
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    if (!minimized_) {
                        out.type = WindowEventType::Resized;
                        ClientSize(&out.width, &out.height);
                    }
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    if (keyboard) keyboard->Reset();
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
