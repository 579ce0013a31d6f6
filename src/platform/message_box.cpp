/*
 * Looks at the environment to decide whether a display exists and opens the box only then;
 * otherwise the call returns at once, showing nothing.
 */
#include "platform/message_box.h"

#include <cstdlib>

#include <SDL.h>

namespace platform {

bool HasDisplay() {
    // VYN_NO_MESSAGE_BOX lets tests run under a display without modal boxes.
    if (const char* off = std::getenv("VYN_NO_MESSAGE_BOX"); off && *off && *off != '0')
        return false;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    return (x11 && *x11) || (wayland && *wayland);
}

void ShowMessageBox(const std::string& text, const std::string& caption) {
    if (HasDisplay())
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption.c_str(), text.c_str(),
                                 nullptr);
}

}  // namespace platform
