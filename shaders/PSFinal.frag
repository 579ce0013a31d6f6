#version 450
#extension GL_GOOGLE_include_directive : require
// Composite: the G-buffer colour is tone-mapped, then outlined where the view depth jumps
// by more than OutlineThreshold between neighbouring pixels; the outline factor kept in
// the normal target's alpha says how dark the line gets (0 for the stage).
#include "render/shader_interface.h"
#include "tonemap.glsl"

layout(set = VYN_FINAL_SET_CONSTANTS, binding = 0, std140) uniform FinalPassConstants {
    float outlineThreshold;
} finalPass;

layout(set = VYN_FINAL_SET_TONEMAP, binding = 0, std140) uniform TonemapParams {
    TONEMAP_FIELDS
} tonemap;

layout(set = VYN_FINAL_SET_GBUFFER, binding = 0) uniform texture2D gColor;
layout(set = VYN_FINAL_SET_GBUFFER + 1, binding = 0) uniform texture2D gNormal;
layout(set = VYN_FINAL_SET_GBUFFER + 2, binding = 0) uniform texture2D gDepth;
layout(set = VYN_FINAL_SET_SAMPLER, binding = 0) uniform sampler gSampler;

layout(location = 0) in vec2 inTexcoord;
layout(location = 0) out vec4 outColor;

void main() {
    ivec2 size = textureSize(sampler2D(gColor, gSampler), 0);
    ivec2 p = clamp(ivec2(inTexcoord * vec2(size)), ivec2(0), size - 1);
    vec4 color = texelFetch(sampler2D(gColor, gSampler), p, 0);
    vec3 c = ApplyTonemap(color.rgb, TONEMAP_VALUES(tonemap));

    float depth = texelFetch(sampler2D(gDepth, gSampler), p, 0).r;
    float strength = texelFetch(sampler2D(gNormal, gSampler), p, 0).a;
    float jump = 0.0;
    const ivec2 offsets[4] = ivec2[](ivec2(1, 0), ivec2(-1, 0), ivec2(0, 1), ivec2(0, -1));
    for (int i = 0; i < 4; ++i) {
        ivec2 q = clamp(p + offsets[i], ivec2(0), size - 1);
        jump = max(jump, abs(texelFetch(sampler2D(gDepth, gSampler), q, 0).r - depth));
        strength = max(strength, texelFetch(sampler2D(gNormal, gSampler), q, 0).a);
    }
    if (jump > finalPass.outlineThreshold) c *= 1.0 - clamp(strength, 0.0, 1.0);
    outColor = vec4(c, 1.0);
}
