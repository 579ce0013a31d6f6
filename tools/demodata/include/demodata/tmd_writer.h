#pragma once
// Writes TMD mesh chunks: the 160-byte header and the arrays it points at, in each vertex
// layout, and the stage variants.
#include <array>
#include <cstdint>
#include <vector>

#include "demodata/be_writer.h"

namespace demodata {

// How the vertices are stored.
enum class TmdVertexLayout {
    Record28,  // position, weights, bones, 4 bytes, u, v
    Record20,  // position, field A, u, v
    Planar,    // all positions, then all fields A, then all (u, v)
    Record24,  // position, field A, 4 unused bytes, u, v
    Stage20,   // position, colour, u, v
    Stage24,   // position, 4 bytes (field A), colour, u, v
    None,      // nothing stored
};

struct TmdVertexDesc {
    std::array<float, 3> position{};
    std::array<uint8_t, 4> weight{};
    std::array<uint8_t, 4> bone{};
    std::array<uint8_t, 4> fieldA{};  // also the 4 raw bytes of Record28
    std::array<uint8_t, 4> color{};
    int16_t u = 0, v = 0;
};

struct TmdBoneDesc {
    std::array<float, 3> tail{};
    int32_t parent = -1;
};

struct TmdMaterialDesc {
    std::array<int32_t, 7> textures{-1, -1, -1, -1, -1, -1, -1};
    std::array<float, 3> color{1, 1, 1};
    uint32_t word49 = 0;
};

struct TmdDesc {
    uint16_t vertexFormat = 0x09C7;  // the two bytes in file order
    TmdVertexLayout layout = TmdVertexLayout::Record28;
    std::vector<TmdVertexDesc> vertices;
    std::vector<std::array<uint16_t, 3>> triangles;
    std::vector<std::pair<uint16_t, uint32_t>> groups;  // count, first triangle
    std::vector<std::array<float, 16>> boneMatrices;
    std::vector<TmdBoneDesc> bones;
    std::vector<uint16_t> drawCommands;  // op in the high nibble, argument in the low 12 bits
    std::vector<TmdMaterialDesc> materials;
};

// Header offsets of the counts and offsets, for tests that store wrong values.
namespace tmd_offsets {
inline constexpr size_t kDrawCommands = 48, kMaterials = 72, kGroups = 80, kTriangles = 88;
inline constexpr size_t kVertexCount = 96, kVertexOffset = 100, kBoneMatrices = 132, kBones = 140;
}  // namespace tmd_offsets

Bytes WriteTmd(const TmdDesc& def);

}  // namespace demodata
