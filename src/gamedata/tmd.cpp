/*
 * Builds meshes from big-endian TMD chunks and turns their draw commands into index ranges.
 * ReadCommon must run first in each constructor, since it fills the host-order header whose
 * offsets and counts locate the rest. Each table goes through the same steps: Stored checks the
 * range, Fresh makes unwritten room, and a shuffle or a loop fills every byte of it.
 * WalkTMDDrawCommands works later on the converted tables and reports bad draws as faults instead
 * of throwing.
 */
#include "gamedata/tmd.h"

#include <fmt/format.h>
#include <bit>
#include <cstddef>
#include <cstring>

#include "gamedata/big_endian.h"
#include "gamedata/format_error.h"
#include "gamedata/record_shuffle.h"

namespace gamedata {

namespace be = vyntree::be;
using vyntree::ByteView;
using vyntree::FormatError;

namespace {

// The stored records that are plain reorderings of their bytes.
constexpr be::RecordShuffle kVertex28Shuffle("SSSKKKH");  // position, weights to field A, u v
// Position floats are swapped whole, colour bytes stay as they are, and u and v are swapped as
// separate 16-bit values.
constexpr be::RecordShuffle kStageCompactShuffle("SSSKH");
constexpr be::RecordShuffle kStageShuffle("SSSKKH");
constexpr be::RecordShuffle kBoneShuffle("SSSSSS");
constexpr be::RecordShuffle kMatrixShuffle("SSSSSSSSSSSSSSSS");
constexpr be::RecordShuffle kMaterialShuffle("SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS");
// ReadShuffled checks and allocates by sizeof(T), while the conversion steps by the shuffle's own
// size. If the two differed, it would run past the checked range or leave records unwritten, so a
// struct change that alters its size must also change its description.
static_assert(kVertex28Shuffle.Size() == sizeof(TMDVertex) &&
              kStageCompactShuffle.Size() == sizeof(StageVertexCompact) &&
              kStageShuffle.Size() == sizeof(StageVertex) &&
              kBoneShuffle.Size() == sizeof(TMDBone) &&
              kMatrixShuffle.Size() == sizeof(TMDMatrix) &&
              kMaterialShuffle.Size() == sizeof(TMDMaterial));

void Require(ByteView chunk, int64_t offset, int64_t count, int64_t size, const char* what) {
    if (!be::Fits(offset, count, size, int64_t(chunk.size())))
        throw FormatError(
            fmt::format("TMD {}: {} of {} bytes at offset {} exceed the {}-byte chunk", what, count,
                        size, offset, chunk.size()));
}

// Sizes `out` to `count` records without writing them (see RecordVector) and returns their
// bytes, for the reader to fill in one pass.
template <typename T>
uint8_t* Fresh(RecordVector<T>& out, uint32_t count) {
    // Clearing first means no old elements are carried over when the storage grows. The caller has
    // to write every byte, padding fields included, and must not resize the vector while using the
    // pointer.
    out.clear();
    out.resize(count);
    return reinterpret_cast<uint8_t*>(out.data());
}

// The stored bytes of `count` records of `stride` bytes at `offset`, after checking that they
// lie inside the chunk; null for no records, whose offset may point anywhere.
const uint8_t* Stored(ByteView chunk, uint32_t offset, uint32_t count, size_t stride,
                      const char* what) {
    // Callers do this before Fresh, so a false count is refused before memory is taken for it.
    Require(chunk, offset, count, int64_t(stride), what);
    return count == 0 ? nullptr : chunk.data() + offset;
}

// Records stored as a reordering of their in-memory bytes: converted in one pass.
template <typename T>
void ReadShuffled(ByteView chunk, uint32_t offset, uint32_t count, const be::RecordShuffle& shuffle,
                  const char* what, RecordVector<T>& out) {
    const uint8_t* src = Stored(chunk, offset, count, sizeof(T), what);
    uint8_t* dst = Fresh(out, count);
    // With no records `src` is null and `dst` may be, so the conversion is skipped.
    if (count > 0) be::ShuffleRecords(dst, src, count, shuffle);
}

// memcpy stores the value in host order without asking for alignment or for a real uint16_t at
// that address.
void Put16(uint8_t* d, uint16_t v) {
    std::memcpy(d, &v, 2);
}
void Put32(uint8_t* d, uint32_t v) {
    std::memcpy(d, &v, 4);
}

// Swaps the header in runs that go on from one member into the next, so the order and sizes of
// TMDHeader's members matter here. Byte arrays and vertexFormat are left in file order.
void ReadHeader(ByteView chunk, TMDHeader& h) {
    if (chunk.size() < sizeof(TMDHeader))
        throw FormatError(
            fmt::format("TMD: chunk of {} bytes has no 160-byte header", chunk.size()));
    std::memcpy(&h, chunk.data(), sizeof(h));
    h.word4 = be::Swap16(h.word4);
    be::SwapWords32(h.unread16, 8);
    be::SwapWords32(&h.drawCommandOffset, 2);
    // Ten words from byte 64 to 103, the last being vertexOffset.
    be::SwapWords32(h.unread64, 2 + 8);  // through the vertex offset
    be::SwapWords32(h.unread104, 4);
    // Six words from byte 132 to 155: the bone matrix and bone fields, then unread148.
    be::SwapWords32(&h.boneMatrixOffset, 4 + 2);  // through unread148
}

void ReadCommon(ByteView chunk, TMDCommon& m) {
    ReadHeader(chunk, m.header);
    const TMDHeader& h = m.header;

    static_assert(sizeof(TMDTriangle) == 6);
    const uint8_t* t = Stored(chunk, h.triangleOffset, h.triangleCount, 6, "triangles");
    uint8_t* tOut = Fresh(m.triangles, h.triangleCount);
    // The count is widened before it is tripled, so where size_t has 64 bits the product cannot
    // wrap at 32.
    if (h.triangleCount > 0) be::SwapArray16(tOut, t, 3 * size_t(h.triangleCount));

    static_assert(sizeof(TMDPrimitiveGroup) == 8);
    const uint8_t* g = Stored(chunk, h.groupOffset, h.groupCount, 8, "primitive groups");
    uint8_t* gOut = Fresh(m.groups, h.groupCount);
    for (size_t i = 0; i < h.groupCount; ++i, g += 8, gOut += 8) {
        // The stored count has only 16 bits and is widened; bytes 2 and 3 are skipped. The writes
        // at 0 and 4 rely on `count` preceding `first` in TMDPrimitiveGroup.
        Put32(gOut, be::U16(g));
        Put32(gOut + 4, be::U32(g + 4));
    }

    static_assert(sizeof(TMDDrawCommand) == 4);
    const uint8_t* c = Stored(chunk, h.drawCommandOffset, h.drawCommandCount, 2, "draw commands");
    uint8_t* cOut = Fresh(m.drawCommands, h.drawCommandCount);
    for (size_t i = 0; i < h.drawCommandCount; ++i, c += 2, cOut += 4) {
        const uint16_t word = be::U16(c);
        // The top four bits become the op and the low twelve the argument: 0x3123 gives op 0x30
        // and arg 0x123. An argument is therefore at most 4095.
        cOut[0] = uint8_t((word >> 8) & 0xF0);
        // Must be written too, as Fresh leaves it indeterminate.
        cOut[1] = 0;
        Put16(cOut + 2, uint16_t(word & 0x0FFF));
    }

    ReadShuffled(chunk, h.materialOffset, h.materialCount, kMaterialShuffle, "materials",
                 m.materials);
}

// The decoded formats: position converted, weights all 0xFF, bones 0, field A unconverted,
// field B read as u and v.
void PutDecoded(uint8_t* d, const uint8_t* position, const uint8_t* fieldA, const uint8_t* fieldB) {
    // The writes below cover all 28 bytes of a TMDVertex, which Fresh left unwritten; a new vertex
    // field would need its own write here.
    for (int k = 0; k < 3; ++k) Put32(d + 4 * k, be::U32(position + 4 * k));
    std::memset(d + 12, 0xFF, 4);
    std::memset(d + 16, 0, 4);
    std::memcpy(d + 20, fieldA, 4);
    Put16(d + 24, be::U16(fieldB));
    Put16(d + 26, be::U16(fieldB + 2));
}

// Records of `stride` bytes: position, field A at 12, field B at `fieldB`.
void ReadDecodedRecords(ByteView chunk, const TMDHeader& h, size_t stride, size_t fieldB,
                        RecordVector<TMDVertex>& out) {
    const uint8_t* r = Stored(chunk, h.vertexOffset, h.vertexCount, stride, "vertices");
    uint8_t* d = Fresh(out, h.vertexCount);
    for (size_t i = 0; i < h.vertexCount; ++i, r += stride, d += sizeof(TMDVertex))
        PutDecoded(d, r, r + 12, r + fieldB);
}

void ReadVertices(ByteView chunk, const TMDHeader& h, RecordVector<TMDVertex>& out) {
    const uint32_t n = h.vertexCount;
    const uint32_t o = h.vertexOffset;
    switch (h.VertexFormatCode()) {
        case TMDMesh::kFormat28:
            ReadShuffled(chunk, o, n, kVertex28Shuffle, "vertices", out);
            break;
        case TMDMesh::kFormat20a:
        case TMDMesh::kFormat20b:
            // Field B follows field A directly, at byte 16.
            ReadDecodedRecords(chunk, h, 20, 16, out);
            break;
        case TMDMesh::kFormatPlanarA:
        case TMDMesh::kFormatPlanarB: {
            // Not interleaved: all positions come first, then every field A, then every field B.
            // For 100 vertices these start at bytes 0, 1200 and 1600 and end at 2000, so a check
            // of 20 bytes per vertex covers all three.
            const uint8_t* positions = Stored(chunk, o, n, 20, "vertices");
            uint8_t* d = Fresh(out, n);
            for (size_t i = 0; i < n; ++i, d += sizeof(TMDVertex))
                PutDecoded(d, positions + 12 * i, positions + 12 * size_t(n) + 4 * i,
                           positions + 16 * size_t(n) + 4 * i);
            break;
        }
        case TMDMesh::kFormat24:
            // Field B sits at 20 here; bytes 16 to 19 of each record are not read.
            ReadDecodedRecords(chunk, h, 24, 20, out);
            break;
        default:
            // Nothing is stored in a form we know, but any vertex takes at least its
            // position: a count the chunk could not hold is no mesh.
            Require(chunk, o, n, 12, "vertices of an unknown format");
            // assign constructs each vertex with its default values, unlike Fresh, so the mesh
            // keeps its vertex count with readable contents.
            out.assign(n, TMDVertex{});
    }
}

}  // namespace

// Building the number from single bytes gives the same result on any host: stored bytes 09 C7
// yield 0x09C7. It works only because ReadHeader leaves vertexFormat unswapped.
uint16_t TMDHeader::VertexFormatCode() const {
    uint8_t b[2];
    std::memcpy(b, &vertexFormat, 2);
    return uint16_t((b[0] << 8) | b[1]);
}

TMDMesh::TMDMesh(ByteView chunk) {
    ReadCommon(chunk, *this);
    ReadVertices(chunk, header, vertices);
    // Compared before either table is read, so afterwards boneMatrices and bones have equal
    // lengths.
    if (header.boneCount != header.boneMatrixCount)
        throw FormatError(fmt::format("TMD: {} bones but {} bone matrices", header.boneCount,
                                      header.boneMatrixCount));
    ReadShuffled(chunk, header.boneMatrixOffset, header.boneMatrixCount, kMatrixShuffle,
                 "bone matrices", boneMatrices);
    ReadShuffled(chunk, header.boneOffset, header.boneCount, kBoneShuffle, "bones", bones);
}

// The class fixes the vertex layout; the header's format code is not consulted.
StageTMDCompact::StageTMDCompact(ByteView chunk) {
    ReadCommon(chunk, *this);
    ReadShuffled(chunk, header.vertexOffset, header.vertexCount, kStageCompactShuffle,
                 "stage vertices", vertices);
}

namespace vyntree {
StageTMDTulo::StageTMDTulo(ByteView chunk) {
    ReadCommon(chunk, *this);
    ReadShuffled(chunk, header.vertexOffset, header.vertexCount, kStageShuffle, "stage vertices",
                 vertices);
}
}  // namespace vyntree

vyntree::StageTMDTulo ConvertStageTMDCompact(const StageTMDCompact& compact) {
    vyntree::StageTMDTulo out;
    // Copies just the shared base, header included, so the header's offsets and format code still
    // describe the compact chunk and not the widened vertices.
    static_cast<TMDCommon&>(out) = compact;
    out.vertices.reserve(compact.vertices.size());
    for (const auto& c : compact.vertices) {
        // `unread` keeps its zero default, giving the four bytes of 0 between position and colour.
        StageVertex v;
        std::memcpy(v.position, c.position, sizeof(v.position));
        std::memcpy(v.color, c.color, 4);
        v.u = c.u;
        v.v = c.v;
        out.vertices.push_back(v);
    }
    return out;
}

namespace {

// Indices have 16 bits, so a count above 65535 can never be exceeded; with a count of 0 the very
// first index is returned.
std::optional<uint16_t> FirstIndexPast(std::span<const TMDTriangle> triangles, size_t count) {
    for (const TMDTriangle& t : triangles)
        for (uint16_t i : t.index)
            if (i >= count) return i;
    return std::nullopt;
}

}  // namespace

TMDDrawWalk WalkTMDDrawCommands(std::span<const TMDDrawCommand> commands,
                                const TMDDrawLimits& limits) {
    TMDDrawWalk walk;
    std::vector<TMDDrawRange> current;
    uint32_t material = 0;  // a stream is expected to set it before its first draw
    for (size_t i = 0; i < commands.size(); ++i) {
        const TMDDrawCommand& c = commands[i];
        switch (c.op) {
            case 0x20:
                material = c.arg;
                break;
            case 0x30: {
                TMDDrawFault fault;
                fault.command = i;
                fault.group = c.arg;
                fault.material = material;
                // With no materials at all, even the starting material 0 counts as missing.
                fault.materialMissing = material >= limits.materialCount;
                fault.groupMissing = c.arg >= limits.groups.size();
                if (!fault.groupMissing) {
                    const TMDPrimitiveGroup& g = limits.groups[c.arg];
                    // Added in 64 bits, since a `first` near the 32-bit limit could wrap to a
                    // small sum and pass.
                    fault.groupPastTriangles =
                        uint64_t(g.first) + g.count > limits.triangles.size();
                    // subspan needs a range inside the triangles, so the indices are looked at
                    // only after the range check has passed.
                    if (!fault.groupPastTriangles && limits.vertexCount)
                        fault.vertex = FirstIndexPast(limits.triangles.subspan(g.first, g.count),
                                                      *limits.vertexCount);
                }
                if (fault.materialMissing || fault.groupMissing || fault.groupPastTriangles ||
                    fault.vertex) {
                    walk.faults.push_back(fault);
                    // Leaves the switch, not the loop: later commands are still walked, and the
                    // current part stays open.
                    break;
                }
                const TMDPrimitiveGroup& g = limits.groups[c.arg];
                // Groups count triangles, ranges count indices: first 10 and count 4 become
                // firstIndex 30 and indexCount 12.
                current.push_back({3 * g.first, 3 * g.count, material});
                break;
            }
            case 0x10:
                walk.parts.push_back(std::move(current));
                // A moved-from vector has unspecified contents; clearing it makes sure the next
                // part starts empty. `material` is not reset and carries over into that part.
                current.clear();
                break;
            default:
                break;
        }
    }
    return walk;
}

}  // namespace gamedata
