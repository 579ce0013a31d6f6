#version 450
#extension GL_GOOGLE_include_directive : require
// Stage into the G-buffer: colour, an upward normal without outline, and the view depth.
#include "stage.glsl"
#include "stage_color.glsl"

layout(location = 0) in vec4 inColor;
layout(location = 1) in vec2 inTexcoord;
layout(location = 2) in float inViewDepth;

layout(location = 0) out vec4 outColor;
layout(location = 1) out vec4 outNormal;
layout(location = 2) out float outDepth;

void main() {
    outColor = StageColor(inColor, inTexcoord);
    outNormal = vec4(0.5, 1.0, 0.5, 0.0);
    outDepth = inViewDepth;
}
