#version 450
// Samples one texture, times a tint from a constant buffer.
layout(set = 0, binding = 0) uniform Tint { vec4 tint; };
layout(set = 1, binding = 0) uniform texture2D tex;
layout(set = 2, binding = 0) uniform sampler samp;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
void main() { color = texture(sampler2D(tex, samp), uv) * tint; }
