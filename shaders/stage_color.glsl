// Stage colour in linear light: the first texture times the vertex colour; while the
// material's parameter is on, the second texture lights it up additively.
#include "samplers.glsl"
#include "colour.glsl"

vec4 StageColor(vec4 vertexColor, vec2 uv) {
    vec4 t = texture(sampler2D(texture0, samplerWrap), uv);
    vec4 c = vec4(DecodeAuthored(t.rgb) * DecodeAuthored(vertexColor.rgb), t.a * vertexColor.a);
    vec3 glow = DecodeAuthored(texture(sampler2D(texture1, samplerWrap), uv).rgb);
    c.rgb += glow * stageMaterial.parameter;
    return c;
}
