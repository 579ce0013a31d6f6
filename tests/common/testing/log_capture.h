#pragma once
// Registers "logger" with a sink into a string for the life of the object.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "platform/log.h"

class LogCapture {
public:
    LogCapture() {
        spdlog::drop(platform::kLoggerName);
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_);
        sink->set_pattern("%l %v");
        logger_ = std::make_shared<spdlog::logger>(platform::kLoggerName, sink);
        logger_->set_level(spdlog::level::trace);
        spdlog::register_logger(logger_);
    }
    ~LogCapture() { spdlog::drop(platform::kLoggerName); }

    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::istringstream in(stream_.str());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Everything logged, one "level message" line each.
    std::string Text() const { return stream_.str(); }
    void Clear() { stream_.str(""); }

private:
    std::ostringstream stream_;
    std::shared_ptr<spdlog::logger> logger_;
};
