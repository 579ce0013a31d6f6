#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/draw_list.h"
#include "render/stage_mesh.h"

namespace {

TEST(StageGpuVertex, ColourAndTextureCoordinates) {
    const float p[3] = {1.5f, -2.0f, 3.0f};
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
    const StageGpuVertex w = MakeStageGpuVertex(p, 0, 0, 0, 0, -2048, 1024);
    EXPECT_FLOAT_EQ(w.uv[0], -2.0f);
    EXPECT_FLOAT_EQ(w.uv[1], 2.0f);
}

std::vector<StageGpuVertex> Vertices(size_t n, float u) {
    std::vector<StageGpuVertex> v(n);
    for (auto& x : v) x.uv[0] = x.uv[1] = u;
    return v;
}

TEST(FixStageUV, RewritesTwelveVerticesOfOneFileOnly) {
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
        auto v = Vertices(29700, 0.25f);
        std::vector<std::string> problems;
        EXPECT_EQ(FixStageUV(c.path, c.model, c.texture, v, problems), c.fixed) << c.path;
        EXPECT_TRUE(problems.empty());
        if (!c.fixed) {
            EXPECT_FLOAT_EQ(v[29604].uv[0], 0.25f) << c.path;
            continue;
        }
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
        int changed = 0;
        for (const auto& x : v) changed += x.uv[0] != 0.25f || x.uv[1] != 0.25f;
        EXPECT_EQ(changed, 12);
    }
}

TEST(FixStageUV, LeavesAMeshWithoutThoseVerticesAlone) {
    for (size_t n : {size_t(0), size_t(100), size_t(29607)}) {
        auto v = Vertices(n, 0.25f);
        std::vector<std::string> problems;
        EXPECT_FALSE(FixStageUV("no5c1.inr", 6, 0, v, problems));
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find("29608"), std::string::npos) << problems[0];
        for (const auto& x : v) EXPECT_FLOAT_EQ(x.uv[0], 0.25f);
    }
    auto v = Vertices(29608, 0.25f);
    std::vector<std::string> problems;
    EXPECT_TRUE(FixStageUV("no5c1.inr", 6, 0, v, problems));
}

// Four triangles over six vertices; groups: {1 triangle from 0}, {2 from 1}, {1 from 3}.
struct Mesh {
    std::vector<uint16_t> indices = {0, 1, 2, 1, 2, 3, 2, 3, 4, 3, 4, 5};
    std::vector<StageTriangleGroup> groups = {{1, 0}, {2, 1}, {1, 3}};
    StageMeshExtent Extent(size_t materials = 3) const { return {6, materials, indices}; }
};

std::vector<std::vector<DrawRecord>> Decode(const Mesh& mesh,
                                            const std::vector<StageDrawCommand>& commands,
                                            std::vector<std::string>& problems,
                                            size_t materials = 3) {
    return DecodeStageDrawCommands(commands, mesh.groups, mesh.Extent(materials), problems);
}

void ExpectRecord(const DrawRecord& r, uint32_t first, uint32_t count, uint32_t material) {
    EXPECT_EQ(r.firstIndex, first);
    EXPECT_EQ(r.indexCount, count);
    EXPECT_EQ(r.materialIndex, material);
}

TEST(DecodeStageDrawCommands, PartsFromTheCommandStream) {
    Mesh mesh;
    std::vector<std::string> problems;
    const auto parts = Decode(mesh,
                              {{0x30, 0},  // material 0 before any 0x20
                               {0x20, 2},
                               {0x30, 1},
                               {0x40, 7},  // unknown ops are ignored
                               {0x10, 0},
                               {0x10, 0},  // an empty part
                               {0x20, 1},
                               {0x30, 2},
                               {0x10, 0},
                               {0x30, 0}},  // after the last close: dropped
                              problems);
    EXPECT_TRUE(problems.empty());
    ASSERT_EQ(parts.size(), 3u);
    ASSERT_EQ(parts[0].size(), 2u);
    ExpectRecord(parts[0][0], 0, 3, 0);
    ExpectRecord(parts[0][1], 3, 6, 2);
    EXPECT_TRUE(parts[1].empty());
    ASSERT_EQ(parts[2].size(), 1u);
    ExpectRecord(parts[2][0], 9, 3, 1);
}

