#pragma once
// The viewpoint: the desktop camera or the headset's preset offset, the selected preset
// of the current mode, and homing on the first girl.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/camera.h"
#include "app/launch.h"
#include "app/settings.h"

namespace app {

class CameraRig {
public:
    // Receives the desktop camera whenever it changes; the viewer hands it down with every
    // frame from then on.
    using Publisher = std::function<void(const PublishedCamera&)>;

    // The desktop camera renders at width x height (only the ratio matters); VR has none.
    CameraRig(DisplayMode mode, int32_t width, int32_t height, Publisher publish);

    // Loads the selected preset into the camera (and publishes it) or the headset offset.
    void ApplyPreset(Settings& settings);
    void Move(Settings& settings, float d1, float d2, float d3);
    void Rotate(Settings& settings, float d1, float d2, float d3);
    // Selects the next or previous preset of the current mode's list, wrapping; an empty
    // list leaves everything as it is.
    void NextPreset(Settings& settings);
    void PrevPreset(Settings& settings);
    // One frame of homing on the first girl's horizontal position, when there is a girl.
    void UpdateHoming(Settings& settings, std::optional<std::pair<float, float>> girl);
    // A new render size: the camera's aspect follows and the camera is published again.
    void Resize(int32_t width, int32_t height);

    int32_t presetIndex = 0;
    bool homingHeld = false;  // set while the homing key is held; cleared every frame
    bool homingAnchored = false;
    bool homingToggle = false;  // starts on on the desktop

    Camera* GetCamera() { return camera_.get(); }  // null in VR mode
    const VrPoseOffset& PoseOffset() const { return vrPoseOffset_; }

private:
    size_t PresetCount(const Settings& settings) const;
    void Publish();

    DisplayMode mode_;
    std::unique_ptr<Camera> camera_;  // desktop only
    VrPoseOffset vrPoseOffset_;       // the headset's preset offset, read by the VR frame
    HomingState homingState_;
    Publisher publish_;
};

}  // namespace app
