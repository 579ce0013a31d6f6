// The Application's camera operations: the selected preset of the current mode drives the
// desktop camera or the headset's pose offset.
#include "app/application.h"
#include "app/settings.h"

namespace app {

void Application::ApplyCameraPreset() {
    cameraRig->ApplyPreset(Settings::Instance());
}

void Application::MoveCamera(float d1, float d2, float d3) {
    cameraRig->Move(Settings::Instance(), d1, d2, d3);
}

void Application::RotateCamera(float d1, float d2, float d3) {
    cameraRig->Rotate(Settings::Instance(), d1, d2, d3);
}

void Application::NextCameraPreset() {
    cameraRig->NextPreset(Settings::Instance());
}

void Application::PrevCameraPreset() {
    cameraRig->PrevPreset(Settings::Instance());
}

void Application::UpdateCameraHomeing() {
    cameraRig->UpdateHoming(Settings::Instance(), shows.FirstGirlPosition());
}

}  // namespace app
