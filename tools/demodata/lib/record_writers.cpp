/*
 * Serialises motions, morphs, scales, texture mappings and event tables, with an independent
 * function for each format. Each call fills a writer of its own from start to end and shares no
 * state. Positions are worked out beforehand or reached by padding to a fixed size, so no field is
 * patched afterwards.
 */
#include "demodata/record_writers.h"

namespace demodata {

Bytes WriteMotion(const std::vector<MotionTrackDesc>& tracks) {
    size_t keyCount = 0;
    for (const auto& t : tracks) keyCount += t.keys.size();
    const uint32_t trackOffset = 64;
    // Ten tracks put the keys at 64 + 120 + 4 = 188; the last 4 are the filler written after the
    // track table.
    const uint32_t keyOffset = uint32_t(trackOffset + 12 * tracks.size() + 4);
    BeWriter w;
    w.Text("omtd").Fill(36, 0x11);
    w.U32(uint32_t(tracks.size())).U32(trackOffset).U32(uint32_t(keyCount)).U32(keyOffset);
    w.Zeros(trackOffset - w.Size());
    uint32_t first = 0;
    for (const auto& t : tracks) {
        // A stored override changes only the number written; first still advances by the real key
        // count, so later tracks keep their positions.
        w.I32(t.storedFirstKey.value_or(int32_t(first)));
        w.U16(t.storedKeyCount.value_or(uint16_t(t.keys.size())));
        w.Fill(6, 0x22);
        first += uint32_t(t.keys.size());
    }
    w.Fill(4, 0x33);
    for (const auto& t : tracks)
        for (const auto& k : t.keys) w.U16(k.frame).Fill(2, 0x44).F32(k.value);
    return w.bytes;
}

Bytes WriteVorlMorph(const std::vector<MorphGroupDesc>& groups) {
    BeWriter w;
    // Block 1 gives its own length in words; block 2 its length in its second word; blocks
    // 3 and 4 their length after the count word.
    w.U32(3).U32(0xA1).U32(0xA2);
    w.U32(0xB0).U32(2).U32(0xB1).U32(0xB2);
    w.U32(1).U32(0xC1);
    // Block 4 is empty, so its count word stands alone.
    w.U32(0);
    for (const auto& g : groups) {
        for (int i = 0; i < g.zerosBefore; ++i) w.U32(0);
        w.U32(uint32_t(g.records.size()));
        for (const auto& r : g.records) {
            w.U32(r.part);
            for (float v : r.translation) w.F32(v);
            for (float v : r.scale) w.F32(v);
        }
        w.U32(0x5EA5E);
    }
    return w.bytes;
}

Bytes WriteVorlScale(const std::vector<float>& scales) {
    BeWriter w;
    w.U32(uint32_t(scales.size()));
    for (float s : scales) w.F32(s);
    return w.bytes;
}

Bytes WriteTuloScale(const std::array<float, 10>& scales, uint32_t filler) {
    BeWriter w;
    for (int word = 0; word < 24; ++word) {
        // Even words 4 to 22 carry the ten scales: word 4 takes scales[0] and word 22 scales[9].
        if (word >= 4 && word <= 22 && word % 2 == 0)
            w.F32(scales[size_t((word - 4) / 2)]);
        else
            w.U32(filler);
    }
    return w.bytes;
}

Bytes WriteTuloMorph(const std::array<std::vector<MorphTableDesc>, 10>& tables) {
    BeWriter w;
    w.U32(0x4D4F5250).U32(0x1);
    for (const auto& t : tables) w.U16(0xABCD).U16(uint16_t(t.size()));
    // The two words and ten 4-byte counts make 48 bytes, so 16 zeros bring the records to offset
    // 64.
    w.Zeros(64 - w.Size());
    for (const auto& t : tables)
        for (const auto& r : t) w.F32(r.x).F32(r.y).F32(r.z).U16(r.bone).U16(r.kind);
    return w.bytes;
}

Bytes WriteTextureMapping(const std::vector<uint8_t>& map, uint8_t first) {
    BeWriter w;
    // The count is one byte, so a map may have at most 255 entries.
    w.U8(first).U8(uint8_t(map.size())).Raw(map);
    return w.bytes;
}

namespace {
template <size_t N>
Bytes WriteEventTable(const std::vector<std::array<uint32_t, N>>& records) {
    BeWriter w;
    w.U32(uint32_t(records.size())).Fill(12, 0x77);
    for (const auto& r : records)
        for (uint32_t v : r) w.U32(v);
    return w.bytes;
}
}  // namespace

Bytes WriteEventTable48(const std::vector<std::array<uint32_t, 12>>& records) {
    return WriteEventTable(records);
}
Bytes WriteEventTable32(const std::vector<std::array<uint32_t, 8>>& records) {
    return WriteEventTable(records);
}

}  // namespace demodata
