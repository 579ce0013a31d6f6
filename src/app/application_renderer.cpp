// The Application's scene renderer: created after the GPU wrapper and the camera, with the
// tone-mapping parameters of the settings.
#include "app/application.h"
#include "app/settings.h"
#include "render/descriptor_heap.h"

namespace app {

void Application::CreateSceneRenderer() {
    const Settings& settings = Settings::Instance();
    render::RendererSetup setup;
    setup.device = &gpu->GetDevice();
    setup.vr = launch_.IsVR();
    setup.width = output.width;  // the G-buffer is the active output's size
    setup.height = output.height;
    setup.block =
        render::AllocateDescriptorBlock(render::VYNRenderer::BlockSize(launch_.IsVR())).At(0);
    setup.outlineThreshold = settings.OutlineThreshold;
    renderer = std::make_shared<render::VYNRenderer>(setup);  // throws platform::FatalError
    gpu->renderer = renderer.get();
    render::TonemapParams& t = *renderer->Tonemap();
    t.Gamma = settings.Gamma;
    t.Exposure = settings.Exposure;
    t.Saturation = settings.Saturation;
    t.Bleach = settings.Bleach;
    t.Defog = settings.Defog;
    for (int i = 0; i < 3; ++i) t.FogColor[i] = settings.FogColor.at(i);
}

}  // namespace app
