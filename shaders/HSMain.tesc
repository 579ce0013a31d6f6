#version 450
#extension GL_GOOGLE_include_directive : require
// Three-point patches, subdivided by the tessellation factors of the scene constants.
#include "scene.glsl"

layout(vertices = 3) out;

layout(location = 0) in vec3 inPosition[];
layout(location = 1) in vec3 inNormal[];
layout(location = 2) in vec2 inTexcoord0[];
layout(location = 3) in vec2 inTexcoord1[];
layout(location = 4) in vec3 inTangent[];
layout(location = 5) in vec3 inBitangent[];

layout(location = 0) out vec3 outPosition[];
layout(location = 1) out vec3 outNormal[];
layout(location = 2) out vec2 outTexcoord0[];
layout(location = 3) out vec2 outTexcoord1[];
layout(location = 4) out vec3 outTangent[];
layout(location = 5) out vec3 outBitangent[];

void main() {
    outPosition[gl_InvocationID] = inPosition[gl_InvocationID];
    outNormal[gl_InvocationID] = inNormal[gl_InvocationID];
    outTexcoord0[gl_InvocationID] = inTexcoord0[gl_InvocationID];
    outTexcoord1[gl_InvocationID] = inTexcoord1[gl_InvocationID];
    outTangent[gl_InvocationID] = inTangent[gl_InvocationID];
    outBitangent[gl_InvocationID] = inBitangent[gl_InvocationID];
    if (gl_InvocationID == 0) {
        float outside = clamp(scene.tessellationFactorOutside, 1.0, 64.0);
        gl_TessLevelOuter[0] = outside;
        gl_TessLevelOuter[1] = outside;
        gl_TessLevelOuter[2] = outside;
        gl_TessLevelInner[0] = clamp(scene.tessellationFactorInside, 1.0, 64.0);
    }
}
