#pragma once
// A texture loader without a GPU for the loader's own tests.
#include <array>
#include <memory>
#include <string>

#include "render/texture_loader.h"

namespace render {

// Counts the textures it would make; each is a distinct token that is never dereferenced.
class CountingLoader : public TextureLoader {
public:
    CountingLoader() : TextureLoader(nullptr) {}
    int created = 0;

protected:
    Texture CreateTexture(const ImageData&, const std::string&) override {
        static std::array<char, 256> tokens;
        ++created;
        return Texture(std::make_shared<int>(created),
                       reinterpret_cast<gfx::Image*>(&tokens[created % tokens.size()]));
    }
};

}  // namespace render
