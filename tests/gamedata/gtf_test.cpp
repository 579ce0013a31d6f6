/*
 * Checks how texture sets are parsed and turned into DDS files, using sets that the demo writer
 * builds in memory. A test describes its textures with Tex, packs them with WriteGtf, loads the
 * bytes through Parsed and reads the fields of ToDDS's result with LE. A known layout gives a
 * 128-byte header followed by the texels, an unknown or unusable one an empty result. Swizzled
 * texels come out reordered and byte-reversed, linear ones as stored.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "demodata/gtf_writer.h"
#include "gamedata/gtf.h"
#include "platform/byte_order.h"

using demodata::Bytes;
using demodata::GtfTextureDesc;

namespace {

// at() checks the first byte alone, so the caller must leave four bytes from pos. On an empty
// result it throws, which fails the test.
uint32_t LE(const Bytes& b, size_t pos) {
    return platform::LE32(&b.at(pos));
}

GtfTextureDesc Tex(uint32_t attribute, uint16_t width, uint16_t height, Bytes texels,
                   uint32_t id = 0) {
    GtfTextureDesc t;
    t.attribute = attribute;
    t.width = width;
    t.height = height;
    t.texels = std::move(texels);
    t.id = id;
    return t;
}

gamedata::GTFFile Parsed(const Bytes& set) {
    gamedata::GTFFile f;
    f.bytes = set;
    f.Parse();
    return f;
}

// Distinct texels, so a misplaced one or a wrong byte order shows: texel 1 is 0x80010203. For the
// 4096 used here the product stays below the top bit, so no two are equal.
std::vector<uint32_t> Ramp(size_t n) {
    std::vector<uint32_t> t(n);
    for (size_t i = 0; i < n; ++i) t[i] = 0x80000000u | uint32_t(i * 0x010203u);
    return t;
}

}  // namespace

TEST(GtfTexture, ParsesHeaderAndEntries) {
    const Bytes set = demodata::WriteGtf(
        {Tex(0x86010200, 8, 4, Bytes(16, 1), 7), Tex(0xA5010200, 2, 2, Bytes(16, 2), 9)});
    const gamedata::GTFFile f = Parsed(set);
    EXPECT_EQ(f.header.version, 0xFF000202u);  // kept in file byte order
    EXPECT_EQ(f.header.size, set.size());
    ASSERT_EQ(f.entries.size(), 2u);
    EXPECT_EQ(f.entries[1].id, 9u);
    EXPECT_EQ(f.entries[0].attribute, 0x86010200u);
    EXPECT_EQ(f.entries[0].width, 8);
    EXPECT_EQ(f.entries[0].height, 4);
    EXPECT_EQ(f.entries[1].size, 16u);
}

// In these words the top byte picks the layout and the next one the number of mip levels. With
// several levels the flags gain 0x20000 and caps become 0x401008: 0x86090200 gives 0xA1007 and a
// count of 9. A plain single level leaves the count at 0.
TEST(GtfTexture, DdsHeaderForEachLayout) {
    struct Case {
        uint32_t w;
        const char* fourCC;  // null: uncompressed
        uint32_t flags, pixelFlags, mips, caps, bits;
    };
    const Case cases[] = {
        {0x86010200, "DXT1", 0x81007, 4, 0, 0x1000, 0},
        {0x86090200, "DXT1", 0xA1007, 4, 9, 0x401008, 0},
        {0xA6030200, "DXT1", 0xA1007, 4, 3, 0x401008, 0},
        {0x87010200, "DXT3", 0x81007, 4, 0, 0x1000, 0},
        {0xA7010200, "DXT3", 0x81007, 4, 0, 0x1000, 0},
        {0x88010200, "DXT5", 0x81007, 4, 0, 0x1000, 0},
        {0xA8010200, "DXT5", 0x81007, 4, 0, 0x1000, 0},
        {0x88020200, "DXT5", 0xA1007, 4, 2, 0x401008, 0},
        {0x88010300, "DXT5", 0xA1007, 4, 1, 0x401008, 0},  // M = 1 but not the plain form
        {0x85010200, nullptr, 0x1007, 0x41, 0, 0x1008, 32},
        {0x9E010200, nullptr, 0x1007, 0x40, 0, 0x1000, 32},
        {0xA3010200, nullptr, 0x100F, 0x41, 0, 0x1008, 16},
        {0xA5010200, nullptr, 0x100F, 0x41, 0, 0x1008, 32},
        {0xBE010200, nullptr, 0x100F, 0x40, 0, 0x1000, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.w);
        const gamedata::GTFFile f = Parsed(demodata::WriteGtf({Tex(c.w, 4, 4, Bytes(64, 3))}));
        const Bytes dds = f.ToDDS(0);
        // All 64 stored bytes are carried over, although a 4x4 DXT1 image needs just 8. The other
        // 128 are 4 bytes of magic and a 124-byte header.
        ASSERT_EQ(dds.size(), 64u + 128u);
        EXPECT_EQ(LE(dds, 0), 0x20534444u);
        EXPECT_EQ(LE(dds, 4), 124u);
        EXPECT_EQ(LE(dds, 8), c.flags);
        EXPECT_EQ(LE(dds, 12), 4u);
        EXPECT_EQ(LE(dds, 16), 4u);
        EXPECT_EQ(LE(dds, 28), c.mips);
        EXPECT_EQ(LE(dds, 76), 32u);
        EXPECT_EQ(LE(dds, 80), c.pixelFlags);
        EXPECT_EQ(LE(dds, 108), c.caps);
        EXPECT_EQ(LE(dds, 88), c.bits);
        if (c.fourCC) {
            EXPECT_EQ(std::memcmp(dds.data() + 84, c.fourCC, 4), 0);
        }
        if (c.bits == 16) {
            EXPECT_EQ(LE(dds, 92), 0x0F00u);
            EXPECT_EQ(LE(dds, 104), 0xF000u);
        } else if (c.bits == 32) {
            EXPECT_EQ(LE(dds, 92), 0xFF0000u);
            EXPECT_EQ(LE(dds, 96), 0xFF00u);
            EXPECT_EQ(LE(dds, 100), 0xFFu);
            EXPECT_EQ(LE(dds, 104), 0xFF000000u);
        }
    }
}

TEST(GtfTexture, UnknownLayoutsGiveNothing) {
    // 0xA8 and 0x85 are known top bytes, accepted with one level in the table above and refused
    // here with two.
    for (uint32_t w : {0xA8020200u, 0x12345678u, 0x85020200u, 0x00000000u}) {
        const gamedata::GTFFile f = Parsed(demodata::WriteGtf({Tex(w, 4, 4, Bytes(64, 3))}));
        EXPECT_TRUE(f.ToDDS(0).empty()) << std::hex << w;
    }
}

TEST(GtfTexture, SwizzledTexelsAreUnswizzledAndByteReversed) {
    // Stored texels s0..s15 in Z order become rows s0 s1 s4 s5 / s2 s3 s6 s7 / ...
    std::vector<uint32_t> stored(16);
    for (uint32_t i = 0; i < 16; ++i) stored[i] = 0x11000000u * (i & 1) + 0x100u * i + 0xA0000000u;
    const gamedata::GTFFile f =
        Parsed(demodata::WriteGtf({Tex(0x85010200, 4, 4, demodata::LinearArgb(stored))}));
    const Bytes dds = f.ToDDS(0);
    // Z order interleaves the bits of x and y, x lowest. Place k = 11 is x = 3, y = 2: x gives 1 +
    // 4, y gives 8, so the texel comes from stored 13.
    const int order[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(LE(dds, 128 + 4 * size_t(k)), stored[size_t(order[k])]) << k;

    // The writer's Z order read back for a larger square, in both swizzled layouts.
    const auto texels = Ramp(64 * 64);
    // A round trip could hide a mistake made in both writer and reader; the fixed order above
    // guards against that.
    for (uint32_t w : {0x85010200u, 0x9E010200u}) {
        const gamedata::GTFFile g =
            Parsed(demodata::WriteGtf({Tex(w, 64, 64, demodata::SwizzledArgb(texels, 64))}));
        const Bytes out = g.ToDDS(0);
        ASSERT_EQ(out.size(), 64u * 64u * 4u + 128u);
        for (size_t i = 0; i < texels.size(); ++i) ASSERT_EQ(LE(out, 128 + 4 * i), texels[i]) << i;
    }
}

TEST(GtfTexture, LinearTexelsAreCopiedAsStored) {
    const Bytes texels = demodata::LinearArgb(Ramp(8));
    const gamedata::GTFFile f = Parsed(demodata::WriteGtf({Tex(0xA5010200, 4, 2, texels)}));
    const Bytes dds = f.ToDDS(0);
    EXPECT_EQ(Bytes(dds.begin() + 128, dds.end()), texels);
}

TEST(GtfTexture, SwizzledTexturesThatAreNoFullSquareGiveNothing) {
    struct Case {
        uint16_t width, height;
        size_t bytes;
    };
    // The first three have the right number of bytes and fail on shape: not square, a side that is
    // no power of two, too small. 8x8 needs 256 bytes and has 255.
    const Case cases[] = {{8, 4, 128}, {6, 6, 144}, {1, 1, 4}, {0, 0, 16}, {8, 8, 255}};
    for (const Case& c : cases) {
        const gamedata::GTFFile f =
            Parsed(demodata::WriteGtf({Tex(0x85010200, c.width, c.height, Bytes(c.bytes, 7))}));
        EXPECT_TRUE(f.ToDDS(0).empty()) << c.width << "x" << c.height;
    }
    const gamedata::GTFFile two = Parsed(demodata::WriteGtf({Tex(0x9E010200, 2, 2, Bytes(16, 7))}));
    EXPECT_EQ(two.ToDDS(0).size(), 16u + 128u);
}

TEST(GtfTexture, CountsAndRangesAreCheckedAgainstTheSet) {
    const GtfTextureDesc t = Tex(0x86010200, 4, 4, Bytes(8, 1));
    const Bytes many = demodata::WriteGtf({t, t}, 1000);
    // The set claims 1000 textures; what counts is how many 36-byte entries fit after the 12-byte
    // header. A negative count and a set shorter than the header both give none.
    EXPECT_EQ(Parsed(many).entries.size(), (many.size() - 12) / 36);  // capped by the set
    EXPECT_EQ(Parsed(demodata::WriteGtf({t, t}, -5)).entries.size(), 0u);
    EXPECT_TRUE(Parsed(Bytes{0x02, 0x02}).entries.empty());

    GtfTextureDesc past = t;
    past.storedOffset = 0xFFFFFFF0u;
    EXPECT_TRUE(Parsed(demodata::WriteGtf({past})).ToDDS(0).empty());
    GtfTextureDesc big = t;
    big.storedSize = 0x7FFFFFFFu;
    EXPECT_TRUE(Parsed(demodata::WriteGtf({big})).ToDDS(0).empty());

    // A wrong index throws, whereas a texture with unusable data gives an empty result.
    EXPECT_THROW(Parsed(demodata::WriteGtf({t})).ToDDS(1), std::out_of_range);
    EXPECT_THROW(gamedata::GTFFile("no/such/file.gtf"), std::filesystem::filesystem_error);
}
