// Textures t0-t2 of a drawable and the two fixed samplers: s0 anisotropic wrap, s1 clamp.
#include "render/shader_interface.h"
layout(set = VYN_SET_TEXTURE0, binding = 0) uniform texture2D texture0;
layout(set = VYN_SET_TEXTURE1, binding = 0) uniform texture2D texture1;
layout(set = VYN_SET_TEXTURE2, binding = 0) uniform texture2D texture2;
layout(set = VYN_SET_SAMPLERS, binding = 0) uniform sampler samplerWrap;
layout(set = VYN_SET_SAMPLERS, binding = 1) uniform sampler samplerClamp;
