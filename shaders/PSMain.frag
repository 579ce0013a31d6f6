#version 450
#extension GL_GOOGLE_include_directive : require
// Characters, lit in linear light: toon lighting from the material's light ray with a soft
// step at the diffuse threshold; the shade side keeps the ambient share of the base colour,
// its light tinted by the extra texture (a ramp by the half-Lambert term, black for none);
// a small glint where the Blinn-Phong lobe of the specular value stands near its
// peak, as strong as the specular rate says; and the ring of the hair highlight. Writes the
// colour, the outline colour with its opacity (the composite draws the line where the view
// depth jumps), and the linear view depth.
#include "scene.glsl"
#include "samplers.glsl"
#include "colour.glsl"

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
layout(location = 1) out vec4 outOutline;
layout(location = 2) out float outDepth;

float MaterialFloat(int i) { return material.values[i / 4][i % 4]; }

void main() {
    vec4 base = texture(sampler2D(texture0, samplerWrap), inTexcoord0);
    vec3 albedo = DecodeAuthored(base.rgb);
    // The eye is the view's origin: the way to it, in world space, comes from the view
    // matrix (a rotation and a move), so it holds for every eye that draws.
    mat3 viewTurn = mat3(scene.view);
    vec3 viewPos = (scene.view * vec4(inWorld, 1.0)).xyz;
    vec3 toEye = normalize(transpose(viewTurn) * -viewPos);

    // A normal lost to skinning or averaging (zero or not a number) would light the pixel
    // at random from frame to frame: the face's own normal stands in.
    vec3 n = inNormal;
    vec3 face = cross(dFdx(inWorld), dFdy(inWorld));
    if (!(dot(n, n) > 1e-8)) n = dot(face, face) > 1e-20 ? face : toEye;
    n = normalize(n);
    // Both sides of a sheet are lit (the inside of a skirt): when the side seen is the one
    // the normal turns from, the normal turns round. The face's own normal says which side
    // is seen; near a silhouette the smoothed normal may lean past the eye and stays.
    if (dot(face, face) > 1e-20 && dot(n, face * sign(dot(face, toEye))) < 0.0) n = -n;
    vec3 t = inTangent, bt = inBitangent;
    if (dot(t, t) > 1e-8 && dot(bt, bt) > 1e-8) {
        vec3 mapped = texture(sampler2D(texture1, samplerWrap), inTexcoord0).xyz * 2.0 - 1.0;
        vec3 bent = mat3(normalize(t), normalize(bt), n) * mapped;
        if (dot(bent, bent) > 1e-8) n = normalize(bent);
    }

    vec3 ray = vec3(MaterialFloat(VYN_MATERIAL_LIGHT_RAY), MaterialFloat(VYN_MATERIAL_LIGHT_RAY + 1),
                    MaterialFloat(VYN_MATERIAL_LIGHT_RAY + 2));
    // Parts that set no light (microphone hand, accessories) are lit from above the eye.
    vec3 toLight = dot(ray, ray) > 1e-8 ? -normalize(ray) : normalize(toEye + vec3(0.0, 1.0, 0.0));
    float ambient = max(MaterialFloat(VYN_MATERIAL_AMBIENT), 0.0);
    // Parts that set no threshold (hair, microphone hand, accessories) turn to shade where
    // the light stops reaching them.
    float threshold = MaterialFloat(VYN_MATERIAL_DIFFUSE_THRESHOLD);
    if (threshold <= 0.0) threshold = 0.5;
    float halfLambert = dot(n, toLight) * 0.5 + 0.5;
    float lit = smoothstep(threshold - 0.02, threshold + 0.02, halfLambert);

    // The shade side: ambient light plus the extra texture's tint, never above full light.
    vec3 tint = texture(sampler2D(texture2, samplerClamp), vec2(halfLambert, 0.5)).rgb;
    vec3 shadeLight = min(vec3(ambient) + tint, vec3(1.0));
    vec3 color = albedo * mix(shadeLight, vec3(1.0), lit);

    // Glint: a small spot toward white where the lobe stands above three quarters of its
    // peak, which no texel colour reaches unless the rate asks for it (eight times the
    // rate, at most all the way). The key steps keep the exponent above 0 and the rate at 0
    // or more.
    vec3 h = normalize(toLight + toEye);
    float nh = max(dot(n, h), 0.0);
    float specularExponent = max(MaterialFloat(VYN_MATERIAL_SPECULAR_VALUE), 1e-5),
          specularStrength = clamp(MaterialFloat(VYN_MATERIAL_SPECULAR_RATE) * 8.0, 0.0, 1.0);
    float glint = smoothstep(0.7, 0.8, pow(nh, specularExponent));
    color = mix(color, vec3(1.0), glint * specularStrength * lit);

    // Hair: a ring of light where n . h meets the highlight position, as narrow as the
    // sharpness says; other parts leave the intensity 0.
    float hairIntensity = MaterialFloat(VYN_MATERIAL_HAIR_HIGHLIGHT + 2);
    if (hairIntensity > 0.0) {
        float position = MaterialFloat(VYN_MATERIAL_HAIR_HIGHLIGHT),
              sharpness = max(MaterialFloat(VYN_MATERIAL_HAIR_HIGHLIGHT + 1), 1e-5);
        float ring = pow(max(1.0 - abs(nh - position), 0.0), sharpness);
        color = mix(color, vec3(1.0), clamp(hairIntensity * ring, 0.0, 1.0) * lit);
    }

    // The outline colour as authored, fully opaque from an outline factor of a tenth up.
    float outlineOpacity = MaterialFloat(VYN_MATERIAL_OUTLINE_COLOR + 3) > 0.0
                               ? clamp(MaterialFloat(VYN_MATERIAL_OUTLINE_FACTOR) * 10.0, 0.0, 1.0)
                               : 0.0;
    outColor = vec4(EncodeStored(color), base.a);
    outOutline = vec4(MaterialFloat(VYN_MATERIAL_OUTLINE_COLOR),
                      MaterialFloat(VYN_MATERIAL_OUTLINE_COLOR + 1),
                      MaterialFloat(VYN_MATERIAL_OUTLINE_COLOR + 2), outlineOpacity);
    outDepth = inViewDepth;
}
