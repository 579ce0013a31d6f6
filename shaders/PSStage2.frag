#version 450
#extension GL_GOOGLE_include_directive : require
// Stage parts drawn forward over the composite (transparent parts), tone-mapped like it.
#include "stage.glsl"
#include "stage_color.glsl"
#include "forward_tonemap.glsl"

layout(location = 0) in vec4 inColor;
layout(location = 1) in vec2 inTexcoord;
layout(location = 2) in float inViewDepth;

layout(location = 0) out vec4 outColor;

void main() {
    vec4 c = StageColor(inColor, inTexcoord);
    // A monitor shows the previous frame, which was graded already: its texels go out as
    // they are.
    outColor = vec4(mix(ForwardTonemap(c.rgb), EncodeStored(c.rgb), stageMaterial.picture), c.a);
}
