#include "platform/log.h"

#include <cstdio>
#include <mutex>

#include <SDL_log.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace platform {

namespace {
// The log file; a line the file cannot take (a full disk, a size limit) goes to standard
// error instead, after one line that says why, so that no failure is lost unseen.
class FileOrStderrSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit FileOrStderrSink(const std::string& path) : path_(path), file_(path, false) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        try {
            file_.log(msg);
            file_.flush();
        } catch (const spdlog::spdlog_ex& e) {
            ToStderr(msg, e.what());
        }
    }
    void flush_() override {
        try {
            file_.flush();
        } catch (const spdlog::spdlog_ex&) {
            // Each line is flushed as it is written; one that failed went to stderr then.
        }
    }
    void set_pattern_(const std::string& pattern) override {
        base_sink::set_pattern_(pattern);
        file_.set_pattern(pattern);
    }
    void set_formatter_(std::unique_ptr<spdlog::formatter> formatter) override {
        file_.set_formatter(formatter->clone());
        base_sink::set_formatter_(std::move(formatter));
    }

private:
    void ToStderr(const spdlog::details::log_msg& msg, const char* why) {
        if (!warned_) {
            std::fprintf(stderr, "%s cannot be written (%s); its lines go to standard error\n",
                         path_.c_str(), why);
            warned_ = true;
        }
        spdlog::memory_buf_t text;
        formatter_->format(msg, text);
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }

    std::string path_;
    spdlog::sinks::basic_file_sink_st file_;
    bool warned_ = false;
};
}  // namespace

std::shared_ptr<spdlog::logger> Log() {
    if (auto logger = spdlog::get(kLoggerName)) return logger;
    static auto nullLogger =
        std::make_shared<spdlog::logger>("null", std::make_shared<spdlog::sinks::null_sink_mt>());
    return nullLogger;
}

namespace {
std::string gLogFilePath;
}  // namespace

const std::string& LogFilePath() {
    return gLogFilePath;
}

std::shared_ptr<spdlog::logger> CreateFileLogger(const std::string& path) {
    spdlog::drop(kLoggerName);
    gLogFilePath.clear();
    spdlog::sink_ptr sink;
    std::string failure;
    try {
        sink = std::make_shared<FileOrStderrSink>(path);
        gLogFilePath = path;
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

void RouteLibraryMessagesToLog() {
    SDL_LogSetOutputFunction(
        [](void*, int, SDL_LogPriority priority, const char* message) {
            if (priority >= SDL_LOG_PRIORITY_WARN)
                Log()->warn("SDL: {}", message ? message : "");
            else
                Log()->debug("SDL: {}", message ? message : "");
        },
        nullptr);
}

void WarnOnTerminal(const std::string& line) {
    Log()->warn("{}", line);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace platform
