#include "gamedata/tmd.h"

#include <fmt/format.h>
#include <bit>
#include <cstddef>
#include <cstring>

#include "gamedata/big_endian.h"
#include "gamedata/format_error.h"

namespace be = vyntree::be;
using vyntree::ByteView;
using vyntree::FormatError;

namespace {

void Require(ByteView chunk, int64_t offset, int64_t count, int64_t size, const char* what) {
    if (!be::Fits(offset, count, size, int64_t(chunk.size())))
        throw FormatError(
            fmt::format("TMD {}: {} of {} bytes at offset {} exceed the {}-byte chunk", what, count,
                        size, offset, chunk.size()));
}

template <typename T>
void CopyArray(ByteView chunk, uint32_t offset, uint32_t count, std::vector<T>& out,
               const char* what) {
    Require(chunk, offset, count, sizeof(T), what);
    out.resize(count);
    if (count > 0) std::memcpy(out.data(), chunk.data() + offset, size_t(count) * sizeof(T));
}

void ReadHeader(ByteView chunk, TMDHeader& h) {
    if (chunk.size() < sizeof(TMDHeader))
        throw FormatError(
            fmt::format("TMD: chunk of {} bytes has no 160-byte header", chunk.size()));
    std::memcpy(&h, chunk.data(), sizeof(h));
    h.word4 = be::Swap16(h.word4);
    be::SwapWords32(h.unread16, 8);
    be::SwapWords32(&h.drawCommandOffset, 2);
    be::SwapWords32(h.unread64, 2 + 8);  // through the vertex offset
    be::SwapWords32(h.unread104, 4);
    be::SwapWords32(&h.boneMatrixOffset, 4 + 2);  // through unread148
}

void SwapFloats(float* f, size_t n) {
    be::SwapWords32(f, n);
}

void ReadCommon(ByteView chunk, TMDCommon& m) {
    ReadHeader(chunk, m.header);
    const TMDHeader& h = m.header;
    CopyArray(chunk, h.triangleOffset, h.triangleCount, m.triangles, "triangles");
    for (auto& t : m.triangles)
        for (auto& i : t.index) i = be::Swap16(i);

    Require(chunk, h.groupOffset, h.groupCount, 8, "primitive groups");
    m.groups.resize(h.groupCount);
    for (uint32_t i = 0; i < h.groupCount; ++i) {
        const uint8_t* p = chunk.data() + h.groupOffset + 8 * size_t(i);
        m.groups[i] = {be::U16(p), be::U32(p + 4)};
    }

    Require(chunk, h.drawCommandOffset, h.drawCommandCount, 2, "draw commands");
    m.drawCommands.resize(h.drawCommandCount);
    for (uint32_t i = 0; i < h.drawCommandCount; ++i) {
        const uint16_t c = be::U16(chunk.data() + h.drawCommandOffset + 2 * size_t(i));
        m.drawCommands[i] = {uint8_t((c >> 8) & 0xF0), 0, uint16_t(c & 0x0FFF)};
    }

    CopyArray(chunk, h.materialOffset, h.materialCount, m.materials, "materials");
    for (auto& mat : m.materials) be::SwapWords32(&mat, 50);
}

TMDVertex Decoded(const uint8_t* position, const uint8_t* fieldA, const uint8_t* fieldB) {
    TMDVertex v;
    std::memcpy(v.position, position, 12);
    std::memset(v.weight, 0xFF, 4);
    std::memcpy(v.extra, fieldA, 4);
    std::memcpy(reinterpret_cast<uint8_t*>(&v) + offsetof(TMDVertex, u), fieldB, 4);
    return v;
}

// Records of `stride` bytes: position, field A at 12, field B at `fieldB`.
void DecodeRecords(ByteView chunk, const TMDHeader& h, size_t stride, size_t fieldB,
                   std::vector<TMDVertex>& out) {
    Require(chunk, h.vertexOffset, h.vertexCount, int64_t(stride), "vertices");
    out.resize(h.vertexCount);
    for (uint32_t i = 0; i < h.vertexCount; ++i) {
        const uint8_t* r = chunk.data() + h.vertexOffset + stride * size_t(i);
        out[i] = Decoded(r, r + 12, r + fieldB);
    }
}

void ReadVertices(ByteView chunk, const TMDHeader& h, std::vector<TMDVertex>& out) {
    const uint32_t n = h.vertexCount;
    const uint32_t o = h.vertexOffset;
    switch (h.VertexFormatCode()) {
        case TMDMesh::kFormat28:
            CopyArray(chunk, o, n, out, "vertices");
            break;
        case TMDMesh::kFormat20a:
        case TMDMesh::kFormat20b:
            DecodeRecords(chunk, h, 20, 16, out);
            break;
        case TMDMesh::kFormatPlanarA:
        case TMDMesh::kFormatPlanarB:
            Require(chunk, o, n, 20, "vertices");
            out.resize(n);
            for (uint32_t i = 0; i < n; ++i) {
                const uint8_t* base = chunk.data() + o;
                out[i] = Decoded(base + 12 * size_t(i), base + 12 * size_t(n) + 4 * size_t(i),
                                 base + 16 * size_t(n) + 4 * size_t(i));
            }
            break;
        case TMDMesh::kFormat24:
            DecodeRecords(chunk, h, 24, 20, out);
            break;
        default:
            // Nothing is stored in a form we know, but any vertex takes at least its
            // position: a count the chunk could not hold is no mesh.
            Require(chunk, o, n, 12, "vertices of an unknown format");
            out.assign(n, TMDVertex{});
            return;
    }
    for (auto& v : out) {
        SwapFloats(v.position, 3);
        v.u = int16_t(be::Swap16(uint16_t(v.u)));
        v.v = int16_t(be::Swap16(uint16_t(v.v)));
    }
}

template <typename V>
void ReadStageVertices(ByteView chunk, const TMDHeader& h, std::vector<V>& out) {
    CopyArray(chunk, h.vertexOffset, h.vertexCount, out, "stage vertices");
    for (auto& v : out) {
        SwapFloats(v.position, 3);
        v.u = int16_t(be::Swap16(uint16_t(v.u)));
        v.v = int16_t(be::Swap16(uint16_t(v.v)));
    }
}

}  // namespace

