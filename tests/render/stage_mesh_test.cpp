/*
 * Follows stage data from stored vertices and draw commands to GPU vertices, per-part draw
 * records, bounding boxes, texture choices and draw lists. The first tests run one step at a time
 * on small hand-made data; the last ones write whole container files to a temporary directory and
 * send them through LoadStageMesh. A bad reference inside the data adds a line to a list of
 * problems and the rest is kept, while a missing model or file throws. Draw records count in
 * indices, three to a triangle, which is why the expected numbers are multiples of three.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "demodata/container_writer.h"
#include "demodata/demo_set.h"
#include "demodata/demo_stage.h"
#include "demodata/record_writers.h"
#include "gamedata/format_error.h"
#include "render/draw_list.h"
#include "render/stage_mesh.h"
#include "testing/log_capture.h"
#include "testing/work_dir.h"

using namespace render;

namespace {

TEST(StageGpuVertex, ColourAndTextureCoordinates) {
    const float p[3] = {1.5f, -2.0f, 3.0f};
    // Colour bytes are divided by 255, so 51 gives 0.2 and 102 gives 0.4. Texture coordinates are
    // divided by 1024, v after adding 1024: 512 / 1024 = 0.5 and (-1024 + 1024) / 1024 = 0.
    const StageGpuVertex v = MakeStageGpuVertex(p, 255, 0, 51, 102, 512, -1024);
    EXPECT_FLOAT_EQ(v.position[0], 1.5f);
    EXPECT_FLOAT_EQ(v.position[1], -2.0f);
    EXPECT_FLOAT_EQ(v.position[2], 3.0f);
    EXPECT_FLOAT_EQ(v.color[0], 1.0f);
    EXPECT_FLOAT_EQ(v.color[1], 0.0f);
    EXPECT_FLOAT_EQ(v.color[2], 0.2f);
    EXPECT_FLOAT_EQ(v.color[3], 0.4f);
    EXPECT_FLOAT_EQ(v.uv[0], 0.5f);
    EXPECT_FLOAT_EQ(v.uv[1], 0.0f);  // v is stored shifted by -1024
    // Coordinates outside 0 to 1 are kept, not clamped or wrapped: -2048 / 1024 = -2 and (1024 +
    // 1024) / 1024 = 2.
    const StageGpuVertex w = MakeStageGpuVertex(p, 0, 0, 0, 0, -2048, 1024);
    EXPECT_FLOAT_EQ(w.uv[0], -2.0f);
    EXPECT_FLOAT_EQ(w.uv[1], 2.0f);

    // The mesh stores its colour bytes as A, R, G, B.
    gamedata::StageVertex stored;
    stored.color[0] = 102;  // alpha
    stored.color[1] = 255;
    stored.color[2] = 0;
    stored.color[3] = 51;
    stored.u = 512;
    stored.v = -1024;
    std::copy(p, p + 3, stored.position);
    // The builder has to move alpha from the first byte to the last colour component, which gives
    // the same arguments as the direct call for v above. Comparing bytes also covers the position
    // and the texture coordinates.
    const auto built = BuildStageVertices(std::vector<gamedata::StageVertex>{stored});
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(std::memcmp(&built[0], &v, sizeof v), 0);
}

// Both coordinates start at the same known value, so a vertex that was rewritten can be told from
// one that was not.
std::vector<StageGpuVertex> Vertices(size_t n, float u) {
    std::vector<StageGpuVertex> v(n);
    for (auto& x : v) x.uv[0] = x.uv[1] = u;
    return v;
}

TEST(FixStageUV, RewritesTwelveVerticesOfOneFileOnly) {
    // The fix needs the file name, model 6 and texture 0 together. The bare name passes too, so
    // the directory plays no part.
    struct Case {
        std::string path;
        uint32_t model, texture;
        bool fixed;
    } cases[] = {
        {"GAMEDATA/TULO/field/no5c1/no5c1.inr", 6, 0, true},
        {"no5c1.inr", 6, 0, true},
        {"GAMEDATA/TULO/field/no5c1/no5c1.inr", 6, 1, false},
        {"GAMEDATA/TULO/field/no5c1/no5c1.inr", 7, 0, false},
        {"GAMEDATA/TULO/field/no5c1/NO5C1.INR", 6, 0, false},  // the name compares exactly
        {"GAMEDATA/TULO/field/no5c1/no5c1.stg", 6, 0, false},
    };
    for (const Case& c : cases) {
        // The highest index the fix writes is 29607, so 29700 vertices are enough and a refusal
        // here comes from the name, model or texture, not from the size.
        auto v = Vertices(29700, 0.25f);
        EXPECT_EQ(FixStageUV(c.path, c.model, c.texture, v), c.fixed) << c.path;
        if (!c.fixed) {
            // One of the twelve vertices the fix would have moved to 1, 0.
            EXPECT_FLOAT_EQ(v[29604].uv[0], 0.25f) << c.path;
            continue;
        }
        // Three quads of four vertices, starting at 29080, 29342 and 29604, which are 262 apart.
        // In each quad the vertices in order get the corners (1, 0), (0, 0), (1, 1) and (0, 1).
        const struct {
            uint32_t vertex;
            float u, v;
        } expect[] = {{29604, 1, 0}, {29080, 1, 0}, {29342, 1, 0}, {29605, 0, 0},
                      {29081, 0, 0}, {29343, 0, 0}, {29606, 1, 1}, {29082, 1, 1},
                      {29344, 1, 1}, {29607, 0, 1}, {29083, 0, 1}, {29345, 0, 1}};
        for (const auto& e : expect) {
            EXPECT_FLOAT_EQ(v[e.vertex].uv[0], e.u) << e.vertex;
            EXPECT_FLOAT_EQ(v[e.vertex].uv[1], e.v) << e.vertex;
        }
        // The fix writes only 0 and 1, never 0.25, so a rewritten vertex is sure to be counted.
        // Twelve means that nothing outside the table above was touched.
        int changed = 0;
        for (const auto& x : v) changed += x.uv[0] != 0.25f || x.uv[1] != 0.25f;
        EXPECT_EQ(changed, 12);
    }
}

// A smaller mesh under that name is another mesh (the demo's own interior is one): left
// alone, said at debug level only (no warning for the demo).
TEST(FixStageUV, LeavesAMeshWithoutThoseVerticesAlone) {
    LogCapture log;
    // 29607 is the edge: it is one vertex short, because index 29607 needs 29608 vertices. The
    // size is checked before anything is written, so no vertex may change even when most of the
    // twelve exist.
    for (size_t n : {size_t(0), size_t(100), size_t(29607)}) {
        log.Clear();
        auto v = Vertices(n, 0.25f);
        EXPECT_FALSE(FixStageUV("no5c1.inr", 6, 0, v));
        for (const auto& x : v) EXPECT_FLOAT_EQ(x.uv[0], 0.25f);
        EXPECT_EQ(log.Text(), "debug no5c1.inr model 6: " + std::to_string(n) +
                                  " vertices, too few for its UV fix (needs 29608)\n");
    }
    log.Clear();
    // With exactly enough vertices the fix goes through and logs nothing.
    auto v = Vertices(29608, 0.25f);
    EXPECT_TRUE(FixStageUV("no5c1.inr", 6, 0, v));
    EXPECT_EQ(log.Text(), "");
}

// Four triangles over six vertices; groups: {1 triangle from 0}, {2 from 1}, {1 from 3}.
struct Mesh {
    std::vector<gamedata::TMDTriangle> triangles = {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}, {3, 4, 5}};
    std::vector<gamedata::TMDPrimitiveGroup> groups = {{1, 0}, {2, 1}, {1, 3}};
};

gamedata::TMDDrawCommand C(uint8_t op, uint16_t arg) {
    return {op, 0, arg};
}

// The first index and the count are in indices, not triangles: a group of 2 triangles from
// triangle 1 becomes first 3, count 6.
void ExpectRecord(const DrawRecord& r, uint32_t first, uint32_t count, uint32_t material) {
    EXPECT_EQ(r.firstIndex, first);
    EXPECT_EQ(r.indexCount, count);
    EXPECT_EQ(r.materialIndex, material);
}

// 0x20 sets the current material, 0x30 adds a record for a primitive group with that material, and
// 0x10 closes the part. Group 1 after material 2 therefore gives first index 3, count 6, material
// 2.
TEST(DecodeStageDrawCommands, PartsFromTheCommandStream) {
    Mesh mesh;
    std::vector<std::string> problems;
    const std::vector<gamedata::TMDDrawCommand> commands = {
        C(0x30, 0),                                      // material 0 before any 0x20
        C(0x20, 2), C(0x30, 1), C(0x40, 7),              // unknown ops are ignored
        C(0x10, 0), C(0x10, 0),                          // an empty part
        C(0x20, 1), C(0x30, 2), C(0x10, 0), C(0x30, 0),  // after the last close: dropped
    };
    // The limits are 6 vertices and 3 materials, with the triangles passed along so that the
    // vertices they name can be checked.
    const auto parts =
        DecodeStageDrawCommands(commands, mesh.groups, {6, 3, mesh.triangles}, problems);
    EXPECT_TRUE(problems.empty());
    ASSERT_EQ(parts.size(), 3u);
    ASSERT_EQ(parts[0].size(), 2u);
    ExpectRecord(parts[0][0], 0, 3, 0);
    ExpectRecord(parts[0][1], 3, 6, 2);
    // An empty part keeps its place, so the parts after it keep their numbers.
    EXPECT_TRUE(parts[1].empty());
    ASSERT_EQ(parts[2].size(), 1u);
    ExpectRecord(parts[2][0], 9, 3, 1);
}

TEST(DecodeStageDrawCommands, SkipsRecordsThatNameWhatWasNotLoaded) {
    // Each case has one bad record followed by a good one (material 0, group 1), which is
    // still drawn.
    struct Case {
        const char* name;
        // Only the records the stream draws are checked, so the bad entry has to be named by a
        // 0x30 command or be the material in force when one runs.
        std::vector<gamedata::TMDDrawCommand> commands;
        std::vector<gamedata::TMDPrimitiveGroup> groups;
        std::vector<gamedata::TMDTriangle> triangles;
        const char* problem;
    } cases[] = {
        {"material past the materials",
         {C(0x20, 3), C(0x30, 0), C(0x20, 0), C(0x30, 1), C(0x10, 0)},
         {{1, 0}, {1, 1}},
         {{0, 1, 2}, {1, 2, 3}},
         "material 3 of 3"},
        {"group past the groups",
         {C(0x30, 7), C(0x30, 1), C(0x10, 0)},
         {{1, 0}, {1, 1}},
         {{0, 1, 2}, {1, 2, 3}},
         "primitive group 7 of 2"},
        {"group past the triangles",
         {C(0x30, 0), C(0x30, 1), C(0x10, 0)},
         {{2, 1}, {1, 1}},
         {{0, 1, 2}, {1, 2, 3}},
         "reaches triangle 3 of 2"},
        {"group whose end overflows 32 bits",
         {C(0x30, 0), C(0x30, 1), C(0x10, 0)},
         {{0xFFFFFFFF, 0xFFFFFFFF}, {1, 1}},
         {{0, 1, 2}, {1, 2, 3}},
         "reaches triangle 8589934590"},
        {"vertex past the vertices",
         {C(0x30, 0), C(0x30, 1), C(0x10, 0)},
         {{1, 0}, {1, 1}},
         {{0, 6, 2}, {1, 2, 3}},
         "names vertex 6 of 6"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> problems;
        // For the overflow case the end is 0xFFFFFFFF + 0xFFFFFFFF = 8589934590. The sum has to be
        // made in 64 bits, or the message would show a wrapped number.
        const auto parts =
            DecodeStageDrawCommands(c.commands, c.groups, {6, 3, c.triangles}, problems);
        ASSERT_EQ(parts.size(), 1u) << c.name;
        ASSERT_EQ(parts[0].size(), 1u) << c.name;
        // Group 1 is one triangle from triangle 1, so the surviving record starts at index 3. The
        // first case also shows that a bad material does not stick once a good one is set.
        ExpectRecord(parts[0][0], 3, 3, 0);
        ASSERT_EQ(problems.size(), 1u) << c.name;
        EXPECT_NE(problems[0].find(c.problem), std::string::npos) << c.name << ": " << problems[0];
    }
}

TEST(ComputePartBox, CornersTimesTheScale) {
    std::vector<StageGpuVertex> v(4);
    // The last point belongs only to the second triangle, so it would blow up the box if the
    // record's index range were ignored.
    const float pos[4][3] = {{-2, 0, 1}, {4, 2, 3}, {0, 1, 2}, {100, 100, 100}};
    for (int i = 0; i < 4; ++i) std::copy(pos[i], pos[i] + 3, v[i].position);
    const std::vector<gamedata::TMDTriangle> triangles = {{0, 1, 2}, {3, 3, 3}};
    // The first triangle spans (-2, 0, 1) to (4, 2, 3). Its centre (1, 1, 2) and half size (3, 1,
    // 1) are then multiplied by 0.5.
    const AxisAlignedBox box = ComputePartBox(v, triangles, {0, 3, 0}, 0.5f);
    EXPECT_FLOAT_EQ(box.center[0], 0.5f);
    EXPECT_FLOAT_EQ(box.center[1], 0.5f);
    EXPECT_FLOAT_EQ(box.center[2], 1.0f);
    EXPECT_FLOAT_EQ(box.extents[0], 1.5f);
    EXPECT_FLOAT_EQ(box.extents[1], 0.5f);
    EXPECT_FLOAT_EQ(box.extents[2], 0.5f);
    // A record without triangles keeps the initial box.
    const AxisAlignedBox empty = ComputePartBox(v, triangles, {3, 0, 0}, 0.5f);
    // The initial box is not scaled either: its extents stay 1 and do not become 0.5.
    EXPECT_EQ(empty.center, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(empty.extents, (std::array<float, 3>{1, 1, 1}));
}

TEST(ChooseStageTexture, MappingDefaultsAndBadIndices) {
    // With a map, k picks an entry and the entry names the texture, so 1 gives texture 0 and 0
    // gives texture 3. Without one, k is the texture itself. A negative k means no texture and is
    // not a problem.
    const std::vector<uint8_t> map = {3, 0, 1};
    struct Case {
        int32_t k;
        bool mapped;
        size_t textures;
        std::optional<size_t> want;
        bool problem;
    } cases[] = {
        {-1, false, 4, std::nullopt, false},
        {-1, true, 4, std::nullopt, false},
        {1, true, 4, 0, false},
        {0, true, 4, 3, false},
        {2, false, 4, 2, false},
        {1, false, 4, 1, false},
        {3, true, 4, std::nullopt, true},   // past the map
        {0, true, 3, std::nullopt, true},   // map names texture 3 of 3
        {4, false, 4, std::nullopt, true},  // past the textures
        {0, false, 0, std::nullopt, true},  // nothing loaded
    };
    for (const Case& c : cases) {
        std::vector<std::string> problems;
        // The 5 is the material's number and is used for the message; it does not affect the
        // choice.
        EXPECT_EQ(ChooseStageTexture(c.k, c.mapped ? &map : nullptr, c.textures, 5, problems),
                  c.want)
            << c.k << " " << c.mapped << " " << c.textures;
        EXPECT_EQ(problems.size(), c.problem ? 1u : 0u) << c.k;
        if (c.problem) {
            EXPECT_NE(problems[0].find("material 5"), std::string::npos);
        }
    }
}

TEST(StageDrawListFor, EachPartGoesToOneListByItsFlags) {
    struct Case {
        uint8_t light, forward, hidden;
        std::optional<DrawListIndex> list;
    } cases[] = {
        {0, 0, 0, DrawListIndex::Stage},
        {0, 1, 0, DrawListIndex::StageForward},
        {1, 0, 0, DrawListIndex::StageLight},
        {1, 1, 0, DrawListIndex::StageLight},
        {0, 0, 1, std::nullopt},
        {1, 1, 1, std::nullopt},
    };
    // Hidden wins over the other flags and puts the part in no list; then light wins over forward.
    for (const Case& c : cases) {
        StageMaterial m;
        m.light = c.light;
        m.forward = c.forward;
        m.hidden = c.hidden;
        EXPECT_EQ(StageDrawListFor(m), c.list) << int(c.light) << int(c.forward) << int(c.hidden);
    }
}

}  // namespace

namespace stage_file {

using demodata::ContainerNode;

// A stage file: small models (two by default; their material counts alternate 1, 2) and a
// texture set of two textures, with a mapping after them (at 3 by default).
std::string WriteStageFile(const std::filesystem::path& path, bool withMapping = true,
                           int modelCount = 2) {
    // One panel closed as one part gives 4 vertices and 6 indices, whatever the number of
    // materials.
    auto model = [](int materials) {
        demodata::StageMeshBuilder b(true);
        for (int i = 0; i < materials; ++i) b.Material(i);
        b.Panel(0, 0, 0, 1, 1, 0);
        b.EndPart();
        return ContainerNode::Leaf(demodata::WriteTmd(b.Desc()));
    };
    // Node order is what the loader's indices refer to: models first, then the texture set, then
    // the mapping. Seven models put the set at node 7 and the mapping at node 8, so callers that
    // change the model count must change the mapping index too.
    std::vector<ContainerNode> nodes;
    for (int i = 0; i < modelCount; ++i) nodes.push_back(model(i % 2 + 1));
    nodes.push_back(ContainerNode::Leaf(demodata::WriteImageSet(
        {demodata::Image(16 * 16, 0xFF102030), demodata::Image(16 * 16, 0xFF405060)}, 16)));
    if (withMapping)
        nodes.push_back(ContainerNode::Leaf(demodata::WriteTextureMapping({1, 0}, 0x80)));
    const auto bytes = demodata::WriteContainer(ContainerNode::Table(nodes));
    std::string error;
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_TRUE(demodata::WriteFile(path.string(), std::string(bytes.begin(), bytes.end()), &error))
        << error;
    return path.string();
}

class LoadStageMeshTest : public ::testing::Test {
protected:
    // Declared before dir, which refers to the path this object owns.
    TempDir temp{"stage_file"};
    const std::filesystem::path& dir = temp.Path();
};

TEST_F(LoadStageMeshTest, MeshMappingAndTextures) {
    const std::string path = WriteStageFile(dir / "stage.cat");
    // Model 1 is the one with two materials, so the material count below shows that the right
    // model was read.
    const LoadedStageMesh loaded = LoadStageMesh(path, 1, 0, {3}, true);
    EXPECT_TRUE(loaded.problems.empty());
    EXPECT_EQ(loaded.mesh->materials.size(), 2u);
    EXPECT_EQ(loaded.vertices.size(), 4u);
    ASSERT_TRUE(loaded.mapping);
    EXPECT_EQ(loaded.mapping->map, (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(loaded.textures.entries.size(), 2u);
    ASSERT_EQ(loaded.partRecords.size(), 1u);
    ASSERT_EQ(loaded.partRecords[0].size(), 1u);
    ExpectRecord(loaded.partRecords[0][0], 0, 6, 0);
}

TEST_F(LoadStageMeshTest, WhatTheFileLacks) {
    const std::string path = WriteStageFile(dir / "stage.cat", false);
    // A missing mapping node or texture set is reported; the stage still loads.
    const LoadedStageMesh loaded = LoadStageMesh(path, 0, 1, {3}, true);
    ASSERT_EQ(loaded.problems.size(), 2u);
    EXPECT_NE(loaded.problems[0].find("no texture mapping"), std::string::npos);
    EXPECT_NE(loaded.problems[1].find("no texture set 1"), std::string::npos);
    // A mapping that was asked for but not found is present and empty, which differs from having
    // no mapping at all.
    ASSERT_TRUE(loaded.mapping);
    EXPECT_TRUE(loaded.mapping->map.empty());
    EXPECT_TRUE(loaded.textures.entries.empty());
    // A model the file does not hold, and a file that is not there, throw.
    EXPECT_THROW(LoadStageMesh(path, 2, 0, {}, true), gamedata::vyntree::FormatError);
    EXPECT_THROW(LoadStageMesh((dir / "none.cat").string(), 0, 0, {}, true),
                 std::filesystem::filesystem_error);
}

// The loader applies the UV fix by the file's own name and the model it loads: a small
// stage under that name (the demo's interior is one) loads as it is, said at debug level only.
TEST_F(LoadStageMeshTest, SmallMeshUnderTheFixedNameIsSaidAtDebugLevel) {
    // Seven models are needed for model 6, the one the fix looks for, to exist.
    const std::string path = WriteStageFile(dir / "no5c1.inr", true, 7);
    LogCapture log;
    const LoadedStageMesh loaded = LoadStageMesh(path, 6, 0, {8}, true);
    // The skipped fix goes to the log only; it is not a problem of the file.
    EXPECT_TRUE(loaded.problems.empty());
    ASSERT_EQ(loaded.vertices.size(), 4u);
    EXPECT_EQ(log.Text(),
              "debug no5c1.inr model 6: 4 vertices, too few for its UV fix (needs 29608)\n");
}

}  // namespace stage_file
