#pragma once
// The skinned vertex of every character model and its building from TMD meshes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "characters/vertex_frames.h"

namespace gamedata {
class TMDMesh;
}  // namespace gamedata

// 88 bytes; the character pipelines read it in this order.
struct CharacterVertex {
    float position[3] = {};
    float weight[4] = {};
    uint16_t boneNo[4] = {};
    float normal[3] = {};
    float texcoord0[2] = {};
    float texcoord1[2] = {};
    float tangent[3] = {};
    float bitangent[3] = {};
};
static_assert(sizeof(CharacterVertex) == 88);
static_assert(offsetof(CharacterVertex, weight) == 12);
static_assert(offsetof(CharacterVertex, boneNo) == 28);
static_assert(offsetof(CharacterVertex, normal) == 36);
static_assert(offsetof(CharacterVertex, texcoord0) == 48);
static_assert(offsetof(CharacterVertex, texcoord1) == 56);
static_assert(offsetof(CharacterVertex, tangent) == 64);
static_assert(offsetof(CharacterVertex, bitangent) == 76);

namespace VYNHostGirl {

// Folds weights that name the same bone into one, so that no vertex is transformed by a
// bone more than once; weights that then add up to more than one are scaled to one.
void MergeRepeatedBones(CharacterVertex& v);

// One vertex per TMD vertex with its normal and tangent frame. Bones at or past
// `boneLimit` (the armature's matrices) lose their weight, with a warning.
std::vector<CharacterVertex> BuildTMDModelVertices(const gamedata::TMDMesh& mesh,
                                                   bool smoothNormals, size_t boneLimit);

// Normals (angle weighted, clockwise), optional smoothing, tangents and bitangents. On a
// failure of either step the three stay 0.
void ComputeVertexNormalsAndTangents(const std::vector<uint16_t>& indices,
                                     std::vector<CharacterVertex>& vertices, bool smoothNormals,
                                     const gamedata::TMDMesh* mesh);
// The same for 32-bit indices.
void ComputeVertexNormalsAndTangents(const std::vector<uint32_t>& indices,
                                     std::vector<CharacterVertex>& vertices, bool smoothNormals,
                                     const gamedata::TMDMesh* mesh);

// Evens out fresh normals between vertices before the tangent frames are made from them.
using NormalSmoothing = std::function<void(const vertex_frames::Float3* positions,
                                           vertex_frames::Float3* normals, size_t vertexCount)>;

// Normals (angle weighted, wound as `windFlags` says: 0 for counter-clockwise front faces,
// vertex_frames::kWindClockwise for the game's), then `smooth` when given, then tangents and
// bitangents. On a failure of either step the vertices keep what they had.
void ComputeVertexFrames(const std::vector<uint16_t>& indices,
                         std::vector<CharacterVertex>& vertices, uint32_t windFlags,
                         const NormalSmoothing& smooth);
// The same for 32-bit indices.
void ComputeVertexFrames(const std::vector<uint32_t>& indices,
                         std::vector<CharacterVertex>& vertices, uint32_t windFlags,
                         const NormalSmoothing& smooth);

// Averages the normals of vertices at the same position: within each primitive group of
// `mesh`, or over all vertices when it is null.
void SmoothNormalsAtSharedPositions(const vertex_frames::Float3* positions,
                                    vertex_frames::Float3* normals, const gamedata::TMDMesh* mesh,
                                    size_t vertexCount);

}  // namespace VYNHostGirl
