#pragma once
// What the entry decides from the command line before anything else exists; passed down
// as a value.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace app {

enum class DisplayMode { Desktop, VR };

struct LaunchOptions {
    DisplayMode mode = DisplayMode::Desktop;
    bool debugLog = false;
    std::vector<std::string> unknown;  // arguments that are none of the switches
    bool IsVR() const { return mode == DisplayMode::VR; }
};

// The switches are whole arguments after the program path (a folder named "my-vr-d" switches
// nothing on): "-d" debug logging, "-vr" VR mode, "-window" desktop mode (wins over "-vr"
// whatever their order).
LaunchOptions ParseSwitches(std::span<const std::string_view> arguments);

}  // namespace app
