// Our DDS reader and writer: round trips, the legacy layouts the game's texture sets
// become, the CPU conversions and the refusals of bad input.
#include <cstring>

#include <gtest/gtest.h>

#include "demodata/gtf_writer.h"
#include "gamedata/gtf.h"
#include "render/dds.h"

using namespace render;

namespace {

// A legacy header laid out field by field (positions of the file format).
struct Header {
    // The defaults describe a readable 4 x 4 image of 32-bit texels, 64 bytes in all, which is why
    // Pattern(64) goes with them. A mip count of 0 is read as one level. The blue mask is the
    // lowest byte, so texels lie in the file as B, G, R, A.
    uint32_t flags = 0x1007, height = 4, width = 4, pitch = 0, mips = 0;
    uint32_t pfFlags = 0x41, fourCC = 0, bits = 32, r = 0xFF0000, g = 0xFF00, b = 0xFF,
             a = 0xFF000000;
    uint32_t caps = 0x1000, caps2 = 0;
};

// Builds a whole file in memory: the header is written into a zeroed block of its fixed size, then
// the texels follow directly. Nothing checks that they fit the header, so tests can make the two
// disagree.
std::vector<uint8_t> File(const Header& h, const std::vector<uint8_t>& texels) {
    gamedata::dds_header::HeaderDesc d;
    d.flags = h.flags;
    d.height = h.height;
    d.width = h.width;
    d.pitchOrLinearSize = h.pitch;
    d.mipCount = h.mips;
    d.pixelFlags = h.pfFlags;
    d.fourCC = h.fourCC;
    d.bits = h.bits;
    d.masks[0] = h.r, d.masks[1] = h.g, d.masks[2] = h.b, d.masks[3] = h.a;
    d.caps = h.caps;
    d.caps2 = h.caps2;
    std::vector<uint8_t> f(gamedata::dds_header::kBytes, 0);
    gamedata::dds_header::Write(d, f);
    f.insert(f.end(), texels.begin(), texels.end());
    return f;
}

// The array of 5 takes just a four-character literal with its terminator. The first character goes
// into the lowest byte, so "DXT1" becomes 0x31545844 and reads in order in a little-endian file.
constexpr uint32_t FourCC(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// 37 is odd, so the bytes (11, 48, 85, ...) repeat only after 256: neighbouring bytes differ, and
// swapped channels or shifted data show up in a comparison.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 37 + 11);
    return v;
}

TEST(DdsTest, RoundTripsKeepFormatLevelsAndTexels) {
    struct Case {
        VkFormat format;
        uint32_t width, height, mips;
        bool cube;
        uint64_t bytes;      // all levels of all items
        uint32_t items = 0;  // default: 6 for a cube, else 1
    };
    // The byte counts are worked out by hand rather than by the code under test. Block formats
    // round each level up to whole 4 x 4 blocks: BC1 at 8 x 8 has levels of 4, 1, 1 and 1 blocks
    // of 8 bytes, 56 in all. The last cube has 6 faces of 4 + 1 texels of 4 bytes, 120 in all.
    const Case cases[] = {
        {VK_FORMAT_R8G8B8A8_UNORM, 5, 3, 1, false, 5 * 3 * 4},
        {VK_FORMAT_B8G8R8A8_UNORM, 4, 4, 3, false, (16 + 4 + 1) * 4},
        {VK_FORMAT_BC1_RGBA_UNORM_BLOCK, 8, 8, 4, false, (4 + 1 + 1 + 1) * 8},
        {VK_FORMAT_BC3_UNORM_BLOCK, 4, 8, 1, false, 2 * 16},
        {VK_FORMAT_BC5_UNORM_BLOCK, 4, 4, 1, false, 16},
        {VK_FORMAT_R8_UNORM, 3, 2, 1, false, 6},                   // DX10 header
        {VK_FORMAT_BC7_UNORM_BLOCK, 4, 4, 1, false, 16},           // DX10 header
        {VK_FORMAT_R8G8B8A8_UNORM, 2, 2, 1, true, 6 * 2 * 2 * 4},  // legacy cube
        {VK_FORMAT_R32_SFLOAT, 2, 2, 2, true, 6 * (4 + 1) * 4},    // DX10 cube
    };
    for (const Case& c : cases) {
        const uint32_t items = c.items ? c.items : c.cube ? 6u : 1u;
        ImageData image;
        // Only the metadata and the pixels are filled in, so the writer has to manage without the
        // list of images. The reader builds that list, one entry for each level of each item: 12
        // for the last case.
        image.metadata = {c.width, c.height, items, c.mips, c.format, c.cube};
        image.pixels = Pattern(c.bytes);
        const auto file = dds::Write(image);
        ASSERT_FALSE(file.empty()) << c.format;
        std::string error;
        const auto read = dds::Read(file, &error);
        ASSERT_TRUE(read) << c.format << ": " << error;
        EXPECT_EQ(read->metadata.format, c.format);
        EXPECT_EQ(read->metadata.width, c.width);
        EXPECT_EQ(read->metadata.height, c.height);
        EXPECT_EQ(read->metadata.mipLevels, c.mips);
        EXPECT_EQ(read->metadata.isCubeMap, c.cube);
        EXPECT_EQ(read->metadata.arraySize, items);
        EXPECT_EQ(read->pixels, image.pixels) << c.format;
        EXPECT_EQ(read->images.size(), items * c.mips);
    }
}

// The layouts that the game's texture sets are converted to.
TEST(DdsTest, ReadsTheTextureSetLayouts) {
    {  // DXT1 with nine levels: flags + linear size + mip count, complex mipmap caps.
        Header h;
        // The flags announce a linear size, yet the pitch field stays 0; the image must be read
        // all the same.
        h.flags = 0x1007 + 0x80000 + 0x20000;
        h.width = h.height = 256;
        h.mips = 9;
        h.pfFlags = 4;
        h.fourCC = FourCC("DXT1");
        h.bits = h.r = h.g = h.b = h.a = 0;
        h.caps = 0x1000 + 0x400008;
        uint64_t bytes = 0;
        // Nine levels from 256 down to 1. The rounding up keeps the 2 x 2 and 1 x 1 levels at one
        // block each, so the sum is 5463 blocks, or 43704 bytes, and the last image is still 8
        // bytes long.
        for (uint32_t s = 256; s; s /= 2) bytes += uint64_t((s + 3) / 4) * ((s + 3) / 4) * 8;
        const auto image = dds::Read(File(h, Pattern(bytes)), nullptr);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->metadata.format, VK_FORMAT_BC1_RGBA_UNORM_BLOCK);
        EXPECT_EQ(image->metadata.mipLevels, 9u);
        EXPECT_EQ(image->images.back().size, 8u);
    }
    // 32-bit ARGB with an alpha mask, with (0x41) or without (0x40) the alpha-pixels flag:
    // kept as BGRA with its alpha either way.
    for (const uint32_t pfFlags : {0x41u, 0x40u}) {
        Header h;
        h.pfFlags = pfFlags;
        h.caps = 0x1008;
        const auto image = dds::Read(File(h, Pattern(64)), nullptr);
        ASSERT_TRUE(image) << pfFlags;
        EXPECT_EQ(image->metadata.format, VK_FORMAT_B8G8R8A8_UNORM) << pfFlags;
        EXPECT_EQ(image->pixels, Pattern(64)) << pfFlags;
    }
    {  // The same masks with no alpha mask: opaque RGBA.
        Header h;
        h.pfFlags = 0x40;
        h.a = 0;
        // Blue 10, green 20, red 30, and a fourth byte that no mask covers. The 40 must not turn
        // up as alpha: the result is reordered to 30, 20, 10 with alpha 255.
        const std::vector<uint8_t> bgra = {10, 20, 30, 40};
        std::vector<uint8_t> texels;
        for (int i = 0; i < 16; ++i) texels.insert(texels.end(), bgra.begin(), bgra.end());
        const auto image = dds::Read(File(h, texels), nullptr);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->metadata.format, VK_FORMAT_R8G8B8A8_UNORM);
        EXPECT_EQ(std::vector<uint8_t>(image->pixels.begin(), image->pixels.begin() + 4),
                  (std::vector<uint8_t>{30, 20, 10, 255}));
    }
    {  // 16-bit A4R4G4B4 (flags 0x100F with a pitch): widened to RGBA8.
        Header h;
        h.flags = 0x100F;
        h.pitch = 8;
        h.bits = 16;
        h.a = 0xF000, h.r = 0x0F00, h.g = 0x00F0, h.b = 0x000F;
        std::vector<uint8_t> texels;
        // The two bytes form the little-endian word 0x8A5F, so alpha is 8, red A, green 5 and blue
        // F. Each 4-bit value is widened by repeating its digit (times 17), so that F becomes 0xFF
        // and not 0xF0.
        for (int i = 0; i < 16; ++i) texels.insert(texels.end(), {0x5F, 0x8A});  // A8 RA G5 BF
        const auto image = dds::Read(File(h, texels), nullptr);
        ASSERT_TRUE(image);
        EXPECT_EQ(std::vector<uint8_t>(image->pixels.begin(), image->pixels.begin() + 4),
                  (std::vector<uint8_t>{0xAA, 0x55, 0xFF, 0x88}));
    }
}

