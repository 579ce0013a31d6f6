/*
 * Writes hair and body physics data in two shapes. The nested shape has a table of record offsets,
 * and each record holds its own strands, whose form a SubWriter callback decides. The flat shape
 * keeps groups, strands and bones in three arrays tied together only by counts, so their order
 * must agree; FlatFromGroups builds such a description from nested lists.
 */
#include "demodata/physics_writer.h"

#include <functional>
#include <stdexcept>

namespace demodata {

namespace {

using SubWriter = std::function<void(BeWriter&, const std::vector<uint16_t>&)>;

Bytes WriteNested(const NestedPhysicsDesc& records, const SubWriter& sub, size_t tailSize) {
    BeWriter w;
    w.U32(uint32_t(records.size())).U32(0x0BAD);
    const size_t table = w.Size();
    w.Zeros(4 * records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        // Offsets count from the start of the data, so with two records the first is 8 + 4 * 2 =
        // 16.
        w.PutU32(table + 4 * i, uint32_t(w.Size()));
        w.U32(uint32_t(records[i].size()));
        for (const auto& bones : records[i]) sub(w, bones);
        w.Fill(tailSize, 0x7A);
    }
    return w.bytes;
}

// A strand has the same size whatever its bone count: 4 + 6 * 2 + 16 * 4 = 80 bytes for 6 slots
// and 16 words. Unused slots hold 0xFFFF.
SubWriter FixedStrand(size_t slots, size_t unreadWords) {
    return [=](BeWriter& w, const std::vector<uint16_t>& bones) {
        if (bones.size() > slots) throw std::invalid_argument("too many bones for a strand");
        w.U32(uint32_t(bones.size()));
        for (size_t i = 0; i < slots; ++i) w.U16(i < bones.size() ? bones[i] : 0xFFFF);
        for (size_t i = 0; i < unreadWords; ++i) w.U32(0x5500 + uint32_t(i));
    };
}

Bytes WriteFlat(const FlatPhysicsDesc& s, size_t groupTailWords, size_t strandSize) {
    BeWriter w;
    w.Zeros(24).PadTo(16);
    w.PutU32(0, uint32_t(s.groupStrands.size()));
    w.PutU32(4, uint32_t(w.Size()));
    for (uint16_t n : s.groupStrands) {
        for (int i = 0; i < 7; ++i) w.U32(0x6000 + uint32_t(i));
        w.U16(1).U16(2).U16(3).U16(n);
        for (size_t i = 0; i < groupTailWords; ++i) w.U32(0x6100);
    }
    w.PutU32(8, uint32_t(s.strandBones.size()));
    w.PutU32(12, uint32_t(w.Size()));
    for (uint8_t n : s.strandBones) w.U8(0x51).U8(n).Fill(strandSize - 2, 0x52);
    w.PutU32(16, uint32_t(s.bones.size()));
    w.PutU32(20, uint32_t(w.Size()));
    for (uint32_t b : s.bones) w.U32(b).U32(0x6200);
    return w.bytes;
}

}  // namespace

Bytes WriteHairPhysicsNested(const NestedPhysicsDesc& records) {
    return WriteNested(
        records,
        [](BeWriter& w, const std::vector<uint16_t>& bones) {
            w.U32(uint32_t(bones.size()));
            for (uint16_t b : bones) w.U16(b);
            // An odd bone count gets one filler so that the 32-bit words after it stay on a 4-byte
            // boundary.
            if (bones.size() % 2 == 1) w.U16(0xFFFF);
            for (size_t i = 0; i < bones.size(); ++i) w.U32(0x4400 + uint32_t(i));
            w.Fill(44, 0x44);
        },
        56);
}

Bytes WriteBodyPhysicsNestedA(const NestedPhysicsDesc& records) {
    return WriteNested(records, FixedStrand(6, 16), 68);
}

Bytes WriteBodyPhysicsNestedB(const NestedPhysicsDesc& records) {
    return WriteNested(records, FixedStrand(10, 11), 56);
}

Bytes WriteHairPhysicsFlat(const FlatPhysicsDesc& def) {
    return WriteFlat(def, 0, 12);
}
Bytes WriteBodyPhysicsFlat(const FlatPhysicsDesc& def) {
    return WriteFlat(def, 2, 8);
}

// The groups {{1, 2}, {3}} and {{4}} give groupStrands 2, 1, then strandBones 2, 1, 1 and bones 1,
// 2, 3, 4. A strand's count is cut to 8 bits, so it may have at most 255 bones.
FlatPhysicsDesc FlatFromGroups(const std::vector<std::vector<std::vector<uint32_t>>>& groups) {
    FlatPhysicsDesc s;
    for (const auto& g : groups) {
        s.groupStrands.push_back(uint16_t(g.size()));
        for (const auto& strand : g) {
            s.strandBones.push_back(uint8_t(strand.size()));
            s.bones.insert(s.bones.end(), strand.begin(), strand.end());
        }
    }
    return s;
}

}  // namespace demodata
