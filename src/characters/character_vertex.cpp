/*
 * Turns TMD meshes into skinned vertices and gives vertices of either index width their normals,
 * tangents and bitangents. BuildTMDModelVertices first fills in positions, weights, bone numbers
 * and texture coordinates, then flattens the triangles into an index list and hands both on. All
 * frame functions end in ComputeFrames, which makes normals, lets an optional smoothing step even
 * them out, and only then derives the tangent frame from the result. The smoothing sorts vertices
 * by the sum of their coordinates and averages the normals of neighbouring entries at one
 * position.
 */
#include "characters/character_vertex.h"

#include <algorithm>
#include <cmath>

#include "gamedata/tmd.h"
#include "platform/log.h"

namespace VYNHostGirl {

using vertex_frames::Float2;
using vertex_frames::Float3;

// Each slot hands its weight to the first earlier slot with the same bone. Bones {5, 7, 5, 5} with
// weights {0.4, 0.3, 0.2, 0.1} become {5, 7, 0, 0} with {0.7, 0.3, 0, 0}.
void MergeRepeatedBones(CharacterVertex& v) {
    for (int i = 1; i < 4; ++i)
        for (int j = 0; j < i; ++j)
            if (v.boneNo[j] == v.boneNo[i] && v.weight[i] != 0.0f) {
                v.weight[j] += v.weight[i];
                v.weight[i] = 0.0f;
                // An emptied slot names bone 0 with weight 0. A later slot that really uses bone 0
                // may fold into it, which leaves the sum right.
                v.boneNo[i] = 0;
                break;
            }
    // Two full weights on different bones total 2 and become 0.5 each. Totals up to 257/255 pass
    // unchanged, and a total below one is not raised.
    const float total = v.weight[0] + v.weight[1] + v.weight[2] + v.weight[3];
    // Byte weights of real data add up to 255/255 give or take their rounding.
    if (total > 1.0f + 2.0f / 255.0f)
        for (float& w : v.weight) w /= total;
}

std::vector<CharacterVertex> BuildTMDModelVertices(const gamedata::TMDMesh& mesh,
                                                   bool smoothNormals, size_t boneLimit) {
    // The members start at 0, so texcoord1 stays 0 here, as do the frames if computing them fails.
    std::vector<CharacterVertex> vertices(mesh.vertices.size());
    size_t strayBones = 0;
    for (size_t i = 0; i < vertices.size(); ++i) {
        const gamedata::TMDVertex& t = mesh.vertices[i];
        CharacterVertex& v = vertices[i];
        std::copy(t.position, t.position + 3, v.position);
        for (int k = 0; k < 4; ++k) {
            v.weight[k] = t.weight[k] / 255.0f;
            v.boneNo[k] = t.bone[k];
            // The count takes in only slots that carried weight; an unused slot with a bone number
            // out of range is cleared without being reported.
            if (t.bone[k] >= boneLimit) {
                // The bone buffer holds no such matrix: the shaders must not read past it.
                strayBones += v.weight[k] != 0.0f;
                v.weight[k] = 0.0f;
                v.boneNo[k] = 0;
            }
        }
        MergeRepeatedBones(v);
        // Texture coordinates are in 1/1024 units, and v is shifted by one whole texture: u = 512
        // gives 0.5, v = -1024 gives 0 and v = 0 gives 1.
        v.texcoord0[0] = t.u / 1024.0f;
        v.texcoord0[1] = (t.v + 1024) / 1024.0f;
    }
    if (strayBones)
        platform::Log()->warn("TMD mesh: {} vertex weights name bones past the {} of the armature",
                              strayBones, boneLimit);
    std::vector<uint16_t> indices;
    indices.reserve(mesh.triangles.size() * 3);
    for (const gamedata::TMDTriangle& tri : mesh.triangles)
        indices.insert(indices.end(), tri.index, tri.index + 3);
    // Comes last because the frames are computed from the positions and texture coordinates set
    // above. The mesh goes along so that smoothing can keep to its primitive groups.
    ComputeVertexNormalsAndTangents(indices, vertices, smoothNormals, &mesh);
    return vertices;
}

namespace {

// Works on separate arrays and writes to the vertices only after both steps have succeeded, so an
// early return leaves them untouched.
template <typename Index>
void ComputeFrames(const std::vector<Index>& indices, std::vector<CharacterVertex>& vertices,
                   uint32_t windFlags, const NormalSmoothing& smooth) {
    const size_t n = vertices.size();
    std::vector<Float3> positions(n), normals(n), tangents(n), bitangents(n);
    std::vector<Float2> texcoords(n);
    for (size_t i = 0; i < n; ++i) {
        positions[i] = {vertices[i].position[0], vertices[i].position[1], vertices[i].position[2]};
        texcoords[i] = {vertices[i].texcoord0[0], vertices[i].texcoord0[1]};
    }
    // Whole triangles only: one or two leftover indices at the end are ignored.
    const size_t faces = indices.size() / 3;
    if (vertex_frames::ComputeNormals(indices.data(), faces, positions.data(), n,
                                      vertex_frames::kWeightByAngle | windFlags,
                                      normals.data()) != vertex_frames::kOk)
        return;
    // An empty function means no smoothing. It has to run before the tangent frame, which is built
    // on these normals.
    if (smooth) smooth(positions.data(), normals.data(), n);
    if (vertex_frames::ComputeTangentFrame(indices.data(), faces, positions.data(), normals.data(),
                                           texcoords.data(), n, tangents.data(),
                                           bitangents.data()) != vertex_frames::kOk)
        return;
    for (size_t i = 0; i < n; ++i) {
        std::copy(normals[i].begin(), normals[i].end(), vertices[i].normal);
        std::copy(tangents[i].begin(), tangents[i].end(), vertices[i].tangent);
        std::copy(bitangents[i].begin(), bitangents[i].end(), vertices[i].bitangent);
    }
}

// The game's meshes: clockwise, smoothed within each primitive group when asked.
NormalSmoothing TmdSmoothing(bool smoothNormals, const gamedata::TMDMesh* mesh) {
    // The null result becomes an empty function, which ComputeFrames skips.
    if (!smoothNormals) return nullptr;
    // The lambda keeps the bare mesh pointer, so it must not outlive the mesh; its users here call
    // it within the same statement. A null mesh smooths over all vertices.
    return [mesh](const Float3* positions, Float3* normals, size_t n) {
        SmoothNormalsAtSharedPositions(positions, normals, mesh, n);
    };
}

}  // namespace

void ComputeVertexFrames(const std::vector<uint16_t>& indices,
                         std::vector<CharacterVertex>& vertices, uint32_t windFlags,
                         const NormalSmoothing& smooth) {
    ComputeFrames(indices, vertices, windFlags, smooth);
}

void ComputeVertexFrames(const std::vector<uint32_t>& indices,
                         std::vector<CharacterVertex>& vertices, uint32_t windFlags,
                         const NormalSmoothing& smooth) {
    ComputeFrames(indices, vertices, windFlags, smooth);
}

void ComputeVertexNormalsAndTangents(const std::vector<uint16_t>& indices,
                                     std::vector<CharacterVertex>& vertices, bool smoothNormals,
                                     const gamedata::TMDMesh* mesh) {
    ComputeFrames(indices, vertices, vertex_frames::kWindClockwise,
                  TmdSmoothing(smoothNormals, mesh));
}

void ComputeVertexNormalsAndTangents(const std::vector<uint32_t>& indices,
                                     std::vector<CharacterVertex>& vertices, bool smoothNormals,
                                     const gamedata::TMDMesh* mesh) {
    ComputeFrames(indices, vertices, vertex_frames::kWindClockwise,
                  TmdSmoothing(smoothNormals, mesh));
}

namespace {

// A vertex with the sum of its coordinates as sort key: equal positions have equal sums, so
// sorting brings candidates together without comparing every pair.
struct Entry {
    size_t vertex;
    float sum;
};

void SmoothList(std::vector<Entry>& list, const Float3* positions, Float3* normals) {
    std::stable_sort(list.begin(), list.end(),
                     [](const Entry& a, const Entry& b) { return a.sum < b.sum; });
    list.erase(std::unique(list.begin(), list.end(),
                           [](const Entry& a, const Entry& b) { return a.vertex == b.vertex; }),
               list.end());
    constexpr float kEpsilon = 1.1920929e-7f;
    // Positions match when each coordinate differs by less than 2^-23. The sum alone would not do:
    // (1, 0, 0) and (0, 1, 0) share the sum 1.
    auto same = [&](size_t a, size_t b) {
        for (int c = 0; c < 3; ++c)
            if (!(std::fabs(positions[a][c] - positions[b][c]) < kEpsilon)) return false;
        return true;
    };
    for (size_t i = 0; i < list.size();) {
        // The run is measured against its first entry, not the previous one, so small differences
        // cannot add up along it.
        size_t end = i + 1;
        while (end < list.size() && same(list[i].vertex, list[end].vertex)) ++end;
        if (end == i + 1) {
            ++i;
            continue;
        }
        // Normals (1, 0, 0) and (0, 1, 0) both become (0.5, 0.5, 0). The sum is complete before
        // any normal of the run is overwritten.
        Float3 mean{0, 0, 0};
        for (size_t k = i; k < end; ++k)
            for (int c = 0; c < 3; ++c) mean[c] += normals[list[k].vertex][c];
        for (float& c : mean) c /= float(end - i);
        for (size_t k = i; k < end; ++k) normals[list[k].vertex] = mean;
        i = end;
    }
}

}  // namespace

void SmoothNormalsAtSharedPositions(const Float3* positions, Float3* normals,
                                    const gamedata::TMDMesh* mesh, size_t vertexCount) {
    auto entry = [&](size_t v) {
        return Entry{v, positions[v][0] + positions[v][1] + positions[v][2]};
    };
    if (!mesh) {
        std::vector<Entry> list;
        for (size_t v = 0; v < vertexCount; ++v) list.push_back(entry(v));
        SmoothList(list, positions, normals);
        return;
    }
    // Groups are smoothed one after another in the same array, so a vertex used by two groups
    // enters the second with the normal the first gave it.
    for (const gamedata::TMDPrimitiveGroup& g : mesh->groups) {
        std::vector<Entry> list;
        // The 64-bit sum keeps first + count from wrapping, and the second test cuts a group off
        // at the end of the triangle list.
        for (uint64_t t = g.first; t < uint64_t(g.first) + g.count && t < mesh->triangles.size();
             ++t)
            for (uint16_t v : mesh->triangles[t].index)
                if (v < vertexCount) list.push_back(entry(v));
        SmoothList(list, positions, normals);
    }
}

}  // namespace VYNHostGirl
