#pragma once
// A fresh folder that is the working directory for the life of the object.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

class ScopedWorkDir {
public:
    explicit ScopedWorkDir(const std::string& name) {
        namespace fs = std::filesystem;
        old_ = fs::current_path();
        dir_ = fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }
    ~ScopedWorkDir() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
        std::filesystem::remove_all(dir_, ec);
    }
    const std::filesystem::path& Path() const { return dir_; }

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
    std::filesystem::path old_, dir_;
};
