#version 450
#extension GL_GOOGLE_include_directive : require
// Stage into the G-buffer: colour, no outline, and the view depth.
#include "stage.glsl"
#include "stage_color.glsl"

layout(location = 0) in vec4 inColor;
layout(location = 1) in vec2 inTexcoord;
layout(location = 2) in float inViewDepth;

layout(location = 0) out vec4 outColor;
layout(location = 1) out vec4 outOutline;
layout(location = 2) out float outDepth;

void main() {
    vec4 c = StageColor(inColor, inTexcoord);
    outColor = vec4(EncodeStored(c.rgb), c.a);
    outOutline = vec4(0.0);
    outDepth = inViewDepth;
}