// Every 32-bit layout of the game's texture sets keeps a stored alpha of A0, those whose
// DDS header has only the RGB flag (0x40) beside the alpha mask included.
TEST(DdsTest, TextureSetLayoutsKeepTheirAlpha) {
    // All sixteen texels are alike, so this test is about channel order and alpha, not about where
    // each texel lands.
    const std::vector<uint32_t> texels(16, 0xA0102030);
    // The linear layouts are copied as they are stored: texels in the DDS byte order.
    demodata::Bytes copied;
    for (int i = 0; i < 16; ++i) copied.insert(copied.end(), {0x30, 0x20, 0x10, 0xA0});
    // Each linear attribute is its swizzled partner with 0x20 added in the top byte: 0x85 becomes
    // 0xA5, and 0x9E becomes 0xBE.
    struct Case {
        uint32_t attribute;
        demodata::Bytes texels;
    } cases[] = {
        {0x85010200, demodata::SwizzledArgb(texels, 4)},
        {0x9E010200, demodata::SwizzledArgb(texels, 4)},  // RGB flag only
        {0xA5010200, copied},
        {0xBE010200, copied},  // RGB flag only
    };
    for (const Case& c : cases) {
        demodata::GtfTextureDesc t;
        t.attribute = c.attribute;
        t.width = t.height = 4;
        t.texels = c.texels;
        gamedata::GTFFile set;
        // Takes the game's whole path: the set is written, parsed, turned into a DDS file and read
        // back, so a lost alpha at any of these steps fails here.
        set.bytes = demodata::WriteGtf({t});
        set.Parse();
        ASSERT_EQ(set.entries.size(), 1u) << std::hex << c.attribute;
        std::string error;
        const auto image = dds::Read(set.ToDDS(0), &error);
        ASSERT_TRUE(image) << std::hex << c.attribute << ": " << error;
        // Checked before the bytes, since the expected order below holds for BGRA only.
        ASSERT_EQ(image->metadata.format, VK_FORMAT_B8G8R8A8_UNORM) << std::hex << c.attribute;
        for (size_t i = 0; i < 16; ++i)
            ASSERT_EQ(std::vector<uint8_t>(image->pixels.begin() + 4 * i,
                                           image->pixels.begin() + 4 * i + 4),
                      (std::vector<uint8_t>{0x30, 0x20, 0x10, 0xA0}))
                << std::hex << c.attribute << " texel " << std::dec << i;
    }
}

