// A stage file as the stage reads it before the GPU: mesh, mapping, texture set, parts,
// boxes and texture choice, on arbitrary container bytes.
#include <cstddef>
#include <cstdint>

#include "gamedata/format_error.h"
#include "render/stage_mesh.h"

using render::ChooseStageTexture;
using render::ComputePartBox;
using render::DrawRecord;
using render::LoadedStageMesh;
using render::LoadStageMesh;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the vertex form (bit 0), the mapping node (bit 1), the model
    // number (bits 2-4), the texture set (bit 5) and the file name (bit 6): model 6 and
    // texture set 0 of "no5c1.inr" get the texture-coordinate fix. The rest is the file.
    const bool compact = data[0] & 1;
    const std::vector<int32_t> mapping =
        (data[0] & 2) ? std::vector<int32_t>{2} : std::vector<int32_t>{};
    const uint32_t model = (data[0] >> 2) & 7;
    const uint32_t textures = (data[0] >> 5) & 1;
    const char* name = (data[0] & 0x40) ? "GAMEDATA/TULO/no5c1.inr" : "GAMEDATA/TULO/no5c2.inr";
    try {
        auto tree = std::make_shared<gamedata::vyntree::VYNTree>(
            gamedata::vyntree::VYNTree::FromBytes(gamedata::vyntree::Bytes(data + 1, data + size)));
        LoadedStageMesh loaded = LoadStageMesh(tree, name, model, textures, mapping, compact);
        for (const auto& part : loaded.partRecords)
            for (const DrawRecord& record : part)
                ComputePartBox(loaded.vertices, loaded.mesh->triangles, record, 0.1f);
        const auto* map = loaded.mapping ? &loaded.mapping->map : nullptr;
        for (size_t m = 0; m < loaded.mesh->materials.size(); ++m)
            ChooseStageTexture(loaded.mesh->materials[m].layers[0].texture, map,
                               loaded.textures.entries.size(), uint32_t(m), loaded.problems);
        for (size_t i = 0; i < loaded.textures.entries.size(); ++i) loaded.textures.ToDDS(i);
    } catch (const gamedata::vyntree::FormatError&) {
    }
    return 0;
}
