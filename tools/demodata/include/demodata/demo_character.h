#pragma once
// Character parts for tests, benchmarks and the demo set: skinned TMD meshes with bones,
// weights and materials, their containers, and the girls' skin texture sets.
#include <cstdint>
#include <string>
#include <vector>

#include "demodata/be_writer.h"
#include "demodata/demo_stage.h"
#include "demodata/tmd_writer.h"

namespace demodata {

// A flat strip facing +z made of one segment per bone along +y: bone i rests at
// (0, i x length, 0) with parent i - 1, and segment i (its own four vertices, texture
// coordinates 0-1 across the segment) is skinned wholly to bone i.
struct BoneStripDesc {
    uint32_t boneCount = 2;
    float segmentLength = 1.0f;
    float halfWidth = 0.2f;
    std::vector<TmdMaterialDesc> materials{TmdMaterialDesc{}};
    std::vector<uint32_t> segmentMaterials;  // per segment; missing ones use material 0
    // The top vertices of the last segment carry four full weights that all name its bone.
    bool repeatedTipWeights = false;
};
TmdDesc BoneStripMesh(const BoneStripDesc& desc);

// A part container: the mesh, then its texture set (square textures of side `side`).
Bytes WriteCharacterPart(const TmdDesc& mesh, const std::vector<Image>& textures, uint32_t side);

// A skin texture set of `count` 4x4 textures, texture k filled with colours[k % size].
Bytes WriteSkinTextures(const std::vector<uint32_t>& colours, size_t count);

// The skin files of the 23 girls under dir (seven small textures each, the same for all).
bool WriteDemoCharacters(const std::string& dir, std::string* error);

}  // namespace demodata
