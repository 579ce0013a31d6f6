/*
 * Turns physics chunks into lists of records, strands and bones, with the multi-byte fields that
 * are decoded converted from big-endian. Each constructor runs its parser inside ParseOrEmpty, and
 * the parser fetches its data through one Reader, whose Take checks the range and charges a byte
 * budget. Nested chunks are walked record by record through an offset table, while flat ones are
 * copied as three lists and then checked against each other. A FormatError anywhere empties the
 * whole result, so callers never see a partial one.
 */
#include "gamedata/physics_defs.h"

#include <fmt/format.h>
#include <cstring>

#include "gamedata/big_endian.h"
#include "gamedata/format_error.h"
#include "platform/log.h"

namespace gamedata {

namespace be = vyntree::be;
using vyntree::ByteView;
using vyntree::FormatError;

namespace {

// Bounds-checked reading of one chunk. Records may share offsets, so the bytes copied in
// total are capped as well: real chunks copy each byte once.
class Reader {
public:
    // A 1000-byte chunk may have 6096 bytes taken in total. The fixed part keeps tiny chunks from
    // failing on their few header reads.
    explicit Reader(ByteView chunk) : chunk_(chunk), budget_(2 * int64_t(chunk.size()) + 4096) {}

    const uint8_t* Take(int64_t offset, int64_t count, int64_t size, const char* what) {
        if (!be::Fits(offset, count, size, int64_t(chunk_.size())))
            throw FormatError(fmt::format("{}: {} x {} bytes at offset {} exceed the {}-byte chunk",
                                          what, count, size, offset, chunk_.size()));
        // Fits has already bounded the product by the chunk size, so it cannot overflow. The
        // budget is shared by all records of a chunk, which limits memory and time when many
        // offsets point at the same bytes.
        budget_ -= count * size;
        if (budget_ < 0) throw FormatError(fmt::format("{}: records overlap too often", what));
        return count == 0 ? nullptr : chunk_.data() + offset;
    }
    int32_t I32(int64_t offset, const char* what) { return be::I32(Take(offset, 1, 4, what)); }
    int32_t Count(int64_t offset, const char* what) {
        const int32_t n = I32(offset, what);
        if (n < 0) throw FormatError(fmt::format("{}: negative count {}", what, n));
        return n;
    }

