/*
 * Both entry points end in one guarded step that reads a set and then has the loader append its
 * textures to a vector owned by the caller's side of the guard. The file variant differs only in
 * the reader it supplies.
 */
#include "render/texture_set.h"

#include "gamedata/gtf.h"
#include "platform/fatal_error.h"

namespace render {

std::vector<TextureLoader::Texture> LoadTextureSetOrWarn(TextureLoader& loader,
                                                         const TextureSetReader& read,
                                                         const std::string& key, uint32_t number,
                                                         const TextureSetError& onError) {
    // Declared outside the lambda, so entries appended before an exception are still there to
    // return.
    std::vector<TextureLoader::Texture> textures;
    platform::TryOrWarn(
        [&] {
            gamedata::GTFFile set;
            read(set);
            loader.LoadContainerTextures(textures, set, key.c_str(), number);
        },
        onError);
    return textures;
}

std::vector<TextureLoader::Texture> LoadTextureSetFileOrWarn(TextureLoader& loader,
                                                             const std::string& path,
                                                             const std::string& key,
                                                             const TextureSetError& onError) {
    // The path is opened inside the reader, not before the call, so an exception from opening it
    // reaches `onError` as well.
    return LoadTextureSetOrWarn(
        loader, [&](gamedata::GTFFile& set) { set = gamedata::GTFFile(path.c_str()); }, key, 0,
        onError);
}

}  // namespace render
