/*
 * Runs the file logger against a writable file, paths that cannot be opened and a device that
 * refuses writes, and compares what lands in the file with what reaches standard error. The
 * fixture gives each test an empty directory and unregisters the logger afterwards, since spdlog's
 * registry outlives a test.
 */
#include "platform/log.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class FileLogger : public ::testing::Test {
protected:
    // The process id keeps parallel runs apart; removing the directory first clears leftovers of
    // an earlier process with the same id.
    FileLogger() : dir_(fs::temp_directory_path() / ("log_test_" + std::to_string(::getpid()))) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~FileLogger() override {
        spdlog::drop(platform::kLoggerName);
        fs::remove_all(dir_);
    }
    // Creates the logger on `path`, logs `line` and returns what reached standard error.
    std::string LogTo(const fs::path& path, const std::string& line) {
        ::testing::internal::CaptureStderr();
        // Capturing starts before the logger is created, so warnings raised while opening the file
        // are part of the result.
        platform::CreateFileLogger(path.string())->info("{}", line);
        return ::testing::internal::GetCapturedStderr();
    }
    static std::string Read(const fs::path& path) {
        std::stringstream s;
        s << std::ifstream(path).rdbuf();
        return s.str();
    }
    fs::path dir_;
};

TEST_F(FileLogger, AppendsToTheFile) {
    EXPECT_EQ(LogTo(dir_ / "log.txt", "first run"), "");
    EXPECT_EQ(LogTo(dir_ / "log.txt", "second run"), "");
    // Nothing is flushed or dropped before this read, so both lines must have reached the file by
    // themselves.
    const std::string text = Read(dir_ / "log.txt");
    EXPECT_THAT(text, HasSubstr("[logger] [info] first run"));
    EXPECT_THAT(text, HasSubstr("[logger] [info] second run"));
}

TEST_F(FileLogger, UnopenableFileLogsToStandardErrorWithAWarning) {
    fs::create_directories(dir_ / "folder");
    // The link's target lies in a directory that does not exist, so opening it cannot create the
    // file either.
    fs::create_symlink(dir_ / "missing" / "log.txt", dir_ / "dangling");
    for (const fs::path& path : {dir_ / "folder", dir_ / "dangling"}) {
        const std::string err = LogTo(path, "still logged");
        EXPECT_THAT(err, HasSubstr("[logger] [warning] " + path.string() +
                                   " cannot be opened, logging to standard error"));
        EXPECT_THAT(err, HasSubstr("[logger] [info] still logged"));
        EXPECT_EQ(platform::Log()->name(), platform::kLoggerName);
    }
}

// Unlike the paths above, this one opens without trouble, and the failure shows only when a line
// is written.
TEST_F(FileLogger, LinesTheFileCannotTakeGoToStandardError) {
    // Every write to /dev/full fails as on a full disk.
    const std::string err = LogTo("/dev/full", "still seen");
    EXPECT_THAT(err, HasSubstr("/dev/full cannot be written"));
    EXPECT_THAT(err, HasSubstr("[logger] [info] still seen"));
    ::testing::internal::CaptureStderr();
    platform::Log()->error("and the next one");
    const std::string next = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(next, HasSubstr("[logger] [error] and the next one"));
    EXPECT_THAT(next, Not(HasSubstr("cannot be written")));  // said once
}

}  // namespace
