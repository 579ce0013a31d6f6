#pragma once
// The settings that shape a girl's parts when they are built. The application fills them
// from its settings file; the parts read them only while a model is being finished.
#include <array>

#include "characters/physics_settings.h"

namespace VYNHostGirl {

struct CharacterSettings {
    std::array<float, 3> RayForShade{};         // light ray of bodies and heads
    std::array<float, 3> RayForStageAndHair{};  // light ray of hair
    float DiffuseThreshold = 0;
    float HairHighlightPosition = 0, HairHighlightSharpness = 0, HairHighlightIntensity = 0;
    bool use_simpler_model_numie = false;  // girl 04's costumes without their extra group
    bool use_simpler_model_gorin = false;  // the same for girl 13
    bool tuloPresent = true;               // the second data set is installed
    CharacterPhysicsSettings physics;      // hair, skirts, breasts and leg boxes
};

}  // namespace VYNHostGirl
