/*
 * Holds the shared behaviour of models, their materials and their physics bodies. A material's
 * constants live in a mapped upload buffer, so SetRenderParams writes straight into the memory its
 * constant buffer view describes. PhysicsBody carries matrices both ways: FollowBones from the
 * bones to the kinematic bodies, ApplyToBones from the bodies back to the bones. The free
 * functions create buffers and views for an extractor, whose descriptorBlock must be set
 * beforehand.
 */
#include "characters/model.h"

#include "characters/armature.h"
#include "platform/fatal_error.h"
#include "render/gfx/gfx.h"
#include "render/gpu_wrapper.h"

namespace VYNHostGirl {

ModelMaterial::ModelMaterial() = default;
// Moving hands over the buffer without relocating its mapped memory, so `constants` stays valid in
// the new owner.
ModelMaterial::ModelMaterial(ModelMaterial&&) noexcept = default;
ModelMaterial& ModelMaterial::operator=(ModelMaterial&&) noexcept = default;
ModelMaterial::~ModelMaterial() = default;

Model::~Model() = default;

void Model::SetRenderParams(const render::RendererParam& p) {
    for (ModelMaterial& m : materials) {
        // Null until a buffer has been adopted; such a material has nothing to write to.
        if (!m.constants) continue;
        m.constants[render::kMaterialAmbient] = p[3];
        m.constants[render::kMaterialSpecularValue] = p[13];
        m.constants[render::kMaterialSpecularRate] = p[14];
    }
}

PhysicsBody::~PhysicsBody() = default;  // the body set lets go in its safe order

void PhysicsBody::Release() {
    bodies.Release();
}

void PhysicsBody::FollowBones() {
    if (!armature) return;
    for (const auto& body : bodies.kinematicBodies) {
        platform::Matrix m;
        armature->GetBoneMatrix(body->boneId, m);
        physics::FollowBone(*body, m);
    }
}

void PhysicsBody::ApplyToBones() {
    if (!armature) return;
    // The `physics::` prefix is needed, as the bare name would find this method. The armature
    // pointer is copied into the lambda.
    physics::ApplyToBones(bodies, [a = armature](int bone, const platform::Matrix& world) {
        a->SetBoneWorldMatrix(uint32_t(bone), world);
    });
}

// The old buffer and pointer are cleared first, so when creating the new buffer fails the material
// has no constants and SetRenderParams skips it. The Vulkan error becomes a FatalError.
void CreateRenderParamBuffer(Extractor& extractor, ModelMaterial& material) {
    material.constantBuffer.reset();
    material.constants = nullptr;
    std::unique_ptr<gfx::Buffer> buffer;
    try {
        gfx::BufferDesc desc;
        desc.size = sizeof(MaterialConstants);
        desc.memory = gfx::MemoryUsage::Upload;
        desc.usage = gfx::kBufferConstants;
        desc.name = "renderParamResource";
        buffer = std::make_unique<gfx::Buffer>(extractor.gpu->GetDevice(), desc);
    } catch (const gfx::VulkanError&) {
        throw platform::FatalError(1, {"内部エラー。CreateCommittedResourceに失敗。"});
    }
    AdoptRenderParamBuffer(*extractor.descriptorBlock, material, std::move(buffer));
}

void AdoptRenderParamBuffer(render::DescriptorBlock& block, ModelMaterial& material,
                            std::unique_ptr<gfx::Buffer> buffer) {
    if (!buffer || !buffer->Mapped())
        throw platform::FatalError(1, {"内部エラー。renderParamResource->Mapに失敗。"});
    // A new upload buffer is not guaranteed to hold zeros here; the block starts as 0.0.
    material.constants = (new (buffer->Mapped()) MaterialConstants{})->values;
    // The view must be taken before the move below, which leaves `buffer` null.
    material.constantBufferView =
        block.TakeConstantBufferView(*buffer, 0, sizeof(MaterialConstants));
    material.constantBuffer = std::move(buffer);
}

gfx::DescriptorHandle CreateTextureView(Extractor& extractor, Model& model,
                                        const render::TextureLoader::Texture& texture) {
    const gfx::DescriptorHandle view = extractor.descriptorBlock->TakeShaderResourceView(*texture);
    // The model keeps the handles of its views; their descriptors come from the extractor's block
    // and count against its capacity.
    model.textureViews.push_back(view);
    return view;
}

}  // namespace VYNHostGirl
