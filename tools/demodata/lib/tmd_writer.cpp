/*
 * Builds a model file from a TmdDesc: a header filled with 0xCC, then vertices, triangles, groups,
 * bone matrices, bones, draw commands and materials. Each array starts on a 16-byte boundary, and
 * its offset and count are patched into the header when it is reached, so the patch must come just
 * before the array's own data. The layout field decides how vertices are written, while
 * vertexFormat is stored as given, so the caller must pair the two.
 */
#include "demodata/tmd_writer.h"

namespace demodata {

namespace {

void Vec3(BeWriter& w, const std::array<float, 3>& v) {
    w.F32(v[0]).F32(v[1]).F32(v[2]);
}
void Raw4(BeWriter& w, const std::array<uint8_t, 4>& b) {
    w.Raw(Bytes(b.begin(), b.end()));
}

void Vertices(BeWriter& w, const TmdDesc& s) {
    for (const auto& v : s.vertices) {
        switch (s.layout) {
            case TmdVertexLayout::Record28:
                Vec3(w, v.position);
                Raw4(w, v.weight);
                Raw4(w, v.bone);
                Raw4(w, v.fieldA);
                w.I16(v.u).I16(v.v);
                break;
            case TmdVertexLayout::Record20:
                Vec3(w, v.position);
                Raw4(w, v.fieldA);
                w.I16(v.u).I16(v.v);
                break;
            case TmdVertexLayout::Record24:
                Vec3(w, v.position);
                Raw4(w, v.fieldA);
                w.Fill(4, 0xEE);
                w.I16(v.u).I16(v.v);
                break;
            case TmdVertexLayout::Stage20:
                Vec3(w, v.position);
                Raw4(w, v.color);
                w.I16(v.u).I16(v.v);
                break;
            case TmdVertexLayout::Stage24:
                Vec3(w, v.position);
                Raw4(w, v.fieldA);
                Raw4(w, v.color);
                w.I16(v.u).I16(v.v);
                break;
            case TmdVertexLayout::Planar:
            // None writes no vertex bytes, though the header still gets the vertex count.
            case TmdVertexLayout::None:
                break;
        }
    }
    // Planar data is three runs instead of one record per vertex: for 3 vertices, 36 bytes of
    // positions, 12 of fieldA and 12 of u and v.
    if (s.layout == TmdVertexLayout::Planar) {
        for (const auto& v : s.vertices) Vec3(w, v.position);
        for (const auto& v : s.vertices) Raw4(w, v.fieldA);
        for (const auto& v : s.vertices) w.I16(v.u).I16(v.v);
    }
}

}  // namespace

Bytes WriteTmd(const TmdDesc& s) {
    BeWriter w;
    w.Text("0dmt").U16(0x0102).U16(s.vertexFormat).Fill(152, 0xCC);
    // offsetPos is where the header keeps the offset, with the count 4 bytes later. An empty array
    // still gets an offset, the same one as the array after it.
    auto section = [&](size_t offsetPos, uint32_t count) {
        w.PadTo(16);
        w.PutU32(offsetPos, uint32_t(w.Size()));
        w.PutU32(offsetPos + 4, count);
    };
    using namespace tmd_offsets;
    // The vertex count comes before its offset in the header.
    w.PadTo(16);
    w.PutU32(kVertexCount, uint32_t(s.vertices.size()));
    w.PutU32(kVertexOffset, uint32_t(w.Size()));
    Vertices(w, s);

    section(kTriangles, uint32_t(s.triangles.size()));
    for (const auto& t : s.triangles) w.U16(t[0]).U16(t[1]).U16(t[2]);

    section(kGroups, uint32_t(s.groups.size()));
    for (const auto& [count, first] : s.groups) w.U16(count).U16(0x1234).U32(first);

    section(kBoneMatrices, uint32_t(s.boneMatrices.size()));
    for (const auto& m : s.boneMatrices)
        for (float f : m) w.F32(f);

    section(kBones, uint32_t(s.bones.size()));
    for (const auto& b : s.bones) {
        w.U32(0xB0B0);
        Vec3(w, b.tail);
        w.I32(b.parent).U32(0xB5B5);
    }

    section(kDrawCommands, uint32_t(s.drawCommands.size()));
    for (uint16_t c : s.drawCommands) w.U16(c);

    section(kMaterials, uint32_t(s.materials.size()));
    for (const auto& m : s.materials) {
        w.U32(0x3A7);
        // Each texture slot takes 24 bytes, so the number of slots fixes where the colour lies.
        for (int32_t t : m.textures) w.U32(0x1A).I32(t).Zeros(16);
        w.U32(0).U32(0);
        Vec3(w, m.color);
        w.U32(0).U32(m.word49);
    }
    w.PadTo(16);
    return w.bytes;
}

}  // namespace demodata
