// Stage colour: the first texture times the vertex colour; while the material's parameter
// is on, the second texture lights it up additively.
#include "samplers.glsl"

vec4 StageColor(vec4 vertexColor, vec2 uv) {
    vec4 c = texture(sampler2D(texture0, samplerWrap), uv) * vertexColor;
    vec3 glow = texture(sampler2D(texture1, samplerWrap), uv).rgb;
    c.rgb += glow * stageMaterial.parameter;
    return c;
}
