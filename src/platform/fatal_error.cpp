/*
 * Turns a caught FatalError into log lines, one terminal line, an optional box and an exit status.
 * Both endings go through Report, which flushes the log before it calls ShowMessageBox.
 */
#include "platform/fatal_error.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <spdlog/spdlog.h>

#include "platform/fatal.h"
#include "platform/log.h"
#include "platform/message_box.h"

namespace platform {

// The base class is initialised before the members, so it reads `lines` and `box` while they still
// hold their text; the moves come after. what() is thus the first line, else the box's text.
FatalError::FatalError(int status, std::vector<std::string> lines,
                       std::optional<MessageBoxText> box, FatalLevel level)
    : std::runtime_error(lines.empty() ? (box ? box->text : std::string()) : lines.front()),
      status(status),
      lines(std::move(lines)),
      box(std::move(box)),
      level(level) {}

std::string TerminalLine(const FatalError& error) {
    // Every terminal line begins alike, whatever the box's caption; the lines say the rest.
    std::string line = "エラー";
    // Without lines, caption "C" and text "T" give "エラー: C: T"; a caption that is itself "エラー" is
    // left out, so the word does not stand twice.
    if (error.lines.empty() && error.box) {
        if (error.box->caption != line) line += ": " + error.box->caption;
        line += ": " + error.box->text;
    }
    for (const auto& part : error.lines) line += ": " + part;
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\r', ' ');
    return line;
}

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
    // What ended the viewer reaches the terminal too, in one line, box or not.
    if (error.level != FatalLevel::Info) std::fprintf(stderr, "%s\n", TerminalLine(error).c_str());
    if (error.box) ShowMessageBox(error.box->text, error.box->caption);
}

void ReportAndExit(const FatalError& error) {
    Report(error);
    FatalExit(error.status);
}

// Unlike FatalExit, this skips static destructors on the main thread too.
void ReportAndEndNow(const FatalError& error) {
    Report(error);
    if (auto logger = spdlog::get(kLoggerName)) logger->flush();
    std::fflush(nullptr);
    std::_Exit(error.status);
}

}  // namespace platform
