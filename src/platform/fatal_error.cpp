#include "platform/fatal_error.h"

#include <cstdio>
#include <cstdlib>

#include <spdlog/spdlog.h>

#include "platform/fatal.h"
#include "platform/log.h"
#include "platform/message_box.h"

namespace platform {

FatalError::FatalError(int status, std::vector<std::string> lines,
                       std::optional<MessageBoxText> box, FatalLevel level)
    : std::runtime_error(lines.empty() ? (box ? box->text : std::string()) : lines.front()),
      status(status),
      lines(std::move(lines)),
      box(std::move(box)),
      level(level) {}

void Report(const FatalError& error) {
    auto log = Log();
    for (const auto& line : error.lines) {
        switch (error.level) {
            case FatalLevel::Critical:
                log->critical("{}", line);
                break;
            case FatalLevel::Error:
                log->error("{}", line);
                break;
            case FatalLevel::Info:
                log->info("{}", line);
                break;
        }
    }
    log->flush();
    if (error.box) ShowMessageBox(error.box->text, error.box->caption);
}

void ReportAndExit(const FatalError& error) {
    Report(error);
    FatalExit(error.status);
}

void ReportAndEndNow(const FatalError& error) {
    Report(error);
    if (auto logger = spdlog::get(kLoggerName)) logger->flush();
    std::fflush(nullptr);
    std::_Exit(error.status);
}

}  // namespace platform
