#pragma once
// A failure that ends the viewer. Library code throws it (so that it can be tested by its
// status and lines); the entry points catch it and report it: the lines in the log first
// (so that they are there whatever happens while the box is open), then the message box,
// then the process ends with the status.
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

struct MessageBoxText {
    std::string text;
    std::string caption;
};

// Start-up and resource failures are critical; defective content (settings, shaders,
// pipelines) is logged at error level; an end the user asked for (status 0) at info level.
enum class FatalLevel { Critical, Error, Info };

class FatalError : public std::runtime_error {
public:
    FatalError(int status, std::vector<std::string> lines, std::optional<MessageBoxText> box = {},
               FatalLevel level = FatalLevel::Critical);

    int status;
    std::vector<std::string> lines;     // logged in order
    std::optional<MessageBoxText> box;  // shown once the lines are logged
    FatalLevel level;
};

// The one line the terminal gets: "エラー", then the lines (else the box's caption and text),
// separated by ": ".
std::string TerminalLine(const FatalError& error);

// Logs the lines, writes the terminal line (not for an end the user asked for), then shows
// the box; the caller then ends with error.status.
void Report(const FatalError& error);

// Report, then FatalExit(error.status). For entry points only.
[[noreturn]] void ReportAndExit(const FatalError& error);

// Report, then end the process at once from any thread, running no destructor: for a
// failure after which nothing can be waited for (a hung or lost GPU).
[[noreturn]] void ReportAndEndNow(const FatalError& error);

// Runs `work` and returns true. A FatalError passes on to the entry point; any other
// exception is handed to `onError` (which logs it, or turns it into a FatalError) and false is
// returned, so that one unreadable thing costs only itself.
template <class Work, class OnError>
bool TryOrWarn(Work&& work, OnError&& onError) {
    try {
        work();
        return true;
    } catch (const FatalError&) {
        throw;
    } catch (const std::exception& e) {
        onError(e);
        return false;
    }
}

}  // namespace platform
