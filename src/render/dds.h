#pragma once
// Our reader and writer of DDS images (the legacy header and the extended DX10 header).
//
// The reader takes untrusted bytes: it never reads outside them and refuses truncated
// data, sizes that overflow, absurd dimensions and layouts it does not know, with a reason.
// Block-compressed BC1-BC5 and BC7, 8-bit RGBA/BGRA and single-channel formats keep their
// form; BGRX, 24-bit RGB, the 16-bit colour forms and luminance/alpha become RGBA8 on the CPU.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gamedata/dds_header.h"
#include "render/image_data.h"

namespace dds {

inline constexpr uint32_t kMagic = gamedata::dds_header::kMagic;
inline constexpr uint32_t kMaxDimension = 16384;
inline constexpr uint32_t kMaxArraySize = 2048;

std::optional<render::ImageData> Read(std::span<const uint8_t> bytes, std::string* error);

// A complete DDS file for `image`: the legacy header for 8-bit RGBA/BGRA and BC1-BC5,
// the DX10 header for the rest. Empty when the format cannot be written.
std::vector<uint8_t> Write(const render::ImageData& image);

// Builds ImageData for a single level of tightly packed texels (e.g. a screen capture).
render::ImageData FromTexels(VkFormat format, uint32_t width, uint32_t height,
                             std::vector<uint8_t> texels);

// Writes `image` to `path`; false with `error` set when the file cannot be written.
bool SaveToFile(const render::ImageData& image, const std::string& path, std::string* error);

}  // namespace dds
