// Tone-map parameters of the forward passes (the composite reads the same block).
#include "render/shader_interface.h"
#include "tonemap.glsl"
layout(set = VYN_SET_TONEMAP, binding = 0, std140) uniform TonemapParams {
    TONEMAP_FIELDS
} tonemap;

vec3 ForwardTonemap(vec3 c) {
    return ApplyTonemap(c, TONEMAP_VALUES(tonemap));
}
