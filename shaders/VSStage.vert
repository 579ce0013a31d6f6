#version 450
#extension GL_GOOGLE_include_directive : require
// Stage geometry (G-buffer and forward stage passes).
#include "stage.glsl"

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec4 inColor;
layout(location = 2) in vec2 inTexcoord;

layout(location = 0) out vec4 outColor;
layout(location = 1) out vec2 outTexcoord;
layout(location = 2) out float outViewDepth;

void main() {
    vec4 world = stage.world * vec4(inPosition * scene.scaleDownRate, 1.0);
    vec4 viewPos = scene.view * world;
    outColor = inColor;
    outTexcoord = inTexcoord * vec2(stageMaterial.uScale, stageMaterial.vScale) +
                  vec2(stageMaterial.uOffset, stageMaterial.vOffset);
    outViewDepth = -viewPos.z;
    gl_Position = scene.projection * viewPos;
}
