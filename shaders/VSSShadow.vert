#version 450
#extension GL_GOOGLE_include_directive : require
// Character shadows: one instance per girl; each card vertex follows one of the girl's two
// shadow bones and is flattened onto the floor along one of four light directions.
#include "scene.glsl"

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec2 inTexcoord;
layout(location = 2) in uint inShadowNo;
layout(location = 3) in uint inBoneNo;

layout(set = VYN_SET_OBJECT, binding = 0, std140) uniform ShadowConstants {
    mat4 lights[4];
    mat4 bones[48];  // girl g: bones[2g], bones[2g + 1]
} shadow;

layout(location = 0) out vec2 outTexcoord;

void main() {
    uint bone = min(uint(gl_InstanceIndex) * 2u + min(inBoneNo, 1u), 47u);
    vec4 world = shadow.lights[min(inShadowNo, 3u)] * (shadow.bones[bone] * vec4(inPosition, 1.0));
    // Flattened in game units (the floor plane is in them), then scaled like the stage.
    world = vec4(world.xyz / world.w * scene.scaleDownRate, 1.0);
    outTexcoord = inTexcoord;
    gl_Position = scene.projection * (scene.view * world);
}
