#include "characters/part_extractors.h"
#include "render/gfx/gfx.h"

namespace VYNHostGirl {

// Bodies and hair have nothing simulated until the character physics builds them.
std::unique_ptr<PhysicsBody> MakeBodyPhysicsBody(TMDExtractorBody&, Armature*) {
    return nullptr;
}

std::unique_ptr<PhysicsBody> MakeHairPhysicsBody(TMDExtractorHair&, Armature*) {
    return nullptr;
}

}  // namespace VYNHostGirl
