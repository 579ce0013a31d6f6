#version 450
#extension GL_GOOGLE_include_directive : require
// Character vertices: skinned by up to four bones of the part's bone block and passed to
// the tessellation stages in world space. Bones are in game units; the world is scaled by
// the scene's scale-down rate like the stage, root translation included.
#include "scene.glsl"

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec4 inWeight;
layout(location = 2) in uvec4 inBoneNo;
layout(location = 3) in vec3 inNormal;
layout(location = 4) in vec2 inTexcoord0;
layout(location = 5) in vec2 inTexcoord1;
layout(location = 6) in vec3 inTangent;
layout(location = 7) in vec3 inBitangent;

// Bytes 0-63 are unused; the skinning matrix of bone b follows at 64 + 64 b.
layout(set = VYN_SET_OBJECT, binding = 0, std140) uniform Bones {
    mat4 unused;
    mat4 bones[255];
} bones;

layout(location = 0) out vec3 outPosition;
layout(location = 1) out vec3 outNormal;
layout(location = 2) out vec2 outTexcoord0;
layout(location = 3) out vec2 outTexcoord1;
layout(location = 4) out vec3 outTangent;
layout(location = 5) out vec3 outBitangent;

void main() {
    float total = inWeight.x + inWeight.y + inWeight.z + inWeight.w;
    mat4 skin = mat4(1.0);
    if (total > 1e-4) {
        skin = bones.bones[min(inBoneNo.x, 254u)] * inWeight.x +
               bones.bones[min(inBoneNo.y, 254u)] * inWeight.y +
               bones.bones[min(inBoneNo.z, 254u)] * inWeight.z +
               bones.bones[min(inBoneNo.w, 254u)] * inWeight.w;
        skin /= total;
    }
    outPosition = (skin * vec4(inPosition, 1.0)).xyz * scene.scaleDownRate;
    mat3 turn = mat3(skin);
    outNormal = normalize(turn * inNormal);
    outTangent = turn * inTangent;
    outBitangent = turn * inBitangent;
    outTexcoord0 = inTexcoord0;
    outTexcoord1 = inTexcoord1;
}
