/*
 * Finds files whose stored spelling may differ in case or separators, then tests or reads them.
 * The queries and both readers pass their argument through ResolvePath, which tries the path as
 * written before it searches folder by folder. A failed read gives an empty optional, while an
 * empty file gives an empty vector, so callers can tell them apart.
 */
#include "platform/paths.h"

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace platform {

namespace fs = std::filesystem;

std::string NormalizePath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string ResolvePath(const std::string& raw) {
    std::string path = NormalizePath(raw);
    std::error_code ec;
    if (path.empty() || fs::exists(path, ec)) return path;

    fs::path p(path);
    // A relative walk starts at "." to have a folder to list; the "./" this adds is removed before
    // returning.
    fs::path current = p.is_absolute() ? p.root_path() : fs::path(".");
    bool first = true;
    // With data/foo.png on disk, "Data\Foo.PNG" goes from "." to "./data" to "./data/foo.png" and
    // comes back as "data/foo.png".
    for (const auto& part : p.relative_path()) {
        const std::string name = part.string();
        if (name.empty()) continue;
        fs::path exact = current / part;
        fs::path next;
        // An exact name wins over one that differs in case. "." and ".." are taken as they are,
        // since a directory listing leaves them out.
        if (name == "." || name == ".." || fs::exists(exact, ec)) {
            next = exact;
        } else {
            if (!fs::is_directory(current, ec)) return path;
            for (const auto& entry : fs::directory_iterator(current, ec)) {
                if (strcasecmp(entry.path().filename().c_str(), name.c_str()) == 0) {
                    next = entry.path();
                    break;
                }
            }
            // One unmatched component gives up the whole walk, so the caller never gets a
            // half-corrected path.
            if (next.empty()) return path;
        }
        current = next;
        first = false;
    }
    if (first) return path;
    std::string out = current.string();
    if (!p.is_absolute() && out.rfind("./", 0) == 0) out.erase(0, 2);
    return out;
}

std::string WhereLooked() {
    std::error_code ec;
    const fs::path dir = fs::current_path(ec);
    return "looked in the working directory " + (ec ? std::string("(unknown)") : dir.string());
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(ResolvePath(path), ec);
}

bool IsDirectory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(ResolvePath(path), ec);
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
    const std::string resolved = ResolvePath(path);
    std::error_code ec;
    if (!fs::is_regular_file(resolved, ec)) return std::nullopt;
    std::ifstream in(resolved, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // tellg gives -1 on failure, which must not become a huge vector size.
    if (size < 0) return std::nullopt;
    in.seekg(0, std::ios::beg);
    std::vector<uint8_t> data(static_cast<size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(data.data()), size)) return std::nullopt;
    return data;
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path, bool* missing,
                                                  std::string* reason) {
    const std::string resolved = ResolvePath(path);
    std::error_code ec;
    *missing = false;
    reason->clear();
    const fs::file_status status = fs::status(resolved, ec);
    // Tested before ec, because a missing file can set ec as well.
    if (status.type() == fs::file_type::not_found) {
        *missing = true;
        return std::nullopt;
    }
    if (ec) {
        *reason = ec.message();
        return std::nullopt;
    }
    if (fs::is_directory(status)) {
        *reason = std::strerror(EISDIR);
        return std::nullopt;
    }
    if (!fs::is_regular_file(status)) {
        // A pipe or device could block the read for ever.
        *reason = "not a regular file";
        return std::nullopt;
    }
    std::FILE* file = std::fopen(resolved.c_str(), "rb");
    if (!file) {
        *reason = std::strerror(errno);
        return std::nullopt;
    }
    std::vector<uint8_t> data;
    uint8_t chunk[65536];
    // Reads until a short chunk instead of trusting a size taken beforehand. A short chunk means
    // the end or an error; ferror tells which.
    for (;;) {
        const size_t n = std::fread(chunk, 1, sizeof chunk, file);
        data.insert(data.end(), chunk, chunk + n);
        if (n < sizeof chunk) break;
    }
    const bool failed = std::ferror(file) != 0;
    // Saved before fclose, which may overwrite errno.
    const int error = errno;
    std::fclose(file);
    if (failed) {
        *reason = std::strerror(error);
        return std::nullopt;
    }
    return data;
}

}  // namespace platform
