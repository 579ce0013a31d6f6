#version 450
// Places the tessellated points by their barycentric coordinates.
layout(triangles, equal_spacing, cw) in;
layout(location = 0) in vec2 patchUv[];
layout(location = 0) out vec2 uv;
void main() {
    vec3 b = gl_TessCoord;
    gl_Position = b.x * gl_in[0].gl_Position + b.y * gl_in[1].gl_Position + b.z * gl_in[2].gl_Position;
    uv = b.x * patchUv[0] + b.y * patchUv[1] + b.z * patchUv[2];
}
