// The Application's stage set: the stages of the chosen data set, their parts in the draw
// lists, their texture animations and the stage effects that songs switch on.
#include "app/application.h"
#include "app/settings.h"
#include "render/texture_animation.h"

namespace app {

void Application::BuildVorlStage() {
    BuildStageSet(VorlStageSet());
}

void Application::BuildTuloStage() {
    BuildStageSet(TuloStageSet());
}

void Application::BuildStageSet(const StageSetDesc& set) {
    // The monitors show the previous picture: the window's, or the headset's left eye.
    std::shared_ptr<const VYN::MonitorPictureSource> pictures =
        launch_.IsVR()
            ? std::make_shared<VYN::WrapperMonitorSource>(*gpu, output.width, output.height)
            : std::make_shared<VYN::WrapperMonitorSource>(*gpu);
    GpuStageAnimationFactory factory(*gpu, pictures);
    stageHost.Build(set, *gpu, Settings::Instance().scale_down_rate, factory);
}

void Application::RegisterDrawables() {
    if (renderer) stageHost.RegisterDrawables(renderer->Lists());
}

// The effects change what the show's draw lists hold: the show host switches them.
void Application::AttachStageEffects(uint32_t now) {
    shows.AttachStageEffects(now);
}

void Application::DetachStageEffects() {
    shows.DetachStageEffects();
}

}  // namespace app
