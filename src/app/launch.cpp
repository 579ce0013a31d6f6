#include "app/launch.h"

namespace app {

LaunchOptions ParseSwitches(std::string_view commandLine) {
    LaunchOptions options;
    options.debugLog = commandLine.find("-d") != std::string_view::npos;
    if (commandLine.find("-vr") != std::string_view::npos) options.mode = DisplayMode::VR;
    if (commandLine.find("-window") != std::string_view::npos) options.mode = DisplayMode::Desktop;
    return options;
}

}  // namespace app
