/*
 * Turns encoded images into textures in three stages: decode to ImageData, compare the size with
 * the device's limit, upload the top level. Files find their decoder in a table keyed by
 * extension, while images in memory use the table only to see whether their type is known.
 * CreateTexture is the common last step and reports failure as null, which only the built-in
 * images turn into a FatalError. The path and set caches share one mutex that is free during
 * loading; the built-in images have their own, held while one is made.
 */
#include "render/texture_loader.h"

#include <stb_image.h>

#include <cctype>

#include <fmt/format.h>

#include "gamedata/gtf.h"
#include "platform/fatal_error.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "render/dds.h"
#include "render/gfx/gfx.h"

namespace render {

namespace {

constexpr const char* kCannotOpen = "テクスチャファイルが開けません。{}";

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    auto data = platform::ReadWholeFile(path);
    if (!data) {
        *error = "cannot read " + path;
        return false;
    }
    *bytes = std::move(*data);
    return true;
}

bool LoadDdsFile(const std::string& path, ImageData& image, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, &bytes, error)) return false;
    // `image` is assigned only after a successful decode, so a failure leaves the caller's copy as
    // it was.
    auto decoded = dds::Read(bytes, error);
    if (!decoded) return false;
    image = std::move(*decoded);
    return true;
}

bool DecodeDds(const std::vector<uint8_t>& bytes, ImageData& image, std::string* error) {
    auto decoded = dds::Read(bytes, error);
    if (!decoded) return false;
    image = std::move(*decoded);
    return true;
}

// tga, png, jpg, bmp and the sphere maps (bmp data under another name) through stb_image.
bool DecodeStb(const std::vector<uint8_t>& bytes, ImageData& image, std::string* error) {
    // stb_image takes the length as an int, so a larger size would not survive the cast below.
    if (bytes.size() > INT32_MAX) {
        *error = "file too large";
        return false;
    }
    int w = 0, h = 0, channels = 0;
    // The final 4 asks for RGBA whatever the file holds, so `channels` plays no part in the size:
    // a 2x2 RGB file still yields 16 bytes.
    stbi_uc* texels =
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
    // The reason may be null, and a std::string must not be assigned a null pointer.
    if (!texels) {
        *error = stbi_failure_reason() ? stbi_failure_reason() : "undecodable image";
        return false;
    }
    // Widened before multiplying, since the product of two large int sides could overflow.
    const size_t size = size_t(w) * size_t(h) * 4;
    image = dds::FromTexels(VK_FORMAT_R8G8B8A8_UNORM, uint32_t(w), uint32_t(h),
                            std::vector<uint8_t>(texels, texels + size));
    // The texels were copied into the image's own vector, so stb_image's buffer can go.
    stbi_image_free(texels);
    return true;
}

bool LoadStbFile(const std::string& path, ImageData& image, std::string* error) {
    std::vector<uint8_t> bytes;
    return ReadFile(path, &bytes, error) && DecodeStb(bytes, image, error);
}

}  // namespace

TextureLoader::TextureLoader(gfx::Device* device) : device_(device) {
    RegisterLoaders();
}

TextureLoader::~TextureLoader() = default;

void TextureLoader::RegisterLoaders() {
    // "jpeg" needs no entry because LoaderKey turns it into "jpg" before each lookup.
    for (const char* ext : {"jpg", "png", "bmp", "spa", "sph", "tga"}) loaders[ext] = LoadStbFile;
    loaders["dds"] = LoadDdsFile;
}

std::string TextureLoader::ExtensionOf(const std::string& path) {
    // The search does not stop at a slash: "a.b/c" gives "b/c", which matches no registered
    // loader, and a file named just "png" counts as a png.
    const size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(dot + 1);
}

std::string TextureLoader::LoaderKey(const std::string& extension) {
    std::string ext = extension;
    // std::tolower is undefined for negative values, which a plain char can hold in non-ASCII
    // names, hence the cast.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == "jpeg" ? "jpg" : ext;
}

