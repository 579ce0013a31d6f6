// Filmic grading shared by the composite and the forward passes: fog removal, exposure,
// gamma, bleach bypass and saturation, in that order.
// Fields of the TonemapParams block: five floats, then the fog colour at byte 20 (three
// floats, since a vec3 would be moved to byte 32 by std140).
#define TONEMAP_FIELDS \
    float gamma;       \
    float exposure;    \
    float saturation;  \
    float bleach;      \
    float defog;       \
    float fogR;        \
    float fogG;        \
    float fogB;
#define TONEMAP_VALUES(b) \
    TonemapValues(b.gamma, b.exposure, b.saturation, b.bleach, b.defog, vec3(b.fogR, b.fogG, b.fogB))

struct TonemapValues {
    float gamma;
    float exposure;
    float saturation;
    float bleach;
    float defog;
    vec3 fogColor;
};

// `c` is linear light; the result is display-encoded.
vec3 ApplyTonemap(vec3 c, TonemapValues t) {
    // Fog removal: a veil of the fog colour is taken away and the range above it stretched
    // back to full, so white stays white. Defog d puts the black point at d / (1 + 4 d) of
    // the fog colour: about d while d is small, and never past a quarter of it, so that no
    // setting leaves a picture of nothing but black. A negative Defog adds the veil instead.
    float d = max(t.defog, 0.0);
    vec3 black = clamp(d / (1.0 + 4.0 * d) * t.fogColor, 0.0, 0.99);
    c = max(c - black, vec3(0.0)) / (1.0 - black) + max(-t.defog, 0.0) * t.fogColor;
    c *= exp2(t.exposure);
    c = pow(c, vec3(1.0 / max(t.gamma, 1e-3)));
    const vec3 lumaWeights = vec3(0.2126, 0.7152, 0.0722);
    float luma = dot(c, lumaWeights);
    // Bleach bypass blends toward the overlay of the image with its own luminance.
    vec3 low = 2.0 * c * luma;
    vec3 high = 1.0 - 2.0 * (1.0 - c) * (1.0 - luma);
    vec3 bleached = mix(low, high, step(0.5, luma));
    c = mix(c, bleached, t.bleach);
    luma = dot(c, lumaWeights);
    c = mix(vec3(luma), c, t.saturation);
    return clamp(c, 0.0, 1.0);
}
