// What the shaders and the CPU share: the descriptor slots of both root signatures, the
// constant blocks and the floats of the material block.
//
// The shaders include this file too (shaders/*.glsl), so everything outside the C++ section
// is plain preprocessor lines that GLSL understands; hence the include guard.
#ifndef VYN_RENDER_SHADER_INTERFACE_H
#define VYN_RENDER_SHADER_INTERFACE_H

// Main root signature: root table n (one descriptor each) is descriptor set n of the scene
// shaders; the static samplers follow as one more set.
#define VYN_SET_SCENE 0     // b0 SceneConstants of the frame and eye
#define VYN_SET_OBJECT 1    // b1 per-object block (bones, stage world, shadow constants)
#define VYN_SET_MATERIAL 2  // b2 material block
#define VYN_SET_TONEMAP 3   // b3 TonemapParams (forward passes)
#define VYN_SET_TEXTURE0 4  // t0
#define VYN_SET_TEXTURE1 5  // t1
#define VYN_SET_TEXTURE2 6  // t2
#define VYN_SET_SAMPLERS 7  // s0 anisotropic wrap at binding 0, s1 clamp at binding 1

// Composite root signature: table 0 holds FinalPassConstants and TonemapParams (sets 0
// and 1), table 1 the three G-buffer views of one set (sets 2 to 4); the sampler follows.
#define VYN_FINAL_SET_CONSTANTS 0
#define VYN_FINAL_SET_TONEMAP 1
#define VYN_FINAL_SET_GBUFFER 2  // colour; normal and depth follow
#define VYN_FINAL_SET_SAMPLER 5

// The character material block: 256 bytes, 64 floats; unlisted floats stay 0.
#define VYN_MATERIAL_LIGHT_RAY 0  // 0-2: light ray direction
#define VYN_MATERIAL_AMBIENT 3
#define VYN_MATERIAL_OUTLINE_COLOR 4   // 4-6 r, g, b; 7 is 1.0
#define VYN_MATERIAL_HAIR_HIGHLIGHT 8  // 8-10: position, sharpness, intensity
#define VYN_MATERIAL_DIFFUSE_THRESHOLD 11
#define VYN_MATERIAL_OUTLINE_FACTOR 12  // also the outline strength of the composite
#define VYN_MATERIAL_SPECULAR_VALUE 13
#define VYN_MATERIAL_SPECULAR_RATE 14
#define VYN_MATERIAL_FLOAT_COUNT 64

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>

namespace render {

// Root tables of the main root signature.
enum RootSlot : uint32_t {
    kRootSceneConstants = VYN_SET_SCENE,
    kRootObject = VYN_SET_OBJECT,
    kRootMaterial = VYN_SET_MATERIAL,
    kRootTonemap = VYN_SET_TONEMAP,
    kRootTexture0 = VYN_SET_TEXTURE0,
    kRootTexture1 = VYN_SET_TEXTURE1,
    kRootTexture2 = VYN_SET_TEXTURE2,
    kRootTableCount = 7,
};
static_assert(VYN_SET_SAMPLERS == kRootTableCount);

// Root tables of the composite root signature.
enum FinalRootSlot : uint32_t {
    kFinalRootConstants = 0,  // FinalPassConstants, TonemapParams
    kFinalRootGBuffer = 1,    // the three targets of one G-buffer set
    kFinalRootTableCount = 2,
};
static_assert(VYN_FINAL_SET_TONEMAP == VYN_FINAL_SET_CONSTANTS + 1);
static_assert(VYN_FINAL_SET_SAMPLER == VYN_FINAL_SET_GBUFFER + 3);

// b0 of the geometry and forward passes. Matrices are stored row by row for row vectors.
struct SceneConstants {
    float view[16];
    float projection[16];
    float cameraPosition[3];
    float reserved0;
    float viewDirection[3];
    float reserved1;
    float scaleDownRate;
    float renderWidth;
    float renderHeight;
    float reserved2;
    float tessellation_factor_outside;
    float tessellation_factor_inside;
    float reserved3[18];
};
// The offsets written in shaders/scene.glsl.
static_assert(sizeof(SceneConstants) == 256);
static_assert(offsetof(SceneConstants, projection) == 64);
static_assert(offsetof(SceneConstants, cameraPosition) == 128);
static_assert(offsetof(SceneConstants, viewDirection) == 144);
static_assert(offsetof(SceneConstants, scaleDownRate) == 160);
static_assert(offsetof(SceneConstants, renderWidth) == 164);
static_assert(offsetof(SceneConstants, renderHeight) == 168);
static_assert(offsetof(SceneConstants, tessellation_factor_outside) == 176);
static_assert(offsetof(SceneConstants, tessellation_factor_inside) == 180);

// b0 of the composite.
struct FinalPassConstants {
    float OutlineThreshold = 0;
    uint8_t reserved[252] = {};
};
static_assert(sizeof(FinalPassConstants) == 256);

// b1 of the composite, b3 of the forward passes; the fields of TONEMAP_FIELDS in
// shaders/tonemap.glsl. The defaults grade nothing: the colour textures are decoded with the
// 2.2 curve that Gamma 2.2 encodes with again.
struct TonemapParams {
    float Gamma = 2.2f;
    float Exposure = 0.0f;
    float Saturation = 1.0f;
    float Bleach = 0.0f;
    float Defog = 0.0f;
    float FogColor[3] = {0, 0, 0};
    uint8_t reserved[224] = {};
};
static_assert(sizeof(TonemapParams) == 256);
static_assert(offsetof(TonemapParams, FogColor) == 20);

// Every material constant buffer (character or stage) is one 256-byte block.
inline constexpr uint32_t kMaterialBlockBytes = 256;

// Float indices of the character material block (b2 of PSMain).
enum MaterialFloat : uint32_t {
    kMaterialLightRay = VYN_MATERIAL_LIGHT_RAY,
    kMaterialAmbient = VYN_MATERIAL_AMBIENT,
    kMaterialOutlineColor = VYN_MATERIAL_OUTLINE_COLOR,
    kMaterialHairHighlight = VYN_MATERIAL_HAIR_HIGHLIGHT,
    kMaterialDiffuseThreshold = VYN_MATERIAL_DIFFUSE_THRESHOLD,
    kMaterialOutlineFactor = VYN_MATERIAL_OUTLINE_FACTOR,
    kMaterialSpecularValue = VYN_MATERIAL_SPECULAR_VALUE,
    kMaterialSpecularRate = VYN_MATERIAL_SPECULAR_RATE,
    kMaterialFloatCount = VYN_MATERIAL_FLOAT_COUNT,
};
static_assert(kMaterialFloatCount * sizeof(float) == kMaterialBlockBytes);

// The start of a stage material's block (b2 of the stage shaders, shaders/stage.glsl).
struct StageMaterialConstants {
    float parameter = 0.0f;  // 1.0 while the second data set's stage effects are on
    float uOffset = 0.0f;
    float vOffset = 0.0f;
    float uScale = 1.0f;
    float vScale = 1.0f;
    float picture = 0.0f;  // 1.0: texture 0 is a finished picture (a monitor), not graded again
};
static_assert(sizeof(StageMaterialConstants) == 24);
static_assert(sizeof(StageMaterialConstants) <= kMaterialBlockBytes);

}  // namespace render

#endif  // __cplusplus
#endif  // VYN_RENDER_SHADER_INTERFACE_H
