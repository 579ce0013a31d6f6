#pragma once
// A failure that ends the viewer. Loaders throw it so that they can be tested alone; the
// viewer reports it with ReportAndExit at the place it drives the loader from.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace shows {

struct MessageBoxText {
    std::string text;
    std::string caption;
};

class FatalError : public std::runtime_error {
public:
    FatalError(int status, std::vector<std::string> lines, std::optional<MessageBoxText> box = {});

    int status;
    std::vector<std::string> lines;     // logged at critical level, in order
    std::optional<MessageBoxText> box;  // shown before the lines are logged
};

// Shows the box, logs the lines at critical level and ends the process with the status.
[[noreturn]] void ReportAndExit(const FatalError& error);

}  // namespace shows
