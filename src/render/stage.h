#pragma once
// One mesh of the game's stage files on the GPU: its vertices and indices, a constant block
// and textures per material, and its parts, each drawn in the draw list its material asks
// for. The stage set-up sets the material flags and binds animations; the frame loop applies
// them to the materials.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/descriptor_heap.h"
#include "render/draw_list.h"
#include "render/stage_material.h"
#include "render/stage_mesh.h"
#include "render/texture_loader.h"

namespace VYN {
class TextureAnimation;
}

namespace render {

class GpuWrapper;

class VYNStage {
public:
    static constexpr uint32_t kDescriptorCount = 200;

    // One draw record of the stage, culled by its box.
    class DrawablePart final : public Drawable {
    public:
        DrawablePart(VYNStage& stage, const DrawRecord& record, const AxisAlignedBox& box)
            : stage_(stage), record_(&record), box_(box) {}
        void Draw(gfx::CommandList& list, VYNRenderer& renderer) override;
        const AxisAlignedBox* GetBoundingBox() override { return &box_; }
        const DrawRecord& Record() const { return *record_; }

    private:
        VYNStage& stage_;
        const DrawRecord* record_;  // inside the stage's part records
        AxisAlignedBox box_;
    };

    // Loads the stage mesh `modelIndex` of the file at `path` with texture set
    // `textureIndex` (through the texture mapping at `mappingPath` when it is not empty);
    // `scaleDownRate` scales the boxes as the shaders scale the positions. An unreadable
    // file, or one without that mesh, throws; what else the file lacks is logged as a
    // warning and drawn with the default texture or left out.
    VYNStage(GpuWrapper& gpu, std::string path, uint32_t modelIndex, uint32_t textureIndex,
             std::vector<int32_t> mappingPath, bool compactVertices, float scaleDownRate);
    ~VYNStage();
    VYNStage(const VYNStage&) = delete;
    VYNStage& operator=(const VYNStage&) = delete;

    // Puts every part into the draw list of its material: hidden ones nowhere, lights into
    // the stage-light list, forward ones into the forward list, the rest into the G-buffer
    // list.
    void SubmitParts(DrawLists& lists);

    void AddConstantsAnimation(uint32_t material, std::shared_ptr<VYN::TextureAnimation> a);
    void AddTextureSwapAnimation(uint32_t material, std::shared_ptr<VYN::TextureAnimation> a);

    StageMaterialState& State() { return state_; }
    std::vector<StageMaterial>& Materials() { return state_.materials; }
    const std::vector<StageMaterial>& SavedMaterials() const { return state_.savedMaterials; }
    std::vector<TextureAnimationBinding>& Bindings() { return state_.bindings; }
    const std::vector<gfx::DescriptorHandle>& TextureViews() const { return textureViews_; }
    gfx::DescriptorHandle DefaultTextureView() const { return defaultTextureView_; }
    const std::vector<std::unique_ptr<DrawablePart>>& Parts() const { return parts_; }
    const std::string& Path() const { return path_; }
    const std::vector<StageGpuVertex>& GpuVertices() const { return loaded_.vertices; }

private:
    void CreateVertexIndexBuffers();
    void CreateConstantBuffer();
    void LoadTextures();
    void CreateMaterialBuffers();
    void CreateDrawableParts(float scaleDownRate);

    GpuWrapper& gpu_;
    std::string path_;
    uint32_t modelIndex_;
    uint32_t textureIndex_;
    std::vector<int32_t> mappingPath_;
    LoadedStageMesh loaded_;
    DescriptorBlock block_;
    std::unique_ptr<gfx::Buffer> vertexBuffer_;
    std::unique_ptr<gfx::Buffer> indexBuffer_;
    std::unique_ptr<gfx::Buffer> constantBuffer_;  // the world matrix (identity)
    gfx::DescriptorHandle constantView_;
    std::vector<TextureLoader::Texture> textures_;
    std::vector<gfx::DescriptorHandle> textureViews_;
    TextureLoader::Texture defaultTexture_;
    gfx::DescriptorHandle defaultTextureView_;
    StageMaterialState state_;
    std::vector<std::unique_ptr<DrawablePart>> parts_;
};

}  // namespace render