std::string TextureLoader::TooLarge(const ImageData& image) const {
    // Without a device there is no limit to compare with; CreateTexture then returns null by
    // itself.
    if (!device_) return {};
    const uint32_t limit = device_->Properties().limits.maxImageDimension2D;
    if (image.metadata.width <= limit && image.metadata.height <= limit) return {};
    return fmt::format("the image is {}x{}, larger than the {} the device allows",
                       image.metadata.width, image.metadata.height, limit);
}

TextureLoader::Texture TextureLoader::LoadTextureFromFile(const char* path) {
    const std::string p = path ? path : "";
    ImageData image;
    std::string error;
    auto loader = loaders.find(LoaderKey(ExtensionOf(p)));
    if (loader == loaders.end() || !loader->second(p, image, &error)) {
        // The caller goes on without it (a costume draws with a stand-in): a warning.
        platform::Log()->warn(kCannotOpen, p);
        return nullptr;
    }
    // CreateTexture checks the size again, but it knows only a general name; checking here lets
    // the warning give the path.
    if (const std::string why = TooLarge(image); !why.empty()) {
        platform::Log()->warn("テクスチャファイルが開けません。{} ({})", p, why);
        return nullptr;
    }
    return CreateTexture(image, "vyn texture");
}

TextureLoader::Texture TextureLoader::LoadTextureFromMemory(const std::vector<uint8_t>& bytes,
                                                            const std::string& extension,
                                                            std::string* error) {
    const std::string ext = LoaderKey(extension);
    ImageData image;
    std::string why;
    bool decoded = false;
    // The table's functions read from a path, so they cannot be called on bytes. Any key in the
    // table other than "dds" is decoded by stb_image here, including one added later.
    if (ext == "dds")
        decoded = DecodeDds(bytes, image, &why);
    else if (loaders.count(ext))
        decoded = DecodeStb(bytes, image, &why);
    else
        why = "no loader for images of type \"" + extension + "\"";
    if (decoded) {
        why = TooLarge(image);
        decoded = why.empty();
    }
    Texture texture = decoded ? CreateTexture(image, "vyn texture") : nullptr;
    // Set only when decoding and the size check passed, so that their more exact reasons are not
    // overwritten.
    if (decoded && !texture) why = "the texture cannot be made";
    if (!texture && error) *error = why;
    return texture;
}

TextureLoader::Texture TextureLoader::GetTextureByKey(const std::string& key,
                                                      const std::function<Texture()>& load) {
    {
        std::lock_guard lock(cacheMutex_);
        auto it = texturesByPath.find(key);
        // An entry may hold null: that is a remembered failure, and it is returned without another
        // attempt.
        if (it != texturesByPath.end()) return it->second;
    }
    // Runs without the lock, so a slow load does not hold up other lookups, and `load` may itself
    // use this cache without deadlock.
    Texture texture = load();
    std::lock_guard lock(cacheMutex_);
    // If another thread stored the key meanwhile, emplace keeps that entry and returns it, so both
    // callers share one texture.
    return texturesByPath.emplace(key, texture).first->second;
}

// Uses the same map as GetTextureByKey, so a key spelled like a path shares that path's entry.
TextureLoader::Texture TextureLoader::GetTextureByPath(const char* path) {
    const std::string p = path ? path : "";
    {
        std::lock_guard lock(cacheMutex_);
        auto it = texturesByPath.find(p);
        if (it != texturesByPath.end()) return it->second;
    }
    Texture texture = LoadTextureFromFile(p.c_str());
    std::lock_guard lock(cacheMutex_);
    return texturesByPath.emplace(p, texture).first->second;
}

TextureLoader::Texture TextureLoader::GetBuiltinTexture(const std::string& name,
                                                        const std::vector<uint8_t>& dds) {
    // Held while the texture is made, so a second caller for the same name waits and then shares
    // the result.
    std::lock_guard lock(builtinMutex_);
    std::weak_ptr<gfx::Image>& slot = builtins_[name];
    // While a texture of this name is alive, the name alone decides and `dds` is not read. If
    // making it throws, the slot stays empty and the next call tries again.
    if (Texture texture = slot.lock()) return texture;
    Texture texture;
    CreateTextureFromDDSMemory(texture, dds.data(), dds.size());
    slot = texture;
    return texture;
}

