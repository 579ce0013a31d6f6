#pragma once
// The character model family: an extractor turns one asset into a model (GPU buffers,
// textures and materials, drawn by the scene renderer), an armature and a physics body.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "physics/body_set.h"
#include "render/descriptor_heap.h"
#include "render/draw_list.h"
#include "render/renderer_param.h"
#include "render/shader_interface.h"
#include "render/texture_loader.h"

namespace render {
class GpuWrapper;
}  // namespace render
namespace gfx {
class Buffer;
}

namespace VYNHostGirl {

class Armature;
class Model;
class PhysicsBody;

// The 256-byte constant block of a material (floats named in render/shader_interface.h).
struct MaterialConstants {
    float values[render::kMaterialFloatCount] = {};
};
static_assert(sizeof(MaterialConstants) == render::kMaterialBlockBytes);

struct ModelMaterial {
    gfx::DescriptorHandle baseTexture;    // root table 4; none: the default texture
    gfx::DescriptorHandle normalTexture;  // root table 5; none: the default normal texture
    gfx::DescriptorHandle extraTexture;   // root table 6; none: the black texture
    float* constants = nullptr;           // the mapped material block
    std::unique_ptr<gfx::Buffer> constantBuffer;
    gfx::DescriptorHandle constantBufferView;  // root table 2
    bool forward = false;                      // drawn in the forward pass

    ModelMaterial();
    ModelMaterial(ModelMaterial&&) noexcept;
    ModelMaterial& operator=(ModelMaterial&&) noexcept;
    ~ModelMaterial();
};

class Extractor {
public:
    virtual ~Extractor() = default;
    virtual std::unique_ptr<Model> CreateModel() = 0;
    virtual std::unique_ptr<Armature> CreateArmature() = 0;
    // The physics body bound to `armature`; null for none.
    virtual std::unique_ptr<PhysicsBody> GetPhysicsBody(Armature* armature) = 0;

    render::DescriptorBlock* descriptorBlock = nullptr;  // the owner's; set before any other call
    render::GpuWrapper* gpu = nullptr;
    physics::PhysicsWorld* physics = nullptr;  // null for parts without physics
    uint32_t hg = 0;                           // host girl 0-22
    uint32_t hg_state = 0;                     // texture variant 0-3
};

class Model {
public:
    virtual ~Model();
    // Puts the model's drawables into the renderer's draw lists, drawn with `armature`.
    virtual void AddToRenderer(render::DrawLists& lists, Armature* armature) = 0;
    // Ambient (3), specular value (13) and rate (14) into every material's block.
    virtual void SetRenderParams(const render::RendererParam& p);

    render::GpuWrapper* gpu = nullptr;
    std::vector<render::TextureLoader::Texture> textures;
    std::vector<gfx::DescriptorHandle> textureViews;  // textureViews[i] shows textures[i]
    std::vector<ModelMaterial> materials;
};

// The bodies, joints and aggregates of one character part in its girl's physics world:
// kinematic bodies follow bones, dynamic bodies drive them. The part owns them all; its
// joints leave the world before the bodies they hold.
class PhysicsBody {
public:
    PhysicsBody(physics::PhysicsWorld* world, Armature* armature)
        : physics(world), armature(armature) {}
    virtual ~PhysicsBody();
    PhysicsBody(const PhysicsBody&) = delete;
    PhysicsBody& operator=(const PhysicsBody&) = delete;

    // Takes every joint, body and aggregate out of the world and forgets them.
    virtual void Release();
    // Each kinematic body moves towards its bone's current pose by the next step.
    void FollowBones();
    // Each dynamic body that drives a bone writes its pose into the armature.
    void ApplyToBones();

    physics::BodySet bodies;
    physics::PhysicsWorld* physics;
    Armature* armature;
};

// Helpers shared by the extractors; views come from the extractor's descriptor block.

// A fresh 256-byte constant buffer for `material`, mapped into `constants`, with its view.
// A buffer that cannot be made or mapped is fatal (platform::FatalError).
void CreateRenderParamBuffer(Extractor& extractor, ModelMaterial& material);
// Takes `buffer` as the material's constant buffer (fatal when it is not mapped).
void AdoptRenderParamBuffer(render::DescriptorBlock& block, ModelMaterial& material,
                            std::unique_ptr<gfx::Buffer> buffer);
// A shader-resource view of `texture`, appended to the model's views and returned.
gfx::DescriptorHandle CreateTextureView(Extractor& extractor, Model& model,
                                        const render::TextureLoader::Texture& texture);

}  // namespace VYNHostGirl
