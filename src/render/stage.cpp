/*
 * Takes one loaded stage mesh to the GPU and records the draws of its parts. The constructor runs
 * the whole chain: the CPU-side load fills loaded_, buffers and texture views are made from it,
 * each material picks its view, and each draw record becomes a part with a box. The steps hand
 * their results on through members, so their order is fixed. Afterwards SubmitParts sorts the
 * parts into draw lists, and DrawablePart::Draw records one indexed draw per part. Both look up
 * the material in state_ at that moment, so changes made there take effect without rebuilding
 * anything.
 */
#include "render/stage.h"

#include <cstring>

#include "platform/log.h"
#include "platform/math.h"
#include "render/builtin_textures.h"
#include "render/gpu_wrapper.h"

namespace render {

VYNStage::VYNStage(GpuWrapper& gpu, std::string path, uint32_t modelIndex, uint32_t textureIndex,
                   std::vector<int32_t> mappingPath, bool compactVertices, float scaleDownRate)
    : gpu_(gpu),
      path_(std::move(path)),
      modelIndex_(modelIndex),
      textureIndex_(textureIndex),
      mappingPath_(std::move(mappingPath)) {
    // All views below are taken from this one block, so it comes first. The stage needs one for
    // its constants, one per loaded texture, one for the default texture and one per material: 60
    // textures and 50 materials take 1 + 60 + 1 + 50 = 112 of the 200.
    block_ = AllocateDescriptorBlock(kDescriptorCount);
    loaded_ = LoadStageMesh(path_, modelIndex_, textureIndex_, mappingPath_, compactVertices);
    CreateVertexIndexBuffers();
    CreateConstantBuffer();
    // Has to run before the materials are built: they check their texture numbers against
    // textureViews_, and while that is empty they would all fall back to the default texture.
    LoadTextures();
    CreateMaterialBuffers();
    CreateDrawableParts(scaleDownRate);
    // Logged last because CreateMaterialBuffers adds its own texture problems to those of the
    // load.
    for (const std::string& p : loaded_.problems)
        platform::Log()->warn("stage {} model {}: {}", path_, modelIndex_, p);
}

VYNStage::~VYNStage() = default;

void VYNStage::CreateVertexIndexBuffers() {
    // Buffers of at least a few bytes, so an empty mesh still has valid ones.
    const auto& vertices = loaded_.vertices;
    const uint64_t vertexBytes = vertices.size() * sizeof(StageGpuVertex);
    vertexBuffer_ = gpu_.CreateUploadBuffer(std::max<uint64_t>(vertexBytes, 4), "stage vertices");
    // The size check keeps memcpy away from the data() of an empty vector, which may be null.
    if (vertexBytes) std::memcpy(vertexBuffer_->Mapped(), vertices.data(), vertexBytes);
    const auto& triangles = loaded_.mesh->triangles;
    const uint64_t indexBytes = triangles.size() * sizeof(gamedata::TMDTriangle);
    indexBuffer_ = gpu_.CreateUploadBuffer(std::max<uint64_t>(indexBytes, 4), "stage indices");
    if (indexBytes) std::memcpy(indexBuffer_->Mapped(), triangles.data(), indexBytes);
}

void VYNStage::CreateConstantBuffer() {
    constantBuffer_ = gpu_.CreateUploadBuffer(256, "stage constants");
    const platform::Matrix world = platform::Matrix::Identity();
    std::memcpy(constantBuffer_->Mapped(), &world, sizeof world);
    constantView_ = block_.TakeConstantBufferView(*constantBuffer_, 0, 256);
}

void VYNStage::LoadTextures() {
    const std::shared_ptr<TextureLoader> loader = gpu_.GetTextureLoader();
    if (!loaded_.textures.entries.empty())
        loader->LoadContainerTextures(textures_, loaded_.textures, path_.c_str(), textureIndex_);
    // View i belongs to texture i, so a number from ChooseStageTexture indexes textureViews_
    // directly.
    for (const TextureLoader::Texture& t : textures_)
        textureViews_.push_back(block_.TakeShaderResourceView(*t));
    defaultTexture_ = GetDefaultNormalTexture(gpu_);
    defaultTextureView_ = block_.TakeShaderResourceView(*defaultTexture_);
}

void VYNStage::CreateMaterialBuffers() {
    const auto& meshMaterials = loaded_.mesh->materials;
    const std::vector<uint8_t>* map = loaded_.mapping ? &loaded_.mapping->map : nullptr;
    for (uint32_t m = 0; m < meshMaterials.size(); ++m) {
        StageMaterial material;
        material.constantBuffer =
            gpu_.CreateUploadBuffer(sizeof(StageMaterialConstants), "stage material constants");
        // Constructed in the mapped memory itself, so what an animation later writes through this
        // pointer lands in the buffer without a separate upload.
        material.constants = new (material.constantBuffer->Mapped()) StageMaterialConstants{};
        material.constantView =
            block_.TakeConstantBufferView(*material.constantBuffer, 0, kMaterialBlockBytes);
        const std::optional<size_t> texture = ChooseStageTexture(
            meshMaterials[m].layers[0].texture, map, textureViews_.size(), m, loaded_.problems);
        if (texture) material.texture0 = textureViews_[*texture];
        state_.materials.push_back(std::move(material));
    }
    // The copies have their own view handles and flags but share the constant buffers. Copying
    // them back restores textures and flags, not constants that were overwritten in the meantime.
    state_.savedMaterials = state_.materials;
}

void VYNStage::CreateDrawableParts(float scaleDownRate) {
    // Flattens the record lists: lists of 3, 0 and 2 records give 5 parts. Each part keeps a
    // pointer to its record, so loaded_.partRecords must not change while parts exist.
    for (const auto& records : loaded_.partRecords)
        for (const DrawRecord& record : records)
            parts_.push_back(std::make_unique<DrawablePart>(
                *this, record,
                ComputePartBox(loaded_.vertices, loaded_.mesh->triangles, record, scaleDownRate)));
}

// The lists receive raw pointers and must not be used after the stage is gone. The material index
// was checked when the commands were decoded, so state_.materials must not shrink.
void VYNStage::SubmitParts(DrawLists& lists) {
    for (const auto& part : parts_) {
        const std::optional<DrawListIndex> list =
            StageDrawListFor(state_.materials[part->Record().materialIndex]);
        if (list) lists[*list].push_back(part.get());
    }
}

void VYNStage::AddConstantsAnimation(uint32_t material,
                                     std::shared_ptr<VYN::TextureAnimation> animation) {
    state_.bindings.push_back(
        {material, TextureAnimationBindingKind::Constants, std::move(animation)});
}

void VYNStage::AddTextureSwapAnimation(uint32_t material,
                                       std::shared_ptr<VYN::TextureAnimation> animation) {
    state_.bindings.push_back(
        {material, TextureAnimationBindingKind::Texture0, std::move(animation)});
}

void VYNStage::DrawablePart::Draw(gfx::CommandList& list, VYNRenderer&) {
    const StageMaterial& material = stage_.state_.materials[record_->materialIndex];
    // The list skips what the previous part of the stage bound already: the buffers, the
    // topology, the stage's constants and a material shared with it.
    list.SetPrimitiveTopology(gfx::Topology::TriangleList);
    list.SetVertexBuffer(0, *stage_.vertexBuffer_);
    list.SetIndexBuffer(*stage_.indexBuffer_, 0, gfx::IndexFormat::U16);
    // Each call below sets two tables at consecutive root parameters, which works only while these
    // slots are neighbours.
    static_assert(kRootMaterial == kRootObject + 1 && kRootTexture1 == kRootTexture0 + 1);
    list.SetGraphicsRootDescriptorTables(kRootObject,
                                         {stage_.constantView_, material.constantView});
    list.SetGraphicsRootDescriptorTables(
        kRootTexture0, {material.texture0 ? material.texture0 : stage_.defaultTextureView_,
                        material.texture1 ? material.texture1 : stage_.defaultTextureView_});
    list.DrawIndexed(record_->indexCount, 1, record_->firstIndex, 0, 0);
}

}  // namespace render
