#pragma once
// Value descriptions of the renderer's pipeline states. The scene pipelines are derived one
// from another, so the derivation is plain data that can be checked on its own; the GPU
// layer translates each description into a pipeline.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace render {

enum class PixelFormat : uint8_t { None, R8G8B8A8Unorm, R8G8B8A8Srgb, R32Float, D32Float };

enum class BlendFactor : uint8_t { Zero, One, SrcAlpha, InvSrcAlpha, SrcColor };

enum class InputLayoutKind : uint8_t { Character, Stage, Shadow, Quad };

enum class PrimitiveTopology : uint8_t { Triangle, Patch };

enum class CullMode : uint8_t { None, Back };

struct BlendEquation {
    BlendFactor source = BlendFactor::One;
    BlendFactor destination = BlendFactor::Zero;
    bool operator==(const BlendEquation&) const = default;  // the operation is always add
};

struct TargetBlend {
    bool blendEnable = false;
    BlendEquation color;
    BlendEquation alpha;
    uint8_t writeMask = 0xF;
    bool operator==(const TargetBlend&) const = default;
};

inline constexpr int kMaxTargets = 8;

struct PipelineStateDesc {
    std::string vertexShader, hullShader, domainShader, pixelShader;  // "" = no stage
    InputLayoutKind layout = InputLayoutKind::Character;
    PrimitiveTopology topology = PrimitiveTopology::Triangle;
    std::vector<PixelFormat> targets;
    bool alphaToCoverage = false;
    bool independentBlend = false;
    std::array<TargetBlend, kMaxTargets> blend{};
    CullMode cull = CullMode::None;
    bool depthTest = true;
    bool depthWrite = true;
    PixelFormat depthFormat = PixelFormat::D32Float;
};

struct GBufferFormats {
    std::array<PixelFormat, 3> targets;
};
GBufferFormats DesktopGBufferFormats();
GBufferFormats VrGBufferFormats();

// Number of draw lists and scene pipelines; a draw list is drawn with the pipeline of its index.
inline constexpr int kPipelineCount = 6;

// The six scene pipelines, indexed by draw list.
std::array<PipelineStateDesc, kPipelineCount> BuildScenePipelineDescs(
    const GBufferFormats& formats);
// The number a pipeline goes by in messages ("No.1" is draw list 0, "No.2" list 5, ...).
int PipelineNumber(int drawList);
// The composite pass.
PipelineStateDesc BuildFinalPipelineDesc(const GBufferFormats& formats);

// Vertex input of each layout: (location-ordered) element formats and the stride.
enum class VertexElementFormat : uint8_t { Float2, Float3, Float4, UShort4, UByte };
struct VertexLayout {
    std::vector<VertexElementFormat> elements;  // offsets packed in order
    uint32_t stride;
};
VertexLayout GetVertexLayout(InputLayoutKind kind);
uint32_t ElementSize(VertexElementFormat format);

}  // namespace render
