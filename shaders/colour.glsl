// Colour spaces. Colour textures and vertex colours are authored for a display of gamma
// 2.2: they are decoded to linear light before they are lit or mixed, and the tone map's
// Gamma encodes the result once, so at the default 2.2 a fully lit texel comes back as
// authored. Ramps, normal maps and other data stay as they are.
//
// The colour target of the G-buffer has 8 bits a channel; it holds the linear colour under
// the same 2.2 curve, so that dark tones keep their steps, and the composite decodes it.
#ifndef VYN_COLOUR_GLSL
#define VYN_COLOUR_GLSL
const float kAuthoredGamma = 2.2;

vec3 DecodeAuthored(vec3 c) {
    return pow(max(c, vec3(0.0)), vec3(kAuthoredGamma));
}

vec3 EncodeStored(vec3 linear) {
    return pow(clamp(linear, 0.0, 1.0), vec3(1.0 / kAuthoredGamma));
}

vec3 DecodeStored(vec3 stored) {
    return pow(max(stored, vec3(0.0)), vec3(kAuthoredGamma));
}
#endif
