/*
 * Draws shadows as textured cards that projection matrices flatten onto the floor. The constructor
 * builds a fixed mesh of cards, one per pair of light and bone, fills in the light projections and
 * takes one texture from the effect set. Each vertex carries its light and bone number, matching
 * the indices of the matrices in the constant block. Update writes the bone matrices of one girl
 * into the mapped block, SetInstanceCount sets how many girls are drawn, and Draw records them all
 * as one instanced call. A buffer that cannot be made throws, whereas an unusable texture only
 * turns the drawing off.
 */
#include "render/stage_shadow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <fmt/format.h>

#include "platform/fatal_error.h"
#include "platform/log.h"
#include "render/gfx/gfx.h"
#include "render/gpu_wrapper.h"
#include "render/shader_interface.h"
#include "render/texture_set.h"

namespace render {

void AppendShadowCard(ShadowMesh& mesh, uint32_t light, uint32_t bone) {
    // Bone 1 gets the mirror image in x of bone 0's card: for lights 0 and 1 the left and right
    // corners swap, for lights 2 and 3 the card stands at x = 1 instead of -1.
    const float s = bone == 0 ? 1.0f : -1.0f;
    // Lights 0 and 1 shine along z onto a card across x; lights 2 and 3 along x onto a
    // card across z.
    const bool acrossX = light < 2;
    const float corners[4][3] = {
        {acrossX ? 12 * s : -s, -30.0f, acrossX ? 0.0f : 12.0f},
        {acrossX ? 12 * s : -s, -65.0f, acrossX ? 0.0f : 12.0f},
        {acrossX ? -12 * s : -s, -30.0f, acrossX ? 0.0f : -12.0f},
        {acrossX ? -12 * s : -s, -65.0f, acrossX ? 0.0f : -12.0f},
    };
    static constexpr float kTexcoords[4][2] = {
        {0.25f, 0.55f}, {0.25f, 0.25f}, {0.75f, 0.55f}, {0.75f, 0.25f}};
    // Indices are relative to the whole mesh, so each card starts at the vertices already there:
    // the third card has b = 8 and adds 8, 10, 9, 9, 10, 11.
    const uint16_t b = static_cast<uint16_t>(mesh.vertices.size());
    for (int i = 0; i < 4; ++i) {
        ShadowVertex v{};
        std::copy(corners[i], corners[i] + 3, v.position);
        std::copy(kTexcoords[i], kTexcoords[i] + 2, v.texcoord);
        v.shadowNo = static_cast<uint8_t>(light);
        v.boneNo = static_cast<uint8_t>(bone);
        mesh.vertices.push_back(v);
    }
    for (uint16_t i : {0, 2, 1, 1, 2, 3}) mesh.indices.push_back(static_cast<uint16_t>(b + i));
}

// 2 bones by 4 lights make 8 cards, so 32 vertices and 48 indices. The kIndexCount that Draw uses
// has to agree with this.
ShadowMesh BuildShadowMesh() {
    ShadowMesh mesh;
    for (uint32_t bone = 0; bone < 2; ++bone)
        for (uint32_t light = 0; light < 4; ++light) AppendShadowCard(mesh, light, bone);
    return mesh;
}

// The zero in w makes each light a direction rather than a position.
platform::Vector4 ShadowLightDirection(uint32_t light) {
    static constexpr platform::Vector4 kLights[4] = {
        {0, 0.5f, 1, 0}, {0, 0.5f, -1, 0}, {1, 0.5f, 0, 0}, {-1, 0.5f, 0, 0}};
    return kLights[light % 4];
}

// Builds d * identity minus the product of plane and light, for row vectors, where d is plane ·
// light, here 0.5 for all four lights. With stageHeight 0 and light 0, the point (0, 10.3, 0)
// becomes (0, 0.15, -10) with w 0.5, which divides to (0, 0.3, -20): on the floor plane, shifted
// along z.
platform::Matrix ShadowProjection(const platform::Vector4& light, float stageHeight) {
    // The floor plane (0, 1, 0, -0.3 - stageHeight); its normal already has length 1.
    const platform::Vector4 plane{0, 1, 0, -0.3f - stageHeight};
    float d = 0;
    for (int i = 0; i < 4; ++i) d += plane[i] * light[i];
    platform::Matrix s;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            s.m[row][col] = -plane[row] * light[col] + (row == col ? d : 0.0f);
    return s;
}

// Takes the bone's turn about the y axis out again, so the card keeps its heading towards the
// lights while the bone's position stays. A bone turned by 90 degrees has m[2][0] = 1 and m[2][2]
// = 0; theta is then 90 degrees, and rows 0 and 2 of the product come out as the plain x and z
// axes.
platform::Matrix ShadowBoneMatrix(const platform::Matrix& bone) {
    const float theta = std::atan2(bone.m[2][0], bone.m[2][2]);
    const float c = std::cos(theta), s = std::sin(theta);
    platform::Matrix r = platform::Matrix::Identity();
    r.m[0][0] = c;
    r.m[0][2] = s;
    r.m[2][0] = -s;
    r.m[2][2] = c;
    return r * bone;
}

std::string ShadowDataRoot(const platform::DataSetPresence& sets) {
    return sets.tulo ? platform::GetTuloDataRoot() : platform::GetVorlDataRoot();
}

// Reports both a failed creation and a missing mapping as FatalError, so callers can write to
// Mapped() without a check.
std::unique_ptr<gfx::Buffer> CreateShadowBuffer(gfx::Device& device, uint64_t size,
                                                const std::string& what) {
    std::unique_ptr<gfx::Buffer> buffer;
    try {
        gfx::BufferDesc desc;
        desc.size = size;
        desc.memory = gfx::MemoryUsage::Upload;
        desc.name = "shadow " + what;
        buffer = std::make_unique<gfx::Buffer>(device, desc);
    } catch (const std::exception& e) {
        throw platform::FatalError(1, {fmt::format("影の{}を作成できません。{}", what, e.what())});
    }
    if (!buffer->Mapped())
        throw platform::FatalError(1, {fmt::format("影の{}をMapできません。", what)});
    return buffer;
}

// Two descriptors: one for the constants, one for the texture.
StageShadow::StageShadow(GpuWrapper& gpu, float stageHeight, const std::string& dataRoot)
    : block_(AllocateDescriptorBlock(2)) {
    CreateMesh(gpu.GetDevice());
    CreateConstantBuffer(gpu.GetDevice(), stageHeight);
    LoadTexture(gpu, dataRoot);
}

StageShadow::~StageShadow() = default;

void StageShadow::CreateMesh(gfx::Device& device) {
    const ShadowMesh mesh = BuildShadowMesh();
    const size_t vertexBytes = mesh.vertices.size() * sizeof(ShadowVertex);
    const size_t indexBytes = mesh.indices.size() * sizeof(uint16_t);
    vertexBuffer_ = CreateShadowBuffer(device, vertexBytes, "頂点バッファ");
    std::memcpy(vertexBuffer_->Mapped(), mesh.vertices.data(), vertexBytes);
    indexBuffer_ = CreateShadowBuffer(device, indexBytes, "インデックスバッファ");
    std::memcpy(indexBuffer_->Mapped(), mesh.indices.data(), indexBytes);
}

void StageShadow::CreateConstantBuffer(gfx::Device& device, float stageHeight) {
    constantBuffer_ = CreateShadowBuffer(device, sizeof(ShadowConstants), "定数バッファ");
    constants_ = new (constantBuffer_->Mapped()) ShadowConstants();
    // The projections are computed only here, so another stage height needs a new StageShadow.
    for (uint32_t n = 0; n < 4; ++n)
        constants_->lights[n] = ShadowProjection(ShadowLightDirection(n), stageHeight);
    constantView_ = block_.TakeConstantBufferView(*constantBuffer_, 0, sizeof(ShadowConstants));
}

// On either failure texture_ stays empty, which is what Draw tests; Update and SetInstanceCount
// work regardless.
void StageShadow::LoadTexture(GpuWrapper& gpu, const std::string& dataRoot) {
    const std::string path = dataRoot + "/com/effect_tex.gtf";
    bool unreadable = false;
    const std::vector<TextureLoader::Texture> textures =
        LoadTextureSetFileOrWarn(*gpu.GetTextureLoader(), path, path, [&](const std::exception& e) {
            platform::Log()->error("shadow: {} cannot be read ({}); no shadows are drawn", path,
                                   e.what());
            unreadable = true;
        });
    if (unreadable) return;
    if (textures.size() <= kTextureIndex) {
        platform::Log()->error(
            "shadow: {} has {} textures, the shadow is texture {}; no "
            "shadows are drawn",
            path, textures.size(), kTextureIndex);
        return;
    }
    texture_ = textures[kTextureIndex];
    textureView_ = block_.TakeShaderResourceView(*texture_);
}

bool StageShadow::Update(uint32_t girl, const platform::Matrix bones[2]) {
    if (girl >= kMaxGirls) {
        // The exchange lets only the first girl out of range be logged, however often Update is
        // called.
        if (!warnedGirl_.exchange(true))
            platform::Log()->warn("shadow: girl {} has no slot (at most {} girls)", girl,
                                  kMaxGirls);
        return false;
    }
    for (int k = 0; k < 2; ++k) constants_->bones[girl][k] = ShadowBoneMatrix(bones[k]);
    return true;
}

void StageShadow::SetInstanceCount(int32_t count) {
    const int32_t limit = static_cast<int32_t>(kMaxGirls);
    if (count > limit)
        platform::Log()->warn("shadow: {} girls, only {} have shadows", count, limit);
    // A negative count becomes 0, for which Draw records nothing.
    instanceCount_ = std::clamp(count, 0, limit);
}

void StageShadow::Draw(gfx::CommandList& list, VYNRenderer&) {
    if (instanceCount_ < 1 || !texture_) return;
    list.SetGraphicsRootDescriptorTable(kRootObject, constantView_);
    list.SetGraphicsRootDescriptorTable(kRootTexture0, textureView_);
    list.SetPrimitiveTopology(gfx::Topology::TriangleList);
    list.SetVertexBuffer(0, *vertexBuffer_);
    list.SetIndexBuffer(*indexBuffer_, 0, gfx::IndexFormat::U16);
    list.DrawIndexed(kIndexCount, static_cast<uint32_t>(instanceCount_), 0, 0, 0);
}

}  // namespace render
