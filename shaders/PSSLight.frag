#version 450
#extension GL_GOOGLE_include_directive : require
// Stage lights, blended over the scene by their alpha.
#include "stage.glsl"
#include "samplers.glsl"
#include "forward_tonemap.glsl"
#include "colour.glsl"

layout(location = 0) in vec4 inColor;
layout(location = 1) in vec2 inTexcoord;

layout(location = 0) out vec4 outColor;

void main() {
    vec4 t = texture(sampler2D(texture0, samplerWrap), inTexcoord);
    vec3 c = DecodeAuthored(t.rgb) * DecodeAuthored(inColor.rgb);
    outColor = vec4(ForwardTonemap(c), t.a * inColor.a);
}
