#pragma once
// Small textures built into the viewer, decoded once per texture loader.
#include <cstdint>
#include <vector>

#include "render/texture_loader.h"

namespace render {

class GpuWrapper;

// The DDS image of the default normal texture: 4x4 BC1, every texel RGB565 (16, 32, 31),
// which decodes to about (132, 130, 255), the flat tangent-space normal.
const std::vector<uint8_t>& DefaultNormalTextureDDS();

// The default normal texture of the wrapper's texture loader, made on first use (thread
// safe) and shared while anything holds it.
TextureLoader::Texture GetDefaultNormalTexture(GpuWrapper& gpu);

}  // namespace render
