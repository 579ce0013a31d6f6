// Stage vertices and material: positions are scaled down to the characters' units, then
// moved by the stage's world matrix; texture coordinates follow the material's offset and
// scale, which the texture animations change.
#include "scene.glsl"

layout(set = VYN_SET_OBJECT, binding = 0, std140) uniform StageConstants {
    mat4 world;
} stage;

layout(set = VYN_SET_MATERIAL, binding = 0, std140) uniform StageMaterialConstants {
    float parameter;  // 1.0 while the stage effects are on
    float uOffset;
    float vOffset;
    float uScale;
    float vScale;
    float picture;  // 1.0: texture 0 is a finished picture, drawn without grading
} stageMaterial;
