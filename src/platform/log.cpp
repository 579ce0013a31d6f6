#include "platform/log.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace platform {

std::shared_ptr<spdlog::logger> Log() {
    if (auto logger = spdlog::get(kLoggerName)) return logger;
    static auto nullLogger =
        std::make_shared<spdlog::logger>("null", std::make_shared<spdlog::sinks::null_sink_mt>());
    return nullLogger;
}

std::shared_ptr<spdlog::logger> CreateFileLogger(const std::string& path) {
    spdlog::drop(kLoggerName);
    spdlog::sink_ptr sink;
    std::string failure;
    try {
        sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, /*truncate=*/false);
    } catch (const spdlog::spdlog_ex& e) {
        // The viewer works without its log file; the lines still reach the user.
        sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
        failure = e.what();
    }
    auto logger = std::make_shared<spdlog::logger>(kLoggerName, sink);
    // Every line reaches the file at once, so a killed or crashed run keeps its log.
    logger->flush_on(spdlog::level::trace);
    spdlog::register_logger(logger);
    if (!failure.empty())
        logger->warn("{} cannot be opened, logging to standard error: {}", path, failure);
    return logger;
}

}  // namespace platform
