/*
 * Turns a stage file into checked CPU-side data and holds the rules that give a material its
 * texture and draw list. LoadStageMesh leads the way: it takes the mesh chunk and the optional
 * texture mapping, converts the vertices, mends their coordinates where needed, decodes the draw
 * commands and parses the texture set, all into one LoadedStageMesh. A failure to get the mesh
 * throws, while a bad mapping, draw command or texture set becomes a line in problems and loading
 * goes on. ComputePartBox does no index checks of its own and relies on those made during
 * decoding.
 */
#include "render/stage_mesh.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "platform/log.h"
#include "render/draw_list.h"

namespace render {

StageGpuVertex MakeStageGpuVertex(const float position[3], uint8_t r, uint8_t g, uint8_t b,
                                  uint8_t a, int16_t u, int16_t v) {
    StageGpuVertex out;
    std::copy(position, position + 3, out.position);
    out.color[0] = r / 255.0f;
    out.color[1] = g / 255.0f;
    out.color[2] = b / 255.0f;
    out.color[3] = a / 255.0f;
    out.uv[0] = u / 1024.0f;
    // Undoes the stored shift: v = -1024 gives 0, v = -512 gives 0.5 and v = 0 gives 1. The sum is
    // computed as int, so even v = 32767 does not overflow.
    out.uv[1] = (v + 1024) / 1024.0f;
    return out;
}

// Keeps one output per input in the same order, because the triangles and the coordinate fix refer
// to vertices by position.
std::vector<StageGpuVertex> BuildStageVertices(std::span<const gamedata::StageVertex> vertices) {
    std::vector<StageGpuVertex> out;
    out.reserve(vertices.size());
    for (const gamedata::StageVertex& v : vertices)
        out.push_back(MakeStageGpuVertex(v.position, v.color[1], v.color[2], v.color[3], v.color[0],
                                         v.u, v.v));
    return out;
}

bool FixStageUV(const std::string& path, uint32_t modelIndex, uint32_t textureIndex,
                std::vector<StageGpuVertex>& vertices) {
    // Only the file name counts, compared exactly, whatever folder it was opened from.
    const std::string name = std::filesystem::path(path).filename().string();
    if (name != "no5c1.inr" || modelIndex != 6 || textureIndex != 0) return false;
    struct Fix {
        uint32_t vertex;
        float u, v;
    };
    // Three runs of four vertices, starting at 29080, 29342 and 29604. Within each run the
    // vertices get the texture corners (1,0), (0,0), (1,1) and (0,1) in that order, so a run spans
    // the whole texture once.
    static constexpr Fix kFixes[] = {
        {29604, 1, 0}, {29080, 1, 0}, {29342, 1, 0}, {29605, 0, 0}, {29081, 0, 0}, {29343, 0, 0},
        {29606, 1, 1}, {29082, 1, 1}, {29344, 1, 1}, {29607, 0, 1}, {29083, 0, 1}, {29345, 0, 1},
    };
    // The highest vertex in the table, 29607, plus one. It has to follow the table, since the
    // writes below are not checked one by one.
    constexpr uint32_t kNeeded = 29608;
    if (vertices.size() < kNeeded) {
        // Another file of that name (a mod, a small test stage): nothing to mend, but say so
        // for whoever wonders why the fix did not apply.
        platform::Log()->debug("{} model {}: {} vertices, too few for its UV fix (needs {})", name,
                               modelIndex, vertices.size(), kNeeded);
        return false;
    }
    for (const Fix& f : kFixes) {
        vertices[f.vertex].uv[0] = f.u;
        vertices[f.vertex].uv[1] = f.v;
    }
    return true;
}

std::vector<std::vector<DrawRecord>> DecodeStageDrawCommands(
    std::span<const gamedata::TMDDrawCommand> commands,
    std::span<const gamedata::TMDPrimitiveGroup> groups, const StageMeshExtent& mesh,
    std::vector<std::string>& problems) {
    const gamedata::TMDDrawWalk walk =
        WalkTMDDrawCommands(commands, {.groups = groups,
                                       .triangles = mesh.triangles,
                                       .materialCount = mesh.materialCount,
                                       .vertexCount = mesh.vertexCount});
    // A fault costs only its own command; the records that passed are still in walk.parts. The
    // order of the tests matters: groups may be indexed only once a missing group is ruled out,
    // and the last branch reads f.vertex, which must be set for a fault with none of the three
    // flags.
    for (const gamedata::TMDDrawFault& f : walk.faults) {
        std::string problem;
        if (f.materialMissing) {
            problem = fmt::format("material {} of {}", f.material, mesh.materialCount);
        } else if (f.groupMissing) {
            problem = fmt::format("primitive group {} of {}", f.group, groups.size());
        } else if (f.groupPastTriangles) {
            const gamedata::TMDPrimitiveGroup& g = groups[f.group];
            // Widened before the addition, so a large first index cannot wrap round and print a
            // small number.
            problem = fmt::format("primitive group {} reaches triangle {} of {}", f.group,
                                  uint64_t(g.first) + g.count, mesh.triangles.size());
        } else {
            problem = fmt::format("primitive group {} names vertex {} of {}", f.group, *f.vertex,
                                  mesh.vertexCount);
        }
        problems.push_back(fmt::format("draw command {} skipped: {}", f.command, problem));
    }
    return ToDrawRecords(walk.parts);
}

AxisAlignedBox ComputePartBox(std::span<const StageGpuVertex> vertices,
                              std::span<const gamedata::TMDTriangle> triangles,
                              const DrawRecord& record, float scale) {
    AxisAlignedBox box;
    box.center = {0, 0, 0};
    box.extents = {1, 1, 1};
    // Without a whole triangle the loop below would not run, and lo and hi would be read
    // uninitialised.
    if (record.indexCount < 3) return box;
    float lo[3], hi[3];
    bool first = true;
    // Records count in indices, the span in triangles: firstIndex 6 with indexCount 9 covers
    // triangles 2, 3 and 4.
    for (const gamedata::TMDTriangle& t :
         triangles.subspan(record.firstIndex / 3, record.indexCount / 3)) {
        for (uint16_t i : t.index) {
            for (int axis = 0; axis < 3; ++axis) {
                const float p = vertices[i].position[axis] * scale;
                // The first corner sets both bounds. Starting them at 0 instead would stretch the
                // box of a distant part to the origin.
                lo[axis] = first ? p : std::min(lo[axis], p);
                hi[axis] = first ? p : std::max(hi[axis], p);
            }
            first = false;
        }
    }
    for (int axis = 0; axis < 3; ++axis) {
        // Extents are half sizes: bounds of -2 and 6 give centre 2 and extent 4.
        box.center[axis] = (hi[axis] + lo[axis]) * 0.5f;
        box.extents[axis] = (hi[axis] - lo[axis]) * 0.5f;
    }
    return box;
}

std::optional<size_t> ChooseStageTexture(int32_t k, const std::vector<uint8_t>* mapping,
                                         size_t textureCount, uint32_t material,
                                         std::vector<std::string>& problems) {
    // Tested before the cast to size_t, which would turn -1 into a huge number and report a
    // material that simply names no texture.
    if (k < 0) return std::nullopt;
    size_t texture = size_t(k);
    if (mapping) {
        if (texture >= mapping->size()) {
            problems.push_back(fmt::format(
                "material {}: texture {} has no entry in the texture mapping of {}; default "
                "texture used",
                material, k, mapping->size()));
            return std::nullopt;
        }
        texture = (*mapping)[texture];
    }
    // Mapped numbers are checked as well: k = 3 with map[3] = 7 and 5 textures loaded is reported
    // as texture 7 of 5 and gives none.
    if (texture >= textureCount) {
        problems.push_back(fmt::format("material {}: texture {} of {} loaded; default texture used",
                                       material, texture, textureCount));
        return std::nullopt;
    }
    return texture;
}

// The flags are tested by rank, so a part lands in at most one list: hidden beats light, and light
// beats forward.
std::optional<DrawListIndex> StageDrawListFor(const StageMaterial& material) {
    if (material.hidden) return std::nullopt;
    if (material.light) return DrawListIndex::StageLight;
    if (material.forward) return DrawListIndex::StageForward;
    return DrawListIndex::Stage;
}

LoadedStageMesh LoadStageMesh(const std::string& path, uint32_t modelIndex, uint32_t textureIndex,
                              const std::vector<int32_t>& mappingPath, bool compactVertices) {
    return LoadStageMesh(std::make_shared<gamedata::vyntree::VYNTree>(path), path, modelIndex,
                         textureIndex, mappingPath, compactVertices);
}

LoadedStageMesh LoadStageMesh(std::shared_ptr<gamedata::vyntree::VYNTree> tree,
                              const std::string& path, uint32_t modelIndex, uint32_t textureIndex,
                              const std::vector<int32_t>& mappingPath, bool compactVertices) {
    LoadedStageMesh out;
    out.tree = std::move(tree);
    const gamedata::vyntree::ByteView chunk =
        gamedata::vyntree::GetTmdChunk(*out.tree, int32_t(modelIndex));
    // Both vertex layouts end up as the same mesh type, so nothing after this depends on
    // compactVertices.
    out.mesh = compactVertices
                   ? std::make_shared<gamedata::vyntree::StageTMDTulo>(
                         gamedata::ConvertStageTMDCompact(gamedata::StageTMDCompact(chunk)))
                   : std::make_shared<gamedata::vyntree::StageTMDTulo>(chunk);
    if (!mappingPath.empty()) {
        try {
            out.mapping =
                std::make_shared<gamedata::vyntree::TexureMapping>(out.tree->GetData(mappingPath));
        } catch (const std::exception& e) {
            // An empty map sends every texture index to the default texture.
            out.problems.push_back(fmt::format("no texture mapping: {}", e.what()));
            // Left null, the mapping would mean that texture numbers are used directly, and
            // materials could show the wrong textures.
            out.mapping =
                std::make_shared<gamedata::vyntree::TexureMapping>(gamedata::vyntree::Bytes{0, 0});
        }
    }
    out.vertices = BuildStageVertices(out.mesh->vertices);
    FixStageUV(path, modelIndex, textureIndex, out.vertices);
    const gamedata::vyntree::StageTMDTulo& mesh = *out.mesh;
    out.partRecords = DecodeStageDrawCommands(
        mesh.drawCommands, mesh.groups,
        {mesh.vertices.size(), mesh.materials.size(), mesh.triangles}, out.problems);
    // Done last and caught here, so a set that is absent or does not parse still leaves the
    // finished mesh to return.
    try {
        const gamedata::vyntree::ByteView set =
            gamedata::vyntree::GetGTFChunk(*out.tree, int32_t(textureIndex));
        out.textures.bytes.assign(set.begin(), set.end());
        out.textures.Parse();
    } catch (const std::exception& e) {
        out.problems.push_back(fmt::format("no texture set {}: {}", textureIndex, e.what()));
    }
    return out;
}

}  // namespace render
