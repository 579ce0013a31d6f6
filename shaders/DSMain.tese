#version 450
#extension GL_GOOGLE_include_directive : require
// Phong tessellation: each new point is pulled halfway toward the tangent planes of the
// patch corners, which rounds silhouettes without moving the corners themselves.
#include "scene.glsl"

layout(triangles, equal_spacing, cw) in;

layout(location = 0) in vec3 inPosition[];
layout(location = 1) in vec3 inNormal[];
layout(location = 2) in vec2 inTexcoord0[];
layout(location = 3) in vec2 inTexcoord1[];
layout(location = 4) in vec3 inTangent[];
layout(location = 5) in vec3 inBitangent[];

layout(location = 0) out vec3 outWorld;
layout(location = 1) out vec3 outNormal;
layout(location = 2) out vec2 outTexcoord0;
layout(location = 3) out vec2 outTexcoord1;
layout(location = 4) out vec3 outTangent;
layout(location = 5) out vec3 outBitangent;
layout(location = 6) out float outViewDepth;

vec3 ProjectToPlane(vec3 p, int corner) {
    vec3 n = inNormal[corner];
    return p - dot(p - inPosition[corner], n) * n;
}

void main() {
    vec3 b = gl_TessCoord;
    vec3 planar = b.x * inPosition[0] + b.y * inPosition[1] + b.z * inPosition[2];
    vec3 curved = b.x * ProjectToPlane(planar, 0) + b.y * ProjectToPlane(planar, 1) +
                  b.z * ProjectToPlane(planar, 2);
    vec3 world = mix(planar, curved, 0.5);
    outWorld = world;
    outNormal = normalize(b.x * inNormal[0] + b.y * inNormal[1] + b.z * inNormal[2]);
    outTexcoord0 = b.x * inTexcoord0[0] + b.y * inTexcoord0[1] + b.z * inTexcoord0[2];
    outTexcoord1 = b.x * inTexcoord1[0] + b.y * inTexcoord1[1] + b.z * inTexcoord1[2];
    outTangent = b.x * inTangent[0] + b.y * inTangent[1] + b.z * inTangent[2];
    outBitangent = b.x * inBitangent[0] + b.y * inBitangent[1] + b.z * inBitangent[2];
    vec4 viewPos = scene.view * vec4(world, 1.0);
    outViewDepth = -viewPos.z;
    gl_Position = scene.projection * viewPos;
}
