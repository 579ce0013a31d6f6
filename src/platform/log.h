#pragma once
// The one logger of the viewer is registered as "logger" by the entry function.
// Code that runs without it (tests, tools) gets a logger that drops everything.
#include <memory>
#include <string>

#include <spdlog/spdlog.h>

namespace platform {

inline constexpr const char* kLoggerName = "logger";

// The "logger" logger when it exists, otherwise a shared null logger.
std::shared_ptr<spdlog::logger> Log();

// Creates and registers "logger" with one file sink appending to `path`
// in spdlog's default line layout. Replaces an earlier one. When the file cannot be
// opened (a folder, a read-only file or folder), the logger writes to standard error
// instead and its first line is a warning that says why.
std::shared_ptr<spdlog::logger> CreateFileLogger(const std::string& path);
// The file of the logger CreateFileLogger made; empty when it writes to standard error.
const std::string& LogFilePath();

// The window and sound libraries' own messages (SDL's log, which FAudio writes to as well)
// go to the logger instead of the terminal: "debug" for their information, "warning" above.
void RouteLibraryMessagesToLog();

// A warning the user should see without opening the log: logged at warning level and
// written as one line to standard error.
void WarnOnTerminal(const std::string& line);

}  // namespace platform
