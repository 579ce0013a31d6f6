#pragma once
// GTF texture sets: a big-endian header, a table of texture attributes and the texels in the
// console's layout. ToDDS turns one texture into a complete DDS file in memory.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace gamedata {

struct GTFHeader {
    uint32_t version = 0;  // kept as stored: the bytes 02 02 00 FF
    uint32_t size = 0;
    int32_t count = 0;
};
static_assert(sizeof(GTFHeader) == 12);

struct GTFTextureEntry {
    uint32_t id = 0;
    uint32_t offset = 0;     // of the texels, from the start of the set
    uint32_t size = 0;       // bytes of texels, all levels
    uint32_t attribute = 0;  // format, mipmap count, dimension, cube map (high to low byte)
    uint32_t remap = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t depth = 0;
    uint8_t rest[10] = {};
};
static_assert(sizeof(GTFTextureEntry) == 36);

class GTFFile {
public:
    GTFFile() = default;
    // Reads a stand-alone .gtf file (resolved case-insensitively) and parses it. A file
    // whose size cannot be queried throws std::filesystem::filesystem_error ("file_size").
    explicit GTFFile(const char* path);

    // Header and entries from `bytes`. A count that is negative or larger than the table the
    // bytes hold is capped to the entries present, with a warning.
    void Parse();

    // A DDS file (magic, 124-byte header, texels) for entry `index`, or an empty vector when
    // the entry's layout is unknown, its texels lie outside the set, or a swizzled texture is
    // not a square with a power-of-two side of at least 2 whose texels are all present.
    // An index past the entries throws std::out_of_range.
    std::vector<uint8_t> ToDDS(size_t index) const;

    // Writes the size x size square of 32-bit texels stored in Z order at `source` into
    // `destination`, top-left at (row, column), in rows of `pitch` texels, each texel's
    // bytes reversed. `size` must be a power of two of at least 2.
    static void UnswizzleMorton(const void* source, void* destination, uint32_t pitch,
                                uint32_t size, uint32_t row, uint32_t column);

    GTFHeader header;
    std::vector<GTFTextureEntry> entries;
    std::vector<uint8_t> bytes;
};

}  // namespace gamedata
