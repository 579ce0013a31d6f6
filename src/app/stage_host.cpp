/*
 * Builds the stages of one stage set from their descriptions and keeps them for drawing and
 * animation. Build comes first: it loads each stage, dresses its materials and prepares the effect
 * bindings for the first one. Those bindings stay outside the stage until AttachEffects appends
 * them, and DetachEffects takes them out again. Animation updates work on the same material state
 * that dressing and the effects change.
 */
#include "app/stage_host.h"

#include <string>

#include "platform/fatal_error.h"
#include "platform/log.h"
#include "render/texture_animation.h"

namespace app {

void StageHost::Build(const StageSetDesc& set, render::GpuWrapper& gpu, float scaleDownRate,
                      StageAnimationFactory& factory) {
    auto log = platform::Log();
    for (const StageDesc& def : set.stages) {
        const std::string path = StageFilePath(set, def.file);
        log->debug("stage {} model {} textures {}", path, def.modelIndex, def.textureIndex);
        std::shared_ptr<render::VYNStage> stage;
        // The lambda fills the outer `stage` through its capture, and the error handler throws, so
        // the code below can rely on a built stage.
        platform::TryOrWarn(
            [&] {
                stage = std::make_shared<render::VYNStage>(gpu, path, def.modelIndex,
                                                           def.textureIndex, def.mappingPath,
                                                           def.compactVertices, scaleDownRate);
            },
            [&](const std::exception& e) {
                // A missing or damaged stage file leaves nothing to show: say which one.
                const std::string text =
                    "ステージファイルを読み込めません。" + path + " (" + e.what() + ")";
                throw platform::FatalError(1, {text}, platform::MessageBoxText{text, "エラー"});
            });
        std::vector<std::string> problems;
        DressStage(stage->State(), def, factory, problems);
        // stages_ is empty only until the first push_back below, so the effects are checked
        // against the first stage's material count and tied to that stage.
        if (stages_.empty()) {
            effects_ = MakeStageEffects(set, stage->Materials().size(), factory, problems);
            effectsStage_ = stage;
        }
        for (const std::string& p : problems) log->warn("stage {}: {}", path, p);
        stages_.push_back(std::move(stage));
    }
}

void StageHost::RegisterDrawables(render::DrawLists& lists) const {
    for (const auto& stage : stages_) stage->SubmitParts(lists);
}

bool StageHost::AttachEffects(uint32_t now, int32_t stageType) {
    // A null state stands for "nothing built" and turns the call into a no-op. effectState_ goes
    // in by reference and is updated there.
    return AttachEffectBindings(effectsStage_ ? &effectsStage_->State() : nullptr, effects_,
                                effectState_, stageType, now);
}

void StageHost::DetachEffects(int32_t stageType) {
    DetachEffectBindings(effectsStage_ ? &effectsStage_->State() : nullptr, effects_, effectState_,
                         stageType);
}

void StageHost::StartAnimations(uint32_t now) {
    for (const auto& stage : stages_)
        for (const render::TextureAnimationBinding& b : stage->Bindings())
            if (b.animation) b.animation->Start(now);
}

void StageHost::UpdateAnimations(uint32_t now) {
    for (const auto& stage : stages_) render::ApplyTextureAnimations(stage->State(), now);
}

void StageHost::Release() {
    // effectsStage_ is a second owner of the first stage, so both it and stages_ must let go
    // before that stage can be freed.
    effects_.clear();
    effectsStage_.reset();
    stages_.clear();
}

}  // namespace app