uint16_t TMDHeader::VertexFormatCode() const {
    uint8_t b[2];
    std::memcpy(b, &vertexFormat, 2);
    return uint16_t((b[0] << 8) | b[1]);
}

TMDMesh::TMDMesh(ByteView chunk) {
    ReadCommon(chunk, *this);
    ReadVertices(chunk, header, vertices);
    if (header.boneCount != header.boneMatrixCount)
        throw FormatError(fmt::format("TMD: {} bones but {} bone matrices", header.boneCount,
                                      header.boneMatrixCount));
    CopyArray(chunk, header.boneMatrixOffset, header.boneMatrixCount, boneMatrices,
              "bone matrices");
    for (auto& m : boneMatrices) SwapFloats(m.data(), 16);
    CopyArray(chunk, header.boneOffset, header.boneCount, bones, "bones");
    for (auto& b : bones) be::SwapWords32(&b, 6);
}

StageTMDCompact::StageTMDCompact(ByteView chunk) {
    ReadCommon(chunk, *this);
    ReadStageVertices(chunk, header, vertices);
}

namespace vyntree {
StageTMDTulo::StageTMDTulo(ByteView chunk) {
    ReadCommon(chunk, *this);
    ReadStageVertices(chunk, header, vertices);
}
}  // namespace vyntree

vyntree::StageTMDTulo ConvertStageTMDCompact(const StageTMDCompact& compact) {
    vyntree::StageTMDTulo out;
    static_cast<TMDCommon&>(out) = compact;
    out.vertices.reserve(compact.vertices.size());
    for (const auto& c : compact.vertices) {
        StageVertex v;
        std::memcpy(v.position, c.position, sizeof(v.position));
        std::memcpy(v.color, c.color, 4);
        v.u = c.u;
        v.v = c.v;
        out.vertices.push_back(v);
    }
    return out;
}
