#pragma once
// Game and costume data come from Windows, where paths use '\' and names are
// case-insensitive. These helpers make such paths work here.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// '\' becomes '/'.
std::string NormalizePath(std::string path);

// The path of an existing file or folder for `path`: the normalised path when it exists,
// otherwise the first match found by comparing each component case-insensitively (ASCII).
// Returns the normalised path unchanged when nothing matches.
std::string ResolvePath(const std::string& path);

// "looked in the working directory DIR": said with a file that is not there, since every
// file opens relative to it.
std::string WhereLooked();

bool FileExists(const std::string& path);  // resolves case-insensitively
bool IsDirectory(const std::string& path);

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path);

// The whole file; when there is none, `*missing` tells a file that is not there from one
// that is there but cannot be read, whose reason goes to `*reason`.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path, bool* missing,
                                                  std::string* reason);

}  // namespace platform
