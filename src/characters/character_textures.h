#pragma once
// The textures built into the characters (black, ramp, body ramp, beside the renderer's
// default normal), the views of the two defaults that every TMD part falls back on, and
// the girls' skin texture files.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/gfx/descriptors.h"
#include "render/texture_loader.h"

namespace render {
class GpuWrapper;
}  // namespace render

namespace VYNHostGirl {

// One-level BC1 DDS images: black and white 64x4; the ramps 64x4, all rows equal.
const std::vector<uint8_t>& BlackTextureDDS();
const std::vector<uint8_t>& WhiteTextureDDS();
const std::vector<uint8_t>& RampTextureDDS();
const std::vector<uint8_t>& BodyRampTextureDDS();

// The ramps of the wrapper's texture loader, made on first use (thread safe) and shared
// while anything holds them.
render::TextureLoader::Texture GetRampTexture(render::GpuWrapper& gpu);
render::TextureLoader::Texture GetBodyRampTexture(render::GpuWrapper& gpu);

// The default normal, black and white textures with a view of each in the global
// descriptor heap. White is the base colour of a glTF material without a base texture.
struct DefaultTextures {
    render::TextureLoader::Texture normal, black, white;
    gfx::DescriptorHandle defaultNormalView, defaultBlackView, defaultWhiteView;
};
// Made once per heap: the views keep their two slots of the heap for as long as the heap
// lives; the textures live while a model holds the result.
std::shared_ptr<const DefaultTextures> CreateDefaultTextures(render::GpuWrapper& gpu);

// The skin texture file of girl `hg` (0-22); empty for any other number.
std::string GetCharacterTexturePath(int hg);

// The textures of the skin texture file at `path`, cached under its ANSI name; none, with a
// warning, when it cannot be read.
std::vector<render::TextureLoader::Texture> LoadSkinTextures(render::GpuWrapper& gpu,
                                                             const std::string& path);

// Texture 1 of the girl's skin file for hg_state 1 or 3, texture 0 otherwise. A file that
// is missing or holds too few textures gives the default normal texture and a warning.
render::TextureLoader::Texture LoadCharacterTexture(int hg, render::GpuWrapper* gpu,
                                                    uint32_t hg_state);

}  // namespace VYNHostGirl
