// The Application's scene renderer: created after the GPU wrapper and the camera, with the
// tone-mapping parameters of the settings.
#include "app/application.h"
#include "app/settings.h"

void Application::CreateSceneRenderer() {
    const Settings& settings = Settings::Instance();
    // With a headset the VR G-buffer takes its eye size, whatever the window's.
    const bool headset = vrDevice && vrDevice->HasSystem();
    renderer = CreateRenderer(
        *dx12, *frameCulling, launch_.IsVR(), headset ? vrDevice->renderWidth : dx12->RenderWidth(),
        headset ? vrDevice->renderHeight : dx12->RenderHeight(), settings.OutlineThreshold);
    dx12->renderer = renderer.get();
    TonemapParams& t = *renderer->Tonemap();
    t.Gamma = settings.Gamma;
    t.Exposure = settings.Exposure;
    t.Saturation = settings.Saturation;
    t.Bleach = settings.Bleach;
    t.Defog = settings.Defog;
    for (int i = 0; i < 3; ++i) t.FogColor[i] = settings.FogColor.at(i);
}
