// Tone-map parameters of the forward passes (the composite reads the same block).
#include "tonemap.glsl"
layout(set = 3, binding = 0, std140) uniform TonemapParams {
    float gamma;
    float exposure;
    float saturation;
    float bleach;
    float defog;
    vec3 fogColor;
} tonemap;

vec3 ForwardTonemap(vec3 c) {
    TonemapValues t = TonemapValues(tonemap.gamma, tonemap.exposure, tonemap.saturation,
                                    tonemap.bleach, tonemap.defog, tonemap.fogColor);
    return ApplyTonemap(c, t);
}
