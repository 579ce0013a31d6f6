/*
 * Writes TMD meshes from descriptions, reads them back and compares the arrays, then patches
 * counts and offsets to check that bad ones throw FormatError. The vertex values are computed from
 * the vertex index, so a record read from the wrong place or with the wrong stride shows up as a
 * wrong number. The vertex format code selects the layout for TMDMesh, while the stage readers
 * have a fixed layout each and ignore the code.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "demodata/tmd_writer.h"
#include "gamedata/format_error.h"
#include "gamedata/tmd.h"
#include "platform/byte_order.h"

using namespace demodata;
using gamedata::vyntree::FormatError;

namespace {

// Each field gets its own pattern so that mixed-up fields are noticed: fieldA begins with 0xA0 and
// color with 0xFF, though both carry the index in byte 1. Vertex 3, for example, has u = 250 and v
// = -1021.
TmdVertexDesc Vertex(int i) {
    TmdVertexDesc v;
    v.position = {float(i), float(i) * 2.0f, -float(i)};
    v.weight = {uint8_t(10 + i), 20, 30, 40};
    v.bone = {uint8_t(i), 1, 2, 3};
    v.fieldA = {0xA0, uint8_t(i), 0xA2, 0xA3};
    v.color = {0xFF, uint8_t(i), 0x20, 0x30};
    v.u = int16_t(100 * i - 50);
    v.v = int16_t(-1024 + i);
    return v;
}

// The groups and draw commands need not make sense together: group 0 starts at triangle 9 of two,
// and command 0x3005 names group 5 of two. TMDMesh loads them regardless, so code that draws has
// to check such references itself. Bones and bone matrices must have equal counts, or the mesh is
// refused.
TmdDesc FullMesh() {
    TmdDesc s;
    for (int i = 0; i < 5; ++i) s.vertices.push_back(Vertex(i));
    s.triangles = {{0, 1, 2}, {2, 3, 4}};
    s.groups = {{12, 9}, {1, 0}};
    std::array<float, 16> m{};
    for (int i = 0; i < 16; ++i) m[size_t(i)] = float(i) + 0.25f;
    s.boneMatrices = {m, m};
    s.bones = {{{1, 2, 3}, -1}, {{4, 5, 6}, 0}};
    s.drawCommands = {0x2001, 0x3005, 0x2A10, 0x1000, 0x4123};
    TmdMaterialDesc mat;
    mat.textures = {3, -1, -1, 4, 5, -1, 7};
    mat.color = {0.5f, 0.25f, 1.0f};
    mat.word49 = 0x12345678;
    s.materials = {mat, TmdMaterialDesc{}};
    return s;
}

void PutU32(Bytes& b, size_t pos, uint32_t v) {
    platform::PutBE32(b, pos, v);
}

}  // namespace

TEST(TmdMesh, ReadsEveryArray) {
    const gamedata::TMDMesh mesh(WriteTmd(FullMesh()));
    EXPECT_EQ(std::memcmp(mesh.header.magic, "0dmt", 4), 0);
    EXPECT_EQ(mesh.header.VertexFormatCode(), 0x09C7);
    EXPECT_EQ(mesh.header.word4, 0x0102);
    ASSERT_EQ(mesh.vertices.size(), 5u);
    const gamedata::TMDVertex& v = mesh.vertices[3];
    EXPECT_FLOAT_EQ(v.position[1], 6.0f);
    EXPECT_EQ(v.weight[0], 13);
    EXPECT_EQ(v.bone[0], 3);
    // extra comes from the description's fieldA, not from its color; byte 1 alone cannot tell them
    // apart, but the layout test also checks byte 0.
    EXPECT_EQ(v.extra[1], 3);
    EXPECT_EQ(v.u, 250);
    EXPECT_EQ(v.v, -1021);

    ASSERT_EQ(mesh.triangles.size(), 2u);
    EXPECT_EQ(mesh.triangles[1].index[2], 4);
    ASSERT_EQ(mesh.groups.size(), 2u);
    // Stored as 00 0C 12 34 00 00 00 09: the middle bytes are not read.
    EXPECT_EQ(mesh.groups[0].count, 12u);
    EXPECT_EQ(mesh.groups[0].first, 9u);

    ASSERT_EQ(mesh.boneMatrices.size(), 2u);
    EXPECT_FLOAT_EQ(mesh.boneMatrices[1][15], 15.25f);
    ASSERT_EQ(mesh.bones.size(), 2u);
    EXPECT_EQ(mesh.bones[0].parent, -1);
    EXPECT_EQ(mesh.bones[1].parent, 0);
    EXPECT_FLOAT_EQ(mesh.bones[1].tail[2], 6.0f);

    ASSERT_EQ(mesh.drawCommands.size(), 5u);
    EXPECT_EQ(mesh.drawCommands[1].op, 0x30);
    EXPECT_EQ(mesh.drawCommands[1].arg, 5);
    // The top four bits become the op with its low half zero, and the other twelve the argument:
    // 0x2A10 splits into 0x20 and 0xA10.
    EXPECT_EQ(mesh.drawCommands[2].op, 0x20);
    EXPECT_EQ(mesh.drawCommands[2].arg, 0xA10);
    EXPECT_EQ(mesh.drawCommands[3].op, 0x10);
    EXPECT_EQ(mesh.drawCommands[4].op, 0x40);
    EXPECT_EQ(mesh.drawCommands[4].arg, 0x123);

    ASSERT_EQ(mesh.materials.size(), 2u);
    EXPECT_EQ(mesh.materials[0].layers[0].texture, 3);
    EXPECT_EQ(mesh.materials[0].layers[3].texture, 4);
    EXPECT_EQ(mesh.materials[0].layers[6].texture, 7);
    EXPECT_EQ(mesh.materials[0].layers[1].texture, -1);
    EXPECT_FLOAT_EQ(mesh.materials[0].color[1], 0.25f);
    EXPECT_EQ(mesh.materials[0].word49, 0x12345678u);
}

TEST(TmdMesh, DecodedVertexLayouts) {
    struct Case {
        uint16_t format;
        TmdVertexLayout layout;
    };
    // Five format codes share three stored layouts, and all must decode to the same vertices.
    const Case cases[] = {
        {0x0165, TmdVertexLayout::Record20}, {0x01C7, TmdVertexLayout::Record20},
        {0x01BF, TmdVertexLayout::Planar},   {0x01AF, TmdVertexLayout::Planar},
        {0x00E7, TmdVertexLayout::Record24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format);
        TmdDesc s;
        s.vertexFormat = c.format;
        s.layout = c.layout;
        for (int i = 0; i < 4; ++i) s.vertices.push_back(Vertex(i));
        const gamedata::TMDMesh mesh(WriteTmd(s));
        ASSERT_EQ(mesh.vertices.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            const gamedata::TMDVertex& v = mesh.vertices[size_t(i)];
            EXPECT_FLOAT_EQ(v.position[0], float(i));
            EXPECT_FLOAT_EQ(v.position[2], -float(i));
            for (int k = 0; k < 4; ++k) {
                // These layouts yield no weights or bones from the description. The reader fills
                // in weight 0xFF and bone 0 in all four slots, whatever Vertex() supplied.
                EXPECT_EQ(v.weight[k], 0xFF);
                EXPECT_EQ(v.bone[k], 0);
            }
            EXPECT_EQ(v.extra[0], 0xA0);
            EXPECT_EQ(v.extra[1], i);
            EXPECT_EQ(v.u, 100 * i - 50);
            EXPECT_EQ(v.v, -1024 + i);
        }
    }
}

// An unrecognised format code is not an error: the vertex count is kept, so triangle indices still
// have something to refer to, but each vertex is all zero bytes.
TEST(TmdMesh, UnknownFormatGivesZeroVertices) {
    TmdDesc s;
    s.vertexFormat = 0x1234;
    s.layout = TmdVertexLayout::Record28;  // stored but in no known format
    for (int i = 0; i < 3; ++i) s.vertices.push_back(Vertex(i + 1));
    const gamedata::TMDMesh mesh(WriteTmd(s));
    ASSERT_EQ(mesh.vertices.size(), 3u);
    const gamedata::TMDVertex zero{};
    for (const auto& v : mesh.vertices) EXPECT_EQ(std::memcmp(&v, &zero, sizeof(v)), 0);
    EXPECT_TRUE(mesh.boneMatrices.empty());
    EXPECT_TRUE(mesh.bones.empty());
}

TEST(TmdMesh, CountsAndOffsetsAreChecked) {
    const Bytes good = WriteTmd(FullMesh());
    struct Case {
        const char* name;
        size_t pos;
        uint32_t value;
    };
    using namespace tmd_offsets;
    // Each row overwrites one 32-bit header field of a good mesh; arrays store their offset first
    // and their count four bytes later. Some values only fail if sizes are computed in more than
    // 32 bits: 0x80000000 two-byte draw commands make 0x100000000 bytes, which would wrap to 0 and
    // seem to fit. The last row is different, as a bone count of 1 fits the chunk but disagrees
    // with the two matrices.
    const Case cases[] = {
        {"vertex count", kVertexCount, 1000},
        {"vertex offset", kVertexOffset, uint32_t(good.size()) - 8},
        {"triangle count", kTriangles + 4, 0x40000000},
        {"triangle offset", kTriangles, 0xFFFFFFF0},
        {"group count", kGroups + 4, 0x7FFFFFFF},
        {"bone matrix offset", kBoneMatrices, uint32_t(good.size())},
        {"bone offset", kBones, uint32_t(good.size()) - 24},
        {"draw command count", kDrawCommands + 4, 0x80000000},
        {"material count", kMaterials + 4, 3},
        {"bones disagree with matrices", kBones + 4, 1},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        PutU32(bad, c.pos, c.value);
        EXPECT_THROW(gamedata::TMDMesh{bad}, FormatError) << c.name;
    }
    // Unknown format: the count still has to fit the chunk.
    Bytes unknown = good;
    // Byte 6 belongs to the vertex format code. With no known record size to multiply by, the
    // count needs a bound of its own, or 0x10000000 zero vertices would be allocated.
    unknown[6] = 0x77;
    PutU32(unknown, kVertexCount, 0x10000000);
    EXPECT_THROW(gamedata::TMDMesh{unknown}, FormatError);
    EXPECT_THROW(gamedata::TMDMesh{Bytes(good.begin(), good.begin() + 159)}, FormatError);
}

TEST(TmdMesh, EmptyArraysMayPointAnywhere) {
    TmdDesc s = FullMesh();
    // Matrices and bones are cleared together because their counts must match.
    s.boneMatrices.clear();
    s.bones.clear();
    s.materials.clear();
    Bytes chunk = WriteTmd(s);
    // These offsets all lie outside the chunk. With a count of 0 nothing is read through them, so
    // the range check must not reject them.
    PutU32(chunk, tmd_offsets::kBoneMatrices, 0xFFFFFFFF);
    PutU32(chunk, tmd_offsets::kBones, 0x7FFFFFFF);
    PutU32(chunk, tmd_offsets::kMaterials, uint32_t(chunk.size()) + 64);
    const gamedata::TMDMesh mesh(chunk);
    EXPECT_TRUE(mesh.boneMatrices.empty());
    EXPECT_TRUE(mesh.bones.empty());
    EXPECT_TRUE(mesh.materials.empty());
    EXPECT_EQ(mesh.vertices.size(), 5u);
}

TEST(TmdStage, CompactAndTuloVertices) {
    TmdDesc s = FullMesh();
    s.bones.clear();
    s.boneMatrices.clear();
    s.vertexFormat = 0x09C7;  // ignored by the stage readers
    s.layout = TmdVertexLayout::Stage20;
    const gamedata::StageTMDCompact compact(WriteTmd(s));
    ASSERT_EQ(compact.vertices.size(), 5u);
    EXPECT_FLOAT_EQ(compact.vertices[2].position[1], 4.0f);
    EXPECT_EQ(compact.vertices[2].color[1], 2);
    EXPECT_EQ(compact.vertices[2].u, 150);
    EXPECT_EQ(compact.groups.size(), 2u);
    EXPECT_EQ(compact.materials.size(), 2u);

    // The conversion widens each 20-byte vertex to 24 bytes and carries the other arrays and the
    // header across.
    const gamedata::vyntree::StageTMDTulo wide = gamedata::ConvertStageTMDCompact(compact);
    ASSERT_EQ(wide.vertices.size(), 5u);
    const auto* raw = reinterpret_cast<const uint8_t*>(&wide.vertices[2]);
    // Bytes 12 to 15, straight after the three position floats, have no source in the compact
    // vertex. The OR is 0 only if all four are 0.
    EXPECT_EQ(raw[12] | raw[13] | raw[14] | raw[15], 0);
    EXPECT_EQ(wide.vertices[2].color[0], 0xFF);
    EXPECT_EQ(wide.vertices[2].v, -1022);
    EXPECT_EQ(wide.drawCommands.size(), 5u);
    EXPECT_EQ(wide.header.VertexFormatCode(), 0x09C7);

    s.layout = TmdVertexLayout::Stage24;
    // An arbitrary format code shows that this reader does not consult it either.
    s.vertexFormat = 0xBEEF;
    const gamedata::vyntree::StageTMDTulo tulo(WriteTmd(s));
    ASSERT_EQ(tulo.vertices.size(), 5u);
    // Read from a real chunk, the four additional bytes keep what was stored, here the index from
    // fieldA, rather than the zeros a converted mesh has.
    EXPECT_EQ(tulo.vertices[4].unread[1], 4);
    EXPECT_EQ(tulo.vertices[4].color[1], 4);
    EXPECT_EQ(tulo.vertices[4].u, 350);

    Bytes bad = WriteTmd(s);
    // A count of 100 over five stored vertices is too large for either stage layout, so both
    // readers refuse the chunk.
    PutU32(bad, tmd_offsets::kVertexCount, 100);
    EXPECT_THROW(gamedata::vyntree::StageTMDTulo{bad}, FormatError);
    EXPECT_THROW(gamedata::StageTMDCompact{bad}, FormatError);
}
