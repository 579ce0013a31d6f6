#pragma once
#include <string>

namespace platform {
// Writes the message to stderr and, when a display is there, also shows it in a modal box.
// A run without a display (CI, Xvfb-less tests) never blocks here.
void ShowMessageBox(const std::string& text, const std::string& caption);
bool HasDisplay();
}  // namespace platform
