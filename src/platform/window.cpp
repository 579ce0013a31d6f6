#include "platform/window.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>

#include <SDL.h>
#include <SDL_vulkan.h>

#include "platform/quit.h"

namespace platform {

namespace {
// Why no window can be made when SDL has no window system to make it on: without one it
// picks a driver that cannot make Vulkan windows, and its own message blames Vulkan.
std::string NoDisplayReason() {
    const char* driver = SDL_GetCurrentVideoDriver();
    const std::string name = driver ? driver : "";
    if (name == "x11" || name == "wayland" || name == "kmsdrm") return {};
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool none = (!display || !*display) && (!wayland || !*wayland);
    if (none)
        return "no display was found: DISPLAY is not set (start the viewer on a desktop, or "
               "under Xvfb)";
    return std::string("no display was found: the display \"") +
           (display && *display ? display : wayland) + "\" cannot be opened";
}

bool InitVideo(std::string* error) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        if (error) *error = SDL_GetError();
        return false;
    }
    // Nobody reads text input; keys arrive as key events.
    SDL_EventState(SDL_TEXTINPUT, SDL_IGNORE);
    SDL_EventState(SDL_TEXTEDITING, SDL_IGNORE);
    return true;
}
}  // namespace

std::unique_ptr<Window> Window::Create(const std::string& title, int32_t width, int32_t height,
                                       bool resizable, std::string* error) {
    if (!InitVideo(error)) {
        const std::string reason = NoDisplayReason();
        if (error && !reason.empty()) *error = reason + " (" + *error + ")";
        return nullptr;
    }
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_VULKAN | SDL_WINDOW_ALLOW_HIGHDPI;
    if (resizable) flags |= SDL_WINDOW_RESIZABLE;
    // A zero client height (the headset's companion window) is not allowed by every
    // window system; one pixel keeps the caption bar alone visible.
    SDL_Window* window =
        SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                         std::max(width, 1), std::max(height, 1), flags);
    if (!window) {
        if (error) {
            *error = SDL_GetError();
            const std::string reason = NoDisplayReason();
            if (!reason.empty()) *error = reason;
        }
        return nullptr;
    }
    return std::unique_ptr<Window>(new Window(window));
}

Window::~Window() {
    // Destroying a window that was destroyed from outside fails: that must not end the
    // process through Xlib's default handler.
    KeepDisplayErrorsAsQuit();
    if (!window_) return;
    void* display = WindowDisplay(window_);
    SDL_DestroyWindow(window_);
    // Its failure arrives now, while our handler is in place, not when the window system
    // closes with Xlib's default handler back.
    SyncDisplay(display);
}

void Window::Show() {
    if (!MapWindowNow(window_)) SDL_ShowWindow(window_);
}

uint32_t Window::Id() const {
    return SDL_GetWindowID(window_);
}

void Window::ClientSize(int32_t* width, int32_t* height) const {
    int w = 0, h = 0;
    SDL_Vulkan_GetDrawableSize(window_, &w, &h);
    *width = w;
    *height = h;
}

bool Window::VulkanInstanceExtensions(std::vector<std::string>* names, std::string* error) const {
    unsigned count = 0;
    if (!SDL_Vulkan_GetInstanceExtensions(window_, &count, nullptr)) {
        if (error) *error = SDL_GetError();
        return false;
    }
    std::vector<const char*> raw(count);
    SDL_Vulkan_GetInstanceExtensions(window_, &count, raw.data());
    names->assign(raw.begin(), raw.begin() + count);
    return true;
}

bool Window::CreateVulkanSurface(void* instance, uint64_t* surface, std::string* error) const {
    VkSurfaceKHR made{};
    if (!SDL_Vulkan_CreateSurface(window_, static_cast<VkInstance>(instance), &made)) {
        if (error) *error = SDL_GetError();
        return false;
    }
    *surface = reinterpret_cast<uint64_t>(made);
    return true;
}

void Window::SetClientSize(int32_t width, int32_t height) {
    SDL_SetWindowSize(window_, width, height);
}

PumpResult Window::PumpAll(Keyboard* keyboard, Mouse* mouse) {
    PumpResult result;
    // Bounded, so that a flood of events arriving while we drain cannot hold the frame.
    constexpr uint32_t kMaxEventsPerFrame = 100000;
    while (result.events < kMaxEventsPerFrame) {
        const WindowEvent e = PumpOne(keyboard, mouse);
        if (e.type == WindowEventType::None) break;
        ++result.events;
        if (e.type == WindowEventType::Quit) result.quit = true;
        if (e.type == WindowEventType::Resized) {
            result.resized = true;
            result.width = e.width;
            result.height = e.height;
        }
    }
    // A quit raised outside the queue (a lost window) ends the loop as well.
    if (QuitRaised()) result.quit = true;
    return result;
}

void ShutdownWindowSystem() {
    KeepDisplayErrorsAsQuit();
    SDL_Quit();
}

bool QuitRequested() {
    if (QuitRaised()) return true;
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return false;
    // SDL turns SIGINT, SIGTERM and the close of the last window into SDL_QUIT.
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0;
}

WindowEvent Window::PumpOne(Keyboard* keyboard, Mouse* mouse) {
    SDL_Event e;
    if (!SDL_PollEvent(&e)) return {};
    return translator_.Translate(e, Id(), keyboard, mouse,
                                 [this](int32_t* w, int32_t* h) { ClientSize(w, h); });
}

}  // namespace platform
