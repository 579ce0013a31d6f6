#pragma once
// Character parts from the game's TMD meshes: the extractor reads a part's container and
// builds its model (vertex and index buffers, textures, materials, draw records grouped
// into parts) and its armature. Part-specific steps are virtual hooks.
#include <memory>
#include <string>
#include <vector>

#include "characters/armature.h"
#include "characters/character_textures.h"
#include "characters/character_vertex.h"
#include "characters/model.h"
#include "gamedata/tmd.h"
#include "gamedata/vyntree.h"
#include "render/draw_record.h"

namespace VYNHostGirl {

class TMDModel : public Model {
public:
    class DrawablePart final : public render::Drawable {
    public:
        DrawablePart(TMDModel& model, const render::DrawRecord& record, Armature* armature)
            : model(&model), record(&record), armature(armature) {}
        void Draw(gfx::CommandList& list, render::VYNRenderer& renderer) override;

        TMDModel* model;
        const render::DrawRecord* record;  // inside the model's drawRecordGroups
        Armature* armature;
    };

    ~TMDModel() override;
    void AddToRenderer(render::DrawLists& lists, Armature* armature) override;

    std::unique_ptr<gfx::Buffer> vertexBuffer, indexBuffer;
    uint32_t vertexCount = 0, indexCount = 0;
    std::vector<std::vector<render::DrawRecord>> drawRecordGroups;  // emptied groups are hidden
    std::vector<std::unique_ptr<DrawablePart>> parts;
    Armature* lastArmature = nullptr;
    std::shared_ptr<const DefaultTextures> defaults;
};

// The draw-command stream as groups of records. Records naming a primitive group, or a
// triangle range, that the mesh lacks, or a material past `materialCount`, are left out
// with a warning.
std::vector<std::vector<render::DrawRecord>> DecodeDrawRecordGroups(const gamedata::TMDMesh& mesh,
                                                                    size_t materialCount);

class TMDExtractor : public Extractor {
public:
    // Reads the container at `path` and parses its first TMD chunk; a missing or malformed
    // file throws (std::filesystem::filesystem_error, vyntree::FormatError).
    TMDExtractor(render::GpuWrapper* gpu, physics::PhysicsWorld* physics, const std::string& path,
                 uint32_t hg, uint32_t hg_state, bool smoothNormals);

    std::unique_ptr<Model> CreateModel() override;
    std::unique_ptr<Armature> CreateArmature() override;

    // Bone arrays and buffers of any armature built from this mesh.
    void FillArmatureBones(TMDArmature& armature) const;
    void FillArmatureChildren(TMDArmature& armature) const;
    void FillArmatureParents(TMDArmature& armature) const;
    // Virtual: a body posed without a GPU keeps its bone buffers in host memory.
    virtual void CreateBoneBuffers(TMDArmature& armature);
    size_t ArmatureBoneCount() const { return std::max<size_t>(mesh.boneMatrices.size(), 1); }

    std::string path;
    gamedata::vyntree::VYNTree tree;
    gamedata::TMDMesh mesh;
    bool smoothNormals;

protected:
    // Puts the part's textures into the model's textures.
    virtual void LoadTextures(TMDModel& model) = 0;
    // Last step of model building (hidden groups, setting-driven constants).
    virtual void FinishModel(TMDModel& model) = 0;
    // Changes the vertices before upload.
    virtual void AdjustVertices(std::vector<CharacterVertex>& /*vertices*/) {}

    void UploadGeometry(TMDModel& model);
    void CreateMaterials(TMDModel& model);
};

}  // namespace VYNHostGirl
