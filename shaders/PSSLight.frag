#version 450
#extension GL_GOOGLE_include_directive : require
// Stage lights, blended over the scene by their alpha.
#include "stage.glsl"
#include "samplers.glsl"
#include "forward_tonemap.glsl"

layout(location = 0) in vec4 inColor;
layout(location = 1) in vec2 inTexcoord;

layout(location = 0) out vec4 outColor;

void main() {
    vec4 c = texture(sampler2D(texture0, samplerWrap), inTexcoord) * inColor;
    outColor = vec4(ForwardTonemap(c.rgb), c.a);
}