    template <typename T>
    void Copy(int64_t offset, int64_t count, std::vector<T>& out, const char* what) {
        // Take comes before resize, so an oversized count throws before memory is allocated for
        // it. T is filled bytewise and stays big-endian until the caller swaps it.
        const uint8_t* p = Take(offset, count, sizeof(T), what);
        out.resize(size_t(count));
        if (count > 0) std::memcpy(out.data(), p, size_t(count) * sizeof(T));
    }

private:
    ByteView chunk_;
    int64_t budget_;
};

// Runs `parse`; on a format error logs a warning and empties every list of the result.
template <typename Parse, typename... Lists>
void ParseOrEmpty(const char* what, Parse parse, Lists&... lists) {
    // Only FormatError is handled here; other exceptions, such as a failed allocation, reach the
    // caller.
    try {
        parse();
    } catch (const FormatError& e) {
        platform::Log()->warn("{} ignored: {}", what, e.what());
        (lists.clear(), ...);
    }
}

// Calls `read(reader, recordOffset)` for each record of the offset table.
template <typename ReadRecord>
void ForEachNested(Reader& r, ReadRecord read) {
    // The count is at byte 0 and the table at byte 8; the word between is not read. Table offsets
    // count from the chunk start and are widened unsigned, so 0xFFFFFFFF becomes a large offset
    // that fails the range check, not -1.
    const int32_t n = r.Count(0, "physics records");
    const uint8_t* table = r.Take(8, n, 4, "physics record table");
    for (int32_t i = 0; i < n; ++i) read(int64_t(be::U32(table + 4 * size_t(i))));
}

template <typename Record>
void ReadBodyNested(ByteView chunk, std::vector<Record>& records) {
    Reader r(chunk);
    ForEachNested(r, [&](int64_t offset) {
        Record rec;
        const int32_t n = r.Count(offset, "body physics record");
        r.Copy(offset + 4, n, rec.strands, "body physics strands");
        for (auto& s : rec.strands) {
            s.boneCount = be::Swap32(s.boneCount);
            for (auto& b : s.bones) b = be::Swap16(b);
            be::SwapWords32(s.unread, std::size(s.unread));
        }
        // The tail follows the last strand directly: three strands of 80 bytes put it at offset +
        // 244. It is kept as stored, without swapping.
        const int64_t tail = offset + 4 + int64_t(n) * int64_t(sizeof(rec.strands[0]));
        std::memcpy(rec.tail.data(), r.Take(tail, 1, int64_t(rec.tail.size()), "body physics tail"),
                    rec.tail.size());
        records.push_back(std::move(rec));
    });
}

template <typename Group>
void SwapGroups(std::vector<Group>& groups) {
    for (auto& g : groups) {
        be::SwapWords32(g.words, 7);
        for (auto& h : g.halves) h = be::Swap16(h);
        if constexpr (requires { g.tail; }) be::SwapWords32(g.tail, 2);
    }
}

// Reads the three flat lists and checks that the groups' strands and the strands' bones are
// all present.
template <typename Flat>
void ReadFlat(ByteView chunk, Flat& f, bool emptyWithoutGroups) {
    Reader r(chunk);
    int32_t h[6];
    for (int i = 0; i < 6; ++i) h[i] = r.I32(4 * i, "physics list header");
    for (int i = 0; i < 6; ++i)
        if (h[i] < 0) throw FormatError(fmt::format("physics list header word {} is {}", i, h[i]));
    // The sign check above still applies to a chunk without groups. Without this flag, strands and
    // bones are loaded even when there are no groups.
    if (emptyWithoutGroups && h[0] == 0) return;
    r.Copy(h[1], h[0], f.groups, "physics groups");
    r.Copy(h[3], h[2], f.strands, "physics strands");
    r.Copy(h[5], h[4], f.bones, "physics bones");
    SwapGroups(f.groups);
    for (auto& b : f.bones) be::SwapWords32(&b, 2);

    // Groups take strands in order, and strands take bones in order, so the sums tell how much is
    // needed: groups of 2 and 3 strands use the first five. Surplus strands and bones are
    // accepted. The strand check must come first, because the bone sum indexes f.strands up to
    // strandsUsed.
    size_t strandsUsed = 0, bonesUsed = 0;
    for (const auto& g : f.groups) strandsUsed += g.StrandCount();
    if (strandsUsed > f.strands.size())
        throw FormatError(fmt::format("physics groups need {} strands, {} present", strandsUsed,
                                      f.strands.size()));
    for (size_t s = 0; s < strandsUsed; ++s) bonesUsed += f.strands[s][1];
    if (bonesUsed > f.bones.size())
        throw FormatError(
            fmt::format("physics strands need {} bones, {} present", bonesUsed, f.bones.size()));
}

}  // namespace

HairPhysicsNested::HairPhysicsNested(ByteView chunk) {
    ParseOrEmpty(
        "hair physics",
        [&] {
            Reader r(chunk);
            ForEachNested(r, [&](int64_t offset) {
                HairPhysicsRecord rec;
                const int32_t n = r.Count(offset, "hair physics record");
                int64_t pos = offset + 4;
                // Segments have no offsets of their own, so pos must advance by the exact size of
                // each. An odd bone count is padded by one 16-bit slot: with m = 3 a segment takes
                // 4 + 8 + 12 + 44 = 68 bytes. The record's tail starts where the last segment
                // ends.
                for (int32_t s = 0; s < n; ++s) {
                    HairSegment seg;
                    const int32_t m = r.Count(pos, "hair segment");
                    pos += 4;
                    const uint8_t* bones = r.Take(pos, m, 2, "hair segment bones");
                    seg.bones.resize(size_t(m));
                    for (int32_t i = 0; i < m; ++i) seg.bones[size_t(i)] = be::U16(bones + 2 * i);
                    pos += 2 * (int64_t(m) + (m % 2));
                    const uint8_t* values = r.Take(pos, m, 4, "hair segment values");
                    seg.values.resize(size_t(m));
                    for (int32_t i = 0; i < m; ++i) seg.values[size_t(i)] = be::U32(values + 4 * i);
                    pos += 4 * int64_t(m);
                    std::memcpy(seg.rest.data(), r.Take(pos, 1, 44, "hair segment"), 44);
                    pos += 44;
                    rec.segments.push_back(std::move(seg));
                }
                std::memcpy(rec.tail.data(), r.Take(pos, 1, 56, "hair physics tail"), 56);
                records.push_back(std::move(rec));
            });
        },
        records);
}

BodyPhysicsNestedA::BodyPhysicsNestedA(ByteView chunk) {
    ParseOrEmpty(
        "body physics", [&] { ReadBodyNested(chunk, records); }, records);
}

// The record type alone sets the difference from BodyPhysicsNestedA: strands of 68 bytes and a
// tail of 56.
BodyPhysicsNestedB::BodyPhysicsNestedB(ByteView chunk) {
    ParseOrEmpty(
        "body physics", [&] { ReadBodyNested(chunk, records); }, records);
}

HairPhysicsFlat::HairPhysicsFlat(ByteView chunk) {
    ParseOrEmpty(
        "hair physics", [&] { ReadFlat(chunk, *this, false); }, groups, strands, bones);
}

BodyPhysicsFlat::BodyPhysicsFlat(ByteView chunk) {
    ParseOrEmpty(
        "body physics", [&] { ReadFlat(chunk, *this, true); }, groups, strands, bones);
}

}  // namespace gamedata