TEST(DdsTest, ConvertsLuminanceAndPackedForms) {
    struct Case {
        const char* name;
        uint32_t pfFlags, bits, r, g, b, a;
        std::vector<uint8_t> texel;
        std::vector<uint8_t> rgba;
    };
    // Texels are little-endian and picked apart by the masks. A8L8 {0x40, 0xC0} is 0xC040:
    // luminance 0x40 goes to all three colours, alpha is 0xC0. R5G6B5 {0x1F, 0xF8} is 0xF81F: red
    // and blue are full (31 becomes 0xFF), green is 0. Without an alpha mask the result is opaque;
    // without colour masks the colour is black.
    const Case cases[] = {
        {"L8", 0x20000, 8, 0xFF, 0, 0, 0, {0x80}, {0x80, 0x80, 0x80, 0xFF}},
        {"A8L8", 0x20001, 16, 0xFF, 0, 0, 0xFF00, {0x40, 0xC0}, {0x40, 0x40, 0x40, 0xC0}},
        {"A8", 0x2, 8, 0, 0, 0, 0xFF, {0x33}, {0, 0, 0, 0x33}},
        {"R5G6B5", 0x40, 16, 0xF800, 0x07E0, 0x001F, 0, {0x1F, 0xF8}, {0xFF, 0, 0xFF, 0xFF}},
        {"R8G8B8", 0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0, {1, 2, 3}, {3, 2, 1, 0xFF}},
        {"X8B8G8R8", 0x40, 32, 0xFF, 0xFF00, 0xFF0000, 0, {1, 2, 3, 4}, {1, 2, 3, 0xFF}},
    };
    for (const Case& c : cases) {
        Header h;
        // A single texel makes the case's bytes the whole image data.
        h.width = h.height = 1;
        h.pfFlags = c.pfFlags;
        h.bits = c.bits;
        h.r = c.r, h.g = c.g, h.b = c.b, h.a = c.a;
        const auto image = dds::Read(File(h, c.texel), nullptr);
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->metadata.format, VK_FORMAT_R8G8B8A8_UNORM) << c.name;
        EXPECT_EQ(image->pixels, c.rgba) << c.name;
    }
}

