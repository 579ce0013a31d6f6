// Blocks shared by the scene shaders. Matrices are stored row by row for row vectors;
// GLSL reads them column-major, so M * v here is v x M on the CPU side. The offsets are
// those of the CPU-side SceneConstants (render/shader_interface.h).
#include "render/shader_interface.h"

layout(set = VYN_SET_SCENE, binding = 0, std140) uniform SceneConstants {
    layout(offset = 0) mat4 view;
    layout(offset = 64) mat4 projection;
    layout(offset = 128) vec3 cameraPosition;
    layout(offset = 144) vec3 viewDirection;
    layout(offset = 160) float scaleDownRate;
    layout(offset = 164) float renderWidth;
    layout(offset = 168) float renderHeight;
    layout(offset = 176) float tessellationFactorOutside;
    layout(offset = 180) float tessellationFactorInside;
} scene;
