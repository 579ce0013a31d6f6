/*
 * Turns chunks of big-endian tables into host-order vectors. A typical constructor first makes
 * sure the fixed leading bytes exist, then takes counts and offsets from them, has CopyRecords
 * check and copy the raw records, and swaps the numeric fields in place. The swaps follow the copy
 * because the records first arrive in file order. Motion goes further and links its tracks to the
 * keys they use, while VORLMorph walks a chain of blocks to find its groups.
 */
#include "gamedata/records.h"

#include <fmt/format.h>
#include <bit>
#include <cstring>

#include "gamedata/big_endian.h"
#include "gamedata/format_error.h"

namespace gamedata {

namespace vyntree {

namespace {

// Copies `count` records of `size` bytes at `offset` into `out` (resized), or throws.
template <typename T>
void CopyRecords(ByteView chunk, int64_t offset, int64_t count, std::vector<T>& out,
                 const char* what) {
    // Checked before the resize, so a count the chunk cannot hold leads to an exception instead of
    // a huge allocation.
    if (!be::Fits(offset, count, sizeof(T), int64_t(chunk.size())))
        throw FormatError(
            fmt::format("{}: {} records of {} bytes at offset {} exceed the {}-byte chunk", what,
                        count, sizeof(T), offset, chunk.size()));
    out.resize(size_t(count));
    // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
    if (count > 0) std::memcpy(out.data(), chunk.data() + offset, size_t(count) * sizeof(T));
}

void NeedBytes(ByteView chunk, size_t size, const char* what) {
    if (chunk.size() < size)
        throw FormatError(
            fmt::format("{}: chunk of {} bytes is shorter than {}", what, chunk.size(), size));
}

// Only the count needs the first check; CopyRecords covers the records from byte 16. Every word is
// swapped, so N must be the record's full length in words.
template <size_t N>
void ReadEventTable(ByteView chunk, int32_t& count, std::vector<std::array<uint32_t, N>>& records,
                    const char* what) {
    NeedBytes(chunk, 4, what);
    count = be::I32(chunk.data());
    CopyRecords(chunk, 16, count, records, what);
    for (auto& r : records) be::SwapWords32(r.data(), N);
}

}  // namespace

Motion::Motion(ByteView chunk) {
    NeedBytes(chunk, 56, "motion");
    const uint32_t trackCount = be::U32(chunk.data() + 40);
    const uint32_t trackOffset = be::U32(chunk.data() + 44);
    const uint32_t keyCount = be::U32(chunk.data() + 48);
    const uint32_t keyOffset = be::U32(chunk.data() + 52);
    CopyRecords(chunk, trackOffset, trackCount, tracks, "motion tracks");
    for (MotionTrack& t : tracks) {
        t.firstKey = int32_t(be::Swap32(uint32_t(t.firstKey)));
        t.keyCount = int16_t(be::Swap16(uint16_t(t.keyCount)));
    }
    CopyRecords(chunk, keyOffset, keyCount, keys, "motion keys");
    for (MotionKey& k : keys) {
        k.frame = be::Swap16(k.frame);
        k.value = std::bit_cast<float>(be::Swap32(std::bit_cast<uint32_t>(k.value)));
    }
    // The division rounds down: 20 tracks make 2 bones, and tracks 18 and 19 stay in `tracks`
    // without a bone.
    bones.resize(tracks.size() / 9);
    for (size_t b = 0; b < bones.size(); ++b) {
        for (size_t i = 0; i < 9; ++i) {
            const MotionTrack& t = tracks[9 * b + i];
            MotionTrackKeys& ref = bones[b].tracks[i];
            ref.count = t.keyCount;
            // A start equal to keys.size() is let through, since it gives a valid end pointer for
            // a track without keys. The sign is tested before the cast, which would turn a
            // negative start into a huge one.
            const bool startInside = t.firstKey >= 0 && size_t(t.firstKey) <= keys.size();
            // Subtracting cannot wrap here because startInside is tested first. With 8 keys and
            // firstKey 5, a count of 3 passes and 4 throws.
            if (ref.count > 0 &&
                (!startInside || size_t(ref.count) > keys.size() - size_t(t.firstKey)))
                throw FormatError(
                    fmt::format("motion track {}: keys {} to {} lie outside the {} keys", 9 * b + i,
                                t.firstKey, int64_t(t.firstKey) + ref.count - 1, keys.size()));
            // These pointers hold only while `keys` keeps its storage, so nothing may be added to
            // it afterwards.
            ref.keys = startInside ? keys.data() + t.firstKey : nullptr;
        }
    }
}

VORLMorph::VORLMorph(ByteView chunk) {
    const int64_t words = int64_t(chunk.size() / 4);
    auto word = [&](int64_t q) -> int64_t {
        if (q < 0 || q >= words)
            throw FormatError(
                fmt::format("morph table: word {} lies outside the {} words", q, words));
        return be::I32(chunk.data() + 4 * q);
    };
    // Four leading blocks of the chunk, each giving its own length.
    int64_t p = 0;
    // The position never moves backwards. It may land exactly on the end of the chunk, where the
    // next word() call throws.
    auto skipTo = [&](int64_t next) {
        if (next < p || next > words)
            throw FormatError(
                fmt::format("morph table: block at word {} points to word {}", p, next));
        p = next;
    };
    skipTo(p + word(p));
    // This block's length is in its second word and counts from the word after it; the first
    // block's length counts from its own start.
    skipTo(p + 2 + word(p + 1));
    // Here the length leaves out its own word: a 5 at word 10 leads to word 16.
    skipTo(p + word(p) + 1);
    skipTo(p + word(p) + 1);
    while (p < words) {
        const int64_t n = word(p);
        // Zero words between groups are stepped over and add no empty group.
        if (n == 0) {
            ++p;
            continue;
        }
        std::vector<MorphBoneRecord> group;
        CopyRecords(chunk, 4 * (p + 1), n, group, "morph group");
        for (auto& r : group) be::SwapWords32(&r, 7);
        groups.push_back(std::move(group));
        // Count word, seven words per record and one closing word that is skipped: n = 2 at word
        // 100 leads to word 116. A missing closing word at the end of the chunk merely ends the
        // loop.
        p += 1 + 7 * n + 1;
    }
}

VORLScale::VORLScale(ByteView chunk) {
    NeedBytes(chunk, 4, "scale table");
    CopyRecords(chunk, 4, be::U32(chunk.data()), values, "scale table");
    be::SwapWords32(values.data(), values.size());
}

float VORLScale::Scale(size_t index) const {
    // at() throws std::out_of_range for an index past the table.
    return std::bit_cast<float>(values.at(index));
}

TULOScale::TULOScale(ByteView chunk) {
    NeedBytes(chunk, 92, "scale table");
    // Every second word from 4 to 22 gives ten values, the last ending at byte 92, hence the size
    // check above.
    for (int w = 4; w <= 22; w += 2) values.push_back(be::U32(chunk.data() + 4 * w));
}

float TULOScale::Scale(size_t index) const {
    return std::bit_cast<float>(values.at(index));
}

TULOMorph::TULOMorph(ByteView chunk) {
    NeedBytes(chunk, 48, "morph tables");
    // The tables lie back to back from byte 64, so each start depends on all earlier counts:
    // counts 2 and 3 put the second table at 96 and the third at 144.
    int64_t offset = 64;
    for (size_t i = 0; i < tables.size(); ++i) {
        const uint16_t count = be::U16(chunk.data() + 10 + 4 * i);
        CopyRecords(chunk, offset, count, tables[i], "morph tables");
        for (auto& r : tables[i]) {
            // Only the three floats are whole words; bone and kind are swapped separately so that
            // they do not trade places.
            be::SwapWords32(&r, 3);
            r.bone = be::Swap16(r.bone);
            r.kind = be::Swap16(r.kind);
        }
        offset += int64_t(count) * 16;
    }
}

TexureMapping::TexureMapping(ByteView chunk) {
    NeedBytes(chunk, 2, "texture mapping");
    first = chunk[0];
    // The count is a single byte, so the map has at most 255 entries, and bytes need no swapping.
    CopyRecords(chunk, 2, chunk[1], map, "texture mapping");
}

}  // namespace vyntree

KaraokeEventTable48::KaraokeEventTable48(vyntree::ByteView chunk) {
    vyntree::ReadEventTable(chunk, count, records, "event table");
}

KaraokeEventTable32::KaraokeEventTable32(vyntree::ByteView chunk) {
    vyntree::ReadEventTable(chunk, count, records, "event table");
}

}  // namespace gamedata
