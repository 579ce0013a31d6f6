/*
 * Builds texture-set bytes: a 12-byte header, 36 bytes per entry, then each texel block on a
 * 128-byte boundary. The two ARGB helpers prepare such blocks.
 */
#include "demodata/gtf_writer.h"

namespace demodata {

Bytes WriteGtf(const std::vector<GtfTextureDesc>& textures, std::optional<int32_t> storedCount) {
    BeWriter w;
    w.U8(0x02).U8(0x02).U8(0x00).U8(0xFF).U32(0).I32(
        storedCount.value_or(int32_t(textures.size())));
    const size_t table = w.Size();
    w.Zeros(36 * textures.size()).PadTo(128);
    std::vector<uint32_t> offsets;
    for (const auto& t : textures) {
        offsets.push_back(uint32_t(w.Size()));
        w.Raw(t.texels).PadTo(128);
    }
    BeWriter entries;
    for (size_t i = 0; i < textures.size(); ++i) {
        const auto& t = textures[i];
        entries.U32(t.id)
            .U32(t.storedOffset.value_or(offsets[i]))
            .U32(t.storedSize.value_or(uint32_t(t.texels.size())))
            .U32(t.attribute)
            .U32(0xAAE4)
            .U16(t.width)
            .U16(t.height)
            .U16(1)
            .Fill(10, 0x5A);
    }
    // The table was reserved as zeros because offsets are known only once the texels are laid out;
    // an entry must stay 36 bytes long to fit it.
    std::copy(entries.bytes.begin(), entries.bytes.end(), w.bytes.begin() + long(table));
    w.PutU32(4, uint32_t(w.Size()));
    return w.bytes;
}

Bytes LinearArgb(const std::vector<uint32_t>& texels) {
    BeWriter w;
    for (uint32_t t : texels) w.U32(t);
    return w.bytes;
}

// Even bits of n give the column, odd bits the row: with side 4, n = 12 (binary 1100) is row 2,
// column 2, texel 10. The side must be a power of two.
Bytes SwizzledArgb(const std::vector<uint32_t>& texels, uint32_t side) {
    BeWriter w;
    for (uint32_t n = 0; n < side * side; ++n) {
        uint32_t row = 0, col = 0;
        for (uint32_t bit = 0; 2 * bit < 32; ++bit) {
            col |= ((n >> (2 * bit)) & 1u) << bit;
            row |= ((n >> (2 * bit + 1)) & 1u) << bit;
        }
        w.U32(texels.at(size_t(row) * side + col));
    }
    return w.bytes;
}

}  // namespace demodata
