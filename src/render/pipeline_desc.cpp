#include "render/pipeline_desc.h"

namespace render {

GBufferFormats DesktopGBufferFormats() {
    return {{PixelFormat::R8G8B8A8Unorm, PixelFormat::R8G8B8A8Unorm, PixelFormat::R32Float}};
}

GBufferFormats VrGBufferFormats() {
    // The first target's format is that of the eye targets. The composite and forward
    // passes tone-map and gamma-encode already; an sRGB target would encode a second time
    // and wash the picture out. The eye bytes go unchanged into the headset's sRGB images.
    return {{PixelFormat::R8G8B8A8Unorm, PixelFormat::R8G8B8A8Unorm, PixelFormat::R32Float}};
}

std::array<PipelineStateDesc, kPipelineCount> BuildScenePipelineDescs(
    const GBufferFormats& formats) {
    using enum BlendFactor;
    std::array<PipelineStateDesc, kPipelineCount> out;

    // No.1: tessellated characters into the three G-buffer targets.
    PipelineStateDesc desc;
    desc.vertexShader = "VSMain";
    desc.hullShader = "HSMain";
    desc.domainShader = "DSMain";
    desc.pixelShader = "PSMain";
    desc.layout = InputLayoutKind::Character;
    desc.topology = PrimitiveTopology::Patch;
    desc.targets = {formats.targets[0], formats.targets[1], formats.targets[2]};
    desc.alphaToCoverage = true;
    desc.independentBlend = true;
    desc.blend[0].blendEnable = true;
    desc.blend[0].color = {SrcAlpha, InvSrcAlpha};
    desc.blend[0].alpha = {One, Zero};
    out[0] = desc;

    // No.2: forward characters, colour factors swapped; drawn into the frame's one target.
    PipelineStateDesc no2 = desc;
    no2.blend[0].color = {desc.blend[0].color.destination, desc.blend[0].color.source};
    no2.targets.resize(1);
    out[5] = no2;

    // From here on the characters' description sheds tessellation.
    desc.hullShader.clear();
    desc.domainShader.clear();
    desc.topology = PrimitiveTopology::Triangle;

    // No.3: stage into the G-buffer.
    PipelineStateDesc no3 = desc;
    no3.layout = InputLayoutKind::Stage;
    no3.vertexShader = "VSStage";
    no3.pixelShader = "PSStage";
    no3.blend[0].alpha = {SrcAlpha, One};
    out[1] = no3;

    // The remaining pipelines draw into the frame's target only.
    desc.targets.resize(1);

    // No.4: stage drawn forward.
    PipelineStateDesc no4 = desc;
    no4.layout = InputLayoutKind::Stage;
    no4.vertexShader = "VSStage";
    no4.pixelShader = "PSStage2";
    out[2] = no4;

    // No.5: the character shadow multiplies what lies below it.
    PipelineStateDesc no5 = desc;
    no5.layout = InputLayoutKind::Shadow;
    no5.vertexShader = "VSSShadow";
    no5.pixelShader = "PSSShadow";
    no5.blend = {};
    no5.independentBlend = false;
    no5.alphaToCoverage = true;
    no5.blend[0].blendEnable = true;
    no5.blend[0].color = {Zero, SrcColor};
    no5.blend[0].alpha = {SrcAlpha, One};
    no5.depthWrite = false;
    out[3] = no5;

    // No.6: stage lights.
    PipelineStateDesc no6 = desc;
    no6.layout = InputLayoutKind::Stage;
    no6.vertexShader = "VSSLight";
    no6.pixelShader = "PSSLight";
    no6.alphaToCoverage = false;
    no6.independentBlend = false;
    no6.blend[0].blendEnable = true;
    no6.blend[0].color = {SrcAlpha, InvSrcAlpha};
    no6.blend[0].alpha = {SrcAlpha, One};
    out[4] = no6;
    return out;
}

int PipelineNumber(int drawList) {
    static constexpr int kNumbers[kPipelineCount] = {1, 3, 4, 5, 6, 2};
    return kNumbers[drawList];
}

PipelineStateDesc BuildFinalPipelineDesc(const GBufferFormats& formats) {
    PipelineStateDesc desc;
    desc.vertexShader = "VSFinal";
    desc.pixelShader = "PSFinal";
    desc.layout = InputLayoutKind::Quad;
    desc.topology = PrimitiveTopology::Triangle;
    desc.targets = {formats.targets[0]};
    desc.cull = CullMode::Back;
    desc.depthTest = false;
    desc.depthWrite = false;
    desc.depthFormat = PixelFormat::None;
    return desc;
}

VertexLayout GetVertexLayout(InputLayoutKind kind) {
    using enum VertexElementFormat;
    switch (kind) {
        case InputLayoutKind::Character:
            // POSITION, WEIGHT, BONE_NO, NORMAL, TEXCOORD0, TEXCOORD1, TANGENT, BITANGENT
            return {{Float3, Float4, UShort4, Float3, Float2, Float2, Float3, Float3}, 88};
        case InputLayoutKind::Stage:
            return {{Float3, Float4, Float2}, 36};  // POSITION, COLOR, TEXCOORD0
        case InputLayoutKind::Shadow:
            // POSITION, TEXCOORD0, SHADOW_NO, BONE_NO; the vertex itself is 24 bytes
            return {{Float3, Float2, UByte, UByte}, 24};
        case InputLayoutKind::Quad:
            return {{Float3, Float2}, 20};
    }
    return {};
}

uint32_t ElementSize(VertexElementFormat format) {
    switch (format) {
        case VertexElementFormat::Float2:
            return 8;
        case VertexElementFormat::Float3:
            return 12;
        case VertexElementFormat::Float4:
            return 16;
        case VertexElementFormat::UShort4:
            return 8;
        case VertexElementFormat::UByte:
            return 1;
    }
    return 0;
}

}  // namespace render