void TextureLoader::CreateTextureFromDDSMemory(Texture& out, const uint8_t* data, size_t size) {
    std::string error;
    auto image = dds::Read({data, size}, &error);
    if (!image) throw platform::FatalError(1, {"内部エラー。テクスチャの読み込みに失敗しました。"});
    Texture texture = CreateTexture(*image, "");
    if (!texture) throw platform::FatalError(1, {"内部エラー。テクスチャの初期化に失敗しました"});
    // Written last, so `out` keeps its old texture when either step throws.
    out = std::move(texture);
}

void TextureLoader::LoadContainerTextures(std::vector<Texture>& out, const gamedata::GTFFile& set,
                                          const char* key, uint32_t number) {
    std::string cacheKey;
    if (key) {
        // The number is written as signed: 0xFFFFFFFF under key "a" becomes "a:-1".
        cacheKey = std::string(key) + ":" + std::to_string(static_cast<int32_t>(number));
        std::lock_guard lock(cacheMutex_);
        auto it = textureLists.find(cacheKey);
        if (it != textureLists.end()) {
            out = it->second;
            return;
        }
    }
    std::vector<Texture> list;
    for (size_t i = 0; i < set.entries.size(); ++i) {
        std::string error;
        auto image = dds::Read(set.ToDDS(i), &error);
        if (!image) {
            platform::Log()->warn(kCannotOpen, key ? key : "");
            // Stopping instead of skipping keeps position i in `out` equal to entry i: a failure
            // at entry 2 leaves textures 0 and 1.
            out = std::move(list);
            return;
        }
        Texture texture = CreateTexture(*image, "vyn texture");
        if (!texture) {
            out = std::move(list);
            return;
        }
        list.push_back(std::move(texture));
    }
    if (key) {
        std::lock_guard lock(cacheMutex_);
        // Copied into the cache before the move below empties `list`; both vectors share the same
        // textures.
        textureLists[cacheKey] = list;
    }
    out = std::move(list);
}

TextureLoader::Texture TextureLoader::CreateTexture(const ImageData& image,
                                                    const std::string& name) {
    const Subresource* first = image.First();
    if (!device_ || !first) return nullptr;
    const VkFormat format = image.metadata.format;
    // A block size above 1 means a block-compressed format, which can only be sampled if the
    // device supports BC.
    if (gfx::DescribeFormat(format).blockSize > 1 && !device_->SupportsBC()) return nullptr;
    // An image the device cannot hold is never handed to it.
    if (const std::string why = TooLarge(image); !why.empty()) {
        platform::Log()->warn("texture {} refused: {}", name, why);
        return nullptr;
    }
    try {
        gfx::ImageDesc desc;
        desc.width = image.metadata.width;
        desc.height = image.metadata.height;
        desc.format = format;
        // Only the top level of the first item is used, so only it is made.
        desc.mipLevels = 1;
        desc.arrayLayers = 1;
        desc.usage = gfx::kImageSampled | gfx::kImageCopyDest;
        desc.name = name;
        auto texture = std::make_shared<gfx::Image>(*device_, desc);
        // Points into the image's pixels without copying, so `image` must stay alive until
        // UploadImage returns.
        const gfx::SubresourceData level{image.pixels.data() + first->offset, first->size, 0, 0};
        // The image is new and has no contents to preserve, so it may start from Undefined; it
        // ends ready for sampling in a pixel shader.
        gfx::UploadImage(*device_, *texture, {&level, 1}, gfx::ResourceState::Undefined,
                         gfx::ResourceState::PixelShaderResource);
        return texture;
    } catch (const gfx::VulkanError& e) {
        platform::Log()->error("texture creation failed: {}", e.what());
        return nullptr;
    }
}

}  // namespace render
