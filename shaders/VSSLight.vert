#version 450
#extension GL_GOOGLE_include_directive : require
// Stage light cones and beams: stage geometry with the vertex colour carrying intensity.
#include "stage.glsl"

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec4 inColor;
layout(location = 2) in vec2 inTexcoord;

layout(location = 0) out vec4 outColor;
layout(location = 1) out vec2 outTexcoord;

void main() {
    vec4 world = stage.world * vec4(inPosition * scene.scaleDownRate, 1.0);
    outColor = inColor;
    outTexcoord = inTexcoord * vec2(stageMaterial.uScale, stageMaterial.vScale) +
                  vec2(stageMaterial.uOffset, stageMaterial.vOffset);
    gl_Position = scene.projection * (scene.view * world);
}
