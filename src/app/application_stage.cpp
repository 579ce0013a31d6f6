// The Application's stage set: the stages of the chosen data set, their parts in the draw
// lists, their texture animations and the stage effects that songs switch on.
#include <string>

#include "app/application.h"
#include "app/globals.h"
#include "app/settings.h"
#include "app/stage_set.h"
#include "render/texture_animation.h"

void Application::BuildVorlStage() {
    BuildStageSet(VorlStageSet());
}

void Application::BuildTuloStage() {
    BuildStageSet(TuloStageSet());
}

void Application::BuildStageSet(const StageSetDesc& set) {
    const float scale = Settings::Instance().scale_down_rate;
    // The monitors show the previous picture; in VR the headset's size would be asked of
    // the VR device, which does not exist yet, so both modes read the wrapper's.
    std::shared_ptr<const VYN::MonitorPictureSource> pictures =
        gVRMode ? std::make_shared<VYN::WrapperMonitorSource>(*dx12, dx12->RenderWidth(),
                                                              dx12->RenderHeight())
                : std::make_shared<VYN::WrapperMonitorSource>(*dx12);
    GpuStageAnimationFactory factory(*dx12, pictures);
    BuiltStageSet built = BuildStageSetObjects(*dx12, set, factory, scale);
    stages = std::move(built.stages);
    effectsStage = std::move(built.effectsStage);
    stageEffects = std::move(built.stageEffects);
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
