#pragma once
// Temporary folders for tests: TempDir lives for the object; ScopedWorkDir is also the
// working directory for that time (the viewer opens every file relative to it).
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

class TempDir {
public:
    // A fresh folder named after `name`, the process and a count, so that parallel test
    // programs and several folders of one test differ.
    explicit TempDir(const std::string& name) {
        static std::atomic<int> count{0};
        dir_ = std::filesystem::temp_directory_path() /
               ("vyn_" + name + "_" + std::to_string(::getpid()) + "_" + std::to_string(count++));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return dir_; }
    std::filesystem::path operator/(const std::string& relative) const { return dir_ / relative; }
    std::string File(const std::string& relative) const { return (dir_ / relative).string(); }

    // Writes `bytes` to `relative` below the folder, creating parent folders.
    void Write(const std::string& relative, const std::string& bytes) const {
        const auto path = dir_ / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    template <typename Bytes>
    void WriteBytes(const std::string& relative, const Bytes& bytes) const {
        Write(relative, std::string(bytes.begin(), bytes.end()));
    }

private:
    std::filesystem::path dir_;
};

class ScopedWorkDir : public TempDir {
public:
    explicit ScopedWorkDir(const std::string& name) : TempDir(name) {
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(Path());
    }
    ~ScopedWorkDir() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
    }

private:
    std::filesystem::path old_;
};
