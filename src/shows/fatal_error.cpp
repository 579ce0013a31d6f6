/*
 * Builds the exception a failed load throws, and ends the process from one.
 */
#include "shows/fatal_error.h"

#include "platform/fatal.h"
#include "platform/log.h"
#include "platform/message_box.h"

namespace shows {

// The base is initialised first, so what() copies the first line, or the box text without lines,
// before both are moved.
FatalError::FatalError(int status, std::vector<std::string> lines,
                       std::optional<MessageBoxText> box)
    : std::runtime_error(lines.empty() ? (box ? box->text : std::string()) : lines.front()),
      status(status),
      lines(std::move(lines)),
      box(std::move(box)) {}

void ReportAndExit(const FatalError& error) {
    if (error.box) platform::ShowMessageBox(error.box->text, error.box->caption);
    auto log = platform::Log();
    for (const auto& line : error.lines) log->critical("{}", line);
    FatalExit(error.status);
}

}  // namespace shows