TEST(DecodeStageDrawCommands, SkipsRecordsThatNameWhatWasNotLoaded) {
    // Each case has one bad record followed by a good one (material 0, group 1), which is
    // still drawn.
    struct Case {
        const char* name;
        std::vector<StageDrawCommand> commands;
        std::vector<StageTriangleGroup> groups;
        std::vector<uint16_t> indices;
        const char* problem;
    } cases[] = {
        {"material past the materials",
         {{0x20, 3}, {0x30, 0}, {0x20, 0}, {0x30, 1}, {0x10, 0}},
         {{1, 0}, {1, 1}},
         {0, 1, 2, 1, 2, 3},
         "material 3 of 3"},
        {"group past the groups",
         {{0x30, 7}, {0x30, 1}, {0x10, 0}},
         {{1, 0}, {1, 1}},
         {0, 1, 2, 1, 2, 3},
         "primitive group 7 of 2"},
        {"group past the triangles",
         {{0x30, 0}, {0x30, 1}, {0x10, 0}},
         {{2, 1}, {1, 1}},
         {0, 1, 2, 1, 2, 3},
         "reaches triangle 3 of 2"},
        {"group whose end overflows 32 bits",
         {{0x30, 0}, {0x30, 1}, {0x10, 0}},
         {{0xFFFFFFFF, 0xFFFFFFFF}, {1, 1}},
         {0, 1, 2, 1, 2, 3},
         "reaches triangle 8589934590"},
        {"vertex past the vertices",
         {{0x30, 0}, {0x30, 1}, {0x10, 0}},
         {{1, 0}, {1, 1}},
         {0, 6, 2, 1, 2, 3},
         "names vertex 6 of 6"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> problems;
        const auto parts =
            DecodeStageDrawCommands(c.commands, c.groups, {6, 3, c.indices}, problems);
        ASSERT_EQ(parts.size(), 1u) << c.name;
        ASSERT_EQ(parts[0].size(), 1u) << c.name;
        ExpectRecord(parts[0][0], 3, 3, 0);
        ASSERT_EQ(problems.size(), 1u) << c.name;
        EXPECT_NE(problems[0].find(c.problem), std::string::npos) << c.name << ": " << problems[0];
    }
}

TEST(ComputePartBox, CornersTimesTheScale) {
    std::vector<StageGpuVertex> v(4);
    const float pos[4][3] = {{-2, 0, 1}, {4, 2, 3}, {0, 1, 2}, {100, 100, 100}};
    for (int i = 0; i < 4; ++i) std::copy(pos[i], pos[i] + 3, v[i].position);
    const std::vector<uint16_t> indices = {0, 1, 2, 3, 3, 3};
    const AxisAlignedBox box = ComputePartBox(v, indices, {0, 3, 0}, 0.5f);
    EXPECT_FLOAT_EQ(box.center[0], 0.5f);
    EXPECT_FLOAT_EQ(box.center[1], 0.5f);
    EXPECT_FLOAT_EQ(box.center[2], 1.0f);
    EXPECT_FLOAT_EQ(box.extents[0], 1.5f);
    EXPECT_FLOAT_EQ(box.extents[1], 0.5f);
    EXPECT_FLOAT_EQ(box.extents[2], 0.5f);
    // A record without triangles keeps the initial box.
    const AxisAlignedBox empty = ComputePartBox(v, indices, {3, 0, 0}, 0.5f);
    EXPECT_EQ(empty.center, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(empty.extents, (std::array<float, 3>{1, 1, 1}));
}

TEST(ChooseStageTexture, MappingDefaultsAndBadIndices) {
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
        EXPECT_EQ(ChooseStageTexture(c.k, c.mapped ? &map : nullptr, c.textures, 5, problems),
                  c.want)
            << c.k << " " << c.mapped << " " << c.textures;
        EXPECT_EQ(problems.size(), c.problem ? 1u : 0u) << c.k;
        if (c.problem) EXPECT_NE(problems[0].find("material 5"), std::string::npos);
    }
}

TEST(StageDrawListFor, EachPartGoesToOneListByItsFlags) {
    struct Case {
        uint8_t light, forward, hidden;
        std::optional<int> list;
    } cases[] = {
        {0, 0, 0, kStageList},      {0, 1, 0, kStageForwardList}, {1, 0, 0, kStageLightList},
        {1, 1, 0, kStageLightList}, {0, 0, 1, std::nullopt},      {1, 1, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        StageMaterial m;
        m.light = c.light;
        m.forward = c.forward;
        m.hidden = c.hidden;
        EXPECT_EQ(StageDrawListFor(m), c.list) << int(c.light) << int(c.forward) << int(c.hidden);
    }
}

}  // namespace
