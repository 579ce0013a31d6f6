#version 450
// The full-screen quad of the composite pass.
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec2 inTexcoord;
layout(location = 0) out vec2 outTexcoord;

void main() {
    outTexcoord = inTexcoord;
    gl_Position = vec4(inPosition, 1.0);
}
