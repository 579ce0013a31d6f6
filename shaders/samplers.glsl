// Textures t0-t2 of a drawable and the two fixed samplers: s0 anisotropic wrap, s1 clamp.
layout(set = 4, binding = 0) uniform texture2D texture0;
layout(set = 5, binding = 0) uniform texture2D texture1;
layout(set = 6, binding = 0) uniform texture2D texture2;
layout(set = 7, binding = 0) uniform sampler samplerWrap;
layout(set = 7, binding = 1) uniform sampler samplerClamp;
