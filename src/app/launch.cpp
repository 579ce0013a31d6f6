/*
 * Gathers the switches into flags and picks the display mode only after the loop, so repeats
 * change nothing; arguments it does not recognise are copied as owned strings.
 */
#include "app/launch.h"

namespace app {

LaunchOptions ParseSwitches(std::span<const std::string_view> arguments) {
    LaunchOptions options;
    bool vr = false, window = false;
    for (const std::string_view arg : arguments) {
        if (arg == "-d")
            options.debugLog = true;
        else if (arg == "-vr")
            vr = true;
        else if (arg == "-window")
            window = true;
        else
            options.unknown.emplace_back(arg);
    }
    options.mode = vr && !window ? DisplayMode::VR : DisplayMode::Desktop;
    return options;
}

}  // namespace app
