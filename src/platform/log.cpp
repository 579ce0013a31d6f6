#include "platform/log.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/null_sink.h>

namespace platform {

std::shared_ptr<spdlog::logger> Log() {
    if (auto logger = spdlog::get(kLoggerName)) return logger;
    static auto nullLogger =
        std::make_shared<spdlog::logger>("null", std::make_shared<spdlog::sinks::null_sink_mt>());
    return nullLogger;
}

std::shared_ptr<spdlog::logger> CreateFileLogger(const std::string& path) {
    spdlog::drop(kLoggerName);
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, /*truncate=*/false);
    auto logger = std::make_shared<spdlog::logger>(kLoggerName, sink);
    // Every line reaches the file at once, so a killed or crashed run keeps its log.
    logger->flush_on(spdlog::level::trace);
    spdlog::register_logger(logger);
    return logger;
}

}  // namespace platform
