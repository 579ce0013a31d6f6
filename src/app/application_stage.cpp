// The Application's stage set: the stages of the chosen data set, their parts in the draw
// lists, their texture animations and the stage effects that songs switch on.
#include <string>

#include "app/application.h"
#include "app/settings.h"
#include "app/stage_set.h"
#include "platform/fatal_error.h"
#include "platform/log.h"
#include "render/texture_animation.h"

void Application::BuildVorlStage() {
    BuildStageSet(VorlStageSet());
}

void Application::BuildTuloStage() {
    BuildStageSet(TuloStageSet());
}

void Application::BuildStageSet(const StageSetDesc& set) {
    auto log = platform::Log();
    const float scale = Settings::Instance().scale_down_rate;
    // The animations keep their clocks but do not play yet.
    StillAnimationFactory factory;
    for (const StageDesc& def : set.stages) {
        const std::string path = StageFilePath(set, def.file);
        log->debug("stage {} model {} textures {}", path, def.modelIndex, def.textureIndex);
        std::shared_ptr<VYNStage> stage;
        try {
            stage = std::make_shared<VYNStage>(*dx12, path, def.modelIndex, def.textureIndex,
                                               def.mappingPath, def.compactVertices, scale);
        } catch (const std::exception& e) {
            // A missing or damaged stage file leaves nothing to show: say which one.
            const std::string text =
                "ステージファイルを読み込めません。" + path + " (" + e.what() + ")";
            throw platform::FatalError(1, {text}, platform::MessageBoxText{text, "エラー"});
        }
        std::vector<std::string> problems;
        DressStage(stage->State(), def, factory, problems);
        if (stages.empty()) {
            stageEffects = MakeStageEffects(set, stage->Materials().size(), factory, problems);
            effectsStage = stage;
        }
        for (const std::string& p : problems) log->warn("stage {}: {}", path, p);
        stages.push_back(std::move(stage));
    }
}

void Application::RegisterDrawables() {
    if (!renderer) return;
    for (const auto& stage : stages) stage->SubmitParts(renderer->Lists());
}

void Application::SubmitDancers() {
    // The draw lists are refilled from nothing; the show's girls and shadow join them here
    // once shows are hosted.
    if (!renderer) return;
    renderer->Lists().Clear();
    RegisterDrawables();
}

void Application::AttachStageEffects(uint32_t now) {
    if (AttachEffectBindings(effectsStage ? &effectsStage->State() : nullptr, stageEffects,
                             stageEffectState, Settings::Instance().stage_type, now))
        SubmitDancers();
}

void Application::DetachStageEffects() {
    DetachEffectBindings(effectsStage ? &effectsStage->State() : nullptr, stageEffects,
                         stageEffectState, Settings::Instance().stage_type);
}

void Application::StartStageAnimations(uint32_t now) {
    for (const auto& stage : stages)
        for (const TextureAnimationBinding& b : stage->Bindings())
            if (b.animation) b.animation->Start(now);
}

void Application::UpdateStageAnimations(uint32_t now) {
    for (const auto& stage : stages) ApplyTextureAnimations(stage->State(), now);
}

void Application::ReleaseStages() {
    stageEffects.clear();
    effectsStage.reset();
    stages.clear();
}
