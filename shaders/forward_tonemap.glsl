// Tone-map parameters of the forward passes (the composite reads the same block).
#include "tonemap.glsl"
layout(set = 3, binding = 0, std140) uniform TonemapParams {
    TONEMAP_FIELDS
} tonemap;

vec3 ForwardTonemap(vec3 c) {
    return ApplyTonemap(c, TONEMAP_VALUES(tonemap));
}
