#pragma once
// The girls' shadows on the stage floor. Every girl casts eight textured cards, four for
// each of two of her bones; each card is flattened onto the floor plane by one of four
// fixed directional lights. All girls are one instanced draw in the forward shadow list,
// which multiplies the picture by the card texture.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/data_roots.h"
#include "platform/math.h"
#include "render/descriptor_heap.h"
#include "render/draw_list.h"
#include "render/texture_loader.h"

namespace gfx {
class Buffer;
class Device;
}  // namespace gfx

namespace render {

class GpuWrapper;

// 24 bytes; the shadow input layout reads the first 22.
struct ShadowVertex {
    float position[3];  // in the bone's space
    float texcoord[2];
    uint8_t shadowNo;  // which light (0-3)
    uint8_t boneNo;    // which of the girl's two bones (0-1)
    uint8_t unused[2];
};
static_assert(sizeof(ShadowVertex) == 24);

struct ShadowMesh {
    std::vector<ShadowVertex> vertices;
    std::vector<uint16_t> indices;
};

// Appends the card of light `light` and bone `bone`: four vertices and six indices.
void AppendShadowCard(ShadowMesh& mesh, uint32_t light, uint32_t bone);
// The eight cards: lights 0-3 of bone 0, then of bone 1.
ShadowMesh BuildShadowMesh();

// The constants of the shadow shaders (b1): matrices in the row-vector layout.
struct ShadowConstants {
    static constexpr uint32_t kMaxGirls = 24;
    platform::Matrix lights[4];            // each light's projection onto the floor
    platform::Matrix bones[kMaxGirls][2];  // girl g is instance g
};
static_assert(sizeof(ShadowConstants) == 3328);

// The direction (w = 0) toward light n.
platform::Vector4 ShadowLightDirection(uint32_t light);
// Projects a point (row vector, w = 1) along `light` onto the floor y = stageHeight + 0.3;
// the result is divided by its w.
platform::Matrix ShadowProjection(const platform::Vector4& light, float stageHeight);
// A bone's matrix with its heading about the vertical taken out, so that the cards keep
// facing the fixed lights whichever way the girl turns; its translation stays.
platform::Matrix ShadowBoneMatrix(const platform::Matrix& bone);

// The data-set root whose com/effect_tex.gtf the shadow reads: the second data set's when
// it is installed, else the first's.
std::string ShadowDataRoot(const platform::DataSetPresence& sets);

// An upload buffer of the shadow, mapped for its life. Failure to make or map it throws
// platform::FatalError naming `what`.
std::unique_ptr<gfx::Buffer> CreateShadowBuffer(gfx::Device& device, uint64_t size,
                                                const std::string& what);

class StageShadow final : public Drawable {
public:
    static constexpr uint32_t kMaxGirls = ShadowConstants::kMaxGirls;
    static constexpr uint32_t kIndexCount = 48;
    static constexpr size_t kTextureIndex = 2;  // of com/effect_tex.gtf

    // Builds the mesh, the constants (light matrices for the floor at `stageHeight` + 0.3)
    // and the texture from `dataRoot`/com/effect_tex.gtf. A buffer that cannot be made
    // throws platform::FatalError; a missing texture is logged and no shadow is drawn.
    StageShadow(GpuWrapper& gpu, float stageHeight, const std::string& dataRoot);
    ~StageShadow();
    StageShadow(const StageShadow&) = delete;
    StageShadow& operator=(const StageShadow&) = delete;

    // Writes girl `girl`'s two shadow bones (world matrices). Safe from one thread per girl.
    // A girl past the last slot is refused (false; logged once).
    bool Update(uint32_t girl, const platform::Matrix bones[2]);
    // One instance per girl, 0 to 24 (more is cut to 24, logged).
    void SetInstanceCount(int32_t count);
    int32_t InstanceCount() const { return instanceCount_; }

    // Records the instanced draw; nothing without girls or without a texture.
    void Draw(gfx::CommandList& list, VYNRenderer& renderer) override;

    const ShadowConstants& Constants() const { return *constants_; }
    bool HasTexture() const { return texture_ != nullptr; }

private:
    void CreateMesh(gfx::Device& device);
    void CreateConstantBuffer(gfx::Device& device, float stageHeight);
    void LoadTexture(GpuWrapper& gpu, const std::string& dataRoot);

    DescriptorBlock block_;  // 0 the constants, 1 the texture
    std::unique_ptr<gfx::Buffer> vertexBuffer_;
    std::unique_ptr<gfx::Buffer> indexBuffer_;
    std::unique_ptr<gfx::Buffer> constantBuffer_;
    ShadowConstants* constants_ = nullptr;
    gfx::DescriptorHandle constantView_;
    TextureLoader::Texture texture_;
    gfx::DescriptorHandle textureView_;
    int32_t instanceCount_ = 0;
    std::atomic<bool> warnedGirl_{false};
};

}  // namespace render
