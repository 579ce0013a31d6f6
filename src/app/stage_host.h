#pragma once
// The stages of the chosen data set, their parts in the draw lists, their texture
// animations and the stage effects that songs switch on.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/stage_set.h"
#include "render/draw_list.h"
#include "render/stage.h"

namespace render {
class GpuWrapper;
}  // namespace render

namespace app {

class StageHost {
public:
    // Builds every stage of `set` (the first receives the stage effects), dressing them
    // through `factory`. A stage file that cannot be read throws platform::FatalError.
    void Build(const StageSetDesc& set, render::GpuWrapper& gpu, float scaleDownRate,
               StageAnimationFactory& factory);
    void RegisterDrawables(render::DrawLists& lists) const;

    // Switches the effects on; true when the draw lists must be refilled.
    bool AttachEffects(uint32_t now, int32_t stageType);
    void DetachEffects(int32_t stageType);

    void StartAnimations(uint32_t now);
    void UpdateAnimations(uint32_t now);
    void Release();

    uint32_t EffectState() const { return effectState_; }
    const std::vector<std::shared_ptr<render::VYNStage>>& Stages() const { return stages_; }
    const std::vector<render::TextureAnimationBinding>& Effects() const { return effects_; }

private:
    std::vector<std::shared_ptr<render::VYNStage>> stages_;  // in build order
    std::shared_ptr<render::VYNStage> effectsStage_;         // the first stage built
    std::vector<render::TextureAnimationBinding> effects_;
    uint32_t effectState_ = 0;  // 0 off, 1 on
};

}  // namespace app
