/*
 * Loads a texture set into memory and rebuilds single textures as DDS files. The path constructor
 * fills `bytes` and calls Parse, which derives header and entries from them; code that fills
 * `bytes` itself has to call Parse before ToDDS. ToDDS picks a Layout from the entry's attribute
 * word, checks the texel range and copies the texels behind a 128-byte header. For swizzled
 * layouts UnswizzleMorton then overwrites that copy with rows.
 */
#include "gamedata/gtf.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "gamedata/big_endian.h"
#include "gamedata/dds_header.h"
#include "gamedata/format_error.h"
#include "platform/log.h"
#include "platform/paths.h"

namespace gamedata {

namespace {

constexpr uint32_t kFlagsBase = 0x1007;  // caps, height, width, pixel format
constexpr uint32_t kLinearSize = 0x80000;
constexpr uint32_t kMipCount = 0x20000;
constexpr uint32_t kPitch = 0x8;
constexpr uint32_t kCapsTexture = 0x1000;
constexpr uint32_t kCapsMipmap = 0x400008;
constexpr uint32_t kCapsAlpha = 0x8;

struct Layout {
    uint32_t flags = kFlagsBase;
    uint32_t pixelFlags = 0;
    uint32_t fourCC = 0;
    uint32_t bits = 0;
    uint32_t masks[4] = {};  // red, green, blue, alpha
    uint32_t mipCount = 0;
    uint32_t caps = kCapsTexture;
    bool unswizzle = false;
};

// The first character lands in the low byte, so the code reads as text once written little-endian:
// "DXT1" gives 0x31545844.
constexpr uint32_t FourCC(const char (&s)[5]) {
    return uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24;
}

Layout Compressed(uint32_t fourCC, uint32_t mips, bool withMipCount) {
    Layout l;
    l.fourCC = fourCC;
    l.pixelFlags = 0x4;
    l.flags |= kLinearSize;
    if (withMipCount) {
        l.flags |= kMipCount;
        l.mipCount = mips;
        l.caps |= kCapsMipmap;
    }
    return l;
}

// The masks describe a little-endian texel with blue in its first byte, the order UnswizzleMorton
// leaves behind. The 16-bit layout replaces bits and masks after the call.
Layout Argb(uint32_t flags, uint32_t pixelFlags, uint32_t caps, bool unswizzle) {
    Layout l;
    l.flags = flags;
    l.pixelFlags = pixelFlags;
    l.bits = 32;
    l.masks[0] = 0xFF0000;
    l.masks[1] = 0xFF00;
    l.masks[2] = 0xFF;
    l.masks[3] = 0xFF000000;
    l.caps = caps;
    l.unswizzle = unswizzle;
    return l;
}

// The DDS layout for attribute word `w`, or false when it has none.
bool LayoutFor(uint32_t w, Layout& out) {
    // For w = 0x86090200, f is 0x86 and m is 9, which gives DXT1 with nine levels; for 0x86010200
    // m is 1 and no mip count is written. `out` stays untouched when no branch matches.
    const uint32_t f = w >> 24;
    const uint32_t m = (w >> 16) & 0xFF;
    const bool oneLevelFlat = (w & 0xFFFFFF) == 0x010200;
    if (f == 0x86 || f == 0xA6) {
        out = Compressed(FourCC("DXT1"), m, m > 1);
    } else if ((f & 0x0F) == 7) {
        out = Compressed(FourCC("DXT3"), m, m > 1);
    } else if ((f == 0x88 || f == 0xA8) && oneLevelFlat) {
        // This test has to precede the plain 0x88 one, which writes a mip count even when it is 1.
        // Any other 0xA8 word falls through to false.
        out = Compressed(FourCC("DXT5"), m, false);
    } else if (f == 0x88) {
        out = Compressed(FourCC("DXT5"), m, true);
    } else if (w == 0x85010200) {
        out = Argb(kFlagsBase, 0x41, kCapsTexture | kCapsAlpha, true);
    } else if (w == 0x9E010200) {
        out = Argb(kFlagsBase, 0x40, kCapsTexture, true);
    } else if (w == 0xA3010200) {
        out = Argb(kFlagsBase | kPitch, 0x41, kCapsTexture | kCapsAlpha, false);
        out.bits = 16;
        out.masks[0] = 0x0F00;
        out.masks[1] = 0x00F0;
        out.masks[2] = 0x000F;
        out.masks[3] = 0xF000;
    } else if (w == 0xA5010200) {
        out = Argb(kFlagsBase | kPitch, 0x41, kCapsTexture | kCapsAlpha, false);
    } else if (w == 0xBE010200) {
        out = Argb(kFlagsBase | kPitch, 0x40, kCapsTexture, false);
    } else {
        return false;
    }
    return true;
}

// Clearing the lowest set bit leaves 0 only for a single-bit value: 8 & 7 is 0, 12 & 11 is 8. A
// side of 1 is refused because UnswizzleMorton writes nothing for it.
bool IsPowerOfTwoSide(uint32_t n) {
    return n >= 2 && (n & (n - 1)) == 0;
}

}  // namespace

GTFFile::GTFFile(const char* path) {
    const std::string resolved = platform::ResolvePath(path);
    const uintmax_t size = std::filesystem::file_size(resolved);
    if (size > uintmax_t(INT32_MAX))
        throw vyntree::FormatError(std::string("texture set ") + path + " is too large");
    bytes.assign(size_t(size), 0);
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(resolved.c_str(), "rb"), &std::fclose);
    // A short read counts as failure, so Parse never sees a partly filled buffer. An empty file
    // passes, and Parse then logs the absent header.
    if (!file || std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        throw vyntree::FormatError(std::string("texture set ") + path + ": cannot read");
    Parse();
}

void GTFFile::Parse() {
    header = {};
    entries.clear();
    if (bytes.size() < sizeof(GTFHeader)) {
        platform::Log()->warn("texture set of {} bytes has no header", bytes.size());
        return;
    }
    std::memcpy(&header, bytes.data(), sizeof(header));
    header.size = vyntree::be::Swap32(header.size);
    header.count = int32_t(vyntree::be::Swap32(uint32_t(header.count)));
    // Only whole entries count: a 100-byte set leaves 88 after the header, so two entries of 36
    // bytes are present. header.count keeps the claimed number, so loops should use
    // entries.size().
    const size_t present = (bytes.size() - sizeof(GTFHeader)) / sizeof(GTFTextureEntry);
    size_t count = header.count < 0 ? 0 : size_t(header.count);
    if (count > present) {
        platform::Log()->warn("texture set claims {} textures but holds {} entries", header.count,
                              present);
        count = present;
    }
    entries.resize(count);
    if (count > 0)
        std::memcpy(entries.data(), bytes.data() + sizeof(GTFHeader),
                    count * sizeof(GTFTextureEntry));
    for (GTFTextureEntry& e : entries) {
        vyntree::be::SwapWords32(&e, 5);
        e.width = vyntree::be::Swap16(e.width);
        e.height = vyntree::be::Swap16(e.height);
        e.depth = vyntree::be::Swap16(e.depth);
    }
}

std::vector<uint8_t> GTFFile::ToDDS(size_t index) const {
    if (index >= entries.size())
        throw std::out_of_range("texture set has no entry " + std::to_string(index) + " (" +
                                std::to_string(entries.size()) + " entries)");
    const GTFTextureEntry& e = entries[index];
    Layout layout;
    if (!LayoutFor(e.attribute, layout)) return {};
    if (!vyntree::be::Fits(e.offset, e.size, 1, int64_t(bytes.size()))) {
        platform::Log()->warn("texture {}: {} bytes at offset {} lie outside the {}-byte set",
                              index, e.size, e.offset, bytes.size());
        return {};
    }
    if (layout.unswizzle) {
        const uint32_t side = e.height;
        // UnswizzleMorton checks no bounds itself. The product needs 64 bits: a side of 32768
        // takes 2^32 bytes, which would wrap to 0 and pass.
        if (e.width != e.height || !IsPowerOfTwoSide(side) || uint64_t(side) * side * 4 > e.size) {
            platform::Log()->warn("swizzled texture {} of {}x{} with {} bytes is no full square",
                                  index, e.width, e.height, e.size);
            return {};
        }
    }
    std::vector<uint8_t> dds(size_t(e.size) + 128, 0);
    if (e.size > 0) std::memcpy(dds.data() + 128, bytes.data() + e.offset, e.size);
    dds_header::HeaderDesc header;
    header.flags = layout.flags;
    header.height = e.height;
    header.width = e.width;
    header.mipCount = layout.mipCount;
    header.pixelFlags = layout.pixelFlags;
    header.fourCC = layout.fourCC;
    header.bits = layout.bits;
    for (int i = 0; i < 4; ++i) header.masks[i] = layout.masks[i];
    header.caps = layout.caps;
    dds_header::Write(header, dds);
    // The source is `bytes`, not the copy in `dds`, because reordering in place would overwrite
    // texels still to be read.
    if (layout.unswizzle)
        UnswizzleMorton(bytes.data() + e.offset, dds.data() + 128, e.height, e.height, 0, 0);
    return dds;
}

void GTFFile::UnswizzleMorton(const void* source, void* destination, uint32_t pitch, uint32_t size,
                              uint32_t row, uint32_t column) {
    const auto* src = static_cast<const uint8_t*>(source);
    auto* dst = static_cast<uint8_t*>(destination);
    auto put = [&](size_t from, size_t r, size_t c) {
        const uint8_t* s = src + 4 * from;
        uint8_t* d = dst + 4 * (r * pitch + c);
        d[0] = s[3];
        d[1] = s[2];
        d[2] = s[1];
        d[3] = s[0];
    };
    if (size < 2) return;
    uint32_t q = size * size / 4;
    uint32_t h = size / 2;
    // The quarters follow each other as top left, top right, bottom left and bottom right, q
    // texels each. Three recurse, and the loop moves on to the last. For size 4, q is 4 and h is
    // 2: the calls read from texels 0, 4 and 8, then the last 2x2 square starts at texel 12 and q
    // becomes 1. Only a power of two gets there; size 3 would give 2, then 0 forever.
    while (q != 1) {
        UnswizzleMorton(src, dst, pitch, h, row, column);
        UnswizzleMorton(src + 4 * size_t(q), dst, pitch, h, row, column + h);
        UnswizzleMorton(src + 8 * size_t(q), dst, pitch, h, row + h, column);
        src += 12 * size_t(q);
        row += h;
        column += h;
        q = h * h / 4;
        h /= 2;
    }
    put(0, row, column);
    put(1, row, column + 1);
    put(2, row + 1, column);
    put(3, row + 1, column + 1);
}

}  // namespace gamedata
