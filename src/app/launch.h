#pragma once
// What the entry decides from the command line before anything else exists; passed down
// as a value.
#include <string_view>

namespace app {

enum class DisplayMode { Desktop, VR };

struct LaunchOptions {
    DisplayMode mode = DisplayMode::Desktop;
    bool debugLog = false;
    bool IsVR() const { return mode == DisplayMode::VR; }
};

// The switches are plain substring searches of the whole command line, program path
// included: "-d" debug logging, "-vr" VR mode, "-window" desktop mode (wins over "-vr").
LaunchOptions ParseSwitches(std::string_view commandLine);

}  // namespace app
