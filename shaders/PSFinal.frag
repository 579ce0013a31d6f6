#version 450
#extension GL_GOOGLE_include_directive : require
// Composite: the G-buffer colour (linear light, stored under the 2.2 curve) is tone-mapped,
// then outlined: a pixel nearer than a neighbour by more than OutlineThreshold (view depth,
// in the units drawn) is on a silhouette and takes its material's outline colour, as opaque
// as the second target's alpha says (0 for the stage). Nothing drawn reads as far away.
#include "render/shader_interface.h"
#include "tonemap.glsl"
#include "colour.glsl"

layout(set = VYN_FINAL_SET_CONSTANTS, binding = 0, std140) uniform FinalPassConstants {
    float outlineThreshold;
} finalPass;

layout(set = VYN_FINAL_SET_TONEMAP, binding = 0, std140) uniform TonemapParams {
    TONEMAP_FIELDS
} tonemap;

layout(set = VYN_FINAL_SET_GBUFFER, binding = 0) uniform texture2D gColor;
layout(set = VYN_FINAL_SET_GBUFFER + 1, binding = 0) uniform texture2D gOutline;
layout(set = VYN_FINAL_SET_GBUFFER + 2, binding = 0) uniform texture2D gDepth;
layout(set = VYN_FINAL_SET_SAMPLER, binding = 0) uniform sampler gSampler;

layout(location = 0) in vec2 inTexcoord;
layout(location = 0) out vec4 outColor;

float Distance(ivec2 p) {
    float d = abs(texelFetch(sampler2D(gDepth, gSampler), p, 0).r);
    return d > 0.0 ? d : 3.0e38;
}

void main() {
    ivec2 size = textureSize(sampler2D(gColor, gSampler), 0);
    ivec2 p = clamp(ivec2(inTexcoord * vec2(size)), ivec2(0), size - 1);
    vec4 color = texelFetch(sampler2D(gColor, gSampler), p, 0);
    TonemapValues t = TONEMAP_VALUES(tonemap);
    vec3 c = ApplyTonemap(DecodeStored(color.rgb), t);

    vec4 outline = texelFetch(sampler2D(gOutline, gSampler), p, 0);
    if (outline.a > 0.0) {
        float near = Distance(p);
        float jump = 0.0;
        // A line of a pixel at 360 rows, two at 720, three from 1080 on.
        int width = clamp(size.y / 360, 1, 3);
        for (int y = -width; y <= width; ++y)
            for (int x = -width; x <= width; ++x) {
                ivec2 q = clamp(p + ivec2(x, y), ivec2(0), size - 1);
                jump = max(jump, Distance(q) - near);
            }
        if (jump > finalPass.outlineThreshold)
            c = mix(c, ApplyTonemap(DecodeAuthored(outline.rgb), t), clamp(outline.a, 0.0, 1.0));
    }
    outColor = vec4(c, 1.0);
}
