#pragma once
// Turns image files, DDS images in memory and the game's texture sets into textures, with
// two caches so that shared files and sets are loaded once. Makes textures only; callers
// write the views into their own descriptor blocks.
//
// Texels go through a staging buffer on the calling thread (the queue is locked per
// submission), so a show can load on the loader thread while the main thread renders.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "render/image_data.h"

namespace gamedata {
class GTFFile;
}  // namespace gamedata
namespace gfx {
class Device;
class Image;
}  // namespace gfx

namespace render {

class TextureLoader {
public:
    using Texture = std::shared_ptr<gfx::Image>;
    // Decodes the file at a path into `image`; false (with a reason) when it cannot.
    using TextureFileLoader =
        std::function<bool(const std::string& path, ImageData& image, std::string* error)>;

    explicit TextureLoader(gfx::Device* device);
    virtual ~TextureLoader();
    TextureLoader(const TextureLoader&) = delete;
    TextureLoader& operator=(const TextureLoader&) = delete;

    // A texture from an image file chosen by its extension in any letter case ("jpeg" is
    // "jpg"); null (after the message "テクスチャファイルが開けません。{path}") when the file
    // is missing, undecodable, has no loader or is larger than the device allows.
    Texture LoadTextureFromFile(const char* path);
    // The same through the path cache: a path is loaded once, a failure included.
    Texture GetTextureByPath(const char* path);
    // A texture from an encoded image in memory, decoded by the loader of `extension` (one
    // of the loader table's, compared without regard to case, "jpeg" as "jpg"); null with
    // the reason (an image larger than the device allows among them) in
    // `error` when there is no such loader or the image does not decode. Logs nothing:
    // the caller says what the texture was for.
    Texture LoadTextureFromMemory(const std::vector<uint8_t>& bytes, const std::string& extension,
                                  std::string* error);
    // Through the path cache under `key`: `load` runs once per key, a failure included.
    Texture GetTextureByKey(const std::string& key, const std::function<Texture()>& load);
    // A built-in DDS image; any failure throws platform::FatalError (critical, status 1).
    void CreateTextureFromDDSMemory(Texture& out, const uint8_t* data, size_t size);
    // The built-in DDS image `dds` under `name`, made once while anything holds it (a weak
    // reference: the texture goes with its last user, never outliving this loader's device).
    // Fails as CreateTextureFromDDSMemory does.
    Texture GetBuiltinTexture(const std::string& name, const std::vector<uint8_t>& dds);

    // One texture per entry of a game texture set, in entry order. With a key the set is
    // cached under "key:number". An entry that cannot be read ends the set early with the
    // critical message "テクスチャファイルが開けません。{key}": the caller gets the textures
    // made so far and nothing is cached.
    void LoadContainerTextures(std::vector<Texture>& out, const gamedata::GTFFile& set,
                               const char* key, uint32_t number);

    // The text after the last '.' of the whole path (the whole path without a '.').
    static std::string ExtensionOf(const std::string& path);
    // The loader table's key of an extension: lower case, "jpeg" as "jpg".
    static std::string LoaderKey(const std::string& extension);

    // Exposed for tests: the loader table and the caches.
    std::map<std::string, TextureFileLoader> loaders;
    std::unordered_map<std::string, Texture> texturesByPath;
    std::unordered_map<std::string, std::vector<Texture>> textureLists;

protected:
    // A texture holding mip 0 of item 0 of `image`, in the pixel-shader-resource state;
    // null when the device cannot make or fill it.
    virtual Texture CreateTexture(const ImageData& image, const std::string& name);

private:
    void RegisterLoaders();
    // Why the device cannot hold `image` (a side over its limit); empty when it can.
    std::string TooLarge(const ImageData& image) const;
    gfx::Device* device_;
    std::mutex cacheMutex_;
    std::mutex builtinMutex_;
    std::map<std::string, std::weak_ptr<gfx::Image>> builtins_;
};

}  // namespace render
