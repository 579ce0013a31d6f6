#pragma once
// The CPU side of a stage mesh: GPU vertices, the coordinate fix of one stage file, parts
// from the draw-command stream, their boxes, texture choice and draw-list choice. Every
// index the data names is checked against what was loaded; what fails is reported in
// `problems` (the stage logs them as warnings) and left out or replaced by the default.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gamedata/gtf.h"
#include "gamedata/records.h"
#include "gamedata/tmd.h"
#include "gamedata/vyntree.h"
#include "render/draw_list.h"
#include "render/draw_record.h"
#include "render/stage_material.h"
#include "render/view_frustum.h"

namespace render {

// 36 bytes: the stage input layout (POSITION, COLOR, TEXCOORD).
struct StageGpuVertex {
    float position[3] = {};
    float color[4] = {};  // r, g, b, a in 0..1
    float uv[2] = {};
};
static_assert(sizeof(StageGpuVertex) == 36);

// A stage vertex as the mesh stores it once decoded: position, colour bytes and the 16-bit
// texture coordinates (1024 per texture width; v is stored shifted by -1024).
StageGpuVertex MakeStageGpuVertex(const float position[3], uint8_t r, uint8_t g, uint8_t b,
                                  uint8_t a, int16_t u, int16_t v);

// The GPU vertices of a stage mesh; its colour bytes are stored A, R, G, B.
std::vector<StageGpuVertex> BuildStageVertices(std::span<const gamedata::StageVertex> vertices);

// The one stage file whose texture coordinates ship broken: "no5c1.inr", model 6, texture 0
// gets twelve of its vertices rewritten. Returns whether the fix was applied; a mesh too
// small to hold those vertices is another mesh than the one the fix is for (a made or
// modded stage) and is left alone.
bool FixStageUV(const std::string& path, uint32_t modelIndex, uint32_t textureIndex,
                std::vector<StageGpuVertex>& vertices);

struct StageMeshExtent {
    size_t vertexCount = 0;
    size_t materialCount = 0;
    std::span<const gamedata::TMDTriangle> triangles;
};

// Decodes the draw commands into part record lists: 0x20 sets the current material, 0x30
// appends a record of primitive group `arg` with it, 0x10 closes the current part (empty
// parts too); records after the last 0x10 are dropped, other ops ignored. A record whose
// material or group does not exist, whose group reaches past the triangles, or whose
// triangles name a vertex past the vertices is skipped.
std::vector<std::vector<DrawRecord>> DecodeStageDrawCommands(
    std::span<const gamedata::TMDDrawCommand> commands,
    std::span<const gamedata::TMDPrimitiveGroup> groups, const StageMeshExtent& mesh,
    std::vector<std::string>& problems);

// The box of a part: every corner of its triangles times `scale`; a record without
// triangles keeps centre 0 and extents 1. The record must have passed the decoder's checks.
AxisAlignedBox ComputePartBox(std::span<const StageGpuVertex> vertices,
                              std::span<const gamedata::TMDTriangle> triangles,
                              const DrawRecord& record, float scale);

// The texture a material's layer-0 index `k` names: texture map[k] with a mapping, else
// texture k. None (the default texture) for k < 0, and for an entry past the map or a
// texture past the loaded ones, which are reported.
std::optional<size_t> ChooseStageTexture(int32_t k, const std::vector<uint8_t>* mapping,
                                         size_t textureCount, uint32_t material,
                                         std::vector<std::string>& problems);

// The draw list a part of this material goes to, or none when it is hidden.
std::optional<DrawListIndex> StageDrawListFor(const StageMaterial& material);

// What a stage file gives the stage before anything goes to the GPU.
struct LoadedStageMesh {
    std::shared_ptr<gamedata::vyntree::VYNTree> tree;
    std::shared_ptr<gamedata::vyntree::StageTMDTulo> mesh;
    std::shared_ptr<gamedata::vyntree::TexureMapping> mapping;  // null without a mapping path
    std::vector<StageGpuVertex> vertices;
    std::vector<std::vector<DrawRecord>> partRecords;
    gamedata::GTFFile textures;  // the texture set; no entries when the file has none at that index
    std::vector<std::string> problems;
};

// Reads the stage file and takes its mesh, texture mapping and texture set. An unreadable
// file, or one without the mesh, throws (std::filesystem::filesystem_error or
// vyntree::FormatError). A mapping path or texture set that the file lacks is reported;
// the materials then fall back to the default texture.
LoadedStageMesh LoadStageMesh(const std::string& path, uint32_t modelIndex, uint32_t textureIndex,
                              const std::vector<int32_t>& mappingPath, bool compactVertices);
// The same from a tree already read; `path` only names the file (for the coordinate fix).
LoadedStageMesh LoadStageMesh(std::shared_ptr<gamedata::vyntree::VYNTree> tree,
                              const std::string& path, uint32_t modelIndex, uint32_t textureIndex,
                              const std::vector<int32_t>& mappingPath, bool compactVertices);

}  // namespace render
