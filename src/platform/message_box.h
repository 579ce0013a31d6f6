#pragma once
#include <string>

namespace platform {
// Shows the message in a modal box when a display is there (the terminal gets it from the
// fatal-error report).
// A run without a display (CI, Xvfb-less tests) never blocks here.
void ShowMessageBox(const std::string& text, const std::string& caption);
bool HasDisplay();
}  // namespace platform