TEST(DdsTest, RefusesBadInput) {
    Header good;
    const auto valid = File(good, Pattern(64));
    // The unchanged file must be readable, or the cases below could be refused for a reason other
    // than their own.
    ASSERT_TRUE(dds::Read(valid, nullptr));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"short header", std::vector<uint8_t>(valid.begin(), valid.begin() + 100)});
    // Drops one byte, leaving 63 of the 64 needed.
    cases.push_back({"one texel short", std::vector<uint8_t>(valid.begin(), valid.end() - 1)});
    // Each case starts from the default header and 64 bytes of texels, so only what the change
    // touches differs from the readable file.
    auto with = [&](auto change) {
        Header h;
        change(h);
        return File(h, Pattern(64));
    };
    cases.push_back({"zero width", with([](Header& h) { h.width = 0; })});
    // 2^30 rows of 16 bytes are 2^34 bytes, which a 32-bit product would wrap to 0 and find room
    // for in the 64 bytes present.
    cases.push_back({"absurd height", with([](Header& h) { h.height = 0x40000000; })});
    // A 4 x 4 image has three levels at most: 4, 2 and 1.
    cases.push_back({"too many levels", with([](Header& h) { h.mips = 4; })});
    cases.push_back({"unknown FourCC", with([](Header& h) {
                         h.pfFlags = 4;
                         h.fourCC = FourCC("XYZW");
                     })});
    cases.push_back({"volume", with([](Header& h) { h.caps2 = 0x200000; })});
    cases.push_back({"odd bit count", with([](Header& h) { h.bits = 12; })});
    // A huge declared size must not be believed: 16384 x 16384 with 15 levels in 64 bytes.
    cases.push_back({"huge", with([](Header& h) {
                         // 15 levels are a full chain for 16384 (2^14), so the level count is not
                         // at fault; the first level alone would need 1 GiB.
                         h.width = h.height = 16384;
                         h.mips = 15;
                     })});
    {
        auto bad = valid;
        bad[0] = 'X';
        cases.push_back({"magic", bad});
    }
    {  // DX10 header with an absurd array size.
        Header h;
        h.pfFlags = 4;
        h.fourCC = FourCC("DX10");
        auto f = File(h, {});
        // The DX10 extension adds 20 bytes after the 128 of the header. The fields set are the
        // format (28, RGBA8), the dimension (3, a 2D texture) and the array size; the rest stay 0.
        f.resize(148, 0);
        platform::PutLE32(f, 128, 28);
        platform::PutLE32(f, 132, 3);
        platform::PutLE32(f, 140, 0xFFFFFFFF);
        cases.push_back({"array size", f});
        auto truncated = f;
        // Cuts the extension after 12 of its 20 bytes, just before the array size, so the reader
        // has to check the length before reading that field.
        truncated.resize(140);
        cases.push_back({"truncated DX10", truncated});
    }
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(dds::Read(c.bytes, &error)) << c.name;
        // A refusal must also give its reason. The text itself is not compared, so messages can be
        // reworded freely.
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

}  // namespace
