/*
 * Turns DDS bytes into ImageData and back. Read checks the headers, maps the pixel format to a
 * Layout, finds every level inside the data, and only then allocates and fills the pixels, copying
 * them or expanding them to RGBA8. Write picks the legacy header or the DX10 one and appends the
 * pixels as they stand, so both directions rely on one order: all mip levels of an item, then the
 * next item. The DXGI table serves both directions. SaveToFile puts the result of Write on disk
 * through a temporary file.
 */
#include "render/dds.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "gamedata/dds_header.h"
#include "render/gfx/format.h"

namespace dds {

namespace {

// Header flags and pixel-format flags of the file format.
constexpr uint32_t kFlagCaps = 0x1, kFlagHeight = 0x2, kFlagWidth = 0x4, kFlagPitch = 0x8;
constexpr uint32_t kFlagPixelFormat = 0x1000, kFlagMipCount = 0x20000, kFlagLinearSize = 0x80000;
constexpr uint32_t kPfAlphaPixels = 0x1, kPfAlpha = 0x2, kPfFourCC = 0x4, kPfRgb = 0x40,
                   kPfLuminance = 0x20000;
constexpr uint32_t kCapsComplex = 0x8, kCapsTexture = 0x1000, kCapsMipmap = 0x400000;
constexpr uint32_t kCaps2Cube = 0x200, kCaps2AllFaces = 0xFC00, kCaps2Volume = 0x200000;
constexpr size_t kHeaderBytes = gamedata::dds_header::kBytes,
                 kDx10Bytes = gamedata::dds_header::kDx10Bytes;

// Packs the first character into the lowest byte, so the result equals what U32 reads from the
// file: 'D','X','T','1' gives 0x31545844.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

// Does no bounds check of its own: the caller must already know that at + 4 bytes exist. Read
// compares the size with the header lengths before its first call for each header.
uint32_t U32(std::span<const uint8_t> b, size_t at) {
    return platform::LE32(&b[at]);
}

// How the stored texels become the texture's texels.
struct Layout {
    VkFormat format = VK_FORMAT_UNDEFINED;  // the texture's format
    // When false, the stored bytes are copied unchanged and the three fields below are not used.
    bool convert = false;                   // masked texels -> RGBA8
    uint32_t sourceBits = 0;                // bits per stored texel when converting
    uint32_t masks[4] = {};                 // R, G, B, A when converting (A 0: opaque)
    bool luminance = false;                 // R mask gives grey
};

// DXT2 and DXT4 differ from DXT3 and DXT5 only in having premultiplied alpha; they share the block
// format, and the difference is not recorded. An unknown code leaves the layout untouched.
bool FromFourCC(uint32_t code, Layout* l) {
    switch (code) {
        case FourCC('D', 'X', 'T', '1'):
            l->format = VK_FORMAT_BC1_RGBA_UNORM_BLOCK;
            return true;
        case FourCC('D', 'X', 'T', '2'):
        case FourCC('D', 'X', 'T', '3'):
            l->format = VK_FORMAT_BC2_UNORM_BLOCK;
            return true;
        case FourCC('D', 'X', 'T', '4'):
        case FourCC('D', 'X', 'T', '5'):
            l->format = VK_FORMAT_BC3_UNORM_BLOCK;
            return true;
        case FourCC('A', 'T', 'I', '1'):
        case FourCC('B', 'C', '4', 'U'):
            l->format = VK_FORMAT_BC4_UNORM_BLOCK;
            return true;
        case FourCC('B', 'C', '4', 'S'):
            l->format = VK_FORMAT_BC4_SNORM_BLOCK;
            return true;
        case FourCC('A', 'T', 'I', '2'):
        case FourCC('B', 'C', '5', 'U'):
            l->format = VK_FORMAT_BC5_UNORM_BLOCK;
            return true;
        case FourCC('B', 'C', '5', 'S'):
            l->format = VK_FORMAT_BC5_SNORM_BLOCK;
            return true;
        default:
            return false;
    }
}

struct DxgiEntry {
    uint32_t dxgi;
    VkFormat format;
};
// Searched by number when reading and by format when writing, so a format should appear once: with
// two entries, Write would take the later one. The number 0 must stay out, because Write uses it
// for "no entry".
constexpr DxgiEntry kDxgi[] = {
    {2, VK_FORMAT_R32G32B32A32_SFLOAT},
    {10, VK_FORMAT_R16G16B16A16_SFLOAT},
    {11, VK_FORMAT_R16G16B16A16_UNORM},
    {16, VK_FORMAT_R32G32_SFLOAT},
    {24, VK_FORMAT_A2B10G10R10_UNORM_PACK32},
    {28, VK_FORMAT_R8G8B8A8_UNORM},
    {29, VK_FORMAT_R8G8B8A8_SRGB},
    {34, VK_FORMAT_R16G16_SFLOAT},
    {35, VK_FORMAT_R16G16_UNORM},
    {41, VK_FORMAT_R32_SFLOAT},
    {49, VK_FORMAT_R8G8_UNORM},
    {54, VK_FORMAT_R16_SFLOAT},
    {56, VK_FORMAT_R16_UNORM},
    {61, VK_FORMAT_R8_UNORM},
    {71, VK_FORMAT_BC1_RGBA_UNORM_BLOCK},
    {72, VK_FORMAT_BC1_RGBA_SRGB_BLOCK},
    {74, VK_FORMAT_BC2_UNORM_BLOCK},
    {75, VK_FORMAT_BC2_SRGB_BLOCK},
    {77, VK_FORMAT_BC3_UNORM_BLOCK},
    {78, VK_FORMAT_BC3_SRGB_BLOCK},
    {80, VK_FORMAT_BC4_UNORM_BLOCK},
    {81, VK_FORMAT_BC4_SNORM_BLOCK},
    {83, VK_FORMAT_BC5_UNORM_BLOCK},
    {84, VK_FORMAT_BC5_SNORM_BLOCK},
    {87, VK_FORMAT_B8G8R8A8_UNORM},
    {91, VK_FORMAT_B8G8R8A8_SRGB},
    {98, VK_FORMAT_BC7_UNORM_BLOCK},
    {99, VK_FORMAT_BC7_SRGB_BLOCK},
};

// The table is tried first, so a format listed there is copied as it is. Only the few numbers in
// the switch below take the slower path through ConvertLevel.
bool FromDxgi(uint32_t dxgi, Layout* l) {
    for (const DxgiEntry& e : kDxgi) {
        if (e.dxgi == dxgi) {
            l->format = e.format;
            return true;
        }
    }
    // The packed forms without a direct counterpart here are converted.
    auto masked = [&](uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
        // Returns true so that each case below can hand its result straight back.
        l->format = VK_FORMAT_R8G8B8A8_UNORM;
        l->convert = true;
        l->sourceBits = bits;
        l->masks[0] = r, l->masks[1] = g, l->masks[2] = b, l->masks[3] = a;
        return true;
    };
    // The masks apply to the texel read as a little-endian number. In B5G6R5 red is the top five
    // bits (0xF800), green the middle six (0x07E0) and blue the low five (0x001F).
    switch (dxgi) {
        case 88:  // B8G8R8X8
            return masked(32, 0xFF0000, 0xFF00, 0xFF, 0);
        case 85:  // B5G6R5
            return masked(16, 0xF800, 0x07E0, 0x001F, 0);
        case 86:  // B5G5R5A1
            return masked(16, 0x7C00, 0x03E0, 0x001F, 0x8000);
        case 115:  // B4G4R4A4
            return masked(16, 0x0F00, 0x00F0, 0x000F, 0xF000);
        // Zero colour masks make Channel return 0, so these texels become black with the stored
        // byte as alpha.
        case 65:  // A8
            return masked(8, 0, 0, 0, 0xFF);
        default:
            return false;
    }
}

// Writes through error without a null check, so the caller must pass a real string. Only
// whole-byte texel sizes are accepted, since ConvertLevel steps through the source by bytes.
bool FromMasks(uint32_t flags, uint32_t bits, const uint32_t m[4], Layout* l, std::string* error) {
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        *error = "unsupported bits per texel " + std::to_string(bits);
        return false;
    }
    // An alpha mask keeps the alpha even without the alpha-pixels flag: two of the game's
    // texture-set layouts give the mask but only the RGB flag.
    const bool hasAlpha = m[3] != 0;
    // A red mask of 0xFF means that red is the first byte in memory, which is R8G8B8A8 as stored,
    // so no conversion is needed. The next test is the same with blue first. Without an alpha mask
    // neither matches: the fourth byte is then undefined padding, and conversion replaces it with
    // 255.
    if (bits == 32 && hasAlpha && m[0] == 0xFF && m[1] == 0xFF00 && m[2] == 0xFF0000 &&
        m[3] == 0xFF000000) {
        l->format = VK_FORMAT_R8G8B8A8_UNORM;
        return true;
    }
    if (bits == 32 && hasAlpha && m[0] == 0xFF0000 && m[1] == 0xFF00 && m[2] == 0xFF &&
        m[3] == 0xFF000000) {
        l->format = VK_FORMAT_B8G8R8A8_UNORM;
        return true;
    }
    l->format = VK_FORMAT_R8G8B8A8_UNORM;
    l->convert = true;
    l->sourceBits = bits;
    l->luminance = flags & kPfLuminance;
    // For alpha-only data the colour masks in the header are ignored, leaving them zero, so stray
    // values there cannot colour the result.
    if (flags & kPfAlpha && !(flags & (kPfRgb | kPfLuminance))) {
        l->masks[3] = m[3];  // alpha only
    } else {
        std::copy(m, m + 4, l->masks);
        if (!hasAlpha) l->masks[3] = 0;
    }
    // Without this check a header whose masks are all zero would load as a plain opaque black
    // image.
    if (!l->masks[0] && !l->masks[1] && !l->masks[2] && !l->masks[3]) {
        *error = "pixel format without channels";
        return false;
    }
    return true;
}

// Scales a field of any width to 0..255, rounding to nearest by adding max / 2. Green 32 under
// mask 0x07E0 has max 63, and (32 * 255 + 31) / 63 gives 130. The product is 64-bit because a wide
// mask would overflow 32 bits. A zero mask returns early, as its shift of 32 would be undefined.
uint8_t Channel(uint32_t texel, uint32_t mask) {
    if (!mask) return 0;
    const uint32_t shift = std::countr_zero(mask);
    const uint64_t max = mask >> shift;
    return uint8_t((uint64_t((texel & mask) >> shift) * 255 + max / 2) / max);
}

// Expects tightly packed texels with no padding between rows, so one count covers the whole level.
// src must hold count * bytes and dst count * 4.
void ConvertLevel(const Layout& l, const uint8_t* src, uint64_t count, uint8_t* dst) {
    const uint32_t bytes = l.sourceBits / 8;
    for (uint64_t i = 0; i < count; ++i, src += bytes, dst += 4) {
        uint32_t t = 0;
        // Built byte by byte so that 24-bit texels work too and nothing is read past the last one:
        // bytes 10 20 30 (hex) give 0x302010.
        for (uint32_t k = 0; k < bytes; ++k) t |= uint32_t(src[k]) << (8 * k);
        if (l.luminance) {
            dst[0] = dst[1] = dst[2] = Channel(t, l.masks[0]);
        } else {
            dst[0] = Channel(t, l.masks[0]);
            dst[1] = Channel(t, l.masks[1]);
            dst[2] = Channel(t, l.masks[2]);
        }
        // A missing alpha mask means opaque, unlike a missing colour mask, which gives 0.
        dst[3] = l.masks[3] ? Channel(t, l.masks[3]) : 255;
    }
}

// Returns false so that bool functions can return it directly; Read discards the value with a
// comma and returns nullopt. A null error is accepted, which SaveToFile needs because it passes
// its caller's pointer on.
bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

std::optional<render::ImageData> Read(std::span<const uint8_t> bytes, std::string* error) {
    std::string scratch;
    // FromMasks assigns to the string unconditionally, so a caller who wants no reason still needs
    // one behind the pointer.
    if (!error) error = &scratch;
    // Must come before any U32 call. The offsets below count from the start of the file, with the
    // four magic bytes included.
    if (bytes.size() < kHeaderBytes) return Fail(error, "truncated header"), std::nullopt;
    if (U32(bytes, 0) != kMagic) return Fail(error, "not a DDS file"), std::nullopt;
    // The format fixes these two sizes: 124 for the header after the magic and 32 for the pixel
    // format inside it.
    if (U32(bytes, 4) != 124 || U32(bytes, 76) != 32)
        return Fail(error, "bad header size"), std::nullopt;

    render::ImageMetadata meta;
    meta.height = U32(bytes, 12);
    meta.width = U32(bytes, 16);
    const uint32_t mipCount = U32(bytes, 28);
    const uint32_t pfFlags = U32(bytes, 80);
    const uint32_t fourCC = U32(bytes, 84);
    const uint32_t bits = U32(bytes, 88);
    const uint32_t masks[4] = {U32(bytes, 92), U32(bytes, 96), U32(bytes, 100), U32(bytes, 104)};
    const uint32_t caps2 = U32(bytes, 112);
    size_t dataStart = kHeaderBytes;

    Layout layout;
    if (pfFlags & kPfFourCC) {
        if (fourCC == FourCC('D', 'X', '1', '0')) {
            // The fields at 128 to 143 lie beyond the legacy header, so they need a length check
            // of their own.
            if (bytes.size() < kHeaderBytes + kDx10Bytes)
                return Fail(error, "truncated DX10 header"), std::nullopt;
            dataStart += kDx10Bytes;
            const uint32_t dxgi = U32(bytes, 128);
            const uint32_t dimension = U32(bytes, 132);
            const uint32_t misc = U32(bytes, 136);
            meta.arraySize = U32(bytes, 140);
            if (dimension != 3) return Fail(error, "only 2D textures are supported"), std::nullopt;
            if (!FromDxgi(dxgi, &layout))
                return Fail(error, "unsupported DXGI format " + std::to_string(dxgi)), std::nullopt;
            // Checked before the multiplication below, which keeps the item count of cubes at 2048
            // * 6 = 12288 or less.
            if (meta.arraySize == 0 || meta.arraySize > kMaxArraySize)
                return Fail(error, "bad array size"), std::nullopt;
            // The file counts whole cubes, while the metadata counts faces: an array size of 2
            // here becomes 12.
            if (misc & 0x4) {
                meta.isCubeMap = true;
                meta.arraySize *= 6;
            }
        } else if (!FromFourCC(fourCC, &layout)) {
            return Fail(error, "unsupported FourCC"), std::nullopt;
        }
    } else if (pfFlags & (kPfRgb | kPfLuminance | kPfAlpha)) {
        if (!FromMasks(pfFlags, bits, masks, &layout, error)) return std::nullopt;
    } else {
        return Fail(error, "unsupported pixel format"), std::nullopt;
    }
    if (caps2 & kCaps2Volume) return Fail(error, "volume textures are not supported"), std::nullopt;
    // A DX10 file states its cube map in the misc field handled above, so the legacy cube bit is
    // consulted only without that header. Otherwise it would overwrite the array size with 6.
    if (!(pfFlags & kPfFourCC && fourCC == FourCC('D', 'X', '1', '0')) && caps2 & kCaps2Cube) {
        if ((caps2 & kCaps2AllFaces) != kCaps2AllFaces)
            return Fail(error, "partial cube maps are not supported"), std::nullopt;
        meta.isCubeMap = true;
        meta.arraySize = 6;
    }
    if (meta.width == 0 || meta.height == 0 || meta.width > kMaxDimension ||
        meta.height > kMaxDimension)
        return Fail(error, "bad dimensions"), std::nullopt;
    // The length of a full chain down to 1x1: 256 gives 9 levels, 16384 gives 15. The limit also
    // keeps the shifts by mip below well under 32.
    const uint32_t maxMips = std::bit_width(std::max(meta.width, meta.height));
    // Files with a single level may store 0 here, and Write does so itself.
    meta.mipLevels = mipCount == 0 ? 1 : mipCount;
    if (meta.mipLevels > maxMips) return Fail(error, "too many mip levels"), std::nullopt;
    meta.format = layout.format;

    // Every subresource must lie inside the data; sizes are 64-bit and bounded by the
    // dimension limits, so they cannot overflow.
    const uint64_t available = bytes.size() - dataStart;
    // Two running offsets, because conversion changes the size of a level: a 3x2 level of 24-bit
    // texels takes 18 bytes in the file and 24 in the output.
    uint64_t sourceOffset = 0, outputOffset = 0;
    render::ImageData image;
    struct Source {
        uint64_t offset, texels;
    };
    // Runs parallel to image.images: entry i tells where the texels of subresource i start in the
    // file and how many there are.
    std::vector<Source> sources;
    // This nesting is the order of the file itself, so exchanging the loops would assign the data
    // to the wrong levels.
    for (uint32_t item = 0; item < meta.arraySize; ++item) {
        for (uint32_t mip = 0; mip < meta.mipLevels; ++mip) {
            render::Subresource s;
            s.mip = mip;
            s.item = item;
            // Each level halves and rounds down, but stays at least 1: a 5x1 image has levels 5x1,
            // 2x1 and 1x1.
            s.width = std::max(1u, meta.width >> mip);
            s.height = std::max(1u, meta.height >> mip);
            uint64_t stored = 0;
            if (layout.convert) {
                stored = uint64_t{s.width} * s.height * (layout.sourceBits / 8);
                s.rowPitch = uint64_t{s.width} * 4;
                s.size = s.rowPitch * s.height;
            } else {
                s.rowPitch = gfx::RowBytes(layout.format, s.width);
                s.size = gfx::LevelBytes(layout.format, s.width, s.height);
                stored = s.size;
            }
            // A zero size would pass the length check below and yield a level without data.
            if (stored == 0) return Fail(error, "unknown texel size"), std::nullopt;
            // Written as a subtraction from what is left: sourceOffset never exceeds available,
            // because each earlier level passed this same test, so the difference cannot wrap.
            if (stored > available - sourceOffset)
                return Fail(error, "truncated texel data"), std::nullopt;
            sources.push_back({sourceOffset, uint64_t{s.width} * s.height});
            sourceOffset += stored;
            s.offset = outputOffset;
            outputOffset += s.size;
            image.images.push_back(s);
        }
    }
    image.metadata = meta;
    // Reached only once every level has been found in the data, so a short file that claims a huge
    // image fails before its pixels are allocated. Bytes after the last level are ignored.
    image.pixels.resize(outputOffset);
    const uint8_t* data = bytes.data() + dataStart;
    for (size_t i = 0; i < image.images.size(); ++i) {
        const render::Subresource& s = image.images[i];
        if (layout.convert) {
            ConvertLevel(layout, data + sources[i].offset, sources[i].texels,
                         image.pixels.data() + s.offset);
        } else {
            std::memcpy(image.pixels.data() + s.offset, data + sources[i].offset, s.size);
        }
    }
    return image;
}

// The level's size is taken from the vector and not checked against the dimensions, so the caller
// must pass exactly one packed level. Mip count, array size and cube flag keep the defaults of
// ImageMetadata.
render::ImageData FromTexels(VkFormat format, uint32_t width, uint32_t height,
                             std::vector<uint8_t> texels) {
    render::ImageData image;
    image.metadata.width = width;
    image.metadata.height = height;
    image.metadata.format = format;
    render::Subresource s;
    s.width = width;
    s.height = height;
    s.rowPitch = gfx::RowBytes(format, width);
    s.size = texels.size();
    image.images.push_back(s);
    image.pixels = std::move(texels);
    return image;
}

std::vector<uint8_t> Write(const render::ImageData& image) {
    const render::ImageMetadata& m = image.metadata;
    uint32_t pfFlags = 0, fourCC = 0, bits = 0, masks[4] = {};
    uint32_t dxgi = 0;
    // Arrays other than one cube need the DX10 header, which alone holds an array size.
    const bool legacy = m.arraySize == 1 || (m.isCubeMap && m.arraySize == 6);
    // Passing VK_FORMAT_UNDEFINED sends an array to the default branch even when its format has a
    // legacy form. That branch then looks up the real format in m.format.
    switch (legacy ? m.format : VK_FORMAT_UNDEFINED) {
        case VK_FORMAT_R8G8B8A8_UNORM:
            pfFlags = kPfRgb | kPfAlphaPixels, bits = 32;
            masks[0] = 0xFF, masks[1] = 0xFF00, masks[2] = 0xFF0000, masks[3] = 0xFF000000;
            break;
        case VK_FORMAT_B8G8R8A8_UNORM:
            pfFlags = kPfRgb | kPfAlphaPixels, bits = 32;
            masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF, masks[3] = 0xFF000000;
            break;
        case VK_FORMAT_BC1_RGBA_UNORM_BLOCK:
            pfFlags = kPfFourCC, fourCC = FourCC('D', 'X', 'T', '1');
            break;
        case VK_FORMAT_BC2_UNORM_BLOCK:
            pfFlags = kPfFourCC, fourCC = FourCC('D', 'X', 'T', '3');
            break;
        case VK_FORMAT_BC3_UNORM_BLOCK:
            pfFlags = kPfFourCC, fourCC = FourCC('D', 'X', 'T', '5');
            break;
        case VK_FORMAT_BC4_UNORM_BLOCK:
            pfFlags = kPfFourCC, fourCC = FourCC('A', 'T', 'I', '1');
            break;
        case VK_FORMAT_BC5_UNORM_BLOCK:
            pfFlags = kPfFourCC, fourCC = FourCC('A', 'T', 'I', '2');
            break;
        default:
            for (const DxgiEntry& e : kDxgi) {
                if (e.format == m.format) dxgi = e.dxgi;
            }
            // Still 0 means that the table has no such format; the empty result is what SaveToFile
            // reports as not writable. From here on a nonzero dxgi also means "DX10 header".
            if (!dxgi) return {};
            pfFlags = kPfFourCC, fourCC = FourCC('D', 'X', '1', '0');
            break;
    }
    const bool compressed = gfx::DescribeFormat(m.format).blockSize > 1;
    gamedata::dds_header::HeaderDesc h;
    h.flags = kFlagCaps | kFlagHeight | kFlagWidth | kFlagPixelFormat;
    // The field below holds the byte size of the whole top level for block formats and of one row
    // otherwise, and the flag says which. A 256x256 BC1 image stores 32768; a 256-wide RGBA8 one
    // stores 1024.
    h.flags |= compressed ? kFlagLinearSize : kFlagPitch;
    if (m.mipLevels > 1) h.flags |= kFlagMipCount;
    h.height = m.height;
    h.width = m.width;
    h.pitchOrLinearSize = uint32_t(compressed ? gfx::LevelBytes(m.format, m.width, m.height)
                                              : gfx::RowBytes(m.format, m.width));
    h.mipCount = m.mipLevels > 1 ? m.mipLevels : 0;
    h.pixelFlags = pfFlags;
    h.fourCC = fourCC;
    h.bits = bits;
    for (int i = 0; i < 4; ++i) h.masks[i] = masks[i];
    h.caps = kCapsTexture;
    if (m.mipLevels > 1) h.caps |= kCapsMipmap | kCapsComplex;
    if (m.isCubeMap) h.caps |= kCapsComplex;
    // With a DX10 header the cube is marked by the 0x4 misc flag instead, where Read looks for it.
    if (m.isCubeMap && !dxgi) h.caps2 = kCaps2Cube | kCaps2AllFaces;
    // Undoes the multiplication in Read: 12 faces are written as 2 cubes. The 3 is the 2D
    // dimension that Read insists on.
    if (dxgi)
        h.dx10 = gamedata::dds_header::Dx10Desc{dxgi, 3, m.isCubeMap ? 0x4u : 0u,
                                                m.isCubeMap ? m.arraySize / 6 : m.arraySize};
    const size_t header = gamedata::dds_header::Size(h);
    std::vector<uint8_t> out(header + image.pixels.size(), 0);
    gamedata::dds_header::Write(h, out);
    // The pixels go out unchanged, so they must already lie packed in file order, as Read and
    // FromTexels leave them.
    std::copy(image.pixels.begin(), image.pixels.end(), out.begin() + header);
    return out;
}

bool SaveToFile(const render::ImageData& image, const std::string& path, std::string* error) {
    const std::vector<uint8_t> bytes = Write(image);
    if (bytes.empty()) return Fail(error, "format cannot be written as DDS");
    // Whole or not at all: the file is written beside its place and renamed into it, so a
    // full disk leaves the old file (or none), never a cut one.
    const std::string temporary = path + ".partial";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out) return Fail(error, "cannot open " + temporary + ": " + std::strerror(errno));
    // The flush makes a full disk show up here rather than only at the close. It is skipped after
    // a short write, which keeps errno from the first failure.
    const bool written =
        std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0;
    // Saved now because fclose may change errno. The stream is closed even after a failed write,
    // and a failure of the close itself also counts as a failed save.
    const int writeErrno = errno;
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        const int why = !written ? writeErrno : errno;
        std::remove(temporary.c_str());
        return Fail(error, "cannot write " + path + ": " + std::strerror(why));
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        // Copied before std::remove, which may set errno itself and hide why the rename failed.
        const int why = errno;
        std::remove(temporary.c_str());
        return Fail(error, "cannot write " + path + ": " + std::strerror(why));
    }
    return true;
}

}  // namespace dds
