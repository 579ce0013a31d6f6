// The walk over a mesh's draw commands: parts, the current material, and every draw the mesh
// cannot hold reported with what it names, on meshes written by the demo writers.
#include <gtest/gtest.h>

#include <tuple>

#include "demodata/tmd_writer.h"
#include "gamedata/tmd.h"

using namespace demodata;

namespace {

// Six vertices, four triangles (the last names vertex 9), two materials; groups: 0 = two
// triangles from 0, 1 = triangle 2, 2 = triangle 3, 3 = two triangles from 3 (past the end).
TmdDesc WalkMesh() {
    TmdDesc d;
    d.vertices.resize(6);
    d.triangles = {{0, 1, 2}, {2, 3, 4}, {3, 4, 5}, {4, 5, 9}};
    d.groups = {{2, 0}, {1, 2}, {1, 3}, {2, 3}};
    d.materials.resize(2);
    return d;
}

using Range = std::tuple<uint32_t, uint32_t, uint32_t>;  // first index, count, material
// command, group, material, material missing, group missing, past triangles, vertex (-1: none)
using Fault = std::tuple<size_t, uint16_t, uint32_t, bool, bool, bool, int>;

std::vector<std::vector<Range>> Parts(const gamedata::TMDDrawWalk& w) {
    std::vector<std::vector<Range>> out;
    for (const auto& part : w.parts) {
        auto& p = out.emplace_back();
        for (const gamedata::TMDDrawRange& r : part)
            p.emplace_back(r.firstIndex, r.indexCount, r.material);
    }
    return out;
}

std::vector<Fault> Faults(const gamedata::TMDDrawWalk& w) {
    std::vector<Fault> out;
    for (const gamedata::TMDDrawFault& f : w.faults)
        out.emplace_back(f.command, f.group, f.material, f.materialMissing, f.groupMissing,
                         f.groupPastTriangles, f.vertex ? int(*f.vertex) : -1);
    return out;
}

}  // namespace

TEST(TmdDrawWalk, PartsAndFaultsFromTheStream) {
    struct Case {
        const char* what;
        std::vector<uint16_t> stream;
        bool checkVertices;
        std::vector<std::vector<Range>> parts;
        std::vector<Fault> faults;
    } cases[] = {
        {"good stream; empty part; draw after the last close dropped",
         {0x2001, 0x3000, 0x3001, 0x1000, 0x1000, 0x3000},
         true,
         {{{0, 6, 1}, {6, 3, 1}}, {}},
         {}},
        {"other ops ignored, material 0 until set",
         {0x4000, 0x3001, 0x0000, 0x1000},
         true,
         {{{6, 3, 0}}},
         {}},
        {"group the mesh lacks",
         {0x3007, 0x3000, 0x1000},
         true,
         {{{0, 6, 0}}},
         {{0, 7, 0, false, true, false, -1}}},
        {"group past the triangles",
         {0x3003, 0x1000},
         true,
         {{}},
         {{0, 3, 0, false, false, true, -1}}},
        {"material past the materials",
         {0x2002, 0x3000, 0x2000, 0x3001, 0x1000},
         true,
         {{{6, 3, 0}}},
         {{1, 0, 2, true, false, false, -1}}},
        {"vertex past the vertices",
         {0x3002, 0x1000},
         true,
         {{}},
         {{0, 2, 0, false, false, false, 9}}},
        {"vertex check left to the caller", {0x3002, 0x1000}, false, {{{9, 3, 0}}}, {}},
        {"material and group both missing",
         {0x2005, 0x3009, 0x1000},
         true,
         {{}},
         {{1, 9, 5, true, true, false, -1}}},
        {"stream cut before its close: faults still listed",
         {0x1000, 0x3009},
         true,
         {{}},
         {{1, 9, 0, false, true, false, -1}}},
        {"no commands", {}, true, {}, {}},
    };
    for (const Case& c : cases) {
        TmdDesc d = WalkMesh();
        d.drawCommands = c.stream;
        const gamedata::TMDMesh mesh(WriteTmd(d));
        gamedata::TMDDrawLimits limits{.groups = mesh.groups,
                                       .triangles = mesh.triangles,
                                       .materialCount = mesh.materials.size(),
                                       .vertexCount = std::nullopt};
        if (c.checkVertices) limits.vertexCount = mesh.vertices.size();
        const gamedata::TMDDrawWalk walk = WalkTMDDrawCommands(mesh.drawCommands, limits);
        EXPECT_EQ(Parts(walk), c.parts) << c.what;
        EXPECT_EQ(Faults(walk), c.faults) << c.what;
    }
}

// A group whose first triangle and count overflow 32 bits is past the triangles, not wrapped
// around to a small number.
TEST(TmdDrawWalk, GroupCountsDoNotWrap) {
    TmdDesc d = WalkMesh();
    d.groups = {{0xFFFF, 0xFFFFFFF0u}};
    d.drawCommands = {0x3000, 0x1000};
    const gamedata::TMDMesh mesh(WriteTmd(d));
    const gamedata::TMDDrawWalk walk =
        WalkTMDDrawCommands(mesh.drawCommands, {.groups = mesh.groups,
                                                .triangles = mesh.triangles,
                                                .materialCount = 2,
                                                .vertexCount = std::nullopt});
    ASSERT_EQ(walk.faults.size(), 1u);
    EXPECT_TRUE(walk.faults[0].groupPastTriangles);
    EXPECT_EQ(Parts(walk), (std::vector<std::vector<Range>>{{}}));
}
