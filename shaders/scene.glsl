// Blocks shared by the scene shaders. Matrices are stored row by row for row vectors;
// GLSL reads them column-major, so M * v here is v x M on the CPU side.
layout(set = 0, binding = 0, std140) uniform SceneConstants {
    mat4 view;
    mat4 projection;
    vec3 cameraPosition;
    vec3 viewDirection;
    float scaleDownRate;
    float renderWidth;
    float renderHeight;
    float tessellationFactorOutside;
    float tessellationFactorInside;
} scene;
