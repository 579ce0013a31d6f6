#pragma once
// The one way to make the textures of a texture set (a GTF container) that may be unreadable:
// a set that cannot be read costs only itself, and a FatalError still ends the viewer.
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "render/texture_loader.h"

namespace gamedata {
class GTFFile;
}  // namespace gamedata

namespace render {

// Hears why a texture set could not be read; it logs, or throws a FatalError.
using TextureSetError = std::function<void(const std::exception&)>;

// Fills a texture set from its source (a file, or a chunk of a container).
using TextureSetReader = std::function<void(gamedata::GTFFile&)>;

// Reads a set with `read` and makes its textures through `loader`, cached under `key` and
// `number`. When reading or making fails, `onError` hears why and the textures made so far
// are returned (none when the set cannot be read). A FatalError passes on, as through
// platform::TryOrWarn.
std::vector<TextureLoader::Texture> LoadTextureSetOrWarn(TextureLoader& loader,
                                                         const TextureSetReader& read,
                                                         const std::string& key, uint32_t number,
                                                         const TextureSetError& onError);

// The same for the texture set file at `path` (set number 0).
std::vector<TextureLoader::Texture> LoadTextureSetFileOrWarn(TextureLoader& loader,
                                                             const std::string& path,
                                                             const std::string& key,
                                                             const TextureSetError& onError);

}  // namespace render
