#version 450
#extension GL_GOOGLE_include_directive : require
// Characters: toon lighting from the material's light ray with a soft step at the diffuse
// threshold, the ambient share of the base colour on the shade side (tinted by the extra
// texture), a Blinn-Phong glint (specular value: its exponent; specular rate: its strength),
// the ring of the hair highlight and the outline colour on the silhouette. Base colours stay
// as the texture says: every light added is small. Writes colour, the normal with the
// outline factor in alpha, and the linear view depth that the composite outlines.
#include "scene.glsl"
#include "samplers.glsl"

layout(set = VYN_SET_MATERIAL, binding = 0, std140) uniform Material {
    vec4 values[VYN_MATERIAL_FLOAT_COUNT / 4];
} material;

layout(location = 0) in vec3 inWorld;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec2 inTexcoord0;
layout(location = 3) in vec2 inTexcoord1;
layout(location = 4) in vec3 inTangent;
layout(location = 5) in vec3 inBitangent;
layout(location = 6) in float inViewDepth;

layout(location = 0) out vec4 outColor;
layout(location = 1) out vec4 outNormal;
layout(location = 2) out float outDepth;

float MaterialFloat(int i) { return material.values[i / 4][i % 4]; }

void main() {
    vec4 base = texture(sampler2D(texture0, samplerWrap), inTexcoord0);
    vec3 n = normalize(inNormal);
    vec3 t = inTangent, bt = inBitangent;
    if (dot(t, t) > 1e-8 && dot(bt, bt) > 1e-8) {
        vec3 mapped = texture(sampler2D(texture1, samplerWrap), inTexcoord0).xyz * 2.0 - 1.0;
        n = normalize(mat3(normalize(t), normalize(bt), n) * mapped);
    }
    vec3 ray = vec3(MaterialFloat(VYN_MATERIAL_LIGHT_RAY), MaterialFloat(VYN_MATERIAL_LIGHT_RAY + 1),
                    MaterialFloat(VYN_MATERIAL_LIGHT_RAY + 2));
    vec3 toLight = dot(ray, ray) > 1e-8 ? -normalize(ray) : vec3(0.0, 1.0, 0.0);
    float ambient = MaterialFloat(VYN_MATERIAL_AMBIENT);
    float threshold = MaterialFloat(VYN_MATERIAL_DIFFUSE_THRESHOLD);
    float halfLambert = dot(n, toLight) * 0.5 + 0.5;
    float lit = smoothstep(threshold - 0.02, threshold + 0.02, halfLambert);
    vec3 color = base.rgb * mix(vec3(ambient), vec3(1.0), lit);

    vec3 toEye = normalize(scene.cameraPosition - inWorld);
    float nh = max(dot(n, normalize(toLight + toEye)), 0.0);
    // The key steps keep the exponent above 0 and the strength at 0 or more.
    float specularExponent = max(MaterialFloat(VYN_MATERIAL_SPECULAR_VALUE), 1e-5),
          specularStrength = max(MaterialFloat(VYN_MATERIAL_SPECULAR_RATE), 0.0);
    color += specularStrength * pow(nh, specularExponent) * lit;

    // Hair: a ring of light where n . h meets the highlight position, as narrow as the
    // sharpness says; other parts leave the intensity 0.
    float hairIntensity = MaterialFloat(VYN_MATERIAL_HAIR_HIGHLIGHT + 2);
    if (hairIntensity > 0.0) {
        float position = MaterialFloat(VYN_MATERIAL_HAIR_HIGHLIGHT),
              sharpness = max(MaterialFloat(VYN_MATERIAL_HAIR_HIGHLIGHT + 1), 1e-5);
        color += hairIntensity * pow(max(1.0 - abs(nh - position), 0.0), sharpness) * lit;
    }

    // The extra texture (a ramp by the half-Lambert term) tints the shade side.
    vec3 shade = texture(sampler2D(texture2, samplerClamp), vec2(halfLambert, 0.5)).rgb;
    color += shade * (1.0 - lit);

    // Silhouette band: where the surface turns from the eye further than the outline factor
    // allows (|n . v| below it), the material's outline colour (alpha 1 when set) shows.
    float outlineFactor = MaterialFloat(VYN_MATERIAL_OUTLINE_FACTOR);
    if (MaterialFloat(VYN_MATERIAL_OUTLINE_COLOR + 3) > 0.0 && outlineFactor > 0.0) {
        if (abs(dot(normalize(inNormal), toEye)) < outlineFactor)
            color = vec3(MaterialFloat(VYN_MATERIAL_OUTLINE_COLOR),
                         MaterialFloat(VYN_MATERIAL_OUTLINE_COLOR + 1),
                         MaterialFloat(VYN_MATERIAL_OUTLINE_COLOR + 2));
    }

    outColor = vec4(color, base.a);
    outNormal = vec4(n * 0.5 + 0.5, MaterialFloat(VYN_MATERIAL_OUTLINE_FACTOR));
    outDepth = inViewDepth;
}
