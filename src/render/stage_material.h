#pragma once
// What a stage material is made of, and the bindings of animations to materials. The
// stage set-up and the stage effects change these between frames; the stage's drawable
// parts read them while recording.
#include <cstdint>
#include <memory>
#include <vector>

#include "render/gfx/descriptors.h"
#include "render/shader_interface.h"

namespace gfx {
class Buffer;
}
namespace VYN {
class TextureAnimation;
}

namespace render {

// A view in the global descriptor heap; 0 is none.
using StageDescriptorHandle = gfx::DescriptorHandle;

struct StageMaterial {
    StageDescriptorHandle texture0;               // none: the stage's default texture
    StageDescriptorHandle texture1;               // none: the stage's default texture
    StageMaterialConstants* constants = nullptr;  // mapped for the life of the buffer
    std::shared_ptr<gfx::Buffer> constantBuffer;  // copies share it
    StageDescriptorHandle constantView;
    uint8_t light = 0;    // drawn in the stage-light pass
    uint8_t forward = 0;  // drawn in the forward pass
    uint8_t hidden = 0;   // not drawn at all
};

enum class TextureAnimationBindingKind : uint32_t {
    Constants = 0,  // the animation writes the material's constants
    Texture0 = 1,   // its texture replaces texture slot 0
    Texture1 = 2,   // its texture replaces texture slot 1
};

struct TextureAnimationBinding {
    uint32_t material = 0;
    TextureAnimationBindingKind kind = TextureAnimationBindingKind::Constants;
    std::shared_ptr<VYN::TextureAnimation> animation;
};

// The parts of a stage that the set-up, the effects and the frame loop change.
struct StageMaterialState {
    std::vector<StageMaterial> materials;
    std::vector<StageMaterial> savedMaterials;  // the materials as built
    std::vector<TextureAnimationBinding> bindings;
};

// Frame-loop step: every binding in order updates its animation at `now`, then writes the
// material its kind names. Bindings naming a material the stage does not have only update.
void ApplyTextureAnimations(StageMaterialState& state, uint32_t now);

}  // namespace render
