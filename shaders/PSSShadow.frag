#version 450
#extension GL_GOOGLE_include_directive : require
// Shadow cards darken what lies below them: the blend multiplies the target by this colour.
// The texture's alpha fades the darkening out toward white, so the edge stays soft; the
// output alpha is 1 because the pipeline's alpha-to-coverage would cut the faded edge off.
#include "samplers.glsl"

layout(location = 0) in vec2 inTexcoord;
layout(location = 0) out vec4 outColor;

void main() {
    vec4 t = texture(sampler2D(texture0, samplerClamp), inTexcoord);
    outColor = vec4(mix(vec3(1.0), t.rgb, t.a), 1.0);
}
