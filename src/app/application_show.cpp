// The Application's show operations, handed to the show host: every show, the first
// included, is built on the loader thread and taken over at a frame boundary.
#include "app/application.h"
#include "app/settings.h"

namespace app {

void Application::CreateShow() {
    shows.CreateShow(Settings::Instance(), dataSets_, gpu.get());
}

void Application::StartShowLoader() {
    shows.StartShowLoader();
}

void Application::SubmitDancers() {
    shows.SubmitDancers();
}

void Application::PushRenderParams() {
    shows.PushRenderParams(rendererParam);
}

void Application::ChangeShow(ShowChange change) {
    shows.ChangeShow(change);
}

void Application::TogglePause() {
    shows.TogglePause();
}

void Application::StepPausedShow(int32_t deltaMs) {
    shows.StepPausedShow(deltaMs);
}

}  // namespace app
