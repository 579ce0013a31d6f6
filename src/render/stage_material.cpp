/*
 * Carries the current result of each bound animation into the stage's materials: constants are
 * written in place through the mapped pointer, textures by replacing the view handle that later
 * draws bind. Bindings run in order, so when two write the same slot the later one wins.
 */
#include "render/stage_material.h"

#include "render/texture_animation.h"

namespace render {

void ApplyTextureAnimations(StageMaterialState& state, uint32_t now) {
    for (TextureAnimationBinding& binding : state.bindings) {
        if (!binding.animation) continue;
        binding.animation->Update(now);
        if (binding.material >= state.materials.size()) continue;
        StageMaterial& material = state.materials[binding.material];
        switch (binding.kind) {
            case TextureAnimationBindingKind::Constants:
                binding.animation->Apply(material.constants);
                break;
            case TextureAnimationBindingKind::Texture0:
            case TextureAnimationBindingKind::Texture1:
                // With no texture to offer, the slot keeps the view it had.
                if (const StageDescriptorHandle* view = binding.animation->GetTexture())
                    (binding.kind == TextureAnimationBindingKind::Texture0 ? material.texture0
                                                                           : material.texture1) =
                        *view;
                break;
            default:
                break;
        }
    }
}

}  // namespace render
